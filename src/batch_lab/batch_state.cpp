/*
 * Holds the process's single open batch, its SimpleFilter rules, item list and selected index as
 * file-local globals reached only through reference accessors, so every caller edits the same
 * records in place. The resets rebuild a record from value-initialized defaults and then set the
 * non-zero ones, and the look-ups scan the items in order and return 1-based positions.
 */
#include "batch_lab/batch_state.h"

#include "batch_lab/batch_words.h"
#include "boards/board_records.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

BatchRecord g_batch;
SimpleFilterRecord g_filter;
std::vector<BatchItem> g_items;
int g_selected = 0;

}  // namespace

BatchRecord& Batch() { return g_batch; }
SimpleFilterRecord& SimpleFilter() { return g_filter; }
std::vector<BatchItem>& BatchItems() { return g_items; }
int BatchItemCount() { return static_cast<int>(g_items.size()); }
int& SelectedBatchItemIndex() { return g_selected; }

void ResetSimpleFilterRules() {
    g_filter = SimpleFilterRecord{};
    g_filter.SourceMode = kSourceModeRaw;
}

void ResetBatchState() {
    g_batch = BatchRecord{};
    // Read once, so all four board references start from the same current board.
    const std::string current = boards::GetBoardRefCurrent();
    g_batch.BoardRef = current;
    g_batch.FilterBoardRef = current;
    g_batch.TransformBoardRef = current;
    g_batch.ReviewBoardRef = current;
    g_batch.FilterBoardAction = kBoardActionNone;
    g_batch.TransformBoardAction = kBoardActionNone;
    g_batch.ReviewBoardAction = kBoardActionNone;
    g_batch.FilterProviderRouteKey = "LMSTUDIO";
    g_batch.TransformProviderRouteKey = "LMSTUDIO";
    g_batch.ReviewProviderRouteKey = "LMSTUDIO";
    g_batch.Recursive = 1;
    g_batch.OutputSuffix = kDefaultOutputSuffix;
    g_batch.FilterSourceMode = kSourceModeRaw;
    g_batch.MaxItemRetries = 1;
    ResetSimpleFilterRules();
}

void InitBatchItem(BatchItem& item) {
    item = BatchItem{};
    item.FilterStatus = kFilterUnset;
    item.RunStatus = kRunPending;
}

void ClearBatchItems() {
    g_items.clear();
    // The selection falls to 0 with the items, so it never points past an emptied list.
    g_selected = 0;
}

int FindBatchItemByPath(std::string_view relativePath) {
    const std::string_view wanted = base::TrimBlanks(relativePath);
    for (size_t i = 0; i < g_items.size(); ++i)
        if (base::TrimBlanks(g_items[i].RelativePath.str()) == wanted) return static_cast<int>(i) + 1;
    return 0;
}

int FindBatchItemByID(std::string_view itemId) {
    // Upper-casing both sides makes "item_000001" find "ITEM_000001"; the path look-up above trims
    // but keeps case.
    const std::string wanted = ws::UpperAscii(ws::Trim(itemId));
    for (size_t i = 0; i < g_items.size(); ++i)
        if (ws::UpperAscii(ws::Trim(g_items[i].ItemID.str())) == wanted) return static_cast<int>(i) + 1;
    return 0;
}

}  // namespace mardotel::batch_lab
