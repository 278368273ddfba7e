// Tells a handle of some live container record (of any kind) from a value
// that names no record at all, for the operations that answer the two cases
// differently (a kind they do not handle versus an unreadable handle).
#pragma once

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

// True when `h` is a live list, list node, array, vector, box, key tree or
// tree node.
// Never raises and leaves LibError as it was.
bool IsLiveRecord(Handle h);

}  // namespace mardotel::containers::detail
