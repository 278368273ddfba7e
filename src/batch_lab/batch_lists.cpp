/*
 * Writes and reads the batch folder's four "|"-separated item lists, working on the process-wide
 * item array. Each writer starts with the header from ListText and appends one Row per item.
 * LoadBatchItems empties the array and rebuilds it from the item list. It then lays the decision
 * and status lists over it, matching rows through an ItemIndex built once every item is in place.
 * It ends by writing the active list, which also recounts ActiveItemCount. Reading splits the text
 * with ForEachRow and Fields, the reverse of what Row writes.
 */
#include "batch_lab/batch_lists.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_words.h"
#include "workspace/cfg_format.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// One list row being built: fields joined by "|", texts escaped as they go.
class Row {
public:
    // The line break goes before the row, not after it. A header "H" and two rows therefore become
    // "H\r\nrow1\r\nrow2", with nothing after the last row.
    explicit Row(std::string& out) : out_(out) { out_ += "\r\n"; }
    Row& Text(std::string_view text) {
        // Separate puts "|" before every field of this row except the first.
        Separate();
        ws::AppendEscapedFieldText(out_, text);
        return *this;
    }
    Row& Number(long long value) {
        Separate();
        out_ += std::to_string(value);
        return *this;
    }

private:
    void Separate() {
        if (!first_) out_ += '|';
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

// Reserves about 160 bytes per row beyond the header, so a typical list grows without repeated
// reallocation.
std::string ListText(std::string_view header, size_t rowGuess) {
    std::string text;
    text.reserve(header.size() + rowGuess * 160);
    text += header;
    return text;
}

// Asked per row of the active list: compared in place, ASCII case aside.
bool IsKept(const BatchItem& item) {
    // Surrounding blanks and ASCII letter case are ignored, and no lowered copy of the status is
    // needed.
    const std::string_view status = base::TrimBlanks(item.FilterStatus.str());
    const std::string_view keep = kFilterKeep;
    return status.size() == keep.size() &&
           std::equal(status.begin(), status.end(), keep.begin(),
                      [](char a, char b) { return base::LowerAsciiChar(a) == base::LowerAsciiChar(b); });
}

// The rows of a list after its header: line breaks removed, trimmed, blank
// ones skipped.
template <class Take>
void ForEachRow(const std::string& text, Take take) {
    // Starting at the first "\n" skips the header line. A text with no "\n" (header only, or
    // empty) gives no rows.
    size_t start = text.find('\n');
    while (start != std::string::npos) {
        ++start;
        size_t end = text.find('\n', start);
        const std::string row =
            ws::Trim(ws::RemoveLineBreaks(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
        if (!row.empty()) take(row);
        start = end;
    }
}

// Splits a row at every "|", each field unescaped; missing fields are empty.
std::vector<std::string> Fields(std::string_view row, size_t count) {
    // Fields past the last "|" stay empty, so "a|b" read with count 3 gives "a", "b", "". Any text
    // after the count-th field is ignored.
    std::vector<std::string> fields(count);
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t end = row.find('|', start);
        fields[i] = ws::UnescapeFieldText(row.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

// Finds the item a decision or status row belongs to, as FindBatchItemByPath
// then FindBatchItemByID would, without a search per row.
class ItemIndex {
public:
    // emplace leaves an existing key alone, so with duplicate paths or IDs the first item keeps
    // the entry.
    explicit ItemIndex(const std::vector<BatchItem>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            byPath_.emplace(ws::Trim(items[i].RelativePath.str()), i);
            byId_.emplace(ws::UpperAscii(ws::Trim(items[i].ItemID.str())), i);
        }
    }
    // The path is tried first, so a row whose path matches one item and whose ID matches another
    // goes to the path's item. The pointer stays valid only while items is not resized.
    BatchItem* Find(std::vector<BatchItem>& items, const std::string& id, const std::string& path) const {
        auto p = byPath_.find(ws::Trim(path));
        if (p != byPath_.end()) return &items[p->second];
        auto i = byId_.find(ws::UpperAscii(ws::Trim(id)));
        return i != byId_.end() ? &items[i->second] : nullptr;
    }

private:
    std::unordered_map<std::string, size_t> byPath_;  // first item wins
    std::unordered_map<std::string, size_t> byId_;
};

}  // namespace

bool WriteItemListFile() {
    const std::vector<BatchItem>& items = BatchItems();
    std::string text = ListText("ItemID|SourcePath|RelativePath|Extension|FileSize|UpdatedAt", items.size());
    for (const BatchItem& it : items)
        Row(text).Text(it.ItemID).Text(it.SourcePath).Text(it.RelativePath).Text(it.Extension).Number(it.FileSize).Text(
            it.UpdatedAt);
    return ws::WriteTextFile(GetItemListFilePath(), text);
}

bool WriteFilterDecisionsFile() {
    const std::vector<BatchItem>& items = BatchItems();
    std::string text = ListText("ItemID|RelativePath|FilterStatus|FilterReason|LastProvider|UpdatedAt", items.size());
    for (const BatchItem& it : items)
        Row(text).Text(it.ItemID).Text(it.RelativePath).Text(it.FilterStatus).Text(it.FilterReason).Text(
            it.LastProvider).Text(it.UpdatedAt);
    return ws::WriteTextFile(GetFilterDecisionsFilePath(), text);
}

bool WriteActiveListFile() {
    const std::vector<BatchItem>& items = BatchItems();
    // The count is a reference into the Batch record. It is reset here and raised once per kept
    // row, so it matches the rows of the text even if the write then fails.
    int& count = Batch().ActiveItemCount;
    count = 0;
    std::string text =
        ListText("ItemID|SourcePath|RelativePath|Extension|FileSize|FilterStatus|UpdatedAt", items.size());
    for (const BatchItem& it : items) {
        if (!IsKept(it)) continue;
        Row(text).Text(it.ItemID).Text(it.SourcePath).Text(it.RelativePath).Text(it.Extension).Number(it.FileSize).Text(
            it.FilterStatus).Text(it.UpdatedAt);
        ++count;
    }
    return ws::WriteTextFile(GetActiveListFilePath(), text);
}

bool WriteItemStatusFile() {
    const std::vector<BatchItem>& items = BatchItems();
    std::string text =
        ListText("ItemID|RelativePath|RunStatus|OutputPath|LastProvider|LastError|RetryCount|UpdatedAt", items.size());
    for (const BatchItem& it : items)
        Row(text).Text(it.ItemID).Text(it.RelativePath).Text(it.RunStatus).Text(it.OutputPath).Text(it.LastProvider).Text(
            it.LastError).Number(it.RetryCount).Text(it.UpdatedAt);
    return ws::WriteTextFile(GetItemStatusFilePath(), text);
}

bool LoadBatchItems(std::string& message) {
    message.clear();
    // The array is emptied first, so a blank or missing item list leaves no items from an earlier
    // load.
    ClearBatchItems();
    BatchRecord& b = Batch();
    const std::string list = ws::ReadTextFile(GetItemListFilePath());
    // A blank list ends the load here, with both counts zero and the active list not rewritten.
    if (ws::IsBlank(list)) {
        b.RawItemCount = 0;
        b.ActiveItemCount = 0;
        return true;
    }
    std::vector<BatchItem>& items = BatchItems();
    ForEachRow(list, [&](const std::string& row) {
        // The six columns are read in the order WriteItemListFile writes them. A short row leaves
        // its trailing fields empty.
        const std::vector<std::string> f = Fields(row, 6);
        BatchItem item;
        InitBatchItem(item);
        item.ItemID = f[0];
        item.SourcePath = f[1];
        item.RelativePath = f[2];
        item.Extension = f[3];
        item.FileSize = ws::LeadingNumber(f[4]);
        item.UpdatedAt = f[5];
        // These defaults stay unless a decision or status row below replaces them.
        item.FilterStatus = kFilterKeep;
        item.RunStatus = kRunPending;
        items.push_back(std::move(item));
    });
    b.RawItemCount = static_cast<int>(items.size());
    // The index is built only after the last push_back, because Find hands out pointers into the
    // finished array.
    const ItemIndex index(items);

    ForEachRow(ws::ReadTextFile(GetFilterDecisionsFilePath()), [&](const std::string& row) {
        const std::vector<std::string> f = Fields(row, 6);
        BatchItem* item = index.Find(items, f[0], f[1]);
        if (!item) return;
        item->FilterStatus = f[2];
        item->FilterReason = f[3];
        // LastProvider is taken even when blank, while UpdatedAt changes only when the row has
        // one.
        item->LastProvider = f[4];
        if (!ws::IsBlank(f[5])) item->UpdatedAt = f[5];
    });
    // Status rows are applied after decisions, so a nonblank LastProvider or UpdatedAt from the
    // status list wins.
    ForEachRow(ws::ReadTextFile(GetItemStatusFilePath()), [&](const std::string& row) {
        const std::vector<std::string> f = Fields(row, 8);
        BatchItem* item = index.Find(items, f[0], f[1]);
        if (!item) return;
        item->RunStatus = f[2];
        item->OutputPath = f[3];
        if (!ws::IsBlank(f[4])) item->LastProvider = f[4];
        item->LastError = f[5];
        item->RetryCount = static_cast<int>(ws::LeadingNumber(f[6]));
        if (!ws::IsBlank(f[7])) item->UpdatedAt = f[7];
    });
    // Rewrites the active list from the merged state and recounts ActiveItemCount.
    WriteActiveListFile();
    return true;
}

}  // namespace mardotel::batch_lab
