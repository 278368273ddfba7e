// The queue's clock and waits, which tests replace to reach a job's limit
// without waiting for it.
#pragma once

#include <cstdint>
#include <functional>

namespace mardotel::providers::detail {

struct ProviderQueueTiming {
    std::function<std::uint64_t()> nowMs;  // empty: the steady clock
    unsigned pollMs = 250;
    std::uint64_t launcherTimeoutMs = 30000;
    std::uint64_t killWaitMs = 10000;
};
// A default-constructed value restores the real timing.
void SetProviderQueueTimingForTesting(const ProviderQueueTiming& timing);

}  // namespace mardotel::providers::detail
