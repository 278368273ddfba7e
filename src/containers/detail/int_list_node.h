// The integer list's node record and pool, shared with int_list.h so that the
// per-node walk (LnLstNextNode, LnLstNodeValue) compiles inline at the caller.
#pragma once

#include <cstdint>

#include "containers/detail/handle_pool.h"

namespace mardotel::containers::detail {

// Marks a live list node in its pool slot; nodes have no tag of their own in
// the list's contract, this only tells live nodes from free slots.
inline constexpr std::uint32_t kLiveListNode = 0x4c4e4f44;

struct ListNodeRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    Handle owner = 0;  // the list that holds the node
    std::int32_t value = 0;
    ListNodeRecord* prev = nullptr;
    ListNodeRecord* next = nullptr;
};

inline constinit Pool<ListNodeRecord, Kind::LnLstNode> g_listNodes;

inline ListNodeRecord* GetListNode(Handle h) { return g_listNodes.Get(h, kLiveListNode); }

}  // namespace mardotel::containers::detail
