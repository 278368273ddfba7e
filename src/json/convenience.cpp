/*
 * Thin wrappers over the shared JSON store. They create documents by parsing "{}" or "[]", resolve
 * paths with or without creating them, walk object keys through each object's member tree, and
 * read nodes by ID after checking them against the store. Most node readers first pass CheckNode,
 * which tells an ID out of range from a freed slot and records the invalid-node code. Errors and
 * results go through JSON_SetError and the thread's last message. Nothing here keeps state of its
 * own: every read goes straight to Store().
 */
#include "json/convenience.h"

#include "base/text.h"
#include "containers/key_tree.h"
#include "json/detail/http_bridge.h"
#include "json/detail/json_util.h"
#include "json/detail/last_message.h"
#include "json/editing.h"
#include "json/encoding.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "json/setters.h"

namespace mardotel::json {

namespace {

using detail::Store;
using detail::StoreData;

// The checks the node readers share; false after recording code 14.
bool CheckNode(std::string_view context, JsonNodeId nodeId) {
    // Node IDs run from 1 to nodeCount, so 0 and negative IDs fail here; for example, ID 0 records
    // "Invalid node ID: 0".
    const StoreData& s = Store();
    if (nodeId < 1 || nodeId > s.nodeCount) {
        JSON_SetError(context, "Invalid node ID: " + PlainNumber(nodeId), kJsonInvalidNode);
        return false;
    }
    // A type of 0 marks a slot on the free list, so reading it would return a dead node's key or
    // value.
    if (s.nodes[nodeId].type == 0) {
        JSON_SetError(context, "Node ID " + PlainNumber(nodeId) + " is in free list", kJsonInvalidNode);
        return false;
    }
    return true;
}

// Gives the member tree of the object at the path. It gives 0 when the path finds no object or the
// object has no tree, and the key iterators treat 0 as having no keys.
TreeHandle ObjectTreeAt(JsonDocHandle handle, std::u16string_view path) {
    const JsonNodeId object = W_JSON_GetObjectByPath(handle, path);
    return object == 0 ? 0 : JSON_ObjTree_GetHandle(object);
}

}  // namespace

// ---------------------------------------------------------------- documents

JsonDocHandle W_JSON_NewObjectDocument() { return W_JSON_ParseString(u"{}"); }

JsonDocHandle W_JSON_CreateEmptyDocument() { return W_JSON_NewObjectDocument(); }

// Handles of 0 and below are skipped, so the 0 from a failed creation can be passed here as it is.
void W_JSON_FreeDocument(JsonDocHandle handle) {
    if (handle > 0) W_JSON_FreeHandle(handle);
}

JsonNodeId W_JSON_GetRootArrayNode(JsonDocHandle handle) {
    // The ensure call reshapes the root in place. A nonzero result from it is a failure code,
    // which turns into 0 here.
    if (handle <= 0 || W_JSON_EnsureArrayByPath(handle, u"/") != 0) return 0;
    return W_JSON_Node_GetRootNode(handle);
}

JsonNodeId W_JSON_GetRootObjectNode(JsonDocHandle handle) {
    if (handle <= 0 || W_JSON_EnsureObjectByPath(handle, u"/") != 0) return 0;
    return W_JSON_Node_GetRootNode(handle);
}

JsonNodeId W_JSON_GetNodeByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t create) {
    // When create is 0 the plain lookup runs, which leaves the document unchanged.
    return create != 0 ? W_JSON_EnsurePath(handle, path) : W_JSON_FindNodeByPath(handle, path);
}

JsonNodeId W_JSON_FindNode(JsonDocHandle handle, std::u16string_view path) {
    return W_JSON_FindNodeByPath(handle, path);
}

std::int32_t W_JSON_ArrayLength(JsonDocHandle handle, std::u16string_view path) {
    return W_JSON_ArrayGetLength(handle, path);
}

std::u16string W_JSON_GetObjectAsString(JsonDocHandle handle, std::u16string_view path) {
    std::u16string text;
    const JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    // A path that finds nothing gives "" and records no error here.
    if (node != 0) {
        const std::int32_t type = Store().nodes[node].type;
        if (type == kJsonObject || type == kJsonArray)
            text = W_JSON_Node_ToString(node, 0, 0);
        else
            JSON_SetError("W_JSON_GetObjectAsString", "Node found at path is not an Object or Array.",
                          kJsonWrongType);
    }
    // The text is stored as the last message even when empty, so a failed call also clears the
    // last message.
    INT_SetLastMessage(text);
    return text;
}

