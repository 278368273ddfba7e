// The immediate end of the current process: no destructors, no atexit
// handlers, no buffered output flushed (callers flush what must be seen).
#pragma once

namespace mardotel::platform {

[[noreturn]] void EndProcessNow(int exitCode);

}  // namespace mardotel::platform
