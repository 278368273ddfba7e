/*
 * Reads local time from the system clock unless a test source is installed, and gives monotonic
 * milliseconds, both whole and cut to 32 bits.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "base/stamp.h"

namespace mardotel::platform {
namespace {

std::mutex g_sourceLock;
std::function<LocalTime()> g_source;
// Lets NowLocal skip the mutex while no test source is set; it is stored under the lock together
// with the function.
std::atomic<bool> g_hasSource{false};

LocalTime SystemLocalTime() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv {};
    time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &tmv);
    LocalTime t;
    t.year = tmv.tm_year + 1900;
    t.month = tmv.tm_mon + 1;
    t.day = tmv.tm_mday;
    t.hour = tmv.tm_hour;
    t.minute = tmv.tm_min;
    t.second = tmv.tm_sec;
    // Nanoseconds become whole milliseconds by truncation: 999999999 ns gives 999.
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    t.dayOfWeek = tmv.tm_wday;
    return t;
}

}  // namespace

LocalTime NowLocal() {
    if (g_hasSource.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        // The flag may already be stale here, so the function itself is tested under the lock
        // before it is called.
        if (g_source) return g_source();
    }
    return SystemLocalTime();
}

void SetLocalTimeSourceForTesting(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_hasSource.store(static_cast<bool>(source), std::memory_order_release);
    g_source = std::move(source);
}

std::string NowLocalStamp() {
    const LocalTime t = NowLocal();
    return base::FormatStamp(t.month, t.day, t.year, t.hour, t.minute, t.second);
}

std::uint64_t MonotonicMilliseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::uint32_t TickCount() { return static_cast<std::uint32_t>(MonotonicMilliseconds()); }

void SleepMilliseconds(unsigned ms) {
    struct timespec req {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000L)};
    // When a signal cuts the sleep short, nanosleep writes the time still left into req, so the
    // loop sleeps only the remainder instead of restarting the full wait.
    while (::nanosleep(&req, &req) != 0) {
    }
}

}  // namespace mardotel::platform
