/*
 * Rebuilds the current cycle's record in layers. It blanks the record, then picks the cycle: the
 * project's current one, else the latest cycle folder. It reads the cycle state file, then fills
 * each field the state left blank from the cycle's result files, the work order and review verdict
 * configs, and the board routing. A later source only fills blank fields, so the state file
 * outranks the rest.
 */
#include "project/cycle_loading.h"

#include <string>
#include <string_view>

#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::project {

using namespace workspace;

bool LoadCycleRecord() {
    ProjectRecord& r = ActiveProject();
    CycleRecord& c = CurrentCycle();
    // Blanking first keeps fields of an earlier cycle from surviving into this one.
    BlankCycleRecord(c);
    if (IsBlank(r.CurrentCycleID)) {
        const std::string latest = FindLatestCycleFolder();
        // With no cycle folder at all, the blank record stands and counts as a successful load.
        if (IsBlank(latest)) return true;
        r.CurrentCycleID = latest;
    }
    c.CycleID = r.CurrentCycleID;
    c.SubGoalID = r.ActiveSubGoalID;

    std::string state;
    const std::string statePath = GetCycleStateCfgPath();
    // Only an Unreadable result makes the load report false; an empty state path counts as
    // readable.
    const bool readable =
        statePath.empty() || ReadTextFileChecked(statePath, state) != TextReadStatus::Unreadable;
    if (!readable) AppLog("Cycle state file could not be read: " + statePath);
    if (!IsBlank(state)) {
        const CfgLines cfg(state);
        // Keys absent from the state fall back to the project's current cycle and sub-goal, the
        // rest to empty.
        c.CycleID = cfg.Get("CycleID", r.CurrentCycleID);
        c.SubGoalID = cfg.Get("SubGoalID", r.ActiveSubGoalID);
        c.Status = cfg.Get("Status", "");
        c.BoardRef = cfg.Get("BoardRef", "");
        c.DiscussionMode = cfg.Get("DiscussionMode", "");
        c.ReviewDecision = cfg.Get("ReviewDecision", "");
        c.WorkOrderPath = cfg.Get("WorkOrderPath", "");
        c.ExecutionResultPath = cfg.Get("ExecutionResultPath", "");
        c.ValidationResultPath = cfg.Get("ValidationResultPath", "");
        c.ReviewVerdictPath = cfg.Get("ReviewVerdictPath", "");
        c.StartedAt = cfg.Get("StartedAt", "");
        c.UpdatedAt = cfg.Get("UpdatedAt", "");
    }

    // Takes a standard result path only when the field is blank and the file exists, so a path the
    // state recorded is kept even if its file is gone.
    auto fillPath = [](auto& field, const std::string& path) {
        if (IsBlank(field) && !path.empty() && FileExists(path)) field = path;
    };
    fillPath(c.WorkOrderPath, GetWorkOrderMdPath());
    fillPath(c.ExecutionResultPath, GetExecutionResultMdPath());
    fillPath(c.ValidationResultPath, GetTestEvidenceMdPath());
    fillPath(c.ReviewVerdictPath, GetReviewVerdictMdPath());

    const std::string workOrder = ReadTextFile(GetWorkOrderCfgPath());
    const std::string verdict = ReadTextFile(GetReviewVerdictCfgPath());
    // Board reference order: work order config, then review verdict config, then the routing for
    // the action-cycle stage.
    if (IsBlank(c.BoardRef)) {
        std::string ref = GetCfgValue(workOrder, "BoardRef", "");
        if (IsBlank(ref)) ref = GetCfgValue(verdict, "BoardRef", "");
        if (IsBlank(ref)) ref = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
        c.BoardRef = ref;
    }
    if (IsBlank(c.DiscussionMode) && !IsBlank(c.BoardRef)) {
        std::string mode = GetCfgValue(workOrder, "DiscussionMode", "");
        if (IsBlank(mode)) {
            std::string policy;
            int rounds = 0;
            // The board's discussion settings give the mode only when the work order names none;
            // policy and rounds are dropped.
            boards::GetBoardDiscussionSettings(c.BoardRef, mode, policy, rounds);
        }
        c.DiscussionMode = mode;
    }
    if (IsBlank(c.ReviewDecision)) c.ReviewDecision = GetCfgValue(verdict, "Decision", "");
    // A cycle with only an update time takes it as its start time.
    if (IsBlank(c.StartedAt) && !IsBlank(c.UpdatedAt)) c.StartedAt = c.UpdatedAt;
    return readable;
}

}  // namespace mardotel::project
