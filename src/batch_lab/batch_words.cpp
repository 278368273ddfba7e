/*
 * Converts board action words to and from display texts and builds a batch's default name.
 */
#include "batch_lab/batch_words.h"

#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

std::string GetBoardActionDisplayName(std::string_view word) {
    // The word is trimmed and upper-cased before comparing, so " improve_result" gives "Improve
    // Result".
    const std::string w = ws::UpperAscii(ws::Trim(word));
    if (w == kBoardActionImproveResult) return "Improve Result";
    if (w == kBoardActionRetryWithReason) return "Retry With Reason";
    return "None";
}

std::string ParseBoardActionDisplayName(std::string_view text) {
    const std::string key = ws::NormalizeMatchKey(text);
    // Both sides go through NormalizeMatchKey, so a match follows its rules; anything unmatched
    // becomes NONE.
    if (key == ws::NormalizeMatchKey("Improve Result")) return std::string(kBoardActionImproveResult);
    if (key == ws::NormalizeMatchKey("Retry With Reason")) return std::string(kBoardActionRetryWithReason);
    return std::string(kBoardActionNone);
}

std::string BuildDefaultBatchName(std::string_view batchId) {
    std::string name = "Batch " + std::string(batchId);
    // The loop starts at 6, the length of "Batch ", so only underscores in the identifier are
    // replaced.
    for (size_t i = 6; i < name.size(); ++i)
        if (name[i] == '_') name[i] = ' ';
    return name;
}

}  // namespace mardotel::batch_lab
