// Editing existing objects and arrays addressed by path: appends, removals,
// key lists, counts and items, and documents built from delimited texts.
//
// Unlike the setters (setters.h) the appends and removals create nothing:
// the array or object must already be at the path (a blank path is the
// root). Removed members and elements are freed with their subtrees at once.
// Operations returning a code give 0 or the JsonErrorCode; the builders
// return a new document the caller frees, never a half-built one.
// W_JSON_ArrayCount, W_JSON_GetArrayByPath and W_JSON_ArrayGetItem set the
// thread's code without an error line (the previous line stays). They use
// the unlocked store (store.h) and the calling thread's error state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

// The largest element count the count and array getters report.
inline constexpr std::int32_t kJsonMaxNodes = 5000;

std::int32_t W_JSON_ArrayAppendString(JsonDocHandle handle, std::u16string_view path, std::u16string_view text);
// The value in the general number form ("3", "0.5", "1.5E-20").
std::int32_t W_JSON_ArrayAppendNumber(JsonDocHandle handle, std::u16string_view path, double value);
std::int32_t W_JSON_ArrayAppendBoolean(JsonDocHandle handle, std::u16string_view path, std::int32_t flag);
std::int32_t W_JSON_ArrayAppendNull(JsonDocHandle handle, std::u16string_view path);
// 0, or 7 for every failure (the thread's code tells which).
std::int32_t W_JSON_ArrayAppendRaw(JsonDocHandle handle, std::u16string_view path, std::u16string_view json);

// index is 0-based; later elements move up.
std::int32_t W_JSON_ArrayRemoveElement(JsonDocHandle handle, std::u16string_view path, std::int32_t index);
// The path names the member itself.
std::int32_t W_JSON_ObjectRemoveKey(JsonDocHandle handle, std::u16string_view path);
// The object's keys joined by "," in ordinal order; also the last message.
std::u16string W_JSON_ObjectGetKeys(JsonDocHandle handle, std::u16string_view path);

bool INT_SplitKeyValuePair(std::u16string_view text, std::u16string& key, std::u16string& value);
// "k=v;k2=v2": each key is a path set to its value as a string.
JsonDocHandle W_JSON_ObjectFromKeyValueText(std::u16string_view text);
// Trimmed pieces as strings; an empty delimiter means ";".
JsonDocHandle W_JSON_ArrayFromDelimitedText(std::u16string_view text, std::u16string_view delimiter = u";");

// A blank path makes the first argument a node ID, else a document handle.
std::int32_t W_JSON_ArrayCount(std::int32_t handleOrNode, std::u16string_view path, std::int32_t ensure);
JsonNodeId W_JSON_GetArrayByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t ensure);
// position counts from 1 (a negative one reads as 1).
JsonNodeId W_JSON_ArrayGetItem(JsonDocHandle handle, std::u16string_view path, std::int32_t position,
                               std::int32_t ensure);

}  // namespace mardotel::json
