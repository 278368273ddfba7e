#include "providers/request_time_limit.h"

#include <algorithm>

#include "http/thread_state.h"
#include "platform/clock.h"

namespace mardotel::providers {
namespace {

// A stored 0 means no limit, which the setter takes as -1.
std::int32_t Stored(std::int32_t ms) { return ms == 0 ? -1 : ms; }

}  // namespace

RequestTimeLimit::RequestTimeLimit(std::int32_t totalMs)
    : resolve_((http::HTP_EnsureInitialized(), http::HTP_GetResolveTimeout())),
      connect_(http::HTP_GetConnectTimeout()),
      send_(http::HTP_GetSendTimeout()),
      receive_(http::HTP_GetReceiveTimeout()),
      outerDeadline_(http::HTP_GetDeadline()) {
    // Resolving and connecting share one limit below (their sum); sending and
    // the answer take the rest, the answer the larger part.
    const std::int32_t total = std::max<std::int32_t>(totalMs, 8);
    const std::int32_t resolve = total / 8, connect = total / 4, send = total / 8;
    http::HTP_SetTimeouts(resolve, connect, send, total - resolve - connect - send);
    // A caller's own deadline that comes sooner still holds.
    std::uint64_t deadline = platform::MonotonicMilliseconds() + static_cast<std::uint64_t>(total);
    if (outerDeadline_ != 0) deadline = std::min(deadline, outerDeadline_);
    http::HTP_SetDeadline(deadline);
}

RequestTimeLimit::~RequestTimeLimit() {
    http::HTP_SetTimeouts(Stored(resolve_), Stored(connect_), Stored(send_), Stored(receive_));
    http::HTP_SetDeadline(outerDeadline_);
}

}  // namespace mardotel::providers
