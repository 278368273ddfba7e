// Background threads for long jobs that a window waits for: started with a
// stack of at least the requested size and never below the process default
// (the sanitizers need far more than a tight 1 MB), asked whether they have
// ended without blocking, and joined once.
//
// A handle belongs to the thread that started it: only that thread asks,
// joins or drops it. Start failures are results (null), never exceptions;
// tests inject them.
#pragma once

#include <cstddef>
#include <functional>

namespace mardotel::platform {

struct ThreadState;
using ThreadHandle = ThreadState*;

// Null when no thread could be made.
ThreadHandle StartThread(std::function<void()> body, std::size_t minimumStackBytes);
// True once the body has returned (the thread may still be unwinding; Join
// then returns at once).
bool ThreadEnded(ThreadHandle thread);
// Waits for the thread and frees the handle; null does nothing.
void JoinThread(ThreadHandle thread);

// The stack size a thread gets when none is asked for.
std::size_t DefaultThreadStackBytes();

// The next `count` starts fail. Never used outside tests.
void InjectThreadStartFailures(int count);

}  // namespace mardotel::platform
