/*
 * Merges the outputs of done items into one file and runs the batch's final review through
 * CallBatchStage. The review prompt combines BuildBatchSummaryForReview with the project context.
 * The reply goes as it is into Final_Review.md, and BuildFinalReviewConfigText pulls its Decision,
 * Summary and Feedback block into Final_Review.cfg. Both stages end by updating the Batch record
 * and saving it with SaveBatchState; if the save fails, its message is what they return.
 */
#include "batch_lab/batch_review.h"

#include "base/text.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_words.h"
#include "platform/fs.h"
#include "project/project_status.h"
#include "workspace/cfg_format.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// The value of a key line, and whether the reply has the line at all.
bool FindCfgValue(std::string_view text, std::string_view key, std::string& value) {
    // The marker is passed as the default for a missing key. Any other result means the line was
    // present, even with an empty value.
    const std::string marker = "\x01";
    value = ws::GetCfgValue(text, key, marker);
    if (value != marker) return true;
    value.clear();
    return false;
}

}  // namespace

bool MergeBatchOutputs(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (BatchItems().empty()) {
        message = "No batch items are available.";
        return false;
    }
    std::string merged;
    for (const BatchItem& item : BatchItems()) {
        // Items whose trimmed, upper-cased status is not kRunDone are skipped, as are items whose
        // output file does not exist.
        if (ws::UpperAscii(ws::Trim(item.RunStatus.str())) != kRunDone) continue;
        const std::string output = item.OutputPath.str();
        if (output.empty() || !platform::IsRegularFile(output)) continue;
        // Outputs are separated by one blank line, with no separator before the first.
        if (!merged.empty()) merged += "\r\n\r\n";
        merged += "### " + item.RelativePath.str() + "\r\n" + ws::ReadTextFile(output);
    }
    // Every included item adds a heading, so merged is blank only when no item was taken.
    if (ws::IsBlank(merged)) {
        message = "No completed outputs are available to merge.";
        return false;
    }
    const std::string path = GetMergedOutputPath();
    // An empty path means no batch is open.
    if (path.empty() || !ws::WriteTextFile(path, merged)) {
        message = "Could not write the merged output.";
        return false;
    }
    b.LastMergedPath = path;
    b.LastSummary = "Merged outputs written to " + path;
    // If the save fails, message holds the save's error, and the merged file has already been
    // written.
    if (!SaveBatchState(message)) return false;
    message = b.LastSummary.str();
    return true;
}

std::string BuildBatchSummaryForReview() {
    const BatchRecord& b = Batch();
    std::string s = "Batch: " + b.BatchName.str() + "\r\nRaw Items: " + std::to_string(b.RawItemCount) +
                    "\r\nActive Items: " + std::to_string(b.ActiveItemCount) + "\r\n";
    for (const BatchItem& item : BatchItems())
        s += item.ItemID.str() + " | " + item.FilterStatus.str() + " | " + item.RunStatus.str() + " | " +
             item.RelativePath.str() + "\r\n";
    return s;
}

std::string BuildBatchFinalReviewPrompt(std::string_view batchSummary) {
    return base::JoinLines({
        "You are the Mardotel Batch Lab final reviewer.",
        "Review the batch processing summary and decide whether the batch is acceptable, needs retry work, or is "
        "blocked.",
        "Return ONLY this format:",
        "Decision=APPROVE or RETRY or BLOCKED",
        "Summary=one concise sentence",
        "<<Feedback",
        "specific follow-up guidance",
        ">>",
        "",
        "Project Context:",
        project::BuildProjectContextSummary(),
        "",
        "Batch Summary:",
        batchSummary,
    });
}

std::string BuildFinalReviewConfigText(std::string_view reply, std::string_view providerKey) {
    std::string decision, summary;
    FindCfgValue(reply, "Decision", decision);
    // A Summary line is escaped before it is stored. Without one, the reply's first non-empty line
    // stands in unescaped. Decision stays empty when the reply has no such line.
    if (FindCfgValue(reply, "Summary", summary)) summary = ws::EscapeFieldText(summary);
    else summary = ws::GetFirstNonEmptyLine(reply);
    return base::JoinLines({
        "[BatchFinalReview]",
        ws::CfgLine("BatchID", Batch().BatchID.str()),
        ws::CfgLine("Decision", decision),
        ws::CfgLine("Summary", summary),
        ws::CfgLine("ProviderKey", providerKey),
        "<<Feedback",
        ws::ReadCfgBlock(reply, "Feedback"),
        ">>",
    });
}

bool RunBatchFinalReview(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    const std::string prompt = BuildBatchFinalReviewPrompt(BuildBatchSummaryForReview());
    std::string reply, error;
    providers::RouteResolution record;
    // A nonzero run code counts as failure, and error carries its text back to the caller.
    if (CallBatchStage(kBatchStageReview, b.ReviewProviderRouteKey.str(), b.ReviewBoardRef.str(),
                       ws::ActiveProject().ProjectFolder.str(), prompt, reply, error, record) != 0) {
        message = error;
        return false;
    }
    ws::WriteTextFile(GetFinalReviewReportPath(), reply);
    ws::WriteTextFile(GetFinalReviewConfigPath(), BuildFinalReviewConfigText(reply, record.ResolvedProviderKey));
    b.FinalReviewPath = GetFinalReviewReportPath();
    std::string summary;
    // LastSummary keeps the reply's Summary unescaped, or a fixed text when the reply lacks that
    // line.
    b.LastSummary = FindCfgValue(reply, "Summary", summary) ? summary : std::string("Final review complete.");
    b.LastError.clear();
    if (!SaveBatchState(message)) return false;
    message = b.LastSummary.str();
    return true;
}

}  // namespace mardotel::batch_lab
