// Small operations over the rest of the library: document creation and
// freeing, resolving a path with or without creation, readers by node ID,
// key iteration, the container at a path as text, document validation, and
// array documents and item tests from lists of texts.
//
// Failures give 0, -1, false or "" with the reason in the calling thread's
// error state (where an underlying operation recorded one, its record
// stands). The node readers W_JSON_Node_GetType, _GetName,
// W_JSON_ArrayGetLengthByNode and W_JSON_GetStringByNode report an invalid or
// freed node with code 14. Documents returned belong to the caller. The store
// has no lock (store.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/store.h"

namespace mardotel::json {

// Documents and paths
JsonDocHandle W_JSON_NewObjectDocument();
JsonDocHandle W_JSON_CreateEmptyDocument();
void W_JSON_FreeDocument(JsonDocHandle handle);  // 0 and below: ignored
// Makes the root an array (an object root loses its members); its ID or 0.
JsonNodeId W_JSON_GetRootArrayNode(JsonDocHandle handle);
// Makes the root an object (an array root loses its elements); its ID or 0.
JsonNodeId W_JSON_GetRootObjectNode(JsonDocHandle handle);
// With create not 0 the path is created (a blank path fails, 16).
JsonNodeId W_JSON_GetNodeByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t create = 0);
JsonNodeId W_JSON_FindNode(JsonDocHandle handle, std::u16string_view path);
std::int32_t W_JSON_ArrayLength(JsonDocHandle handle, std::u16string_view path);
// The object or array at the path as compact JSON; also the last message.
std::u16string W_JSON_GetObjectAsString(JsonDocHandle handle, std::u16string_view path);
// Keys in ordinal order, one at a time; "" after the last, or when `key` is
// not a member. No cursor is kept between calls.
std::u16string W_JSON_ObjectFirstKey(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_ObjectNextKey(JsonDocHandle handle, std::u16string_view path, std::u16string_view key);
std::int32_t W_JSON_GetNodeCount();
// True for a document in use whose root is an object or array; clears the
// thread's error state then.
bool W_JSON_Validate(JsonDocHandle handle);
// Repairs nothing: clears the thread's error state and returns 0.
std::int32_t W_JSON_Repair(std::int32_t& removeOrphans, std::int32_t reserved);
// A new array document of the UTF-8 texts as strings, or 0.
JsonDocHandle W_JSON_ArrayFromStrings(const std::vector<std::string>& texts);
// True when the text at the path ("a, b" or "[\"a\",\"b\"]" or a single
// value) holds `item` as one comma-separated piece, quoted or not, ignoring
// ASCII letter case.
bool W_JSON_ArrayContainsString(JsonDocHandle handle, std::u16string_view path, std::string_view item);

// Nodes by ID
std::int32_t W_JSON_Node_GetType(JsonNodeId nodeId);  // the legacy code 7 reads as 1
std::u16string W_JSON_Node_GetName(JsonNodeId nodeId);
std::int32_t W_JSON_Node_GetIndexInParent(JsonNodeId nodeId);  // 0-based; -1, records nothing
std::int32_t W_JSON_ArrayGetLengthByNode(JsonNodeId nodeId);
std::u16string W_JSON_GetStringByNode(JsonNodeId nodeId);
std::u16string JSON_Node_GetValue(JsonNodeId nodeId);

}  // namespace mardotel::json
