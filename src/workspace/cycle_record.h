// The current action cycle: cycle identifiers ("Cycle_" and four digits, one
// folder each below 40_Cycles), the paths of the current cycle's files and the
// one process-wide CycleRecord for the cycle that CurrentCycleID names
// (project/cycle_loading.h fills it from the cycle's files).
//
// Numbering never wraps: a project holds at most kMaxCycleNumber cycles. Past
// that limit MakeNewCycleId gives the empty text and StartNewCycle fails with
// a message, so no later cycle can land in an old cycle's folder.
//
// The path builders give the empty text when no project is loaded or when
// there is no usable cycle identifier (none can be made, or the stored one
// is not a plain folder name), so no stored identifier can lead a write
// outside 40_Cycles. With CurrentCycleID empty they name the folder of the
// cycle that MakeNewCycleId would start; nothing is created here.
//
// Same thread rules as the project record (project_record.h).
#pragma once

#include <string>
#include <string_view>

#include "workspace/fixed_text.h"

namespace mardotel::workspace {

struct CycleRecord {
    FixedText<64> CycleID;
    FixedText<64> SubGoalID;
    FixedText<32> Status;
    FixedText<128> BoardRef;
    FixedText<32> DiscussionMode;
    FixedText<32> ReviewDecision;
    FixedText<512> WorkOrderPath;
    FixedText<512> ExecutionResultPath;
    FixedText<512> ValidationResultPath;
    FixedText<512> ReviewVerdictPath;
    FixedText<64> StartedAt;
    FixedText<64> UpdatedAt;
};

// The cycle's Status words.
inline constexpr std::string_view kCycleStatusOpen = "OPEN";
inline constexpr std::string_view kCycleStatusDiscussionDone = "DISCUSSION_DONE";
inline constexpr std::string_view kCycleStatusExecutionDone = "EXECUTION_DONE";
inline constexpr std::string_view kCycleStatusExecutionFailed = "EXECUTION_FAILED";
inline constexpr std::string_view kCycleStatusValidationDone = "VALIDATION_DONE";
inline constexpr std::string_view kCycleStatusValidationFailed = "VALIDATION_FAILED";
inline constexpr std::string_view kCycleStatusReviewDone = "REVIEW_DONE";

constexpr int kMaxCycleNumber = 9999;

CycleRecord& CurrentCycle();
void BlankCycleRecord(CycleRecord& record);

// The greatest "Cycle_" entry of the loaded project's 40_Cycles folder in
// byte order (the prefix matched without regard to case); empty when none.
std::string FindLatestCycleFolder();
// One above the larger of CycleCount and the latest cycle folder's number;
// at least 1 (also when the sum would overflow).
int GetNextCycleNumber();
// "Cycle_" and the four-digit next number; empty past kMaxCycleNumber.
std::string MakeNewCycleId();
// The trimmed CurrentCycleID, or MakeNewCycleId when it is empty (not stored).
std::string GetCurrentCycleId();
void EnsureCurrentCycleId();
// Begins a new cycle in the records (blank CycleRecord, new CurrentCycleID,
// status OPEN, CycleCount). Creates no folder and saves nothing. False, with
// the records unchanged and a message, once the cycle limit is reached.
bool StartNewCycle(std::string& message);

// The files of one cycle folder, named here once: the getters below, the
// discussion step and the command line's supplied work order all take them
// from this record.
struct CycleFolderPaths {
    std::string Folder;
    std::string DiscussionFolder;  // 10_Board_Discussion
    std::string DiscussionPrompt;
    std::string DiscussionResponse;
    std::string DiscussionMd;
    std::string DiscussionCfg;
    std::string WorkOrderMd;
    std::string WorkOrderCfg;
    std::string ExecutionResultMd;
    std::string ExecutionResultCfg;
    std::string TestEvidenceMd;
    std::string TestEvidenceCfg;
    std::string ReviewVerdictMd;
    std::string ReviewVerdictCfg;
    std::string StateCfg;
};
// The paths of the files in `cycleFolder`; every path is empty when the
// folder is.
CycleFolderPaths PathsOfCycleFolder(std::string_view cycleFolder);

std::string GetCurrentCycleFolder();
std::string GetBoardDiscussionFolder();
std::string GetDiscussionMdPath();
std::string GetDiscussionCfgPath();
std::string GetWorkOrderMdPath();
std::string GetWorkOrderCfgPath();
std::string GetExecutionResultMdPath();
std::string GetExecutionResultCfgPath();
std::string GetTestEvidenceMdPath();
std::string GetTestEvidenceCfgPath();
std::string GetReviewVerdictMdPath();
std::string GetReviewVerdictCfgPath();
std::string GetCycleStateCfgPath();
// The current cycle's evidence folders: <data root>/60_Execution/<cycle> for
// the execution step, <data root>/50_Evidence/<cycle> for the validation step.
std::string GetCycleExecutionEvidenceFolder();
std::string GetCycleValidationEvidenceFolder();

}  // namespace mardotel::workspace
