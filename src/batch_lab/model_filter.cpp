/*
 * Runs the model filter stage over the open batch. RunLlmFilter fills the filter template for each
 * taken item, writes the request artifact, calls the filter route, writes the response and reads
 * its Decision and Reason with ParseFilterDecision. When a board is named and its action is not
 * NONE, ReviewFilterResultWithBoard then either replaces the decision (improve) or answers ACCEPT
 * or RETRY, where RETRY asks the filter route once more with the board's reason appended. A
 * failing item becomes REVIEW and the loop goes on; only a refused artifact write or a reserve
 * that could not be held ends it early.
 */
#include "batch_lab/model_filter.h"

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_prompts.h"
#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/item_text.h"
#include "batch_lab/detail/board_step.h"
#include "batch_lab/detail/disk_writes.h"
#include "batch_lab/batch_progress.h"
#include "platform/durable_batch.h"
#include "workspace/cfg_format.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

using detail::BatchWord;
using detail::BatchWorkingFolder;


// Both outputs are overwritten even when false is returned, so a caller that passed its own
// decision and reason loses them on a parse failure.
bool ParseFilterDecision(std::string_view reply, std::string& decision, std::string& reason) {
    decision = BatchWord(ws::GetCfgValue(reply, "Decision", ""));
    reason = ws::GetCfgValue(reply, "Reason", "");
    if (decision != kFilterKeep && decision != kFilterDrop && decision != kFilterReview) return false;
    if (ws::IsBlank(reason)) {
        // When the Decision line comes first and no Reason is given, the fallback reason is that
        // Decision line itself.
        reason = ws::GetFirstNonEmptyLine(reply);
        if (ws::IsBlank(reason)) reason = "No reason returned.";
    }
    return true;
}

bool ReviewFilterResultWithBoard(const BatchItem& item, std::string_view boardRef, std::string_view boardAction,
                                 std::string_view stagePrompt, std::string_view stageResult, std::string& decision,
                                 std::string& reason, std::string& error) {
    error.clear();
    // A board with no one on it leaves the caller's decision and reason untouched and counts as
    // success.
    if (detail::BoardHasNoOne(boardRef)) return true;
    // Any action word other than the improve word takes the ACCEPT or RETRY path.
    const bool improve = BatchWord(boardAction) == kBoardActionImproveResult;
    std::string reply;
    // The improve format uses the filter's own Decision and Reason keys, so the board's reply can
    // be read by ParseFilterDecision directly.
    const char* format = improve ? "Return ONLY this format:\r\nDecision=KEEP or DROP or REVIEW\r\nReason=one concise reason"
                                 : "Return ONLY this format:\r\nDecision=ACCEPT or RETRY\r\nReason=one concise retry "
                                   "reason or approval note";
    if (!detail::AskBatchBoard(boardRef,
                               detail::BuildBoardPromptHead("FILTER", improve, boardRef, stagePrompt, stageResult) +
                                   format,
                               reply, error))
        return false;
    // The write's result is ignored, so an unwritable artifact folder does not fail the board
    // step.
    WriteItemArtifact(item, "filter_board_review.md", reply);
    if (improve) {
        if (ParseFilterDecision(reply, decision, reason)) return true;
        error = "The board improvement response could not be parsed.";
        return false;
    }
    // Any answer other than RETRY, including a missing Decision, keeps the stage's decision and
    // reason as they were.
    if (BatchWord(ws::GetCfgValue(reply, "Decision", "")) != "RETRY") return true;
    // Only one retry is made, and its reply is not shown to the board again.
    const std::string retryPrompt = std::string(stagePrompt) + "\r\n\r\nBoard Feedback:\r\n" +
                                    ws::GetCfgValue(reply, "Reason", "");
    std::string retryReply;
    providers::RouteResolution retryRecord;
    // The retry passes an empty board reference, unlike the first call in RunLlmFilter.
    if (CallBatchStage(kBatchStageFilter, Batch().FilterProviderRouteKey.str(), "", BatchWorkingFolder(), retryPrompt, retryReply,
                       error, retryRecord) != 0)
        return false;
    WriteItemArtifact(item, "filter_retry_response.md", retryReply);
    if (ParseFilterDecision(retryReply, decision, reason)) return true;
    error = "The retry filter response could not be parsed.";
    return false;
}

