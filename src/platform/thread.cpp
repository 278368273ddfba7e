/*
 * Runs a function on its own pthread, with a heap-held state block serving as the handle.
 * StartThread fills the block and launches ThreadMain, which runs the body and then sets the ended
 * flag. ThreadEnded polls that flag, and JoinThread waits for the thread and then frees the block.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <new>

namespace mardotel::platform {

struct ThreadState {
    std::function<void()> body;
    std::atomic<bool> ended{false};
    pthread_t thread{};
};

namespace {

std::atomic<int> g_startFailures{0};

void* ThreadMain(void* argument) {
    auto* state = static_cast<ThreadState*>(argument);
    state->body();
    // Release pairs with ThreadEnded's acquire, so the body's writes are visible once ended reads
    // true.
    state->ended.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

std::size_t DefaultThreadStackBytes() {
    pthread_attr_t attr;
    std::size_t size = 0;
    // When the default attributes cannot be read, the size stays 0.
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

ThreadHandle StartThread(std::function<void()> body, std::size_t minimumStackBytes) {
    // A positive injected count fails this start and uses one up; the plain load spares the usual
    // zero case a decrement.
    if (g_startFailures.load() > 0 && g_startFailures.fetch_sub(1) > 0) return nullptr;
    auto* state = new (std::nothrow) ThreadState;
    if (state == nullptr) return nullptr;
    state->body = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete state;
        return nullptr;
    }
    pthread_attr_setstacksize(&attr, std::max(minimumStackBytes, DefaultThreadStackBytes()));
    const int started = pthread_create(&state->thread, &attr, ThreadMain, state);
    pthread_attr_destroy(&attr);
    if (started != 0) {
        delete state;
        return nullptr;
    }
    return state;
}

bool ThreadEnded(ThreadHandle thread) {
    assert(thread != nullptr);
    return thread->ended.load(std::memory_order_acquire);
}

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

void InjectThreadStartFailures(int count) { g_startFailures.store(count); }

}  // namespace mardotel::platform
