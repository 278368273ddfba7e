// The last two stages of a batch: the merge of every done item's output into
// 70_Merged/merged_output.txt under a "### " heading per item, and the final
// review, which sends a summary of the whole batch to the review model and
// keeps its reply (Final_Review.md) and verdict (Final_Review.cfg). Both
// change only the Batch record and their files and save the settings alone;
// each run replaces its files. Caller's thread; process-wide records
// (batch_state.h).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::batch_lab {

bool MergeBatchOutputs(std::string& message);

// "Batch: ", the counts and one "ItemID | FilterStatus | RunStatus |
// RelativePath" line per item, each ended by CR LF.
std::string BuildBatchSummaryForReview();
std::string BuildBatchFinalReviewPrompt(std::string_view batchSummary);
// The "[BatchFinalReview]" text of a review reply.
std::string BuildFinalReviewConfigText(std::string_view reply, std::string_view providerKey);
bool RunBatchFinalReview(std::string& message);

}  // namespace mardotel::batch_lab
