/*
 * Reads documents of the store. Typed getters resolve a path with W_JSON_FindNodeByPath and then
 * check the node's type, while the node operations check IDs with IsLive before reading a node's
 * parent, children or members. Failures set an error through JSON_SetError, with type and ID in
 * the message, and return the getter's failure value. The quiet lookups read member and element
 * lists directly, or an object's member tree, and leave the thread's error state and the container
 * library's error code as they found them.
 */
#include "json/getters.h"

#include <cstdlib>
#include <vector>

#include "containers/key_tree.h"
#include "json/detail/json_util.h"
#include "json/detail/store_data.h"
#include "json/paths.h"

namespace mardotel::json {

namespace {

using detail::Narrow;
using detail::Store;
using detail::StoreData;
using detail::TrimBlanks;

// For example, type 5 and ID 12 give " 5, ID:  12).", which closes the "(Type: " opened by the
// caller.
std::string TypeAndId(std::int32_t type, JsonNodeId id) {
    return SignedField(type) + ", ID: " + SignedField(id) + ").";
}

// Lower-cased, blank-trimmed value text for the boolean readings.
std::u16string Folded(std::u16string_view value) { return detail::LowerAscii(TrimBlanks(value)); }

// The trimmed literal is read by strtod: "0", "-0" and "0.0" give false, while "0.5" and "2" give
// true.
bool NumberIsNonZero(std::u16string_view literal) {
    std::string text = Narrow(TrimBlanks(literal));
    return std::strtod(text.c_str(), nullptr) != 0.0;
}

}  // namespace

std::int32_t W_JSON_GetTypeByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    // A missing node answers 0, with the error left by the path lookup.
    return node == 0 ? 0 : Store().nodes[node].type;
}

JsonNodeId W_JSON_GetObjectByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node == 0) return 0;
    const std::int32_t type = Store().nodes[node].type;
    if (type != kJsonObject) {
        JSON_SetError("W_JSON_GetObjectByPath", "Node found at path is not an object (Type: " + TypeAndId(type, node),
                      kJsonWrongType);
        return 0;
    }
    return node;
}

std::u16string W_JSON_GetStringByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    // A missing node gives an empty result, the same as an empty string value; only the error
    // state tells them apart.
    if (node == 0) return {};
    const StoreData& s = Store();
    const std::int32_t type = s.nodes[node].type;
    if (type != kJsonString) {
        JSON_SetError("W_JSON_GetStringByPath", "Node found at path is not a string (Type: " + TypeAndId(type, node),
                      kJsonWrongType);
        return {};
    }
    // The value is copied out, so the result outlives later store changes.
    return std::u16string(s.Value(node));
}

std::u16string W_JSON_GetNumberByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node == 0) return u"0";
    const StoreData& s = Store();
    const std::int32_t type = s.nodes[node].type;
    switch (type) {
        case kJsonNumber:
        case kJsonString:
            // A string is returned as it stands, whether or not it reads as a number.
            return std::u16string(s.Value(node));
        case kJsonBoolean:
            // For example, a boolean stored as "TRUE" folds to "true" and gives "1".
            return Folded(s.Value(node)) == u"true" ? u"1" : u"0";
        default:
            JSON_SetError("W_JSON_GetNumberByPath",
                          "Node found at path is not a number (Type: " + TypeAndId(type, node), kJsonWrongType);
            return u"0";
    }
}

std::int32_t W_JSON_GetBooleanByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node == 0) return 0;
    const StoreData& s = Store();
    const std::int32_t type = s.nodes[node].type;
    switch (type) {
        case kJsonBoolean: {
            std::u16string v = Folded(s.Value(node));
            // A boolean counts "1" as true besides "true". A string also takes "yes" and "on", so
            // " Yes " trims and folds to "yes" and gives 1.
            return v == u"true" || v == u"1" ? 1 : 0;
        }
        case kJsonString: {
            std::u16string v = Folded(s.Value(node));
            return v == u"true" || v == u"1" || v == u"yes" || v == u"on" ? 1 : 0;
        }
        case kJsonNumber:
            return NumberIsNonZero(s.Value(node)) ? 1 : 0;
        default:
            JSON_SetError("W_JSON_GetBooleanByPath",
                          "Node found at path is not a boolean (Type: " + TypeAndId(type, node), kJsonWrongType);
            return 0;
    }
}

