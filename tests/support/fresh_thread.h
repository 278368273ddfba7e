// Runs a test body on a thread of its own: the HTTP client keeps its
// settings and last results per thread, so each such body starts clean.
#pragma once

#include <thread>
#include <utility>

namespace mardotel::testing {

template <typename F>
void OnFreshThread(F&& body) {
    std::thread t(std::forward<F>(body));
    t.join();
}

}  // namespace mardotel::testing
