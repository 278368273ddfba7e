#include "batch_lab/rule_lists.h"

#include <algorithm>

#include "platform/wildcard.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// Calls `take` with each trimmed piece of the normalised list, in order,
// until it returns true; returns whether one did.
template <class Take>
bool ForEachPiece(std::string_view normalized, Take take) {
    size_t start = 0;
    for (;;) {
        const size_t end = normalized.find(';', start);
        const std::string_view piece =
            base::TrimBlanks(normalized.substr(start, end == std::string_view::npos ? end : end - start));
        if (take(piece)) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// The rules of a scan are asked about once per file: the last few lists are
// kept normalised per thread.
const std::string& NormalizedCached(std::string_view list) {
    struct Entry {
        std::string list, normalized;
    };
    thread_local Entry cache[4];
    thread_local unsigned next = 0;
    for (const Entry& e : cache)
        if (e.list == list) return e.normalized;
    Entry& e = cache[next++ % 4];
    e.list = list;
    e.normalized = NormalizeRuleList(list);
    return e.normalized;
}

}  // namespace

std::string NormalizeRuleList(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == ',' || c == '|' || c == '\r' || c == '\n') c = ';';
    // Every run of ";" folds into one, as repeating the replacement would.
    std::string folded;
    folded.reserve(s.size());
    for (char c : s)
        if (c != ';' || folded.empty() || folded.back() != ';') folded += c;
    folded = ws::ReplaceText(folded, "; ", ";");
    return ws::ReplaceText(folded, " ;", ";");
}

std::string GetRuleListItem(std::string_view list, int position) {
    if (position < 1) return {};
    const std::string normalized = NormalizeRuleList(list);
    int index = 0;
    std::string found;
    ForEachPiece(normalized, [&](std::string_view piece) {
        if (++index != position) return false;
        found = piece;
        return true;
    });
    return found;
}

int CountRuleListItems(std::string_view list) {
    const std::string normalized = NormalizeRuleList(list);
    int count = 0;
    ForEachPiece(normalized, [&](std::string_view piece) {
        if (!piece.empty()) ++count;
        return false;
    });
    return count;
}

bool RuleListContains(std::string_view list, std::string_view value) {
    // Asked per listed file: compared in place, nothing copied.
    const std::string_view wanted = base::TrimBlanks(value);
    if (wanted.empty()) return false;
    const auto same = [](char a, char b) { return base::LowerAsciiChar(a) == base::LowerAsciiChar(b); };
    return ForEachPiece(NormalizedCached(list), [&](std::string_view piece) {
        return !piece.empty() && piece.size() == wanted.size() &&
               std::equal(piece.begin(), piece.end(), wanted.begin(), same);
    });
}

bool MatchWildcardMask(std::string_view text, std::string_view mask) {
    const std::string_view m = base::TrimBlanks(mask);
    if (m.empty()) return true;
    return platform::WildcardMatch(m, text, true);
}

bool MatchAnyMask(std::string_view maskList, std::string_view text) {
    if (base::IsBlank(maskList)) return true;
    return ForEachPiece(NormalizedCached(maskList),
                        [&](std::string_view piece) { return !piece.empty() && MatchWildcardMask(text, piece); });
}

}  // namespace mardotel::batch_lab
