// One child run so that nothing it starts outlives it: the caller becomes a
// child subreaper (what a descendant leaves behind, in whatever session or
// process group, is handed to the caller instead of to init), starts the
// child and waits. When the child ends, or the caller gets SIGTERM, SIGINT,
// SIGHUP or SIGQUIT (a parent-death signal bound to one of them included),
// every descendant still there gets SIGKILL, again until none is left, and
// all are reaped. A process is signalled only while /proc still shows it
// below the caller, through a pidfd, so a reused id is never hit.
//
// For the main thread of a single-threaded helper: it blocks those signals
// for the whole process. Failures are results, never exceptions.
#pragma once

#include <functional>
#include <string>

namespace mardotel::platform {

// `start` runs in the child with the caller's signal mask as it was; it must
// exec or _exit. Gives the child's status (its exit code, 128 + the signal
// that ended it); -1 with the reason when the child cannot be started.
int RunReapedChild(const std::function<void()>& start, std::string& reason);

}  // namespace mardotel::platform