std::int32_t W_JSON_IsNullByPath(JsonDocHandle handle, std::u16string_view path) {
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    // A missing node also gives 0, with the path lookup's error set.
    return node != 0 && Store().nodes[node].type == kJsonNull ? 1 : 0;
}

std::u16string W_JSON_GetValueAsString(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_GetValueAsString";
    JsonNodeId node = W_JSON_FindNodeByPath(handle, path);
    if (node == 0) return {};
    const StoreData& s = Store();
    const std::int32_t type = s.nodes[node].type;
    switch (type) {
        case kJsonString:
        case kJsonNumber:
            return std::u16string(s.Value(node));
        case kJsonBoolean:
            // Booleans come back in lower case, whatever case their stored text has.
            return Folded(s.Value(node)) == u"true" ? u"true" : u"false";
        case kJsonNull:
            return u"null";
        case kJsonObject:
        case kJsonArray:
            JSON_SetError(kCtx,
                          "Cannot get simple string value for complex type (Object/Array) at Node ID: " +
                              SignedField(node) + ", Type: " + SignedField(type),
                          kJsonWrongType);
            return {};
        default:
            JSON_SetError(kCtx,
                          "Cannot get string value for unknown or invalid type " + SignedField(type) +
                              " at Node ID: " + SignedField(node),
                          kJsonWrongType);
            return {};
    }
}

std::int32_t W_JSON_ArrayGetLength(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_ArrayGetLength";
    // The handle is checked before the path, so a blank path on a bad handle fails here instead of
    // at the root lookup.
    if (!detail::DocInUse(handle)) {
        JSON_SetError(kCtx, "Invalid document handle provided: " + SignedField(handle), kJsonBadArgument);
        return -1;
    }
    std::u16string_view trimmed = TrimBlanks(path);
    JsonNodeId node;
    if (!trimmed.empty()) {
        node = W_JSON_FindNodeByPath(handle, trimmed);
        // A failed path lookup keeps the error it set and answers -1.
        if (node == 0) return -1;
    } else {
        node = W_JSON_Node_GetRootNode(handle);
        if (node == 0) {
            JSON_SetError(kCtx, "Path resolved to an invalid Node ID: " + SignedField(node), kJsonInvalidNode);
            return -1;
        }
    }
    const StoreData& s = Store();
    // This range test and the type-0 test below refuse IDs that name no slot or a freed slot
    // before the array type is checked.
    if (node < 1 || node > s.nodeCount) {
        JSON_SetError(kCtx, "Path resolved to an invalid Node ID: " + SignedField(node), kJsonInvalidNode);
        return -1;
    }
    const std::int32_t type = s.nodes[node].type;
    if (type == 0) {
        JSON_SetError(kCtx, "Target node (ID: " + SignedField(node) + ") appears to be freed or invalid.",
                      kJsonInvalidNode);
        return -1;
    }
    if (type != kJsonArray) {
        JSON_SetError(kCtx,
                      "Target node (ID: " + SignedField(node) + ") is not an array (Type: " + SignedField(type) +
                          ").",
                      kJsonWrongType);
        return -1;
    }
    std::int32_t n = W_JSON_Node_GetChildCount(node);
    if (n < 0) {
        JSON_SetError(kCtx, "Internal Error: Child count returned negative for array node ID: " + SignedField(node),
                      kJsonInternal);
        return -1;
    }
    return n;
}

