// The steps of copying and merging (copy_merge.h), for copy_merge.cpp
// itself. Each follows that header's rules: failures leave their code in
// the calling thread's error state, and the store has no lock.
#pragma once

#include <cstdint>

#include "json/store.h"

namespace mardotel::json {

// A copy of the source node alone (type, key, value), with `parentId` as its
// parent field and nothing linked; false when the source is not live (code
// 14) or no node can be made, with `newId` 0 then.
bool INT_Duplicate_CreateShell(JsonNodeId sourceId, JsonNodeId parentId, JsonNodeId& newId, std::int32_t& sourceType);

// Merge the source's elements or members into the destination, both checked
// to be live nodes of the kind named (an object is never merged into itself):
// 0 on success, else the code (7 when the failing step recorded none).
std::int32_t INT_MergeArrays(JsonNodeId destinationId, JsonNodeId sourceId);
std::int32_t INT_MergeObjects(JsonNodeId destinationId, JsonNodeId sourceId);

}  // namespace mardotel::json
