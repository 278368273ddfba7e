// Path creation and setters: building and changing documents by path.
//
// W_JSON_EnsurePath walks a path from the document's root and creates what
// is missing: absent members as null, arrays padded with nulls up to the
// index. Every node the path passes through becomes the container kind its
// next segment needs (a scalar, or the other container kind, is emptied and
// converted; an object on the way to an index loses its members). Member
// keys are trimmed of blanks both for the lookup and for the link. "/" names
// the root; a blank path is refused (16) here. Padding an array by more than
// kJsonMaxPadding elements at once is refused (4).
//
// The operations returning a code give 0 on success, else the JsonErrorCode
// (7 when a failing step recorded none); a failed walk keeps what it created
// before failing. The walk operations return a node ID or 0. They use the
// unlocked store (store.h) and the calling thread's path cache and error
// state; the walk clears the thread's code when it begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/store.h"

namespace mardotel::json {

inline constexpr std::int32_t kJsonMaxPadding = 100000;

// 1 when the node has `type` (1 to 7) afterwards; `context` names the caller
// in the allocation messages.
std::int32_t W_JSON_ConvertNodeToType(JsonNodeId nodeId, std::int32_t type, std::string_view context);
JsonNodeId W_JSON_EnsureArrayIndex(JsonNodeId arrayId, std::int32_t index);
JsonNodeId W_JSON_TraverseAndEnsurePath(JsonNodeId startId, const std::vector<std::int32_t>& kinds,
                                        const std::vector<std::u16string>& keys,
                                        const std::vector<std::int32_t>& indexes, std::int32_t count);
JsonNodeId W_JSON_EnsurePath(JsonDocHandle handle, std::u16string_view path);

std::int32_t W_JSON_EnsureArrayByPath(JsonDocHandle handle, std::u16string_view path);
std::int32_t W_JSON_EnsureObjectByPath(JsonDocHandle handle, std::u16string_view path);

// type 3 string, 4 number (the text must be a JSON number), 5 boolean, 6 null.
std::int32_t W_JSON_SetValueByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view value,
                                   std::int32_t type);
std::int32_t W_JSON_SetStringByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view text);
std::int32_t W_JSON_ObjectSetNumberByPath(JsonDocHandle handle, std::u16string_view path, double value);
std::int32_t W_JSON_SetIntegerByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t value);
std::int32_t W_JSON_SetBooleanByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t flag);
std::int32_t W_JSON_SetNullByPath(JsonDocHandle handle, std::u16string_view path);

// Parses rawJsonStringW and puts its root in place of the node at the path.
std::int32_t W_JSON_SetRawJsonByPath(JsonDocHandle handle, std::u16string_view path,
                                     std::u16string_view rawJsonStringW);
// Puts a detached node in place of the (non-root) node at the path, which is
// freed with its subtree.
std::int32_t W_JSON_ReplaceNode(JsonDocHandle handle, std::u16string_view path, JsonNodeId newNodeId);

}  // namespace mardotel::json
