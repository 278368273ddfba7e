#include "platform/process_exit.h"

#include <cstdlib>

#include "platform/run_lock.h"

namespace mardotel::platform {

void EndProcessNow(int exitCode) {
    // An ordered end: the run lock says so to the next run.
    ReleaseRunLock();
    std::_Exit(exitCode);
}

}  // namespace mardotel::platform
