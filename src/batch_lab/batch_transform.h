// The transformation stage: each selected item's filled template sent to the
// transformation model and the reply written as the item's output file below
// the batch's output files folder. An optional board step rewrites the
// output, or judges it against a fixed quality bar and asks one retry with
// its feedback, bounded by MaxItemRetries. A normal run takes every item not
// DONE (or RUNNING); a retry run only FAILED items, turning those at the
// limit SKIPPED.
//
// Items run one at a time in list order on the caller's thread; a failing
// item never stops the run. Without a board step any reply is written as it
// comes. Progress survives a kill: besides the save at the end, the lists
// are saved after an item once a second has passed since the last save, so
// a killed run is asked again only for the item it was on (never saved as
// RUNNING: that item keeps its earlier state in the files). Works on the
// process-wide records (batch_state.h).
#pragma once

#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

// Why an output is unusable (empty, too short, a placeholder), or empty when
// it passes.
std::string CheckTransformOutputQuality(std::string_view output);

// The transformation board's step on one result. True with `finalOutput` as
// it now stands; false with the failure in `error`. A retry raises the
// item's RetryCount.
bool ReviewTransformResultWithBoard(BatchItem& item, std::string_view boardRef, std::string_view boardAction,
                                    std::string_view stagePrompt, std::string_view stageResult,
                                    std::string& finalOutput, std::string& error);

// Writes the output file and sets the item's OutputPath. Inside a durable
// batch the batch's pending flushes are issued too, and a failed one fails
// the write: an item is never DONE with its files not on disk.
bool WriteTransformedOutput(BatchItem& item, std::string_view text, std::string& error);

// `sourceMode` ACTIVE takes only KEEP items; anything else every item.
bool RunBatchTransform(std::string_view sourceMode, bool retryFailed, std::string& message);

}  // namespace mardotel::batch_lab
