// The immediate end of the current process: no destructors, no atexit
// handlers, no buffered output flushed (callers flush what must be seen).
// The run lock is let go in order first (platform/run_lock.h).
#pragma once

namespace mardotel::platform {

[[noreturn]] void EndProcessNow(int exitCode);

}  // namespace mardotel::platform
