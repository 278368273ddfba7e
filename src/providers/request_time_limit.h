// A short bound on the calling thread's HTTP requests while a scope lasts,
// for a request a window waits on: each phase of a request (name and
// connection, sending, waiting for the answer and each piece of it) gets a
// share of the bound, so that a server that accepts and stays silent, or is
// not there at all, ends the request with a time-out within it; and the
// thread's deadline ends every request of the scope by the bound as a whole,
// so that a server that keeps sending a little holds it no longer. The
// thread's own time-outs and deadline come back when the scope ends.
//
// Thread rules: the HTTP settings belong to the calling thread; the scope
// changes only those. Nothing here fails.
#pragma once

#include <cstdint>

namespace mardotel::providers {

class RequestTimeLimit {
public:
    explicit RequestTimeLimit(std::int32_t totalMs);
    ~RequestTimeLimit();
    RequestTimeLimit(const RequestTimeLimit&) = delete;
    RequestTimeLimit& operator=(const RequestTimeLimit&) = delete;

private:
    std::int32_t resolve_, connect_, send_, receive_;
    std::uint64_t outerDeadline_;
};

}  // namespace mardotel::providers
