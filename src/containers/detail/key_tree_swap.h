// Exchanges the contents (nodes and count) of two key trees of the same
// comparison mode, so that a tree can be rebuilt aside and put in place in
// one step. Internal to the container library; never raises.
#pragma once

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

// False (nothing changed) when either handle is not a live tree.
bool SwapTreeContents(Handle a, Handle b);

}  // namespace mardotel::containers::detail
