// Steps of the slot list shared between its core and its text and file forms.
#pragma once

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

// Moves the items (count, capacity and slots) of `source` into `target`, whose
// own items are released; `source` is left empty. Compare modes and tables
// stay where they are. Both handles are live slot lists.
void SlotStrListTakeItems(Handle target, Handle source);

}  // namespace mardotel::containers::detail
