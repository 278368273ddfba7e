/*
 * Each reader parses the reply into a JSON document of its own, reads members by path and frees
 * the document once parsing has succeeded. The two text getters use the library's one-shot text
 * lookup instead. Token counts pass through RoundedCount, which turns the library's number text
 * into a clamped 32-bit integer. The clipboard writer decodes UTF-8 first and picks one of two
 * hand-overs by whether the decoded text is empty.
 */
#include "model_clients/chat_reply_readers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "http/base64.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/convenience.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/text_getters.h"
#include "model_clients/detail/json_paths.h"
#include "platform/clipboard.h"

namespace mardotel::model_clients {

using detail::Narrow;
using detail::Path;

namespace {

// The number a number text holds, like the JSON library's literals and digit
// strings ("12", " 7", "3.5"); a text with no leading number reads as 0.
std::int32_t RoundedCount(const std::u16string& text) {
    const std::string narrow = Narrow(text);
    // strtod stops at the first character it cannot use and returns 0 when nothing converts, which
    // gives the 0 for a text with no leading number; infinities and NaN also read as 0 below.
    const double value = std::strtod(narrow.c_str(), nullptr);
    if (!std::isfinite(value)) return 0;
    // nearbyint rounds in the current rounding mode, by default to nearest with ties to even:
    // "3.5" gives 4 and "2.5" gives 2.
    const double rounded = std::nearbyint(value);
    // Both ends are clamped before the cast, since casting a double outside the int32 range is
    // undefined: "1e12" gives 2147483647.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::u16string GetChatResponseContent(const std::u16string& reply) {
    return json::JSON_TextGetString(reply, Path("choices[0].message.content"));
}

std::u16string GetChatFinishReason(const std::u16string& reply) {
    return json::JSON_TextGetString(reply, Path("choices[0].finish_reason"));
}

std::int32_t GetAllChoiceContents(const std::u16string& reply, std::vector<std::u16string>& contents) {
    // Cleared before parsing, so a reply that is not JSON leaves no earlier contents behind.
    contents.clear();
    const json::JsonDocHandle doc = json::W_JSON_ParseString(reply);
    if (doc == 0) return -1;
    std::int32_t count = -1;
    // A missing or non-array "choices" keeps count at -1, while an empty array gives 0, so callers
    // can tell the two apart.
    if (json::W_JSON_GetTypeByPath(doc, Path("choices")) == json::kJsonArray) {
        count = json::W_JSON_ArrayGetLength(doc, Path("choices"));
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string path = "choices[" + std::to_string(i) + "].message.content";
            contents.push_back(json::W_JSON_GetStringByPath(doc, Path(path)));
        }
    }
    json::W_JSON_FreeDocument(doc);
    return count;
}

std::int32_t GetChatUsageTokens(const std::u16string& reply, std::int32_t& promptTokens,
                                std::int32_t& completionTokens, std::int32_t& totalTokens) {
    promptTokens = completionTokens = totalTokens = 0;
    const json::JsonDocHandle doc = json::W_JSON_ParseString(reply);
    if (doc == 0) return -1;
    std::int32_t* const targets[] = {&promptTokens, &completionTokens, &totalTokens};
    const char* const paths[] = {"usage.prompt_tokens", "usage.completion_tokens", "usage.total_tokens"};
    int read = 0;
    for (; read < 3; ++read) {
        const std::u16string text = json::W_JSON_GetNumberByPath(doc, Path(paths[read]));
        // The library's last error code tells a missing or unreadable member from a real 0. The
        // first failure stops the loop, so read holds how many counts succeeded.
        if (json::W_JSON_GetLastErrorCode() != 0) break;
        *targets[read] = RoundedCount(text);
    }
    json::W_JSON_FreeDocument(doc);
    // Partial results are dropped: with prompt_tokens 12 and completion_tokens missing, all three
    // end as 0 and -1 is returned.
    if (read < 3) {
        promptTokens = completionTokens = totalTokens = 0;
        return -1;
    }
    return 0;
}

std::u16string GetClipboardText() { return platform::GetClipboardText(); }

std::int32_t SetClipboardUtf8(const std::string& text) {
    const std::u16string decoded = http::HTP_Utf8ToWide(text);
    // Returns 0 only when non-empty input produced no text and the decoder reported an error.
    // Empty input goes on and empties the clipboard.
    if (!text.empty() && decoded.empty() && http::HTP_GetLastError() != 0) return 0;
    // The HTTP client's hand-over leaves the clipboard alone for an empty
    // text; this helper's callers expect the clipboard emptied.
    if (decoded.empty())
        platform::SetClipboardText(decoded);
    else
        http::HTP_SetClipboard(decoded);
    return 1;
}

}  // namespace mardotel::model_clients
