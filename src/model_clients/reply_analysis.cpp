/*
 * Reads Responses, Embeddings and Images replies into the calling thread's results through one
 * driver, Analyse, parameterised by a Family. Analyse resets the common and family fields, checks
 * that the reply starts with '{' after spaces, parses it and treats a non-empty error.message as
 * an API error; otherwise the family's steps fill a local Findings. Only when something was found,
 * or an API error was seen, are the Findings copied into the thread's results and, on request,
 * onto the clipboard. A failed analysis leaves the results reset, with the step's error recorded.
 */
#include "model_clients/reply_analysis.h"

#include <vector>
#include <cstdlib>
#include <functional>

#include "containers/numeric_text.h"
#include "http/base64.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/detail/reply_fields.h"
#include "model_clients/detail/results_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using detail::Path;
using json::JsonDocHandle;

// Content longer than this is not copied; the family's refusal message is recorded instead.
constexpr std::size_t kClipboardUnits = 524288;  // 1 MiB as UTF-16

std::string JsonError() { return Narrow(json::W_JSON_GetLastError()); }

// What one analysis found, stored into the thread's results at the end.
struct Findings {
    bool found = false;
    std::u16string content;
    std::u16string finishReason;
    std::int32_t wordCount = 0;
    // -1 marks a count that was not read.
    std::int32_t promptTokens = -1;
    std::int32_t completionTokens = -1;
    std::int32_t totalTokens = -1;
    std::vector<long double> embedding;
};

// One reply family: its name, how it resets and stores, and its own steps.
struct Family {
    // Used as the context of every error this family records.
    const char* context;
    const char* clipboardRefusal;
    // Resets the fields only this family owns; storeExtra later writes the same fields from the
    // Findings.
    std::function<void(detail::AiuThreadResult&)> resetExtra;  // token counts, embedding
    std::function<void(JsonDocHandle, Findings&)> steps;
    std::function<void(const Findings&, bool apiError, detail::AiuThreadResult&)> storeExtra;
};

// Fields common to every family, cleared before any analysis.
void ResetCommon(detail::AiuThreadResult& r) {
    r.content.clear();
    r.contentNarrow.clear();
    r.contentNarrowPending = false;
    r.toolCalls.clear();
    r.wordCount = 0;
    r.finishReason.clear();
    r.toolCallRequested = 0;
}

void Analyse(const Family& family, const std::u16string& reply, bool copy) {
    auto fail = [&](const std::string& message, std::int32_t code) { AIU_SetError(family.context, message, code); };
    detail::AiuThreadResult& r = detail::ThreadResult();
    // Kept as a lambda because it runs again when nothing is found.
    const auto reset = [&] {
        ResetCommon(r);
        family.resetExtra(r);
    };
    reset();

    std::size_t first = 0;
    while (first < reply.size() && reply[first] == u' ') ++first;
    if (first == reply.size()) return fail("Input JSON string is empty.", kAiuInvalidInput);
    if (reply[first] != u'{') return fail("Input does not appear to be JSON object.", kAiuNotJson);
    const JsonDocHandle doc = json::W_JSON_ParseString(reply);
    if (doc == 0) return fail("Failed to parse JSON. " + JsonError(), kAiuNotJson);

    Findings f;
    bool apiError = false;
    const std::u16string message = json::W_JSON_GetStringByPath(doc, u"error.message");
    // The getter's error code is checked so a missing error object is not taken as an API error;
    // the family steps are skipped in the error case.
    if (json::W_JSON_GetLastErrorCode() == 0 && !message.empty()) {
        fail("API error response: " + Narrow(message), kAiuApiError);
        // The content becomes the quoted text "Error: <message>", and apiError makes it be stored
        // even though nothing was found.
        f.content = u"\"Error: " + message + u"\"";
        apiError = true;
    } else {
        family.steps(doc, f);
    }
    // Freed before storing; the Findings hold their own strings.
    json::W_JSON_FreeHandle(doc);

    if (!f.found && !apiError) {
        reset();
        return;
    }
    r.content = f.content;
    detail::NarrowContentWhenRead();
    r.wordCount = f.wordCount;
    r.toolCallRequested = 0;
    family.storeExtra(f, apiError, r);
    // Copying needs a request, no API error and non-empty content.
    if (copy && !apiError && !r.content.empty()) {
        if (r.content.size() <= kClipboardUnits)
            http::HTP_SetClipboard(r.content);
        else if (AIU_GetLastErrorCode() == 0)
            fail(family.clipboardRefusal, kAiuClipboardTooLarge);
    }
    // When the steps found a result, the error state is cleared, so the call ends with no error
    // code; an API error leaves found false and its error in place.
    if (f.found && AIU_GetLastErrorCode() != 0) AIU_ClearError(0);
}

