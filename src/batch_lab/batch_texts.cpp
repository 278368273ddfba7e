/*
 * Builds the Batch Lab's display texts from the open batch: one row per item, the status counts,
 * the selected item's details and the batch status block. Everything is read from the shared
 * records at call time. The status block resolves each stage's route through
 * ResolveBatchStageRoute, and the details read a snippet from the source file, so both reflect the
 * current settings and files.
 */
#include "batch_lab/batch_texts.h"

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/detail/board_step.h"
#include "batch_lab/item_text.h"
#include "boards/board_state.h"
#include "providers/stage_resolution.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

std::string RouteLine(const char* label, std::string_view stage, std::string_view route, std::string_view board) {
    providers::RouteResolution record;
    std::string error;
    // A route that resolves to no provider still yields a line, such as "Filter Route: unresolved
    // | " followed by the resolver's reason, so the status text never fails.
    if (ResolveBatchStageRoute(stage, route, board, record, error) == 0)
        return std::string(label) + "unresolved | " + error;
    return std::string(label) + providers::FormatRouteResolutionSummary(record);
}

std::string BoardLine(const char* label, std::string_view board, std::string_view action) {
    // Both parts use display names rather than the stored reference or action.
    return std::string(label) + boards::GetBoardRefDisplayName(board) + " | " + GetBoardActionDisplayName(action);
}

}  // namespace

std::string FormatBatchItemRow(int itemIndex) {
    // Any out-of-range index, 0 included, gives an empty row.
    if (itemIndex < 1 || itemIndex > BatchItemCount()) return {};
    const BatchItem& item = BatchItems()[static_cast<size_t>(itemIndex - 1)];
    return item.FilterStatus.str() + " | " + item.RunStatus.str() + " | " + item.RelativePath.str();
}

std::string FormatBatchCounts() {
    int keep = 0, drop = 0, review = 0, done = 0, failed = 0, skipped = 0;
    for (const BatchItem& item : BatchItems()) {
        // Statuses pass through detail::BatchWord before they are compared, so each stored
        // spelling counts under its normalized word.
        const std::string filter = detail::BatchWord(item.FilterStatus.str()), run = detail::BatchWord(item.RunStatus.str());
        keep += filter == kFilterKeep;
        drop += filter == kFilterDrop;
        review += filter == kFilterReview;
        done += run == kRunDone;
        failed += run == kRunFailed;
        skipped += run == kRunSkipped;
    }
    // Raw is the whole item count, so Keep+Drop+Review can fall short of it. For example, 10 items
    // with 6 kept, 3 dropped and 1 unset show Keep=6, Drop=3, Review=0.
    return "Raw=" + std::to_string(BatchItemCount()) + " | Keep=" + std::to_string(keep) +
           " | Drop=" + std::to_string(drop) + " | Review=" + std::to_string(review) +
           " | Done=" + std::to_string(done) + " | Failed=" + std::to_string(failed) +
           " | Skipped=" + std::to_string(skipped);
}

std::string FormatSelectedItemDetails() {
    const int index = SelectedBatchItemIndex();
    // With no valid selection, a hint is shown instead of an empty pane.
    if (index < 1 || index > BatchItemCount())
        return "Select an item to inspect its source path, filter state, output path, and latest error.";
    const BatchItem& item = BatchItems()[static_cast<size_t>(index - 1)];
    // Lines end in CRLF, and the snippet is read from the source file on every call, up to
    // kDetailsSnippetLength.
    return "Item: " + item.ItemID.str() + "\r\nRelative Path: " + item.RelativePath.str() +
           "\r\nSource Path: " + item.SourcePath.str() + "\r\nExtension: " + item.Extension.str() +
           " | Size=" + std::to_string(item.FileSize) + "\r\nFilter: " + item.FilterStatus.str() + " | " +
           item.FilterReason.str() + "\r\nRun: " + item.RunStatus.str() + "\r\nOutput: " + item.OutputPath.str() +
           "\r\nLast Provider: " + item.LastProvider.str() + "\r\nLast Error: " + item.LastError.str() +
           "\r\n\r\nSnippet:\r\n" + ReadItemSnippet(item.SourcePath.str(), kDetailsSnippetLength);
}

std::string FormatBatchStatusText() {
    const BatchRecord& b = Batch();
    // A blank name shows "(none)", as after a reset.
    std::string t = "Batch: " + (ws::IsBlank(b.BatchName.str()) ? std::string("(none)") : b.BatchName.str());
    auto line = [&t](const std::string& text) { t += "\r\n" + text; };
    line("Batch ID: " + b.BatchID.str());
    line("Source Folder: " + b.SourceFolder.str());
    // This line shows GetItemOutputFilesFolder, not the stored OutputRoot field.
    line("Output Root: " + GetItemOutputFilesFolder());
    line("Counts: " + FormatBatchCounts());
    line(RouteLine("Filter Route: ", kBatchStageFilter, b.FilterProviderRouteKey.str(), b.FilterBoardRef.str()));
    line(RouteLine("Transform Route: ", kBatchStageTransform, b.TransformProviderRouteKey.str(),
                   b.TransformBoardRef.str()));
    line(RouteLine("Review Route: ", kBatchStageReview, b.ReviewProviderRouteKey.str(), b.ReviewBoardRef.str()));
    line(BoardLine("Filter Board: ", b.FilterBoardRef.str(), b.FilterBoardAction.str()));
    line(BoardLine("Transform Board: ", b.TransformBoardRef.str(), b.TransformBoardAction.str()));
    line(BoardLine("Review Board: ", b.ReviewBoardRef.str(), b.ReviewBoardAction.str()));
    // The last three lines appear only when their fields are not blank.
    if (!ws::IsBlank(b.LastMergedPath.str())) line("Merged Output: " + b.LastMergedPath.str());
    if (!ws::IsBlank(b.LastSummary.str())) line("Last Summary: " + b.LastSummary.str());
    if (!ws::IsBlank(b.LastError.str())) line("Last Error: " + b.LastError.str());
    return ws::TrimTrailingNewlines(t);
}

}  // namespace mardotel::batch_lab
