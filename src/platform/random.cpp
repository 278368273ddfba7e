/*
 * Fills buffers from getrandom, looping over short reads. If the system source gives an error or
 * nothing, the remaining bytes come from one process-wide mt19937_64 guarded by a mutex.
 * RandomBelow and NewGuidText both draw through RandomBytes.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace mardotel::platform {

void RandomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::getrandom(p + done, count - done, 0);
        // Any failure ends the loop, EINTR included, so only the bytes not yet filled come from
        // the fallback generator.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done < count) {
        static std::mutex mu;
        // Seeded once from the steady clock, on the first fallback; later fallbacks continue the
        // same sequence.
        static std::mt19937_64 gen(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::lock_guard<std::mutex> lock(mu);
        for (; done < count; ++done) p[done] = static_cast<unsigned char>(gen());
    }
}

std::uint32_t RandomBelow(std::uint32_t bound) {
    assert(bound > 0);
    // Rejection keeps the draw uniform for bounds that do not divide 2^32.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    for (;;) {
        std::uint32_t v = 0;
        RandomBytes(&v, sizeof v);
        if (v < limit) return v % bound;
    }
}

std::string NewGuidText() {
    unsigned char b[16];
    RandomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 38 characters plus the terminating NUL fit in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

}  // namespace mardotel::platform
