/*
 * Runs the transformation stage over the batch's items. RunBatchTransform counts the items it will
 * take and holds disk room for the lists, then walks the items in list order. For each one it
 * calls TransformItem, which fills the template, writes the request, calls the transform route,
 * writes the reply, passes it through the optional board step and writes the output. A write that
 * fails for the whole disk sets the shared `stopped` text through ItemWrites and ends the loop.
 * ProgressSaver saves the lists between items, and SaveAtStageEnd releases the room and does the
 * final save.
 */
#include "batch_lab/batch_transform.h"

#include <chrono>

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
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// How long a run works before it saves its progress again.
constexpr std::chrono::seconds kProgressSaveInterval{1};

using detail::BatchWord;
using detail::BatchWorkingFolder;

// Counts runs of non-blank bytes, where only space, tab, CR and LF are blanks: "a  b\r\nc" gives
// 3.
int CountWords(std::string_view text) {
    int words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words;
}

// The tail picks the reply format that ReviewTransformResultWithBoard parses: a FinalOutput block
// when improving, Decision and Reason keys when judging.
std::string BuildTransformBoardPrompt(std::string_view boardRef, bool improve, std::string_view stagePrompt,
                                      std::string_view stageResult) {
    std::string p = detail::BuildBoardPromptHead("TRANSFORM", improve, boardRef, stagePrompt, stageResult);
    if (improve) {
        p += "Return ONLY this format:\r\nDecision=IMPROVED\r\nSummary=one concise sentence\r\n<<FinalOutput\r\n"
             "improved final output\r\n>>";
    } else {
        p += "Judge the result against the enduring Batch Lab quality bar, not only against the literal wording of "
             "the original prompt.\r\n"
             "Reject placeholder, throwaway, trivial, obviously underspecified, or non-standalone outputs even if "
             "the original prompt asked for them.\r\n"
             "Reject outputs that are too short to be genuinely useful, that contain obvious filler such as TODO, "
             "placeholder, BAD OUTPUT, N/A, lorem ipsum, or that merely echo an instruction without delivering a "
             "usable artifact.\r\n"
             "Return ONLY this format:\r\nDecision=ACCEPT or RETRY\r\nReason=one concise retry reason or approval "
             "note";
    }
    return p;
}

// The original prompt with the board's feedback appended, sent once more on the transform route
// rather than to the board.
std::string BuildRetryPrompt(std::string_view stagePrompt, std::string_view feedback) {
    std::string p =
        "The previous transform result was rejected by the Mardotel board.\r\n"
        "Board feedback is authoritative and overrides any conflicting instruction in the original prompt.\r\n"
        "Produce a useful standalone transformed artifact. Do not return placeholders or trivial filler.\r\n"
        "\r\nOriginal Prompt:\r\n";
    p += stagePrompt;
    p += "\r\n\r\nBoard Feedback:\r\n";
    p += feedback;
    p += "\r\n\r\nReturn ONLY the corrected transformed output.";
    return p;
}

