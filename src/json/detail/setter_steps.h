// The steps of path creation and node replacement (setters.h), for
// setters.cpp itself. They follow that header's rules: failures leave their
// code in the calling thread's error state, and the store has no lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

// The member of the object with the trimmed `key`, made as null and linked
// when there is none; 0 on failure.
JsonNodeId INT_EnsureObjectMember(JsonNodeId objectId, std::u16string_view key);

// Put `newNodeId` in place of a parent's element at 0-based `position` or of
// its member `key` (in `tree`, the object's member tree), freeing the node
// replaced; a new node inside the one it replaces is refused with nothing
// changed. 0 on success, else the code.
std::int32_t INT_ReplaceNode_InArray(JsonNodeId arrayId, std::int32_t position, JsonNodeId newNodeId,
                                     JsonNodeId oldNodeId);
std::int32_t INT_ReplaceNode_InObject(JsonNodeId objectId, std::u16string_view key, JsonNodeId newNodeId,
                                      TreeHandle tree);

}  // namespace mardotel::json
