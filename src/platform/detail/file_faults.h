// The fault-injection counters of fs.h, for the platform's other file units.
#pragma once

#include "platform/fs.h"

namespace mardotel::platform::detail {

// True, and one fault fewer left, when a fault of `op` was injected.
bool TakeFileFault(FileOp op);

}  // namespace mardotel::platform::detail