// False with a message on an empty list; otherwise the result of SaveAtStageEnd, which saves the
// lists once for all items after the loop.
bool RunLlmFilter(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (BatchItems().empty()) {
        message = "The raw list is empty.";
        return false;
    }
    const std::string templateText = ReadPromptTemplate(GetFilterPromptFilePath(), BuildDefaultFilterPrompt());
    // In ACTIVE mode only items already marked KEEP are asked; every other item keeps its status
    // and reason untouched.
    const bool activeOnly = BatchWord(SimpleFilter().SourceMode.str()) == kSourceModeActive;
    const std::string boardRef = b.FilterBoardRef.str();
    const bool boardStep = !ws::IsBlank(boardRef) && BatchWord(b.FilterBoardAction.str()) != kBoardActionNone;
    const auto takes = [&](const BatchItem& item) {
        return !activeOnly || BatchWord(item.FilterStatus.str()) == kFilterKeep;
    };
    int total = 0;
    // The total uses the same predicate as the loop, so the progress count equals the number of
    // items the loop takes when nothing stops it.
    for (const BatchItem& item : BatchItems()) total += takes(item) ? 1 : 0;
    // A disk that fills up ends the stage at the first write it refuses; the
    // room to record the decisions made so far is held meanwhile.
    detail::ListsReserve reserve;
    // A non-empty text from Hold makes the loop break before its first item.
    std::string stopped = reserve.Hold();
    int kept = 0;
    {
        // The progress object lives in its own block, so it is gone before the summary is set and
        // the lists are saved.
        BatchStageProgress shown("filter", total);
        for (BatchItem& item : BatchItems()) {
            if (!stopped.empty()) break;
            if (!takes(item)) continue;
            shown.Begin(item);
            detail::ItemWrites writes(item, stopped);
            // An item's files share their flushes: those written before the
            // request go out together as it is sent, the rest at the item's end.
            platform::DurableBatch durable;
            // Checked just before reading, so a file swapped for a link or FIFO after the scan
            // gets no prompt, request artifact or provider call.
            if (!IsItemFileInsideSource(item)) {
                // Swapped since the scan: nothing of it is read or sent.
                item.FilterStatus = kFilterReview;
                item.FilterReason = item.RelativePath.str() + " is not a regular file inside the source folder.";
                item.UpdatedAt = ws::GetTimestamp();
                shown.End();
                continue;
            }
            const std::string prompt = FillBatchPromptPlaceholders(templateText, item);
            if (writes.ArtifactStops("filter_request.md", prompt))
                break;
            std::string reply, error;
            providers::RouteResolution record;
            const int code = CallBatchStage(kBatchStageFilter, b.FilterProviderRouteKey.str(), boardRef,
                                            BatchWorkingFolder(), prompt, reply, error, record);
            if (code != 0) {
                item.FilterStatus = kFilterReview;
                item.FilterReason = ws::IsBlank(error) ? std::string("Filter provider failed.") : error;
                item.LastProvider = record.ResolvedProviderKey;
                item.UpdatedAt = ws::GetTimestamp();
                // Breaking here leaves the item already marked REVIEW with its provider and time.
                if (writes.ArtifactStops("filter_response.md", error))
                    break;
                shown.End();
                continue;
            }
            if (writes.ArtifactStops("filter_response.md", reply))
                break;
            std::string decision, reason;
            if (!ParseFilterDecision(reply, decision, reason)) {
                item.FilterStatus = kFilterReview;
                item.FilterReason = "Could not parse the filter response.";
            } else if (std::string boardError;
                       boardStep && !ReviewFilterResultWithBoard(item, boardRef, b.FilterBoardAction.str(), prompt,
                                                                 reply, decision, reason, boardError)) {
                item.FilterStatus = kFilterReview;
                item.FilterReason = boardError;
            } else {
                item.FilterStatus = decision;
                item.FilterReason = reason;
            }
            item.LastProvider = record.ResolvedProviderKey;
            item.UpdatedAt = ws::GetTimestamp();
            // Counts items whose final status, after any board step, is KEEP.
            if (BatchWord(item.FilterStatus.str()) == kFilterKeep) ++kept;
            shown.End();
        }
    }
    // Set even when the loop stopped early; the count then covers only the items handled.
    b.LastSummary = "LLM filter kept " + std::to_string(kept) + " items.";
    return reserve.SaveAtStageEnd(stopped, "The stage stopped there; the decisions made before it are recorded.",
                                  message);
}

}  // namespace mardotel::batch_lab
