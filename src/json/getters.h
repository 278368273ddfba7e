// Typed getters by path and navigation between nodes.
//
// The getters by path resolve the path with W_JSON_FindNodeByPath (which
// clears the thread's code first) and answer a missing node or a node of the
// wrong kind with their failure value (0, "", "0" or -1), never a partial
// value; the reason stays in the calling thread's error state. The node
// operations take node IDs; W_JSON_Node_GetChildByIndex counts from 1. None
// of them changes a document; they read the unlocked store (store.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

std::int32_t W_JSON_GetTypeByPath(JsonDocHandle handle, std::u16string_view path);
JsonNodeId W_JSON_GetObjectByPath(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_GetStringByPath(JsonDocHandle handle, std::u16string_view path);
// A number's literal, a string unchanged, "1"/"0" for a boolean; else "0".
std::u16string W_JSON_GetNumberByPath(JsonDocHandle handle, std::u16string_view path);
// 1 for true, a non-zero number, or the strings true/1/yes/on (any case).
std::int32_t W_JSON_GetBooleanByPath(JsonDocHandle handle, std::u16string_view path);
std::int32_t W_JSON_IsNullByPath(JsonDocHandle handle, std::u16string_view path);
// The text of any scalar ("null" for null); "" for containers.
std::u16string W_JSON_GetValueAsString(JsonDocHandle handle, std::u16string_view path);
// Element count of the array at the (blank-trimmed) path; blank is the root.
std::int32_t W_JSON_ArrayGetLength(JsonDocHandle handle, std::u16string_view path);

JsonNodeId W_JSON_Node_FindChildByName(JsonNodeId parentId, std::u16string_view name);
JsonNodeId W_JSON_Node_GetChildByIndex(JsonNodeId parentId, std::int32_t index);
JsonNodeId W_JSON_Node_GetNextSibling(JsonNodeId nodeId);
JsonNodeId W_JSON_Node_GetParent(JsonNodeId nodeId);

// Quiet steps for readers that expect a member or element to be missing as
// often as present (an optional member of a reply): 0 when the node is not a
// live object (array), or has no such member (element), and the thread's
// error state is left as it was. Keys match as in paths (exact, untrimmed);
// `index` counts from 0.
JsonNodeId JSON_Node_FindMemberQuiet(JsonNodeId objectId, std::u16string_view key);
JsonNodeId JSON_Node_ElementQuiet(JsonNodeId arrayId, std::int32_t index);
// A live node's value text read in place, good until the store next changes
// (a large string read without a copy); empty for any other ID.
std::u16string_view JSON_Node_ValueView(JsonNodeId nodeId);

}  // namespace mardotel::json
