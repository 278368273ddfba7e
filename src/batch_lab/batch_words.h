// The Batch Lab's vocabulary: the board actions with their display texts, the
// filter, run-status and source-mode words, the stage keys of the batch
// provider calls, the default output suffix and the default batch name.
// Stateless, thread-safe, never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::batch_lab {

// BoardAction: what a step's board does with a model result.
inline constexpr std::string_view kBoardActionNone = "NONE";
inline constexpr std::string_view kBoardActionImproveResult = "IMPROVE_RESULT";
inline constexpr std::string_view kBoardActionRetryWithReason = "RETRY_WITH_REASON";

// FilterDecision (an item's FilterStatus); UNSET only in a fresh item record.
inline constexpr std::string_view kFilterKeep = "KEEP";
inline constexpr std::string_view kFilterDrop = "DROP";
inline constexpr std::string_view kFilterReview = "REVIEW";
inline constexpr std::string_view kFilterUnset = "UNSET";

// ItemRunStatus.
inline constexpr std::string_view kRunPending = "PENDING";
inline constexpr std::string_view kRunRunning = "RUNNING";
inline constexpr std::string_view kRunDone = "DONE";
inline constexpr std::string_view kRunFailed = "FAILED";
inline constexpr std::string_view kRunSkipped = "SKIPPED";

// BatchSourceMode: every item, or only the kept ones.
inline constexpr std::string_view kSourceModeRaw = "RAW";
inline constexpr std::string_view kSourceModeActive = "ACTIVE";

// BatchStageKey: the model filter runs under the registry's DISCUSSION key.
inline constexpr std::string_view kBatchStageFilter = "DISCUSSION";
inline constexpr std::string_view kBatchStageTransform = "BATCHTRANSFORM";
inline constexpr std::string_view kBatchStageReview = "BATCHREVIEW";

inline constexpr std::string_view kDefaultOutputSuffix = ".out.txt";

// "Improve Result", "Retry With Reason", or "None" for anything else.
std::string GetBoardActionDisplayName(std::string_view word);
// Takes a display text or a word; anything unknown is "NONE".
std::string ParseBoardActionDisplayName(std::string_view text);
// "Batch " and the identifier with every "_" a blank: Batch_0001 gives
// "Batch Batch 0001".
std::string BuildDefaultBatchName(std::string_view batchId);

}  // namespace mardotel::batch_lab
