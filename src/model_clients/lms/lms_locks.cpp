/*
 * Implements the client's cloud lock, re-entrant slot lock and busy counter on atomics in the
 * shared client state. Acquire, release, enter and leave each first take their own spinning guard
 * flag, so no two threads run the same one of them at once. The slot lock records its owner as a
 * per-thread number plus a depth. A thread that already holds it only deepens it, and only the
 * owner's matching unlocks free it. SlotLockScope pairs a lock with an unlock for one scope.
 */
#include "model_clients/lms/lms_locks.h"

#include <chrono>
#include <thread>

#include "model_clients/lms/detail/lms_client_state.h"

namespace mardotel::model_clients {

namespace {

std::atomic<bool> g_acquireCloudGuard{false};
std::atomic<bool> g_releaseCloudGuard{false};
std::atomic<bool> g_enterBusyGuard{false};
std::atomic<bool> g_leaveBusyGuard{false};
std::atomic<bool> g_detectGuard{false};

// Thread numbers for the slot lock's owner: never 0, so 0 means "no owner".
std::uint64_t ThisThreadNumber() {
    static std::atomic<std::uint64_t> next{1};
    // Drawn once per thread on its first call from a shared counter, so each thread keeps one
    // distinct number for its whole life.
    thread_local const std::uint64_t number = next.fetch_add(1);
    return number;
}

}  // namespace

namespace detail {

// Spins, yielding the thread, until this caller is the one that flips the flag from false to true.
SerialGuard::SerialGuard(std::atomic<bool>& flag) : flag_(flag) {
    while (flag_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

SerialGuard::~SerialGuard() { flag_.store(false, std::memory_order_release); }

SlotLockScope::SlotLockScope() { LMS_LockSlots(); }
SlotLockScope::~SlotLockScope() { LMS_UnlockSlots(); }

std::atomic<bool>& DetectGuard() { return g_detectGuard; }

}  // namespace detail

void LMS_AcquireCloudLock() {
    detail::SerialGuard guard(g_acquireCloudGuard);
    auto& flag = detail::LmsState().cloudLock;
    for (;;) {
        std::int32_t expected = 0;
        if (flag.compare_exchange_strong(expected, 1)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LMS_ReleaseCloudLock() {
    detail::SerialGuard guard(g_releaseCloudGuard);
    detail::LmsState().cloudLock.store(0);
}

void LMS_LockSlots() {
    detail::LmsClientState& s = detail::LmsState();
    const std::uint64_t me = ThisThreadNumber();
    // The owner check comes before the wait, because otherwise a re-entering owner would spin
    // forever on its own flag.
    if (s.slotOwner.load() == me) {
        ++s.slotDepth;
        return;
    }
    for (;;) {
        std::int32_t expected = 0;
        if (s.slotLock.compare_exchange_strong(expected, 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.slotOwner.store(me);
    s.slotDepth = 1;
}

void LMS_UnlockSlots() {
    detail::LmsClientState& s = detail::LmsState();
    if (s.slotOwner.load() != ThisThreadNumber()) return;
    if (s.slotDepth > 1) {
        --s.slotDepth;
        return;
    }
    s.slotDepth = 0;
    // The owner is cleared before the flag drops. In the other order, a thread that won the flag
    // in between could have its fresh owner record erased.
    s.slotOwner.store(0);
    s.slotLock.store(0);
}

void LMS_EnterBusy() {
    detail::SerialGuard guard(g_enterBusyGuard);
    detail::LmsState().busyCount.fetch_add(1);
}

void LMS_LeaveBusy() {
    detail::SerialGuard guard(g_leaveBusyGuard);
    auto& count = detail::LmsState().busyCount;
    std::int32_t current = count.load();
    // Retries the compare-exchange until it either lowers the count by one or sees it at 0. An
    // extra leave therefore changes nothing.
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

std::int32_t LMS_IsBusy() { return detail::LmsState().busyCount.load() > 0 ? 1 : 0; }
std::int32_t LMS_GetBusyCount() { return detail::LmsState().busyCount.load(); }

}  // namespace mardotel::model_clients