std::u16string W_JSON_ObjectFirstKey(JsonDocHandle handle, std::u16string_view path) {
    const TreeHandle tree = ObjectTreeAt(handle, path);
    if (tree == 0) return {};
    const TreeHandle first = JSON_ObjTree_First(tree);
    return first == 0 ? std::u16string() : JSON_ObjTree_NodeKey(first);
}

// Each call finds the object again and then the key, so walking n keys costs n lookups. If the key
// is removed between calls, the walk ends with "".
std::u16string W_JSON_ObjectNextKey(JsonDocHandle handle, std::u16string_view path, std::u16string_view key) {
    const TreeHandle tree = ObjectTreeAt(handle, path);
    if (tree == 0) return {};
    // The container library's error slot is cleared, so after the lookup it holds only this
    // lookup's result.
    containers::LibError() = 0;
    const TreeHandle member = containers::WsLnTreGot(tree, key);
    if (member == 0) return {};
    const TreeHandle next = JSON_ObjTree_Next(member);
    return next == 0 ? std::u16string() : JSON_ObjTree_NodeKey(next);
}

// The count includes freed slots, because a freed node keeps its ID (type 0) within nodeCount, as
// CheckNode shows.
std::int32_t W_JSON_GetNodeCount() { return Store().nodeCount; }

bool W_JSON_Validate(JsonDocHandle handle) {
    static constexpr std::string_view kCtx = "W_JSON_Validate";
    const StoreData& s = Store();
    if (handle < 1 || handle > s.docCount) {
        JSON_SetError(kCtx, "Document handle is out of range.", kJsonBadArgument);
        return false;
    }
    // A handle inside the range may still have been freed, and docInUse tells the two apart.
    if (s.docInUse[handle] == 0) {
        JSON_SetError(kCtx, "Document handle is inactive.", kJsonBadArgument);
        return false;
    }
    const JsonNodeId root = s.docRoots[handle];
    if (root < 1 || root > s.nodeCount) {
        JSON_SetError(kCtx, "Document references an invalid root node.", kJsonInvalidNode);
        return false;
    }
    const std::int32_t type = s.nodes[root].type;
    if (type != kJsonObject && type != kJsonArray) {
        JSON_SetError(kCtx, "Document root has invalid node type.", kJsonWrongType);
        return false;
    }
    // On success, code 0 is recorded with a message, which replaces any earlier error.
    JSON_SetError(kCtx, "Validation passed.", 0);
    return true;
}

std::int32_t W_JSON_Repair(std::int32_t& removeOrphans, std::int32_t /*reserved*/) {
    JSON_SetError("W_JSON_Repair",
                  "Compatibility repair completed (removeOrphans=" + SignedField(removeOrphans != 0 ? 1 : 0) + ").", 0);
    return 0;
}

JsonDocHandle W_JSON_ArrayFromStrings(const std::vector<std::string>& texts) {
    const JsonDocHandle handle = W_JSON_ParseString(u"[]");
    if (handle == 0) return 0;
    for (const std::string& text : texts) {
        // Each UTF-8 text is widened and appended at the root (empty path). At the first failed
        // append the partly filled document is freed, so a partial array is never returned.
        if (W_JSON_ArrayAppendString(handle, u"", detail::HtpUtf8ToWide(text)) != 0) {
            W_JSON_FreeHandle(handle);
            return 0;
        }
    }
    return handle;
}

