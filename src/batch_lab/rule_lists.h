// The matching primitives of the source rules and the simple filter: rule
// lists (items separated by ";", ",", "|" or line breaks) and wildcard masks
// ("*" any run, "?" one character, letters without regard to ASCII case, the
// whole text must match, no escape). Positions are 1-based. Stateless,
// thread-safe, never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::batch_lab {

// The list with ";" as its only separator: ",", "|", CR and LF become ";",
// runs of ";" fold into one, then "; " and " ;" lose their blank (one pass
// each). A piece between separators may still be empty.
std::string NormalizeRuleList(std::string_view text);
// The trimmed piece at that position of the normalised list (empty pieces
// count); empty beyond the end.
std::string GetRuleListItem(std::string_view list, int position);
int CountRuleListItems(std::string_view list);
// True when a non-empty item equals the value, both lower-cased and trimmed;
// an empty value is never contained.
bool RuleListContains(std::string_view list, std::string_view value);

// The trimmed mask against the whole text; an empty mask matches everything.
// Time is bounded by mask length times text length, however many stars.
bool MatchWildcardMask(std::string_view text, std::string_view mask);
// A blank list matches everything; else true at the first non-empty mask
// that matches (a list of separators only matches nothing).
bool MatchAnyMask(std::string_view maskList, std::string_view text);

}  // namespace mardotel::batch_lab
