/*
 * Implements the reply extractors and slot read-outs. LMS_ExtractBetween is the one searcher:
 * fenced and tagged extraction only build their delimiters and call it. LMS_ExtractAnswer chains
 * those two in a fixed order per output mode and keeps the first non-empty result. The slot count
 * reads both slot keys under the slot lock, while the reasoning and loaded-model read-outs hand
 * off to the client state and the slot getter.
 */
#include "model_clients/lms/lms_answer_extraction.h"

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_models.h"

namespace mardotel::model_clients {

namespace {

// The same fence text is both the prefix of the opening delimiter and the whole closing delimiter.
constexpr char16_t kFence[] = u"```";

}  // namespace

std::string LMS_GetLastReasoning() { return detail::LmsState().lastReasoning; }

std::string LMS_GetLoadedModel(std::int32_t slot) { return LMS_GetSlotModel(slot); }

std::int32_t LMS_CountLoadedSlots() {
    const detail::SlotLockScope lock;
    const detail::LmsClientState& s = detail::LmsState();
    // Each non-empty slot key adds one, so the result is 0, 1 or 2.
    return (s.slotModel[0].empty() ? 0 : 1) + (s.slotModel[1].empty() ? 0 : 1);
}

std::u16string LMS_ExtractBetween(const std::u16string& text, const std::u16string& startDelimiter,
                                  const std::u16string& endDelimiter, std::int32_t n) {
    if (text.empty() || startDelimiter.empty() || endDelimiter.empty()) return {};
    if (n <= 0) n = 1;
    std::int32_t count = 0;
    // Example: text "a<x>b<x>c" with start "<x>", end "</x>" and n 2. The first hit at 1 counts 1,
    // the search goes on from 4, and the hit at 5 counts 2. No end follows, so the rest gives "c".
    for (std::size_t at = text.find(startDelimiter); at != std::u16string::npos;
         at = text.find(startDelimiter, at + startDelimiter.size())) {
        if (++count != n) continue;
        const std::size_t from = at + startDelimiter.size();
        const std::size_t to = text.find(endDelimiter, from);
        // When no end delimiter follows, substr with npos takes everything after the start
        // delimiter.
        return detail::TrimSpaces16(
            std::u16string_view(text).substr(from, to == std::u16string::npos ? std::u16string::npos : to - from));
    }
    return {};
}

std::u16string LMS_ExtractFencedBlock(const std::u16string& text, const std::string& language, std::int32_t n) {
    const std::string word = detail::TrimSpaces(language);
    // Language "json" gives the opening "```json". A blank language gives "```" alone.
    const std::u16string opening = kFence + detail::Wide(word);
    std::u16string block = LMS_ExtractBetween(text, opening, kFence, n);
    if (block.empty() && !word.empty()) block = LMS_ExtractBetween(text, opening + u"\r\n", kFence, n);
    // Trimming removes spaces only, so the line break after the opening survives the search.
    // Exactly one CRLF or LF is dropped here, and any further breaks stay.
    if (block.starts_with(u"\r\n"))
        block.erase(0, 2);
    else if (block.starts_with(u"\n"))
        block.erase(0, 1);
    return block;
}

std::u16string LMS_ExtractTaggedBlock(const std::u16string& text, const std::string& tag, std::int32_t n) {
    // Example: tag " answer " becomes "<answer>" and "</answer>".
    const std::u16string name = detail::Wide(detail::TrimSpaces(tag));
    return LMS_ExtractBetween(text, u"<" + name + u">", u"</" + name + u">", n);
}

std::u16string LMS_ExtractAnswer(const std::u16string& text, const std::string& outputMode) {
    const std::string mode = detail::TrimSpaces(outputMode);
    std::u16string answer;
    // Both helpers do nothing once answer is set, so the first extractor in call order that finds
    // something wins.
    const auto tryFence = [&](const char* language) {
        if (answer.empty()) answer = LMS_ExtractFencedBlock(text, language, 1);
    };
    const auto tryTag = [&](const char* tag) {
        if (answer.empty()) answer = LMS_ExtractTaggedBlock(text, tag, 1);
    };
    if (mode.empty() || mode == "auto") {
        // The json fence goes first because the bare fence also matches "```json", and its block
        // would then begin with the word json.
        tryFence("json");
        tryFence("");
        tryTag("answer");
        tryTag("response");
        tryTag("result");
    } else if (mode == "code") {
        tryFence("");
    } else if (mode == "xml") {
        tryTag("answer");
        tryTag("response");
    }
    // Every mode falls back here, including an unknown mode that tried nothing.
    return answer.empty() ? detail::TrimSpaces16(text) : answer;
}

}  // namespace mardotel::model_clients
