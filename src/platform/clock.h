// Local time (also in the stamp form of log lines) and the millisecond tick
// count. Thread-safe; never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mardotel::platform {

struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

LocalTime NowLocal();

// Tests stand their own local time in for the system's (a clock that ticks
// when they say); an empty function gives the system clock back. NowLocal and
// NowLocalStamp read it on every thread.
void SetLocalTimeSourceForTesting(std::function<LocalTime()> source);

// The local time now in the stamp form of log and error lines,
// "MM-DD-YYYY hh:mm:ss".
std::string NowLocalStamp();

// Milliseconds since an arbitrary start, wrapping at 32 bits like the tick
// count of the original design; compare ticks by unsigned difference.
std::uint32_t TickCount();

// Monotonic milliseconds that do not wrap.
std::uint64_t MonotonicMilliseconds();

void SleepMilliseconds(unsigned ms);

}  // namespace mardotel::platform