JsonNodeId W_JSON_Node_FindChildByName(JsonNodeId parentId, std::u16string_view name) {
    static constexpr std::string_view kCtx = "W_JSON_Node_FindChildByName";
    const StoreData& s = Store();
    // The key is trimmed here, unlike the exact match of JSON_Node_FindMemberQuiet, so " id " and
    // "id" look up the same key.
    std::u16string_view key = TrimBlanks(name);
    // The parent is checked before the key, so a bad parent is reported even when the key is also
    // blank.
    if (!s.IsLive(parentId)) {
        JSON_SetError(kCtx, "Invalid or freed parent Node ID provided: " + SignedField(parentId), kJsonInvalidNode);
        return 0;
    }
    const std::int32_t type = s.nodes[parentId].type;
    if (type != kJsonObject) {
        JSON_SetError(kCtx,
                      "Parent node (ID: " + SignedField(parentId) + ") is not an object (Type: " + SignedField(type) +
                          ").",
                      kJsonWrongType);
        return 0;
    }
    if (key.empty()) {
        JSON_SetError(kCtx, "Child key name cannot be empty.", kJsonBadArgument);
        return 0;
    }
    // JSON_ObjTree_GetHandle supplies the member tree. A 0 handle returns 0 without a message of
    // its own here.
    TreeHandle tree = JSON_ObjTree_GetHandle(parentId);
    if (tree == 0) return 0;
    return JSON_ObjTree_FindNodeID(tree, key);
}

JsonNodeId W_JSON_Node_GetChildByIndex(JsonNodeId parentId, std::int32_t index) {
    static constexpr std::string_view kCtx = "W_JSON_Node_GetChildByIndex";
    const StoreData& s = Store();
    if (!s.IsLive(parentId)) {
        JSON_SetError(kCtx, "Invalid or freed parent Node ID provided: " + SignedField(parentId), kJsonInvalidNode);
        return 0;
    }
    const std::int32_t type = s.nodes[parentId].type;
    if (type != kJsonArray) {
        JSON_SetError(kCtx,
                      "Parent node (ID: " + SignedField(parentId) + ") is not an array (Type: " + SignedField(type) +
                          ").",
                      kJsonWrongType);
        return 0;
    }
    std::vector<JsonNodeId> ids;
    // All child IDs are collected for one lookup, so each call takes time in proportion to the
    // array's length.
    const std::int32_t n = W_JSON_Node_GetChildIDs(parentId, ids);
    if (n < 0) return 0;
    // The index counts from 1: in an array of 3, index 1 reads ids[0] and index 3 reads ids[2],
    // while 0 and 4 are out of range.
    if (index < 1 || index > n) {
        JSON_SetError(kCtx,
                      "Target index " + SignedField(index) + " is out of the valid range [1.." + SignedField(n) +
                          "] for parent node ID: " + SignedField(parentId),
                      kJsonIndexOutOfRange);
        return 0;
    }
    const JsonNodeId element = ids[static_cast<std::size_t>(index) - 1];
    if (!s.IsLive(element)) {
        JSON_SetError(kCtx,
                      "Index " + SignedField(index) + " for parent " + SignedField(parentId) +
                          " resolved to an invalid or freed child Node ID (" + SignedField(element) + ").",
                      kJsonInvalidNode);
        return 0;
    }
    return element;
}

