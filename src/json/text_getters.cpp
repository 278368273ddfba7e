/*
 * Each function takes JSON text instead of a document handle: it parses the text into a temporary
 * document, reads one value through the handle-based path getters, frees that document and returns
 * the value. A parse failure or a failed read yields a sentinel instead: empty text, "0" or -1.
 * Text results pass through Stored, so the returned text is also recorded as the last message. The
 * array helpers build element paths with ItemPath.
 */
#include "json/text_getters.h"

#include <exception>

#include "json/detail/json_util.h"
#include "json/detail/last_message.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"

namespace mardotel::json {

namespace {

// "[n]" after the array path; a blank array path is the root, as for the
// length.
std::u16string ItemPath(std::u16string_view arrayPath, std::int32_t position, std::u16string_view field) {
    // For example, arrayPath "items", position 2 and field "name" give "items[2].name", while a
    // blank arrayPath gives "[2].name". A non-blank path is kept exactly as given, untrimmed.
    std::u16string path(detail::TrimBlanks(arrayPath).empty() ? std::u16string_view() : arrayPath);
    path += u'[';
    path += detail::PlainNumberW(position);
    path += u']';
    if (!field.empty()) {
        path += u'.';
        path += field;
    }
    return path;
}

std::u16string Stored(std::u16string text) {
    INT_SetLastMessage(text);
    return text;
}

}  // namespace

std::u16string JSON_TextGetString(std::u16string_view json, std::u16string_view path) {
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return Stored(u"");
    std::u16string value = W_JSON_GetStringByPath(h, path);
    W_JSON_FreeHandle(h);
    return Stored(std::move(value));
}

std::u16string JSON_TextGetNumber(std::u16string_view json, std::u16string_view path) {
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return Stored(u"0");
    std::u16string value = W_JSON_GetNumberByPath(h, path);
    // The error code is read before the free, because freeing the document clears the thread's
    // code.
    const bool failed = W_JSON_GetLastErrorCode() != 0;
    W_JSON_FreeHandle(h);
    // On a failed read the getter's partial text is discarded in favour of "0".
    return Stored(failed ? std::u16string(u"0") : std::move(value));
}

std::int32_t JSON_TextGetBoolean(std::u16string_view json, std::u16string_view path) {
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return -1;
    std::int32_t value = W_JSON_GetBooleanByPath(h, path);
    // A read error overrides whatever value the getter produced, so -1 covers both parse and
    // lookup failures.
    if (W_JSON_GetLastErrorCode() != 0) value = -1;
    W_JSON_FreeHandle(h);
    return value;
}

std::int32_t JSON_TextGetArrayLength(std::u16string_view json, std::u16string_view path) {
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return -1;
    const std::int32_t length = W_JSON_ArrayGetLength(h, path);
    W_JSON_FreeHandle(h);
    // The getter's length is passed through unchanged, including its own failure value.
    return length;
}

std::u16string JSON_TextGetArrayItemString(std::u16string_view json, std::u16string_view arrayPath,
                                           std::int32_t position, std::u16string_view field) {
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return Stored(u"");
    std::u16string value = W_JSON_GetStringByPath(h, ItemPath(arrayPath, position, field));
    W_JSON_FreeHandle(h);
    return Stored(std::move(value));
}

std::int32_t W_JSON_ExtractArrayAllStrings(std::u16string_view json, std::u16string_view arrayPath,
                                           std::u16string_view field, std::vector<std::u16string>& items) {
    items.clear();
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return -1;
    const std::int32_t length = W_JSON_ArrayGetLength(h, arrayPath);
    if (length <= 0) {
        W_JSON_FreeHandle(h);
        // An empty array returns 0 with `items` left empty, and any negative length becomes -1.
        return length < 0 ? -1 : 0;
    }
    std::int32_t result = length;
    try {
        items.resize(static_cast<std::size_t>(length));
        if (items.size() != static_cast<std::size_t>(length)) {
            JSON_SetError("W_JSON_ExtractArrayAllStrings", "REDIM Failed verification", kJsonAllocation);
            result = -1;
        }
        // The loop is skipped once the size check has failed; positions run from 0 to length-1 and
        // are put into the path as given.
        for (std::int32_t i = 0; result >= 0 && i < length; ++i) {
            std::u16string text = W_JSON_GetStringByPath(h, ItemPath(arrayPath, i, field));
            if (W_JSON_GetLastErrorCode() != 0) {
                result = -1;
                break;
            }
            items[static_cast<std::size_t>(i)] = std::move(text);
        }
    } catch (const std::exception&) {
        JSON_SetError("W_JSON_ExtractArrayAllStrings", "REDIM Failed for output array. Error: 7", kJsonAllocation);
        result = -1;
    }
    // On any failure `items` is emptied, so the caller never sees a partial list.
    if (result < 0) items.clear();
    W_JSON_FreeHandle(h);
    return result;
}

std::u16string W_JSON_ExtractArrayObject(std::u16string_view json, std::u16string_view arrayPath,
                                         std::int32_t position) {
    static constexpr std::string_view kCtx = "W_JSON_ExtractArrayObject";
    const JsonDocHandle h = W_JSON_ParseString(std::u16string(json));
    if (h == 0) return Stored(u"");
    std::u16string text;
    // The empty field makes the path name the array element itself rather than one of its members.
    const JsonNodeId node = W_JSON_FindNodeByPath(h, ItemPath(arrayPath, position, u""));
    const detail::StoreData& s = detail::Store();
    if (node == 0) {
        // the lookup recorded why
    } else if (node > s.nodeCount) {
        JSON_SetError(kCtx, "Invalid Node ID found at specified path/index.", kJsonInvalidNode);
    } else if (s.nodes[node].type != kJsonObject && s.nodes[node].type != kJsonArray) {
        JSON_SetError(kCtx, "Element at index is not an Object or Array.", kJsonWrongType);
    } else {
        text = W_JSON_Node_ToString(node, 0, 0);
        // Partial text from a failed serialization is dropped, so the caller gets either full text
        // or empty text.
        if (W_JSON_GetLastErrorCode() != 0) text.clear();
    }
    // Freeing the document clears the thread's code; a failure's code and
    // line are what tell the caller why the text is empty, so they stay.
    JsonThreadState& t = ThreadState();
    const std::int32_t code = t.errorCode;
    std::u16string line = code != 0 ? t.errorLine : std::u16string();
    W_JSON_FreeHandle(h);
    if (code != 0) {
        t.errorCode = code;
        t.errorLine = std::move(line);
    }
    return Stored(std::move(text));
}

}  // namespace mardotel::json
