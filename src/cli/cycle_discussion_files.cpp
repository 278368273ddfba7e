/*
 * Starts the cycle that a work order from outside a provider goes into, then writes that cycle's
 * discussion and work-order files. StartCliCycleForSubGoal picks and marks the sub-goal, starts
 * the cycle and makes its folders. WriteCycleDiscussionFiles then builds both file pairs from one
 * CycleDiscussionTexts and one WorkOrder.
 */
#include "cli/cycle_discussion_files.h"

#include "cycle/steps/discussion_step.h"
#include "cycle/steps/step_result_files.h"
#include "project/goal_state.h"
#include "workspace/cycle_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"

namespace mardotel::cli {

bool StartCliCycleForSubGoal(std::string& message) {
    // 0 means there is neither an active nor an open sub-goal. Unlike the stage runners'
    // PickSubGoal, no continuation is asked for a new one here.
    const int index = workspace::FindActiveOrFirstOpenSubGoal();
    if (index == 0) {
        message = "No open subgoal is available.";
        return false;
    }
    workspace::SelectActiveSubGoal(index);
    // The status is set before the cycle starts, so a failed StartNewCycle still leaves the
    // sub-goal IN_PROGRESS.
    project::SetSubGoalStatus(index, "IN_PROGRESS");
    if (!workspace::StartNewCycle(message)) return false;
    // The folders are made after StartNewCycle so that GetCurrentCycleFolder names the new cycle.
    // The discussion folder must exist before WriteCycleDiscussionFiles runs.
    workspace::EnsureFolder(workspace::GetCurrentCycleFolder());
    workspace::EnsureFolder(workspace::GetBoardDiscussionFolder());
    return true;
}

bool WriteCycleDiscussionFiles(std::string_view cycleFolder, const CycleDiscussionTexts& t,
                               const cycle::WorkOrder& order, std::string& message) {
    // Paths come from the folder passed in, not from the current cycle record.
    const workspace::CycleFolderPaths paths = workspace::PathsOfCycleFolder(cycleFolder);
    // The && lets the work-order pair be written only after the discussion pair succeeded. The
    // discussion files carry the transcript and raw response; the work-order files carry only the
    // order, summary and task text.
    return cycle::WriteStepResultFiles(
               paths.DiscussionMd,
               cycle::FormatBoardDiscussionMarkdownWithRoute(t.CycleId, t.BoardRef, t.DiscussionMode,
                                                             t.DecisionPolicy, t.MaxRounds, t.Summary, t.Transcript,
                                                             order, t.TaskText, t.RouteSummary),
               paths.DiscussionCfg,
               cycle::SerializeBoardDiscussionCfgWithRoute(t.CycleId, t.BoardRef, t.DiscussionMode, t.DecisionPolicy,
                                                           t.MaxRounds, t.Summary, t.Transcript, t.RawResponse,
                                                           t.RouteBlock),
               message) &&
           cycle::WriteStepResultFiles(
               paths.WorkOrderMd, cycle::FormatWorkOrderMarkdownWithRoute(order, t.Summary, t.TaskText, t.RouteSummary),
               paths.WorkOrderCfg, cycle::SerializeWorkOrderCfgWithRoute(order, t.Summary, t.TaskText, t.RouteBlock),
               message);
}

}  // namespace mardotel::cli
