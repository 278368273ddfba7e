/*
 * Marks each item of the open batch KEEP or DROP by testing it against every set rule of the
 * SimpleFilter record, with MatchSimpleFilter returning false at the first rule it fails.
 * RunSimpleFilter applies that to every item with one shared timestamp, sets the summary and saves
 * the lists; it refuses an empty list without saving.
 */
#include "batch_lab/simple_filter.h"

#include <algorithm>

#include "batch_lab/batch_store.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/rule_lists.h"
#include "workspace/path_util.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// Whether `text` holds the trimmed `word`, ASCII case aside; asked once per
// item, so nothing is copied.
bool HoldsWord(std::string_view text, std::string_view word) {
    word = base::TrimBlanks(word);
    const auto same = [](char a, char b) { return base::LowerAsciiChar(a) == base::LowerAsciiChar(b); };
    // An empty range makes std::search return the text's begin, which equals its end only for an
    // empty text, so the empty-word test keeps an empty text holding an empty word.
    return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end() || word.empty();
}

}  // namespace

bool MatchSimpleFilter(const BatchItem& item) {
    const SimpleFilterRecord& f = SimpleFilter();
    const std::string_view path = item.SourcePath.str();
    if (!ws::IsBlank(f.PathContains) && !HoldsWord(path, f.PathContains.str())) return false;
    if (!ws::IsBlank(f.PathNotContains) && HoldsWord(path, f.PathNotContains.str())) return false;
    // Only the last part of the path is searched, so a folder name never satisfies this rule.
    if (!ws::IsBlank(f.FileNameContains) &&
        !HoldsWord(ws::GetFileNamePart(path), f.FileNameContains.str()))
        return false;
    if (!ws::IsBlank(f.ExtensionIs) && !RuleListContains(f.ExtensionIs, item.Extension)) return false;
    if (!ws::IsBlank(f.ExtensionIsNot) && RuleListContains(f.ExtensionIsNot, item.Extension)) return false;
    // With SizeGreaterThan 100 and SizeLessThan 200, only sizes 101 to 199 pass.
    if (f.SizeGreaterThan > 0 && !(item.FileSize > f.SizeGreaterThan)) return false;
    if (f.SizeLessThan > 0 && !(item.FileSize < f.SizeLessThan)) return false;
    // Tested against the item's current status, which RunSimpleFilter then overwrites: a run with
    // StatusIs KEEP keeps only items kept before it.
    if (!ws::IsBlank(f.StatusIs) &&
        ws::UpperAscii(ws::Trim(item.FilterStatus.str())) != ws::UpperAscii(ws::Trim(f.StatusIs.str())))
        return false;
    return true;
}

bool RunSimpleFilter(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (BatchItems().empty()) {
        message = "The raw list is empty.";
        return false;
    }
    // One timestamp for all items, so every item of a run shows the same update time.
    const std::string now = ws::GetTimestamp();
    int kept = 0;
    for (BatchItem& item : BatchItems()) {
        if (MatchSimpleFilter(item)) {
            item.FilterStatus = kFilterKeep;
            item.FilterReason = "Matched all simple filter rules.";
            ++kept;
        } else {
            item.FilterStatus = kFilterDrop;
            item.FilterReason = "Excluded by simple filter rules.";
        }
        item.UpdatedAt = now;
    }
    b.LastSummary = "Simple filter kept " + std::to_string(kept) + " items.";
    // If the save fails, message holds the save's error while the summary stays set in memory.
    b.LastError.clear();
    if (!SaveBatchLists(message)) return false;
    message = b.LastSummary.str();
    return true;
}

}  // namespace mardotel::batch_lab
