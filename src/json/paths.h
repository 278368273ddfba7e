// Paths into a document and their lookup.
//
// A path names one node counted from a document's root. A blank path or "/"
// names the root; a path beginning with "/" is a pointer: tokens split at
// "/", "~1" decoded to "/" and then "~0" to "~", an all-digit token without a
// leading zero is a 0-based index, any other token a key. Any other path is
// in dot form: parts split at each "." outside brackets, empty parts skipped,
// each part a key up to its first "[" and one index per "[n]" (n a JSON
// number, rounded half to even). Keys match exactly: case-sensitive and
// untrimmed.
//
// Each thread caches the segments of the last path it parsed, so looking up
// the same path again does not parse it again. Lookups only read the store,
// which has no lock (store.h); failures leave their code in the calling
// thread's error state (2 not found, 4 index out of range, 5 wrong kind,
// 8 path syntax, 14 invalid node, 16 blank path, 1 bad document).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/store.h"

namespace mardotel::json {

enum JsonPathSegmentKind : std::int32_t {
    kPathKey = 0,
    kPathIndex = 1,
};

// The node that `path` names in the document, or 0.
JsonNodeId W_JSON_FindNodeByPath(JsonDocHandle handle, std::u16string_view path);

// Makes the thread's cache hold the segments of `path` (a failed parse
// leaves it empty and records why).
void INT_CachePathSegments(std::u16string_view path);
// Copies the cached segments (entry i is segment i+1); 1 on success, 0 when
// the cache holds no segments for a path other than "/".
std::int32_t W_JSON_GetCachedSegments(std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                                      std::vector<std::int32_t>& indexes, std::int32_t& count);

// Parses a path into parallel lists of `count` segments; false on failure.
bool INT_ParseUniversalPath_Parallel(std::u16string_view path, std::vector<std::int32_t>& kinds,
                                     std::vector<std::u16string>& keys, std::vector<std::int32_t>& indexes,
                                     std::int32_t& count);

// Cuts `text` at each `delimiter`, keeping empty pieces except a trailing one.
void SplitWideToArray(std::u16string_view text, std::u16string_view delimiter, std::vector<std::u16string>& pieces);

}  // namespace mardotel::json
