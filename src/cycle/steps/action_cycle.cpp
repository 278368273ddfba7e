#include "cycle/steps/action_cycle.h"

#include <utility>

#include "base/fail.h"
#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/discussion_step.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/review_step.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/subgoal_continuation.h"
#include "cycle/steps/validation_step.h"
#include "platform/durable_batch.h"
#include "project/goal_state.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

using base::Fail;

bool HoldsText(std::string_view text) { return !ws::IsBlank(text); }

// A stored Status word as the cycle compares it: case, blanks, hyphens and
// underscores do not count ("Fail-ed" is FAILED).
bool StatusIs(std::string_view cfgText, std::string_view word) {
    return ws::NormalizeMatchKey(ws::GetCfgValue(cfgText, "Status", "")) == ws::NormalizeMatchKey(word);
}

// A verdict stored by a call that ended before it closed the cycle: the
// cycle's state file holds a status short of REVIEW_DONE (a blank one is an
// older cycle, left alone), and the project holds no decision since the
// cycle began (starting a cycle clears it and stores the record at once) or
// only this verdict's own, which the decision's save or loading the project
// put there. Whether the decision itself was stored, the finishing tells
// from the record. A verdict without a decision word cannot be finished;
// the next cycle starts over it.
bool IsReviewUnfinished() {
    const std::string verdict = ws::ReadTextFile(ws::GetReviewVerdictCfgPath());
    if (!HoldsText(verdict)) return false;
    const std::string status = ws::GetCfgValue(ws::ReadTextFile(ws::GetCycleStateCfgPath()), "Status", "");
    if (!HoldsText(status) || ws::NormalizeMatchKey(status) == ws::NormalizeMatchKey(kCycleStatusReviewDone))
        return false;
    const std::string stored = ws::UpperAscii(ws::Trim(ws::GetCfgValue(verdict, "Decision", "")));
    if (!IsReviewDecision(stored)) return false;
    const std::string decision = ws::UpperAscii(ws::Trim(ws::ActiveProject().LastCycleDecision));
    return decision.empty() || decision == stored;
}

// The active sub-goal while the list holds it (whatever its status), else the
// first open one, else what the sub-goal continuation makes active; 0 with
// the continuation's message when nothing can be.
int ChooseSubGoal(std::string& message) {
    const int index = ws::FindActiveOrFirstOpenSubGoal();
    return index > 0 ? index : EnsureActiveSubGoal("No open subgoal is available.", "", message);
}

// Starts a new cycle and stores the project record at once, so a call ended
// at any later point leaves no cycle folder the project does not know.
bool BeginCycle(std::string& message) {
    if (!ws::StartNewCycle(message)) return false;
    return SaveProjectStateOrSay(message);
}

// Starts a cycle on a stored result that predates the trust contract,
// keeping its work order so the discussion is not repeated; execution and
// validation then run again under the contract. The Markdown is copied
// before the cfg, which marks the discussion done.
bool CarryOverWorkOrder(std::string& message) {
    const std::string cfg = ws::ReadTextFile(ws::GetWorkOrderCfgPath());
    const std::string md = ws::ReadTextFile(ws::GetWorkOrderMdPath());
    if (!BeginCycle(message)) return false;
    for (const auto& [path, text] : {std::pair{ws::GetWorkOrderMdPath(), md}, std::pair{ws::GetWorkOrderCfgPath(), cfg}}) {
        if (HoldsText(text) && !ws::WriteTextFileOrSay(path, text, message)) return false;
    }
    return true;
}

// Makes the cycle's folders and gives a cycle started by this call its state
// file before any step runs.
bool PrepareCycleFolders(bool startedHere, std::string& message) {
    for (const std::string& f : {ws::GetCurrentCycleFolder(), ws::GetBoardDiscussionFolder()}) {
        if (!ws::EnsureFolder(f)) return Fail(message, "Could not create the cycle folder " + f + ".");
    }
    return !startedHere || ws::WriteTextFileOrSay(ws::GetCycleStateCfgPath(), SerializeCycleState(), message);
}