bool W_JSON_ArrayContainsString(JsonDocHandle handle, std::u16string_view path, std::string_view item) {
    // The test works on the value's text, not on nodes. One bracket is stripped from each end, the
    // rest is split on commas, and each trimmed, upper-cased piece is compared with the item both
    // bare and quoted. For example, with text ["a", "B"] and item "b", the piece "\"B\"" equals
    // "\"B\"", giving true.
    const std::u16string value = W_JSON_GetValueAsString(handle, path);
    // A missing path and an empty value both give false here.
    if (value.empty()) return false;
    const std::string bytes = WideToUtf8(value);
    std::string_view rest = base::TrimBlanks(bytes);
    if (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
    rest = base::TrimBlanks(rest);
    // Text such as "[]" or "[ ]" leaves nothing to split.
    if (rest.empty()) return false;
    const std::string plain = base::UpperAscii(item);
    const std::string quoted = "\"" + plain + "\"";
    std::vector<std::string> pieces;
    SplitTextToArray(rest, ",", pieces);
    for (const std::string& piece : pieces) {
        const std::string p = base::UpperAscii(base::TrimBlanks(piece));
        if (p == quoted || p == plain) return true;
    }
    return false;
}

// ---------------------------------------------------------------- nodes

std::int32_t W_JSON_Node_GetType(JsonNodeId nodeId) {
    if (!CheckNode("W_JSON_Node_GetType", nodeId)) return 0;
    const std::int32_t type = Store().nodes[nodeId].type;
    // The legacy object code reads as kJsonObject, so callers need to compare against only one
    // code.
    return type == kJsonLegacyObject ? kJsonObject : type;
}

std::u16string W_JSON_Node_GetName(JsonNodeId nodeId) {
    if (!CheckNode("W_JSON_Node_GetName", nodeId)) return {};
    const std::u16string_view key = Store().Key(nodeId);
    // An array node's stored key is withheld, so arrays read as nameless.
    if (!key.empty() && W_JSON_Node_GetType(nodeId) == kJsonArray) return {};
    return std::u16string(key);
}

std::int32_t W_JSON_Node_GetIndexInParent(JsonNodeId nodeId) {
    const JsonNodeId parent = W_JSON_Node_GetParent(nodeId);
    const StoreData& s = Store();
    // Object members, nodes without a live parent, and children of an empty array all give -1,
    // with nothing recorded here.
    if (!s.IsLive(parent) || s.nodes[parent].type != kJsonArray || W_JSON_Node_GetChildCount(parent) <= 0) return -1;
    const detail::IdList& list = s.nodes.List(parent);
    // The position is the index in the parent's raw ID list, so any dead entries before the node
    // still count.
    for (std::size_t i = 0; s.nodes[parent].hasList && i < list.size(); ++i)
        if (list[i] == nodeId) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t W_JSON_ArrayGetLengthByNode(JsonNodeId nodeId) {
    static constexpr std::string_view kCtx = "W_JSON_ArrayGetLengthByNode";
    if (!CheckNode(kCtx, nodeId)) return -1;
    const std::int32_t type = Store().nodes[nodeId].type;
    if (type != kJsonArray) {
        JSON_SetError(kCtx, "Node ID " + PlainNumber(nodeId) + " is not an array (type=" + PlainNumber(type) + ")",
                      kJsonWrongType);
        return -1;
    }
    const std::int32_t n = W_JSON_Node_GetChildCount(nodeId);
    // A negative child count from a node that passed the checks counts as an internal failure, not
    // as empty.
    if (n < 0) {
        JSON_SetError(kCtx, "Failed to get child count for array node " + PlainNumber(nodeId), kJsonInternal);
        return -1;
    }
    return n;
}

std::u16string W_JSON_GetStringByNode(JsonNodeId nodeId) {
    static constexpr std::string_view kCtx = "W_JSON_GetStringByNode";
    if (!CheckNode(kCtx, nodeId)) return {};
    const std::int32_t type = Store().nodes[nodeId].type;
    // Only string nodes pass, so numbers and booleans give "" with the wrong-type code even though
    // they also store text.
    if (type != kJsonString) {
        JSON_SetError(kCtx, "Node ID " + PlainNumber(nodeId) + " is not a string (type=" + PlainNumber(type) + ")",
                      kJsonWrongType);
        return {};
    }
    return std::u16string(Store().Value(nodeId));
}

std::u16string JSON_Node_GetValue(JsonNodeId nodeId) {
    const StoreData& s = Store();
    // Only the range is checked, with the bad-argument code. A freed slot is not rejected, and its
    // stored value is returned as it is.
    if (nodeId < 1 || nodeId > s.nodeCount) {
        JSON_SetError("JSON_Node_GetValue", "Invalid node ID", kJsonBadArgument);
        return {};
    }
    return std::u16string(s.Value(nodeId));
}

}  // namespace mardotel::json