const char* const kResponsesContext = "AnalyzeOpenAIResponsesResponse";
const char* const kEmbeddingsContext = "AnalyzeOpenAIEmbeddingsResponse";
const char* const kImagesContext = "AnalyzeOpenAIImagesResponse";

void ResponsesSteps(JsonDocHandle doc, Findings& f) {
    const auto fail = [](const std::string& m) { AIU_SetError(kResponsesContext, m, kAiuBadReply); };
    // A missing or empty choices array fails here before any other field is read.
    if (json::W_JSON_ArrayGetLength(doc, u"choices") <= 0) return fail("No 'choices' array found or empty.");
    const std::u16string text = json::W_JSON_GetStringByPath(doc, u"choices[0].text");
    const std::int32_t type = json::W_JSON_GetTypeByPath(doc, u"choices[0].text");
    // This code comes from the type lookup, the last getter; a not-found code is tolerated and
    // handled by the type 0 branch.
    const std::int32_t code = json::W_JSON_GetLastErrorCode();
    if (code != 0 && code != json::kJsonNotFound) {
        fail("Error accessing choices[0].text. " + JsonError());
    } else if (type == json::kJsonNull) {
        // A null text counts as found, with empty content and word count 0.
        f.found = true;
    } else if (type == json::kJsonString) {
        f.content = text;
        f.wordCount = detail::WordCount(text);
        f.found = true;
    } else if (type == 0) {
        fail("No 'text' field found in choices[0].");
    } else {
        fail("'text' field has unexpected type (" + detail::SignedField(type) + ").");
    }
    f.finishReason = json::W_JSON_GetStringByPath(doc, u"choices[0].finish_reason");
    // Any getter failure makes the finish reason "unknown".
    if (json::W_JSON_GetLastErrorCode() != 0) f.finishReason = u"unknown";
    f.promptTokens = detail::TokenCount(doc, u"usage.prompt_tokens");
    f.completionTokens = detail::TokenCount(doc, u"usage.completion_tokens");
    f.totalTokens = detail::TokenCount(doc, u"usage.total_tokens");
    // The fallback message is used only when no step has recorded a reason.
    if (!f.found && AIU_GetLastErrorCode() == 0) fail("Analysis failed for unknown reason after token extraction.");
}

// An element is a number node (whose literal the parser has checked, an
// exponent included) or a string holding a plain decimal number.
bool ReadElement(JsonDocHandle doc, std::size_t i, long double& value) {
    const std::string at = "data[0].embedding[" + std::to_string(i) + "]";
    const std::string where = detail::SignedField(static_cast<std::int64_t>(i));
    // For i = 3 the path is "data[0].embedding[3]"; the getter returns the value as text, which
    // strtold reads below.
    std::string text = Narrow(json::W_JSON_GetNumberByPath(doc, Path(at)));
    if (json::W_JSON_GetLastErrorCode() != 0) {
        AIU_SetError(kEmbeddingsContext, "Failed getting embedding value at index " + where + ". " + JsonError(),
                     kAiuBadReply);
        return false;
    }
    const bool number = json::W_JSON_GetTypeByPath(doc, Path(at)) == json::kJsonNumber;
    // A string element must pass the numeric-text check: "0.25" is read, "abc" is reported with
    // its text and index.
    if (!number && containers::IsNumericText(text) == 0) {
        AIU_SetError(kEmbeddingsContext, "Non-numeric value '" + text + "' in embedding idx " + where + ".",
                     kAiuBadReply);
        return false;
    }
    value = std::strtold(text.c_str(), nullptr);
    return true;
}