// The steps whose results are missing or must be redone, in order.
bool RunMissingSteps(std::string& message) {
    if (!HoldsText(ws::ReadTextFile(ws::GetWorkOrderCfgPath())) &&
        !RunCycleDiscussionStep(ws::GetCurrentCycleFolder(), message))
        return false;

    const std::string execution = ws::ReadTextFile(ws::GetExecutionResultCfgPath());
    const std::string validation = ws::ReadTextFile(ws::GetTestEvidenceCfgPath());
    if ((!HoldsText(execution) || StatusIs(execution, "FAILED") || StatusIs(validation, "NEEDS_EVIDENCE")) &&
        !RunCycleExecutionStep(message))
        return false;
    if (!CheckExecutionTrust(message)) return false;

    const std::string validated = ws::ReadTextFile(ws::GetTestEvidenceCfgPath());
    if (!(HoldsText(validated) && StatusIs(validated, "PASS")) && !RunCycleValidationStep(message)) return false;
    if (!CheckValidationTrust(message)) return false;

    if (!HoldsText(ws::ReadTextFile(ws::GetReviewVerdictCfgPath()))) return RunCycleReviewStep(message);
    message = "Cycle artifacts already exist for " + ws::ActiveProject().CurrentCycleID.str() +
              ". Started a fresh cycle if needed.";
    return true;
}

}  // namespace

std::string CheckActionCyclePrerequisites() {
    const ws::ProjectRecord& project = ws::ActiveProject();
    if (!HoldsText(project.ProjectFolder)) return "Load or create a project before running an Action Cycle.";
    if (!ws::FolderExists(project.ProjectFolder.str()))
        return "Project folder does not exist: " + project.ProjectFolder.str();
    if (project.GoalReady == 0) return "Approve the goal definition before running an Action Cycle.";
    if (project.ElaborationReady == 0) return "Approve the goal elaboration before running an Action Cycle.";
    const std::string board = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    if (!HoldsText(board) || ws::UpperAscii(ws::Trim(board)) == "NONE")
        return "Select a board for the Action Cycle first.";
    if (boards::CountEnabledMembersForRef(board) == 0) return "Enable at least one expert for the Action Cycle board.";
    return {};
}

bool IsActionCycleReady() { return !HoldsText(CheckActionCyclePrerequisites()); }

namespace {

bool RunActionCycleSteps(std::string& message) {
    message.clear();
    std::string refusal = CheckActionCyclePrerequisites();
    if (HoldsText(refusal)) return Fail(message, std::move(refusal));

    if (IsReviewUnfinished()) return FinishStoredCycleReview(message);

    const int index = ChooseSubGoal(message);
    if (index <= 0) return false;
    message.clear();
    ws::SelectActiveSubGoal(index);
    project::SetSubGoalStatus(index, "IN_PROGRESS");

    ws::ProjectRecord& project = ws::ActiveProject();
    const bool verdictStored = HoldsText(ws::ReadTextFile(ws::GetReviewVerdictCfgPath()));
    bool started = false;
    if (!HoldsText(project.CurrentCycleID) ||
        ws::NormalizeMatchKey(ws::CurrentCycle().SubGoalID) != ws::NormalizeMatchKey(project.ActiveSubGoalID) ||
        verdictStored) {
        if (!BeginCycle(message)) return false;
        started = true;
    }
    std::string pretrust;
    if (!verdictStored && DetectPreTrustArtifacts(pretrust)) {
        if (!CarryOverWorkOrder(message)) return false;
        started = true;
    }
    if (!PrepareCycleFolders(started, message)) return false;
    message.clear();
    return RunMissingSteps(message);
}

}  // namespace

bool RunActionCycle(std::string& message) {
    // The cycle's files share their flushes: those written between two
    // provider calls reach the disk together (see platform/durable_batch.h).
    platform::DurableBatch durable;
    const bool ran = RunActionCycleSteps(message);
    if (platform::FlushDurableBatch()) return ran;
    // A write already reported as done did not reach the disk.
    const std::string failure = "The cycle's files could not be flushed to disk.";
    message = HoldsText(message) ? message + " " + failure : failure;
    return false;
}

}  // namespace mardotel::cycle
