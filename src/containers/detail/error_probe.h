// Lets one container operation tell whether an operation it called failed,
// without disturbing the caller's view of LibError: the number a failing
// inner call raises stays for the caller to read, and a successful inner call
// leaves the caller's earlier number in place.
#pragma once

#include <cstdint>
#include <utility>

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

// Runs `fn` and returns the library error it raised, or 0 when it raised none.
template <class Fn>
std::int32_t RaisedBy(Fn&& fn) {
    std::int32_t saved = LibError();
    LibError() = 0;
    std::forward<Fn>(fn)();
    std::int32_t raised = LibError();
    if (raised == 0) LibError() = saved;
    return raised;
}

}  // namespace mardotel::containers::detail