void EmbeddingsSteps(JsonDocHandle doc, Findings& f) {
    const auto fail = [](const std::string& m) { AIU_SetError(kEmbeddingsContext, m, kAiuBadReply); };
    const std::int32_t length = json::W_JSON_ArrayGetLength(doc, u"data");
    if (json::W_JSON_GetLastErrorCode() != 0) return fail("Error checking 'data' array. " + JsonError());
    if (length <= 0) return fail("No 'data' array found in response or it is empty.");
    const json::JsonNodeId node = json::W_JSON_FindNodeByPath(doc, u"data[0].embedding");
    if (node == 0) return fail("No embedding array found at 'data[0].embedding'. " + JsonError());
    if (json::W_JSON_GetTypeByPath(doc, u"data[0].embedding") != json::kJsonArray)
        return fail("Field 'data[0].embedding' is not a JSON array.");
    // The compact text of the whole array becomes the stored content.
    const std::u16string text = json::W_JSON_Node_ToString(node, 0, 0);
    if (json::W_JSON_GetLastErrorCode() != 0) return fail("Failed to serialize embedding array. " + JsonError());
    const std::int32_t n = json::W_JSON_ArrayGetLength(doc, u"data[0].embedding");
    // A non-positive length gives an empty vector, so the loop below is skipped.
    f.embedding.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0.0L);
    for (std::size_t i = 0; i < f.embedding.size(); ++i) {
        // The first unreadable element discards the vector and returns with found false, so
        // Analyse leaves the results reset.
        if (!ReadElement(doc, i, f.embedding[i])) {
            f.embedding.clear();
            return;
        }
    }
    // An empty embedding array is still found, with the content "[]".
    f.content = n > 0 ? text : u"[]";
    f.totalTokens = detail::TokenCount(doc, u"usage.total_tokens");
    f.found = true;
}

void ImagesSteps(JsonDocHandle doc, Findings& f) {
    const auto fail = [](const std::string& m) { AIU_SetError(kImagesContext, m, kAiuBadReply); };
    if (json::W_JSON_ArrayGetLength(doc, u"data") <= 0) return fail("No 'data' array found or empty.");
    // The image response format setting decides whether data[0].url or data[0].b64_json is read.
    const bool url = AIU_GetImageResponseFormat() == "url";
    const std::u16string text = json::W_JSON_GetStringByPath(doc, url ? u"data[0].url" : u"data[0].b64_json");
    const std::int32_t code = json::W_JSON_GetLastErrorCode();
    // A not-found code is tolerated here; the empty text then gives the missing-data message.
    if (code != 0 && code != json::kJsonNotFound)
        fail((url ? "Error getting image URL. " : "Error getting base64 data. ") + JsonError());
    else if (text.empty())
        fail(url ? "No image URL found in response." : "No base64 image data found in response.");
    else {
        f.content = text;
        f.found = true;
    }
    // The fallback message is used only when no step has recorded a reason.
    if (!f.found && AIU_GetLastErrorCode() == 0) fail("Analysis failed for unknown reason after prompt extraction.");
}

// These two families store this word in the finish reason instead of a reply field.
std::u16string OkOrError(bool apiError) { return apiError ? u"ERROR" : u"OK"; }

}  // namespace

void AnalyzeOpenAIResponsesResponse(const std::u16string& reply, std::int32_t copyMode) {
    // Built once, on the first call, and reused by every later call.
    static const Family kFamily{
        kResponsesContext, "Content too large for clipboard.",
        [](detail::AiuThreadResult& r) { r.promptTokens = r.completionTokens = r.totalTokens = -1; },
        ResponsesSteps,
        [](const Findings& f, bool, detail::AiuThreadResult& r) {
            r.finishReason = f.finishReason;
            r.promptTokens = f.promptTokens;
            r.completionTokens = f.completionTokens;
            r.totalTokens = f.totalTokens;
        }};
    // Copy mode 0 never copies and 1 always does; any other value, such as -1, follows the
    // copy-to-clipboard setting.
    const bool copy = copyMode == 0 ? false : copyMode == 1 ? true : AIU_GetCopyToClipboard() != 0;
    Analyse(kFamily, reply, copy);
}

void AnalyzeOpenAIEmbeddingsResponse(const std::u16string& reply) {
    static const Family kFamily{
        kEmbeddingsContext, "Embedding JSON too large for clipboard.",
        [](detail::AiuThreadResult& r) {
            r.totalTokens = -1;
            r.embedding.clear();
        },
        EmbeddingsSteps,
        [](const Findings& f, bool apiError, detail::AiuThreadResult& r) {
            r.finishReason = OkOrError(apiError);
            r.totalTokens = f.totalTokens;
            // After an API error the steps never ran, so an empty embedding is stored.
            r.embedding = f.embedding;
        }};
    Analyse(kFamily, reply, AIU_GetCopyToClipboard() != 0);
}

void AnalyzeOpenAIImagesResponse(const std::u16string& reply) {
    static const Family kFamily{
        kImagesContext, "Image URL/Base64 too large for clipboard.",
        [](detail::AiuThreadResult& r) { r.totalTokens = 0; }, ImagesSteps,
        [](const Findings&, bool apiError, detail::AiuThreadResult& r) {
            r.finishReason = OkOrError(apiError);
            r.totalTokens = 0;
        }};
    Analyse(kFamily, reply, AIU_GetCopyToClipboard() != 0);
}

}  // namespace mardotel::model_clients
