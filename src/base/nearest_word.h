// The word of a list nearest to a mistyped one, for "did you mean" hints.
// Distance counts single-character insertions, deletions, substitutions and
// swaps of two neighbours (a typo like "stgae" is one step from "stage").
// Pure: compares bytes as given, so callers pass words in one case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::base {

// Edits between `a` and `b` as described above.
size_t EditDistance(std::string_view a, std::string_view b);

// Index of the candidate nearest to `word`, or -1 when none is close: a
// quarter of the word's length in edits, at least one. The first of equally
// near candidates wins.
int FindNearestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace mardotel::base
