// Read-only view of a key tree's structure for tests that check its shape and
// balance. Not part of the library's contract.
#pragma once

#include <cstdint>

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

struct TreeNodeLinks {
    Handle parent = 0;
    Handle less = 0;
    Handle greater = 0;
    std::uint16_t lessHeight = 0;
    std::uint16_t greaterHeight = 0;
};

// The root node of a tree; 0 for an empty or bad tree. Never raises.
Handle TreeRootNode(Handle tree);
// False when `node` is not a live tree node. Never raises.
bool TreeNodeLinksOf(Handle node, TreeNodeLinks& out);

}  // namespace mardotel::containers::detail
