/*
 * Keeps one process-wide observer pointer in an atomic and tells it of each provider call twice:
 * at construction and at Finish. The start time and told_ are set only when an observer was
 * present at construction, so Finish reports only calls whose start was reported, and at most
 * once.
 */
#include "providers/provider_call_observer.h"

#include <atomic>
#include <utility>

#include "platform/clock.h"

namespace mardotel::providers {

namespace {

std::atomic<ProviderCallObserver> g_observer{nullptr};

}  // namespace

void SetProviderCallObserver(ProviderCallObserver observer) { g_observer.store(observer); }

ObservedProviderCall::ObservedProviderCall(int providerIndex, std::string stage) {
    event_.providerIndex = providerIndex;
    event_.stage = std::move(stage);
    const ProviderCallObserver observer = g_observer.load();
    if (!observer) return;
    told_ = true;
    startMs_ = platform::MonotonicMilliseconds();
    observer(event_);
}

void ObservedProviderCall::Finish(int code) {
    const ProviderCallObserver observer = g_observer.load();
    // An observer set while the call ran hears of neither end.
    if (!observer || !told_ || event_.finished) return;
    event_.finished = true;
    event_.code = code;
    // Elapsed monotonic milliseconds as seconds: 2500 ms gives 2.5.
    event_.seconds = static_cast<double>(platform::MonotonicMilliseconds() - startMs_) / 1000.0;
    observer(event_);
}

}  // namespace mardotel::providers
