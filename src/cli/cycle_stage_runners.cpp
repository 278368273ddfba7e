/*
 * Runs the command line's cycle steps over the loaded project. Each step runner passes
 * RunChainedStep its predecessor and the predecessor's result file. RunChainedStep runs that
 * predecessor first when the file is blank, and this recurses down to discussion. The discussion
 * stage alone decides whether the current cycle is reused or a new one is started. The whole-cycle
 * runner does no chaining, and GetVerdictExitCode turns the saved review decision into a process
 * exit code.
 */
#include "cli/cycle_stage_runners.h"

#include "cli/execution_header.h"
#include "cycle/steps/action_cycle.h"
#include "cycle/steps/discussion_step.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/review_step.h"
#include "cycle/steps/subgoal_continuation.h"
#include "cycle/steps/validation_step.h"
#include "project/goal_state.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

constexpr const char kNoOpenSubGoal[] = "No open subgoal is available.";

// A file holding only whitespace counts as blank, the same as an empty one.
bool FileIsBlank(const std::string& path) { return workspace::Trim(workspace::ReadTextFile(path)).empty(); }

// The sub-goal a stage works on when none is named: the active one whatever
// its status, else the first open one, else a new one from the continuation.
// 0 with the continuation's message when there is none.
int PickSubGoal(std::string& message) {
    int index = workspace::FindActiveOrFirstOpenSubGoal();
    // The continuation is asked only when there is neither an active nor an open sub-goal.
    if (index == 0) index = cycle::EnsureActiveSubGoal(kNoOpenSubGoal, "", message);
    return index;
}

std::string ActiveSubGoalMessage() {
    return "Active subgoal set to " + workspace::ActiveProject().ActiveSubGoalID.str() + ".";
}

// One step of the chain: the previous runner first when its result file in
// the current cycle is blank, then the step; a success gets the execution
// header in front of its message.
bool RunChainedStep(const std::string& previousResult, bool (*previous)(std::string&),
                    bool (*step)(std::string&), std::string& message) {
    message.clear();
    // A null predecessor, as for the whole-cycle run, skips the file check. The predecessor's
    // failure message is returned as it stands.
    if (previous && FileIsBlank(previousResult) && !previous(message)) return false;
    if (!step(message)) return false;
    // The header is read from the current cycle's execution result. Before execution has written
    // it, the header is empty and the message is left as it was.
    const std::string header = BuildExecutionHeaderText(workspace::GetExecutionResultCfgPath());
    if (!header.empty()) message = header + "\r\n" + message;
    return true;
}

}  // namespace

bool SelectCliSubgoal(std::string_view subGoalId, std::string& message) {
    message.clear();
    const std::string id = workspace::Trim(subGoalId);
    int index = 0;
    if (!id.empty()) {
        // An identifier that matches no sub-goal fails here; it never falls back to the automatic
        // pick.
        index = workspace::FindSubGoalIndex(id);
        if (index == 0) {
            message = "Could not resolve subgoal " + id + ".";
            return false;
        }
    } else {
        index = PickSubGoal(message);
        if (index == 0) return false;
    }
    workspace::SelectActiveSubGoal(index);
    // The choice is saved at once, even when only the automatic pick was made.
    workspace::SaveProjectState();
    message = ActiveSubGoalMessage();
    return true;
}

bool SelectCliSubgoalAndCycle(std::string_view subGoalId, std::string_view cycleId, std::string& message) {
    if (!SelectCliSubgoal(subGoalId, message)) return false;
    const std::string id = workspace::Trim(cycleId);
    // A blank cycle identifier leaves the current cycle as it is.
    if (id.empty()) return true;
    workspace::ProjectRecord& project = workspace::ActiveProject();
    workspace::CycleRecord& cycle = workspace::CurrentCycle();
    // Only these identifiers change. Every other field of the cycle record keeps the values of the
    // cycle that was current before.
    project.CurrentCycleID = id;
    cycle.CycleID = id;
    cycle.SubGoalID = project.ActiveSubGoalID;
    workspace::SaveProjectState();
    if (!message.empty()) message += " ";
    message += "Cycle set to " + id + ".";
    return true;
}

bool RunCliDiscussionStage(std::string& message) {
    message.clear();
    workspace::ProjectRecord& project = workspace::ActiveProject();
    // This gate stops every chained stage too, because execution, testing and review all fall back
    // to this runner.
    if (!project.ElaborationReady) {
        message = "Approve the elaboration dossier first.";
        return false;
    }
    const int index = PickSubGoal(message);
    if (index == 0) return false;
    workspace::SelectActiveSubGoal(index);
    // The status is set before the cycle decision, so a failed StartNewCycle still leaves the
    // sub-goal IN_PROGRESS.
    project::SetSubGoalStatus(index, "IN_PROGRESS");

    // Both identifiers go through NormalizeMatchKey, so the comparison is made between normalized
    // keys.
    const bool otherSubGoal = workspace::NormalizeMatchKey(workspace::CurrentCycle().SubGoalID.str()) !=
                              workspace::NormalizeMatchKey(project.ActiveSubGoalID.str());
    // A new cycle is started when there is no current cycle, when the current one serves another
    // sub-goal, or when it already holds a review verdict. Example: a cycle with a work order but
    // no verdict for the same sub-goal is resumed.
    if ((workspace::Trim(project.CurrentCycleID.str()).empty() || otherSubGoal ||
         !FileIsBlank(workspace::GetReviewVerdictCfgPath())) &&
        !workspace::StartNewCycle(message))
        return false;

    const std::string folder = workspace::GetCurrentCycleFolder();
    workspace::EnsureFolder(folder);
    workspace::EnsureFolder(workspace::GetBoardDiscussionFolder());
    return cycle::RunCycleDiscussionStep(folder, message);
}

bool RunCliExecutionStage(std::string& message) {
    // Example: review on a fresh cycle finds no test evidence and runs testing. Testing finds no
    // execution result and runs execution, which finds no work order and runs discussion.
    return RunChainedStep(workspace::GetWorkOrderCfgPath(), RunCliDiscussionStage, cycle::RunCycleExecutionStep,
                          message);
}

bool RunCliTestingStage(std::string& message) {
    return RunChainedStep(workspace::GetExecutionResultCfgPath(), RunCliExecutionStage,
                          cycle::RunCycleValidationStep, message);
}

bool RunCliReviewStage(std::string& message) {
    return RunChainedStep(workspace::GetTestEvidenceCfgPath(), RunCliTestingStage, cycle::RunCycleReviewStep,
                          message);
}

// The whole cycle runs without the blank-file chain but still gets the execution header.
bool RunCliCycleStage(std::string& message) { return RunChainedStep({}, nullptr, cycle::RunActionCycle, message); }

int GetVerdictExitCode() {
    // The decision is trimmed and upper-cased first, so " retry " becomes "RETRY" and gives 2.
    const std::string decision = workspace::UpperAscii(workspace::Trim(workspace::ActiveProject().LastCycleDecision.str()));
    if (decision == "RETRY") return 2;
    if (decision == "BLOCKED") return 3;
    return 0;
}

}  // namespace mardotel::cli