JsonNodeId JSON_Node_FindMemberQuiet(JsonNodeId objectId, std::u16string_view key) {
    // A parsed object's short member list is read in place: making its member
    // tree for one lookup costs more than the scan. A long one gets its tree.
    constexpr std::size_t kScanLimit = 32;
    StoreData& s = Store();
    if (!s.IsLive(objectId) || s.nodes[objectId].type != kJsonObject) return 0;
    // The in-place scan needs the parsed member list (hasMembers). Other objects, and lists longer
    // than 32, go through the tree.
    if (s.nodes[objectId].hasMembers && s.nodes.Members(objectId).size() <= kScanLimit) {
        for (const detail::Member& m : s.nodes.Members(objectId))
            if (s.texts.View(m.key) == key) return m.id;
        return 0;
    }
    // The code is saved so that a change made while building the tree can be told from an error
    // already in the state.
    const std::int32_t code = ThreadState().errorCode;
    const TreeHandle tree = detail::ObjectTree(objectId);
    if (tree == 0 || ThreadState().errorCode != code) return 0;  // no memory for the tree
    // The container library's error code is saved and put back around WsLnTreGet, so the lookup
    // leaves that code as it found it.
    const std::int32_t saved = containers::LibError();
    const JsonNodeId id = containers::WsLnTreGet(tree, key);
    containers::LibError() = saved;
    return id;
}

JsonNodeId JSON_Node_ElementQuiet(JsonNodeId arrayId, std::int32_t index) {
    const StoreData& s = Store();
    // An array without a list (hasList false) answers 0, as an index past its end does; the index
    // counts from 0 here.
    if (!s.IsLive(arrayId) || s.nodes[arrayId].type != kJsonArray || !s.nodes[arrayId].hasList || index < 0)
        return 0;
    const detail::IdList& list = s.nodes.List(arrayId);
    if (static_cast<std::size_t>(index) >= list.size()) return 0;
    const JsonNodeId element = list[static_cast<std::size_t>(index)];
    // A dead element ID in the list is answered as missing.
    return s.IsLive(element) ? element : 0;
}

std::u16string_view JSON_Node_ValueView(JsonNodeId nodeId) {
    const StoreData& s = Store();
    return s.IsLive(nodeId) ? s.Value(nodeId) : std::u16string_view();
}

JsonNodeId W_JSON_Node_GetNextSibling(JsonNodeId nodeId) {
    static constexpr std::string_view kCtx = "W_JSON_Node_GetNextSibling";
    const StoreData& s = Store();
    if (!s.IsLive(nodeId)) {
        JSON_SetError(kCtx, "Invalid or freed current Node ID provided: " + SignedField(nodeId), kJsonInvalidNode);
        return 0;
    }
    const JsonNodeId parent = s.nodes[nodeId].parent;
    // A root, whose parent field is 0 or negative, has no sibling and is answered 0 without an
    // error.
    if (parent <= 0) return 0;
    if (!s.IsLive(parent)) {
        JSON_SetError(kCtx,
                      "Node " + SignedField(nodeId) + " has invalid or freed parent Node ID: " + SignedField(parent),
                      kJsonInvalidNode);
        return 0;
    }
    const std::int32_t ptype = s.nodes[parent].type;
    // Only array children have a next sibling here; an object parent is refused with
    // kJsonWrongType.
    if (ptype == kJsonObject) {
        JSON_SetError(kCtx,
                      "GetNextSibling is not reliably applicable to children of Object nodes due to undefined key "
                      "order.",
                      kJsonWrongType);
        return 0;
    }
    if (ptype != kJsonArray) {
        JSON_SetError(kCtx, "Parent node (ID: " + SignedField(parent) + ") is not an Array or Object.",
                      kJsonWrongType);
        return 0;
    }
    std::vector<JsonNodeId> ids;
    if (W_JSON_Node_GetChildIDs(parent, ids) < 0) return 0;
    // The node's position is found by a linear scan. The last element, or a dead successor, gives
    // 0.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != nodeId) continue;
        if (i + 1 < ids.size() && s.IsLive(ids[i + 1])) return ids[i + 1];
        return 0;
    }
    return 0;
}

JsonNodeId W_JSON_Node_GetParent(JsonNodeId nodeId) {
    const StoreData& s = Store();
    if (!s.IsLive(nodeId)) return 0;
    const JsonNodeId parent = s.nodes[nodeId].parent;
    // A negative parent field is answered as 0, the same answer an invalid node gets.
    return parent < 0 ? 0 : parent;
}

}  // namespace mardotel::json
