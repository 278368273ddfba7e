/*
 * Dispatches one canonical stage word to its steps and turns the outcome into an exit code.
 * RunCliStageRow first notes the stage with the platform layer. When cycle text is supplied and
 * the stage is one of six, it writes the work order before any step. The four cycle sub-stages and
 * CYCLE share one table: each row selects the sub-goal and cycle, then runs one runner. The other
 * stages are separate branches, and FULLFLOW and ALL chain experts, goal, elaboration, work order
 * and cycle, stopping at the first failure. A word that no row or branch matches returns 0.
 */
#include "cli/stage_dispatch.h"

#include <string_view>

#include "cli/cli_status.h"
#include "cli/cycle_stage_runners.h"
#include "cli/cycle_work_order.h"
#include "cli/goal_stage_runners.h"
#include "cli/offline_smoke_cycle.h"
#include "cycle/steps/autopilot_run.h"
#include "cycle/steps/completion_stage.h"
#include "platform/interrupts.h"
#include "workspace/run_context.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// Shared by the early work-order step and the FULLFLOW/ALL chain, so both failures give the same
// sentence.
constexpr const char kWorkOrderFailed[] = "Cycle work-order setup failed.";


// The stages that take a supplied work order before their row runs.
bool TakesSuppliedWorkOrder(const std::string& stage) {
    // The comparison is exact and case-sensitive, so the stage must already be canonical: "CYCLE"
    // matches and "cycle" does not.
    for (const char* s : {"DISCUSSION", "EXECUTION", "TESTING", "REVIEW", "CYCLE", "AUTOPILOT"})
        if (stage == s) return true;
    return false;
}

// The rows that choose the sub-goal and cycle, then run one runner.
struct SelectRow {
    const char* stage;
    // Passed to FailCliStep when either the sub-goal selection or the runner fails.
    const char* sentence;
    // A null runner makes the row run the runCycle lambda, which picks the offline smoke cycle or
    // the action cycle.
    bool (*runner)(std::string&);
    // When true, a row that succeeds returns GetVerdictExitCode() in place of 0.
    bool verdict;
};

// AUTOPILOT takes the supplied work order but has no row here: its branch below runs without a
// sub-goal selection.
constexpr SelectRow kSelectRows[] = {
    {"DISCUSSION", "Discussion stage failed.", RunCliDiscussionStage, false},
    {"EXECUTION", "Execution stage failed.", RunCliExecutionStage, false},
    {"TESTING", "Testing stage failed.", RunCliTestingStage, false},
    {"REVIEW", "Review stage failed.", RunCliReviewStage, true},
    {"CYCLE", "Cycle stage failed.", nullptr, true},  // the action cycle, or the offline one
};

}  // namespace

int RunCliStageRow(const CliOptions& o, const std::string& stage, bool syntheticSmoke, std::string& message) {
    platform::NoteRunStage(stage);
    // Cycle text made only of whitespace counts as none, so no work order is written.
    const bool hasCycleText = !workspace::Trim(o.CycleText).empty();
    if (hasCycleText && TakesSuppliedWorkOrder(stage) && !WriteCliCycleWorkOrder(o.CycleText, message))
        return FailCliStep(kWorkOrderFailed, message);

    // Both lambdas capture by reference, so message keeps the last step's text; the table rows and
    // the FULLFLOW/ALL chain both use them.
    auto selectSubGoal = [&] { return SelectCliSubgoalAndCycle(o.SubGoal, o.CycleId, message); };
    auto runCycle = [&] { return syntheticSmoke ? WriteOfflineSmokeCycle(message) : RunCliCycleStage(message); };

    for (const SelectRow& row : kSelectRows) {
        // Stage names in the table are unique, so at most one row matches, and that row always
        // returns.
        if (stage != row.stage) continue;
        if (!selectSubGoal()) return FailCliStep(row.sentence, message);
        if (!(row.runner ? row.runner(message) : runCycle())) return FailCliStep(row.sentence, message);
        return row.verdict ? GetVerdictExitCode() : 0;
    }

    if (stage == "GOAL") {
        return RunCliGoalStage(o.RawText, o.RunAi, o.Approve, message) ? 0 : FailCliStep("Goal stage failed.", message);
    }
    if (stage == "ELABORATION") {
        return RunCliElaborationStage(o.ElabText, message) ? 0 : FailCliStep("Elaboration stage failed.", message);
    }
    if (stage == "EXPERTS") {
        return RunCliExpertsStage(o.ExpertIds, o.SavePreset, o.LoadPreset, message)
                   ? 0
                   : FailCliStep("Experts stage failed.", message);
    }
    if (stage == "AUTOPILOT") {
        const cycle::AutopilotOptions options{o.MaxCycles, o.MaxRetries,
                                              workspace::Overrides().AutopilotCycleTimeoutSeconds};
        return cycle::RunAutopilot(options, message) ? 0 : FailCliStep("Autopilot stage failed.", message);
    }
    if (stage == "COMPLETION") {
        const int reviewFlag = o.RunAi ? 1 : 0;
        return cycle::RunCompletionStage(reviewFlag, message) ? 0 : FailCliStep("Completion stage failed.", message);
    }
    if (stage == "FULLFLOW" || stage == "ALL") {
        // The whole road with approval forced; the supplied order, if any,
        // comes after the elaboration it needs.
        const char* cycleSentence = stage == "ALL" ? "Cycle stage failed." : "Fullflow stage failed.";
        if (!RunCliExpertsStage(o.ExpertIds, o.SavePreset, o.LoadPreset, message))
            return FailCliStep("Experts stage failed.", message);
        // Approval is passed as true whatever o.Approve holds.
        if (!RunCliGoalStage(o.RawText, o.RunAi, true, message)) return FailCliStep("Goal stage failed.", message);
        if (!RunCliElaborationStage(o.ElabText, message)) return FailCliStep("Elaboration stage failed.", message);
        // Here the work order comes after elaboration, because FULLFLOW and ALL are not among the
        // stages that write it on entry.
        if (hasCycleText && !WriteCliCycleWorkOrder(o.CycleText, message))
            return FailCliStep(kWorkOrderFailed, message);
        // Short-circuit: the cycle runs only after the selection succeeds, and both failures give
        // cycleSentence.
        if (!selectSubGoal() || !runCycle()) return FailCliStep(cycleSentence, message);
        return GetVerdictExitCode();
    }
    // Words with no row here, for example "SETTINGS" or "BATCH_RUN", fall through to 0 and run no
    // step.
    return 0;
}

}  // namespace mardotel::cli
