// The completion stage: a run folder below the project's 85_Completion with
// its configuration, an evidence index and a completion report, the report
// mirrored to Build/Logs/Mardotel-Completion-last.txt in the program folder,
// and on request a model review of both through the COMPLETION stage.
//
// A run ends false with a message naming the file when one of its files
// cannot be written (configuration, index, report, mirror or review); the
// files written before it stay. A failed review keeps every file written
// before it. Two runs in the same second share a run folder, the later
// replacing the earlier files. Path builders give the empty text when no
// project is loaded (or no run folder is given). Runs on the caller's thread
// over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// A non-zero review flag asks for the model review. True when the files were
// written (and the review, when asked for, succeeded).
bool RunCompletionStage(int reviewFlag, std::string& message);

// "Completion_" and the local time as MMDDYYYY_HHMMSS.
std::string BuildCompletionRunID();

std::string GetCompletionRoot();
std::string GetCompletionRunFolder(std::string_view runId);
std::string GetCompletionConfigPath(std::string_view runFolder);
std::string GetEvidenceIndexPath(std::string_view runFolder);
std::string GetCompletionReportPath(std::string_view runFolder);
std::string GetAICompletionReviewPath(std::string_view runFolder);
// Always below the program folder, project or not.
std::string GetCompletionMirrorPath();

// The project's key files and its latest cycle, autopilot run and batch,
// one "- Label: `path` (exists=yes|no)" line each, every line ending in CR LF.
std::string BuildEvidenceIndex();
std::string FormatEvidenceLine(std::string_view label, std::string_view path);
std::string BuildCompletionReport(std::string_view runId, std::string_view evidenceIndexPath, int reviewFlag);
// The eight stage routes, one described route per line.
std::string BuildRouteSummary();
std::string BuildCompletionReviewPrompt(std::string_view reportText, std::string_view indexText);

// The greatest (upper-cased) name of the subfolders of `folder` that begin
// with `prefix` (without regard to case); empty when none or no such folder.
std::string FindLatestSubfolder(std::string_view folder, std::string_view prefix);
// Sub-goals whose normalised status is `status`'s; OPEN also counts
// IN_PROGRESS (and so every unknown word, which reads as OPEN).
int CountSubGoalsForReport(std::string_view status);

}  // namespace mardotel::cycle
