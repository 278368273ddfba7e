/*
 * Implements path-addressed edits of existing arrays and objects: typed and raw appends, element
 * and member removal, key listing, documents built from delimited text, and array counts and item
 * lookups. Each operation resolves the path with W_JSON_FindNodeByPath, checks the node's kind in
 * the store, then creates, attaches or frees nodes through the node functions. Failures go to the
 * calling thread's error state, through JSON_SetError with a line or SetCodeOnly without one.
 * Several steps read the thread's last code right after W_JSON_Node_AddChild or
 * JSON_ObjTree_GetAllKeysValues, because those calls report failure only there.
 */
#include "json/editing.h"

#include <cmath>
#include <exception>
#include <vector>

#include "json/detail/json_util.h"
#include "json/detail/last_message.h"
#include "json/detail/number_text.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/setters.h"
#include "json/text_rules.h"

namespace mardotel::json {

namespace {

using detail::CodeOr;
using detail::Narrow;
using detail::SetCodeOnly;
using detail::Store;
using detail::StoreData;
using detail::TrimBlanks;

// Shared by the four typed appends: the element is created with an empty key and the array as its
// parent, then linked into the array's list. The value is taken by value so callers can move their
// text in.
std::int32_t AppendPrimitive(std::string_view context, JsonDocHandle handle, std::u16string_view path,
                             std::int32_t type, std::u16string value) {
    const JsonNodeId array = W_JSON_FindNodeByPath(handle, path);
    if (array == 0) return CodeOr(kJsonNotFound);
    // A found ID can name a freed slot, so liveness is checked before the node's type is read.
    if (!Store().IsLive(array)) {
        JSON_SetError(context, "Target node (ID: " + SignedField(array) + ") is invalid or freed.", kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    if (Store().nodes[array].type != kJsonArray) {
        JSON_SetError(context, "Node found at path is not an array.", kJsonWrongType);
        return kJsonWrongType;
    }
    const JsonNodeId element = W_JSON_Node_Create(type, array, u"", std::move(value));
    if (element == 0) return CodeOr(kJsonAllocation);
    W_JSON_Node_AddChild(array, element, u"");
    // AddChild reports failure only through the thread's code, so the code is read at once, and
    // the element, which then belongs to no list, is freed rather than left in the store.
    if (std::int32_t code = W_JSON_GetLastErrorCode(); code != 0) {
        W_JSON_Node_Free(element);
        return code;
    }
    return 0;
}

}  // namespace

std::int32_t W_JSON_ArrayAppendString(JsonDocHandle handle, std::u16string_view path, std::u16string_view text) {
    return AppendPrimitive("W_JSON_ArrayAppendString", handle, path, kJsonString, std::u16string(text));
}

std::int32_t W_JSON_ArrayAppendNumber(JsonDocHandle handle, std::u16string_view path, double value) {
    static constexpr std::string_view kCtx = "W_JSON_ArrayAppendNumber";
    // Finite values use the general number form (0.5 gives "0.5"). Non-finite values get the texts
    // NaN, Infinity or -Infinity and then face the same validation; if it rejects a text, nothing
    // is appended and the code is kJsonBadArgument.
    const std::string text = std::isfinite(value) ? detail::GeneralNumberText(value)
                             : std::isnan(value)  ? "NaN"
                                                  : (value < 0 ? "-Infinity" : "Infinity");
    std::u16string wide = detail::Widen(text);
    if (!INT_IsValidJsonNumber(wide)) {
        JSON_SetError(kCtx, "Internal conversion resulted in an invalid number format: '" + text + "'",
                      kJsonBadArgument);
        return kJsonBadArgument;
    }
    return AppendPrimitive(kCtx, handle, path, kJsonNumber, std::move(wide));
}

std::int32_t W_JSON_ArrayAppendBoolean(JsonDocHandle handle, std::u16string_view path, std::int32_t flag) {
    // Any nonzero flag, 2 or -1 as much as 1, appends true.
    return AppendPrimitive("W_JSON_ArrayAppendBoolean", handle, path, kJsonBoolean, flag != 0 ? u"true" : u"false");
}

std::int32_t W_JSON_ArrayAppendNull(JsonDocHandle handle, std::u16string_view path) {
    // A null element carries an empty text.
    return AppendPrimitive("W_JSON_ArrayAppendNull", handle, path, kJsonNull, u"");
}

std::int32_t W_JSON_ArrayAppendRaw(JsonDocHandle handle, std::u16string_view path, std::u16string_view json) {
    static constexpr std::string_view kCtx = "W_JSON_ArrayAppendRaw";
    const StoreData& s = Store();
    // Every failure here returns kJsonInternal, while the code given to JSON_SetError is the one
    // that tells the reason.
    if (handle < 1 || handle > s.docCount) {
        JSON_SetError(kCtx, "Invalid document handle", kJsonBadArgument);
        return kJsonInternal;
    }
    if (!detail::DocInUse(handle)) {
        JSON_SetError(kCtx, "Document handle not in use", kJsonBadArgument);
        return kJsonInternal;
    }
    if (json.empty()) {
        JSON_SetError(kCtx, "Raw JSON cannot be empty", kJsonBadArgument);
        return kJsonInternal;
    }
    const JsonNodeId array = W_JSON_FindNodeByPath(handle, path);
    if (array == 0) {
        JSON_SetError(kCtx, "Path not found", kJsonNotFound);
        return kJsonInternal;
    }
    if (s.nodes[array].type != kJsonArray) {
        JSON_SetError(kCtx, "Node is not an array", kJsonWrongType);
        return kJsonInternal;
    }
    // The raw text is parsed as a document of its own. Its root is detached before that handle is
    // freed, so freeing the handle does not take the root and its subtree with it.
    const JsonDocHandle parsed = W_JSON_ParseString(std::u16string(json));
    if (parsed == 0) {
        JSON_SetError(kCtx, "Failed to parse raw JSON", kJsonSyntax);
        return kJsonInternal;
    }
    const JsonNodeId root = W_JSON_Node_GetRootNode(parsed);
    if (root == 0) {
        W_JSON_FreeHandle(parsed);
        JSON_SetError(kCtx, "Parsed JSON has no root", kJsonSyntax);
        return kJsonInternal;
    }
    W_JSON_DetachRootNode(parsed);
    W_JSON_FreeHandle(parsed);
    W_JSON_Node_AddChild(array, root, u"");
    // On a failed attach the root belongs to no document any more, so it is freed here.
    if (W_JSON_GetLastErrorCode() != 0) {
        W_JSON_Node_Free(root);
        return kJsonInternal;
    }
    // The parsed root was a document root; it now belongs to the array, and
    // replacing or locating it by parent has to find that array.
    Store().nodes[root].parent = array;
    return 0;
}

std::int32_t W_JSON_ArrayRemoveElement(JsonDocHandle handle, std::u16string_view path, std::int32_t index) {
    static constexpr std::string_view kCtx = "W_JSON_ArrayRemoveElement";
    const JsonNodeId array = W_JSON_FindNodeByPath(handle, path);
    if (array == 0) return CodeOr(kJsonNotFound);
    StoreData& s = Store();
    if (s.nodes[array].type != kJsonArray) {
        JSON_SetError(kCtx, "Node found at path is not an array.", kJsonWrongType);
        return kJsonWrongType;
    }
    // The index is 0-based: with 3 elements, 0 to 2 pass and 3 fails with the message "[0..2]"; an
    // empty array rejects every index.
    const std::int32_t count = s.nodes.ElementCount(array);
    if (index < 0 || index >= count) {
        JSON_SetError(kCtx,
                      "Index " + PlainNumber(index) + " is out of range [0.." + PlainNumber(count - 1) + "].",
                      kJsonIndexOutOfRange);
        return kJsonIndexOutOfRange;
    }
    if (!s.nodes[array].hasList) {
        JSON_SetError(kCtx, "Array node has a null child list handle.", kJsonInternal);
        return kJsonInternal;
    }
    detail::IdList& list = s.nodes.List(array);
    // The list's own size is checked apart from the element count, so an index the count allows
    // but the list lacks is reported as internal rather than read.
    if (static_cast<std::size_t>(index) >= list.size()) {
        JSON_SetError(kCtx, "Could not find list item at index " + PlainNumber(index), kJsonInternal);
        return kJsonInternal;
    }
    const JsonNodeId element = list[static_cast<std::size_t>(index)];
    // The ID is taken out of the list before the node is freed, so the array never refers to a
    // freed node; each later element's index drops by one.
    list.erase(list.begin() + index);
    if (element > 0) W_JSON_Node_Free(element);
    return 0;
}

std::int32_t W_JSON_ObjectRemoveKey(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_ObjectRemoveKey";
    const JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node == 0) return CodeOr(kJsonNotFound);
    const StoreData& s = Store();
    // A node with no parent in range, such as a document root, ends here, since only a member of
    // an object can be removed by key.
    const JsonNodeId parent = s.nodes[node].parent;
    if (parent < 1 || parent > s.nodeCount) {
        JSON_SetError(kCtx, "Node to remove has an invalid parent.", kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    if (s.nodes[parent].type != kJsonObject) {
        JSON_SetError(kCtx, "Parent of the target node is not an object.", kJsonWrongType);
        return kJsonWrongType;
    }
    const std::u16string key(s.Key(node));
    // A member is found by its key; an empty key is rejected with kJsonBadArgument.
    if (key.empty()) {
        JSON_SetError(kCtx, "Target node does not have a key name (might be an array element).", kJsonBadArgument);
        return kJsonBadArgument;
    }
    // The member is unlinked through the object's key tree, which hands back the removed node's ID
    // for freeing.
    const TreeHandle tree = JSON_ObjTree_GetHandle(parent);
    if (tree == 0) return CodeOr(kJsonInternal);
    JsonNodeId removed = 0;
    if (std::int32_t r = JSON_ObjTree_Remove(tree, key, &removed); r != 0) return r;
    W_JSON_Node_Free(removed);
    return 0;
}

// The result, empty on any failure, is also stored as the last message.
std::u16string W_JSON_ObjectGetKeys(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_ObjectGetKeys";
    std::u16string result;
    const JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    const StoreData& s = Store();
    if (node == 0) {
        // the lookup recorded why
    } else if (!s.IsLive(node)) {
        JSON_SetError(kCtx, "Target node (ID: " + SignedField(node) + ") is invalid or freed.", kJsonInvalidNode);
    } else if (s.nodes[node].type != kJsonObject) {
        JSON_SetError(kCtx, "Node found at path is not an object.", kJsonWrongType);
    } else if (TreeHandle tree = JSON_ObjTree_GetHandle(node); tree != 0) {
        std::vector<std::u16string> keys;
        std::vector<JsonNodeId> ids;
        std::int32_t count = 0;
        JSON_ObjTree_GetAllKeysValues(tree, keys, ids, count);
        if (W_JSON_GetLastErrorCode() == 0) {
            // The reported count is checked against the keys actually returned before any is read;
            // with keys a and b the result is "a,b".
            if (static_cast<std::size_t>(count) > keys.size()) {
                JSON_SetError(kCtx, "Internal Error: Mismatch between key count and array size.", kJsonInternal);
            } else {
                for (std::int32_t i = 0; i < count; ++i) {
                    if (i > 0) result += u',';
                    result += keys[static_cast<std::size_t>(i)];
                }
            }
        }
    }
    INT_SetLastMessage(result);
    return result;
}

// Splits at the first '=' and trims blanks on each side: " a = 1 " gives key "a" and value "1";
// "a=b=c" gives value "b=c"; "flag" alone gives key "flag" and an empty value. Blank text, a
// leading '=' or a key that trims to empty gives false.
bool INT_SplitKeyValuePair(std::u16string_view text, std::u16string& key, std::u16string& value) {
    key.clear();
    value.clear();
    const std::u16string_view t = TrimBlanks(text);
    if (t.empty()) return false;
    const std::size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) {
        key.assign(t);
        return true;
    }
    if (eq == 0) return false;
    key.assign(TrimBlanks(t.substr(0, eq)));
    value.assign(TrimBlanks(t.substr(eq + 1)));
    return !key.empty();
}

// Starts from an empty object parsed from "{}". Pieces that do not split are skipped; a failed set
// frees the whole document and returns 0.
JsonDocHandle W_JSON_ObjectFromKeyValueText(std::u16string_view text) {
    detail::ClearCode("W_JSON_ObjectFromKeyValueText");
    const JsonDocHandle handle = W_JSON_ParseString(u"{}");
    if (handle == 0) return 0;
    std::vector<std::u16string> pieces;
    SplitWideToArray(text, u";", pieces);
    std::u16string key;
    std::u16string value;
    for (const std::u16string& piece : pieces) {
        if (!INT_SplitKeyValuePair(piece, key, value)) continue;
        if (W_JSON_SetStringByPath(handle, key, value) != 0) {
            W_JSON_FreeHandle(handle);
            return 0;
        }
    }
    return handle;
}

JsonDocHandle W_JSON_ArrayFromDelimitedText(std::u16string_view text, std::u16string_view delimiter) {
    const std::u16string_view delim = delimiter.empty() ? std::u16string_view(u";") : delimiter;
    const JsonDocHandle handle = W_JSON_ParseString(u"[]");
    if (handle == 0) return 0;
    // Blank text gives an empty array, not one element holding an empty string.
    if (TrimBlanks(text).empty()) return handle;
    std::vector<std::u16string> pieces;
    SplitWideToArray(text, delim, pieces);
    for (const std::u16string& piece : pieces) {
        // Each piece is trimmed of blanks and appended as a string to the root, which the empty
        // path names.
        if (W_JSON_ArrayAppendString(handle, u"", TrimBlanks(piece)) != 0) {
            W_JSON_FreeHandle(handle);
            return 0;
        }
    }
    return handle;
}

// A result of 0 can mean an empty array, a missing path or a node of another kind, so callers tell
// these apart by the thread's code. -1 marks a bad handle or node, a failed ensure, an internal
// error, or a count beyond kJsonMaxNodes.
std::int32_t W_JSON_ArrayCount(std::int32_t handleOrNode, std::u16string_view path, std::int32_t ensure) {
    try {
        std::int32_t count;
        // In node mode the first argument must be a live node ID: below 1 gives the empty-path
        // code, and a dead ID gives the invalid-node code.
        if (TrimBlanks(path).empty()) {
            if (handleOrNode < 1) {
                SetCodeOnly(kJsonEmptyPath);
                return -1;
            }
            const StoreData& s = Store();
            if (!s.IsLive(handleOrNode)) {
                SetCodeOnly(kJsonInvalidNode);
                return -1;
            }
            if (s.nodes[handleOrNode].type != kJsonArray) {
                SetCodeOnly(kJsonWrongType);
                return 0;
            }
            count = s.nodes.ElementCount(handleOrNode);
        } else {
            if (W_JSON_FindNodeByPath(handleOrNode, path) == 0) {
                if (ensure == 0) {
                    SetCodeOnly(kJsonNotFound);
                    return 0;
                }
                if (std::int32_t r = W_JSON_EnsureArrayByPath(handleOrNode, path); r != 0) {
                    SetCodeOnly(r);
                    return -1;
                }
            }
            const std::int32_t type = W_JSON_GetTypeByPath(handleOrNode, path);
            // A type of 0 returns 0 and leaves whatever code the type lookup recorded.
            if (type == 0) return 0;
            if (type != kJsonArray) {
                SetCodeOnly(kJsonWrongType);
                return 0;
            }
            count = W_JSON_ArrayGetLength(handleOrNode, path);
        }
        // With the limit of 5000, an array of 5001 elements yields -1 and the too-long code.
        if (count < 0 || count > kJsonMaxNodes) {
            SetCodeOnly(kJsonArrayTooLong);
            return -1;
        }
        return count;
    } catch (const std::exception&) {
        SetCodeOnly(kJsonInternal);
        return -1;
    }
}

namespace {

// The node at the path, creating an array there when `ensure` is set; 0 with
// the code set (no line) otherwise.
JsonNodeId FindOrEnsureArray(JsonDocHandle handle, std::u16string_view path, std::int32_t ensure) {
    // A zero handle is refused before any lookup or creation.
    if (handle == 0) {
        SetCodeOnly(kJsonBadArgument);
        return 0;
    }
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node != 0) return node;
    if (ensure == 0) {
        SetCodeOnly(kJsonNotFound);
        return 0;
    }
    if (std::int32_t r = W_JSON_EnsureArrayByPath(handle, path); r != 0) {
        SetCodeOnly(r);
        return 0;
    }
    // Ensuring returns only a code, so the new array is found by a second lookup.
    return W_JSON_FindNodeByPath(handle, path);
}

}  // namespace

JsonNodeId W_JSON_GetArrayByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t ensure) {
    try {
        const JsonNodeId node = FindOrEnsureArray(handle, path, ensure);
        if (node == 0) return 0;
        // The node's kind is read by path: a type of 0 reports an invalid node, and any other kind
        // than an array reports the wrong type.
        const std::int32_t type = W_JSON_GetTypeByPath(handle, path);
        if (type == kJsonArray) {
            // The node-mode count sets code 11 itself above the limit.
            return W_JSON_ArrayCount(node, u"", 0) >= 0 ? node : 0;
        }
        SetCodeOnly(type == 0 ? kJsonInvalidNode : kJsonWrongType);
        return 0;
    } catch (const std::exception&) {
        SetCodeOnly(kJsonInternal);
        return 0;
    }
}

JsonNodeId W_JSON_ArrayGetItem(JsonDocHandle handle, std::u16string_view path, std::int32_t position,
                               std::int32_t ensure) {
    try {
        // Only negative positions become 1; a position at or below the count passes on to the
        // child lookup.
        if (position < 0) position = 1;
        const JsonNodeId node = FindOrEnsureArray(handle, path, ensure);
        if (node == 0) return 0;
        const std::int32_t type = W_JSON_GetTypeByPath(handle, path);
        // Another kind of node is reported, never converted, as the count
        // and the array getter do.
        if (type != kJsonArray && type != 0) {
            SetCodeOnly(kJsonWrongType);
            return 0;
        }
        // Counted by node: with a blank path the handle is no node ID.
        const std::int32_t count = type == kJsonArray ? W_JSON_ArrayCount(node, u"", 0) : 0;
        // With 3 elements, position 4 fails here; a type of 0 counts as an empty array and always
        // fails.
        if (count < 1 || count < position) {
            SetCodeOnly(kJsonIndexOutOfRange);
            return 0;
        }
        // A child lookup that finds nothing for a position in range is reported as not found.
        const JsonNodeId element = W_JSON_Node_GetChildByIndex(node, position);
        if (element == 0) {
            SetCodeOnly(kJsonNotFound);
            return 0;
        }
        return element;
    } catch (const std::exception&) {
        SetCodeOnly(kJsonInternal);
        return 0;
    }
}

}  // namespace mardotel::json
