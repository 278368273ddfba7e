// The Batch Lab from the command line: the batch a run works on (opened by
// name, the latest, or created), the batch options stored in it and saved
// before any stage, the four batch stage words (create-list, filter, run,
// merge) and the "Batch:" block of the run summary. Options given once stay
// in the batch files for later runs that open the same batch.
//
// Each operation fills `message` and returns its success; a refused route,
// board or action leaves the batch files as they were.
// Main thread only; works on the process-wide open batch (batch_lab).
#pragma once

#include <string>
#include <string_view>

#include "cli/cli_options.h"

namespace mardotel::cli {

// The batch options of one run, in the order they are applied.
struct CliBatchOptions {
    std::string SourceFolder, IncludeExt, ExcludeExt, IncludeMask, ExcludeMask;
    bool Recursive = false;
    std::string FilterContains, FilterNotContains, FilterPromptFile, TransformPromptFile;
    std::string FilterBoard, TransformBoard, ReviewBoard;
    std::string FilterBoardAction, TransformBoardAction, ReviewBoardAction;
    std::string FilterProvider, TransformProvider, ReviewProvider;
    std::string RunTarget;
};

// "RAW" for the loose keys RAW and RAWLIST, else (blank too) "ACTIVE".
std::string ResolveBatchRunTarget(std::string_view text);
// NONE, IMPROVE_RESULT or RETRY_WITH_REASON for their words, display texts
// and the short forms Improve and Retry (matched loosely); empty otherwise.
std::string ParseBatchBoardAction(std::string_view text);
// Whether any rule of the open batch's simple filter is set.
bool HasSimpleFilterRules();

bool LoadCliBatch(std::string_view batchName, std::string_view sourceFolder, bool loadLatest,
                  std::string& message);
bool ApplyCliBatchOptions(const CliBatchOptions& options, std::string& message);

bool RunCliBatchCreateList(std::string& message);
bool RunCliBatchFilter(std::string_view filterPromptFile, std::string& message);
bool RunCliBatchRun(std::string_view runTarget, std::string& message);
bool RunCliBatchMerge(std::string& message);

// A batch stage word's run: the batch opened and the options applied, then
// the stage. 0 with the stage's message, or 1 after a failing step (its
// sentence, a line break and the message written as the status). The stage
// is the run's step for an interrupt, and its progress shows on a terminal
// (batch_progress.h).
int RunCliBatchStage(const CliOptions& options, const std::string& stage, std::string& message);

// The run summary's block for a batch stage: "Batch:", name, identifier,
// source, counts and the three step routes, each line ended by CR LF, then
// an empty line.
std::string BuildCliBatchSummaryBlock();

}  // namespace mardotel::cli