// The lists as they stand between two items (none is RUNNING then), for a
// run that is killed later; a failed save is tried again after the next item.
class ProgressSaver {
public:
    // 0, or the error of a save that failed for the whole disk.
    int AfterItem() {
        // last_ starts when the saver is built, so the first save comes only one interval after
        // the run began.
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kProgressSaveInterval) return 0;
        std::string ignored;
        int err = 0;
        // last_ moves only on a successful save, so after a failed save the interval has still
        // passed and the next item tries again.
        if (SaveBatchLists(ignored, &err)) last_ = now;
        // Only disk-wide errors are returned; any other failed save is dropped and the run goes
        // on.
        return detail::IsDiskWide(err) ? err : 0;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

std::string CheckTransformOutputQuality(std::string_view output) {
    const std::string t = ws::Trim(output);
    if (t.empty()) return "The output is empty.";
    // Both limits apply to the trimmed text: "one two three four five six" is 27 bytes and 6
    // words, so it passes; "a b c d e f g h i j" is only 19 bytes, so it fails.
    if (t.size() < 24 || CountWords(t) <= 4)
        return "The output is too short to be a useful standalone transformed artifact.";
    const std::string upper = ws::UpperAscii(t);
    if (upper.find("BAD OUTPUT") != std::string::npos)
        return "The output still contains the placeholder phrase BAD OUTPUT.";
    for (const char* filler : {"PLACEHOLDER", "TODO", "LOREM IPSUM"})
        if (upper.find(filler) != std::string::npos)
            return "The output still looks like a placeholder instead of a usable transformed artifact.";
    return {};
}

bool ReviewTransformResultWithBoard(BatchItem& item, std::string_view boardRef, std::string_view boardAction,
                                    std::string_view stagePrompt, std::string_view stageResult,
                                    std::string& finalOutput, std::string& error) {
    error.clear();
    // Nobody to ask leaves finalOutput as the caller set it, which in TransformItem is the raw
    // reply.
    if (detail::BoardHasNoOne(boardRef)) return true;
    // Only IMPROVE_RESULT rewrites the result; RETRY_WITH_REASON and any other word fall through
    // to judging.
    const bool improve = BatchWord(boardAction) == kBoardActionImproveResult;
    std::string reply;
    if (!detail::AskBatchBoard(boardRef, BuildTransformBoardPrompt(boardRef, improve, stagePrompt, stageResult), reply,
                               error))
        return false;
    const BatchRecord& b = Batch();
    // The artifact write's result is ignored here, so a failed write does not fail the review.
    WriteItemArtifact(item, "transform_board_review.md", reply);
    if (improve) {
        const std::string block = ws::ReadCfgBlock(reply, "FinalOutput");
        // A missing or blank FinalOutput block keeps the stage result.
        finalOutput = ws::IsBlank(block) ? std::string(stageResult) : block;
        return true;
    }
    std::string decision = BatchWord(ws::GetCfgValue(reply, "Decision", ""));
    std::string feedback = ws::GetCfgValue(reply, "Reason", "");
    const std::string quality = CheckTransformOutputQuality(stageResult);
    // The local quality check overrides an accepting board: an ACCEPT on a too-short result
    // becomes a RETRY, with the quality text as the feedback.
    if (decision != "RETRY" && !quality.empty()) {
        decision = "RETRY";
        feedback = quality;
    }
    // Any decision other than RETRY accepts, including a reply with no Decision key at all.
    if (decision != "RETRY") return true;

    if (ws::IsBlank(feedback)) feedback = "The board requested a stronger standalone transformed artifact.";
    // A MaxItemRetries of 0 or less means no limit. With MaxItemRetries=2 and RetryCount=2 the
    // item fails. FailItem also raises RetryCount, so earlier failed runs count toward the limit.
    if (b.MaxItemRetries >= 1 && item.RetryCount >= b.MaxItemRetries) {
        error = "Board requested retry but MaxItemRetries was reached.";
        return false;
    }
    // The count goes up before the call, so a retry that then fails still counts.
    ++item.RetryCount;
    std::string retryReply;
    providers::RouteResolution retryRecord;
    // A single retry on the transform route; its reply is checked only by
    // CheckTransformOutputQuality, never by the board again.
    if (CallBatchStage(kBatchStageTransform, b.TransformProviderRouteKey.str(), b.TransformBoardRef.str(),
                       BatchWorkingFolder(), BuildRetryPrompt(stagePrompt, feedback), retryReply, error,
                       retryRecord) != 0)
        return false;
    WriteItemArtifact(item, "transform_retry_response.md", retryReply);
    const std::string retryQuality = CheckTransformOutputQuality(retryReply);
    if (!retryQuality.empty()) {
        error = "Retry result still failed quality review: " + retryQuality;
        return false;
    }
    finalOutput = retryReply;
    return true;
}

bool WriteTransformedOutput(BatchItem& item, std::string_view text, std::string& error) {
    error.clear();
    const std::string path = BuildItemOutputPath(item);
    // An empty path, a failed write and a failed durable flush all give the same error, and
    // OutputPath is set only once all three succeed.
    if (path.empty() || !ws::WriteTextFile(path, text) || !platform::FlushDurableBatch()) {
        error = "Could not write the transformed output.";
        return false;
    }
    item.OutputPath = path;
    return true;
}

namespace {

// Every failure raises RetryCount. That is the number a retry run's limit check compares with
// MaxItemRetries.
void FailItem(BatchItem& item, const std::string& why) {
    item.RunStatus = kRunFailed;
    item.LastError = why;
    ++item.RetryCount;
    item.UpdatedAt = ws::GetTimestamp();
}

// One item of a run, to DONE or FAILED. False when a write failed for the
// whole disk: the item is as it was then, and `stopped` says why.
bool TransformItem(BatchItem& item, const std::string& templateText, bool boardStep, std::string& stopped) {
    const BatchRecord& b = Batch();
    const std::string boardRef = b.TransformBoardRef.str();
    // The snapshot is taken before the item is marked RUNNING, so a disk-wide stop restores the
    // item's state from before this run.
    detail::ItemWrites writes(item, stopped);
    // An item's files share their flushes: those written before the request
    // go out together as it is sent, the rest once the output is written
    // (DONE only once they are on disk) and at the item's end.
    platform::DurableBatch durable;
    // Only memory ever holds RUNNING: progress is saved between items.
    item.RunStatus = kRunRunning;
    item.LastError.clear();
    item.UpdatedAt = ws::GetTimestamp();
    if (!IsItemFileInsideSource(item)) {
        // Swapped since the scan for a FIFO, a device or a link out of the
        // source: nothing of it is read or sent.
        FailItem(item, item.RelativePath.str() + " is not a regular file inside the source folder.");
        // A containment failure is the item's own: it ends as FAILED and the run goes on.
        return true;
    }
    const std::string prompt = FillBatchPromptPlaceholders(templateText, item);
    // A request that cannot be written for the whole disk stops the run before anything is sent to
    // the model.
    if (writes.ArtifactStops("transform_request.md", prompt)) return false;
    std::string reply, error;
    providers::RouteResolution record;
    const int code = CallBatchStage(kBatchStageTransform, b.TransformProviderRouteKey.str(), boardRef,
                                    BatchWorkingFolder(), prompt, reply, error, record);
    // A failed call is recorded with its error text as the response artifact. True is returned
    // unless that write itself hits a disk-wide failure, which also restores the item.
    if (code != 0) {
        FailItem(item, ws::IsBlank(error) ? std::string("Transform provider failed.") : error);
        item.LastProvider = record.ResolvedProviderKey;
        return !writes.ArtifactStops("transform_response.md", error);
    }
    if (writes.ArtifactStops("transform_response.md", reply)) return false;
    // The raw reply is the output unless the board step replaces it.
    std::string finalOutput = reply;
    std::string boardError;
    // A failed board step fails only this item. Artifacts written inside the review never stop the
    // run.
    if (boardStep && !ReviewTransformResultWithBoard(item, boardRef, b.TransformBoardAction.str(), prompt, reply,
                                                     finalOutput, boardError)) {
        FailItem(item, boardError);
        item.LastProvider = record.ResolvedProviderKey;
        return true;
    }
    std::string writeError;
    bool written = false;
    // WriteError captures errno from the write, while `written` records its success for the
    // item-level check below.
    const int outputError =
        detail::WriteError([&] { return written = WriteTransformedOutput(item, finalOutput, writeError); });
    // A disk-wide failure restores the item and stops the run; any other failure is handled next
    // as the item's own.
    if (writes.Stops(outputError, "the transformed output")) return false;
    if (!written) {
        FailItem(item, writeError);
        return true;
    }
    item.RunStatus = kRunDone;
    item.LastProvider = record.ResolvedProviderKey;
    item.LastError.clear();
    item.UpdatedAt = ws::GetTimestamp();
    return true;
}

}  // namespace

bool RunBatchTransform(std::string_view sourceMode, bool retryFailed, std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    // With an empty list nothing is held, run or saved.
    if (BatchItems().empty()) {
        message = "The raw list is empty.";
        return false;
    }
    // The default prompt is used when the template path is empty or the file reads blank.
    const std::string templateText =
        ReadPromptTemplate(GetTransformPromptFilePath(), BuildDefaultTransformPrompt());
    // Any source mode other than ACTIVE, after trimming and upper-casing, takes every item
    // regardless of its filter status.
    const bool activeOnly = BatchWord(sourceMode) == kSourceModeActive;
    // A board step needs both a reference and an action other than NONE. A reference naming no
    // enabled member is caught later by BoardHasNoOne.
    const bool boardStep =
        !ws::IsBlank(b.TransformBoardRef.str()) && BatchWord(b.TransformBoardAction.str()) != kBoardActionNone;
    const auto atLimit = [&](const BatchItem& item) {
        return b.MaxItemRetries > 0 && item.RetryCount >= b.MaxItemRetries;
    };
    // Whether the run asks the model about the item.
    const auto takes = [&](const BatchItem& item) {
        if (activeOnly && BatchWord(item.FilterStatus.str()) != kFilterKeep) return false;
        const std::string status = BatchWord(item.RunStatus.str());
        if (retryFailed) return status == kRunFailed && !atLimit(item);
        return status != kRunDone && status != kRunRunning;
    };
    int total = 0;
    for (const BatchItem& item : BatchItems()) total += takes(item) ? 1 : 0;

    // A disk that fills up ends the run at the first write it refuses, with
    // the room still held to record what was done.
    detail::ListsReserve reserve;
    // A non-empty result means no room could be held, so the loop breaks before touching any item.
    std::string stopped = reserve.Hold();
    ProgressSaver progress;
    int done = 0;
    {
        // The progress display is scoped so it ends before the final save.
        BatchStageProgress shown("transform", total);
        for (BatchItem& item : BatchItems()) {
            if (!stopped.empty()) break;
            // In a retry run, FAILED items at the limit, under the same filter as `takes`, become
            // SKIPPED. Since `takes` excludes them, they are not in `total`.
            if (retryFailed && BatchWord(item.RunStatus.str()) == kRunFailed && atLimit(item) &&
                (!activeOnly || BatchWord(item.FilterStatus.str()) == kFilterKeep)) {
                item.RunStatus = kRunSkipped;
                item.LastError = "Skipped because MaxItemRetries was reached.";
                item.UpdatedAt = ws::GetTimestamp();
                continue;
            }
            if (!takes(item)) continue;
            shown.Begin(item);
            // False means ItemWrites restored the item and set `stopped`, so shown.End is skipped
            // for it.
            if (!TransformItem(item, templateText, boardStep, stopped)) break;
            // `done` counts only items that reached DONE; failed items are processed but not
            // counted.
            if (BatchWord(item.RunStatus.str()) == kRunDone) ++done;
            shown.End();
            // A progress save refused by the disk stops the run after an item
            // that is finished: the item keeps its outcome.
            if (const int err = progress.AfterItem()) {
                stopped = detail::WithSystemReason("Could not save the batch lists", err);
                break;
            }
        }
    }
    // The summary is set even when the run stopped, and SaveAtStageEnd saves it with the lists.
    b.LastSummary = "Processed " + std::to_string(done) + " items.";
    return reserve.SaveAtStageEnd(stopped,
                                  "The run stopped there after processing " + std::to_string(done) +
                                      " items, which are recorded; the next run asks only the rest.",
                                  message);
}

}  // namespace mardotel::batch_lab
