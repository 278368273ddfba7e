// The process-wide JSON store: every JSON document and node of the process.
//
// A node is a numbered slot (JsonNodeId, from 1) holding a type, the parent
// given at creation, a key, a value text, and for an object its member tree
// (a WsLnTre from key to child ID, ordinal key order) or for an array its
// element IDs in order. A document is a numbered handle (JsonDocHandle, from
// 1) naming a root node. Freed IDs and handles are reused last-freed-first.
// 0 means none or failure throughout.
//
// The store has no lock: two threads must not use it at the same time. Errors
// go to the calling thread's JSON error state (error_state.h); a reset or
// shutdown invalidates every ID and handle of every thread. Freeing a tree is
// iterative, so no document depth can exhaust the call stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/lib_error.h"

namespace mardotel::json {

using JsonNodeId = std::int32_t;
using JsonDocHandle = std::int32_t;
using TreeHandle = containers::Handle;  // a member tree, or one of its members

enum JsonNodeType : std::int32_t {
    kJsonFree = 0,
    kJsonObject = 1,
    kJsonArray = 2,
    kJsonString = 3,
    kJsonNumber = 4,
    kJsonBoolean = 5,
    kJsonNull = 6,
    kJsonLegacyObject = 7,
};

// Store
void W_JSON_ResetStore();
void W_JSON_ShutdownStore();
void W_JSON_EnsureCapacity(std::int32_t nodes, std::int32_t documents);

// Nodes
JsonNodeId W_JSON_Node_Create(std::int32_t type, JsonNodeId parentId, std::u16string key, std::u16string value);
void W_JSON_Node_AddChild(JsonNodeId parentId, JsonNodeId childId, std::u16string_view key);
void W_JSON_Node_RemoveChild(JsonNodeId parentId, JsonNodeId childId);
void W_JSON_Node_Free(JsonNodeId nodeId);
std::int32_t W_JSON_Node_GetChildCount(JsonNodeId nodeId);
// `ids` receives the elements in order (ids[0] is element 1); -1 on failure.
std::int32_t W_JSON_Node_GetChildIDs(JsonNodeId nodeId, std::vector<JsonNodeId>& ids);

// Member trees
TreeHandle JSON_ObjTree_GetHandle(JsonNodeId nodeId);
std::int32_t JSON_ObjTree_AddOrUpdate(TreeHandle tree, std::u16string_view key, JsonNodeId childId);
std::int32_t JSON_ObjTree_Remove(TreeHandle tree, std::u16string_view key, JsonNodeId* removedId = nullptr);
JsonNodeId JSON_ObjTree_FindNodeID(TreeHandle tree, std::u16string_view key);
std::int32_t JSON_ObjTree_GetCount(TreeHandle tree);
TreeHandle JSON_ObjTree_First(TreeHandle tree);
TreeHandle JSON_ObjTree_Last(TreeHandle tree);
TreeHandle JSON_ObjTree_Next(TreeHandle member);
TreeHandle JSON_ObjTree_Prev(TreeHandle member);
std::u16string JSON_ObjTree_NodeKey(TreeHandle member);
JsonNodeId JSON_ObjTree_NodeValue(TreeHandle member);
// keys[i] / ids[i] hold member i+1 in ascending key order.
void JSON_ObjTree_GetAllKeysValues(TreeHandle tree, std::vector<std::u16string>& keys, std::vector<JsonNodeId>& ids,
                                   std::int32_t& count);

// Documents
void W_JSON_FreeHandle(JsonDocHandle handle);
void W_JSON_FreeAllHandles();
JsonNodeId W_JSON_Node_GetRootNode(JsonDocHandle handle);
void W_JSON_DetachRootNode(JsonDocHandle handle);

}  // namespace mardotel::json
