/*
 * Measures typo distance with an optimal-string-alignment table kept in three rolling rows, and
 * picks the nearest candidate within a limit scaled to the word's length.
 */
#include "base/nearest_word.h"

#include <algorithm>

namespace mardotel::base {

size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the optimal-string-alignment table: the swap looks two back.
    std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
    // Row zero: building the first j bytes of b from nothing takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        // After this rotation prev holds the row just filled, so for an empty `a` the result is
        // b.size().
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

int FindNearestWord(std::string_view word, const std::vector<std::string>& candidates) {
    // For "stgae" (5 bytes) the limit is 5/4 = 1; a 12-byte word allows 3.
    const size_t limit = std::max<size_t>(1, word.size() / 4);
    int best = -1;
    // Starting one past the limit accepts only distances within it, and the strict < keeps the
    // first of tied candidates.
    size_t bestDistance = limit + 1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const size_t d = EditDistance(word, candidates[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace mardotel::base
