/*
 * Keeps each thread's library error number and a per-thread allocation counter that lets a thread
 * make chosen container allocations fail.
 */
#include "containers/lib_error.h"

#include "containers/detail/alloc_fault.h"
#include "containers/detail/handle_pool.h"

namespace mardotel::containers {
namespace {
thread_local std::int32_t t_libError = 0;
thread_local int t_refusals = 0;
thread_local int t_granted = 0;  // allocations still let through before the refusals
}  // namespace

std::int32_t& LibError() { return t_libError; }

void RaiseLibError(std::string_view /*operation*/, std::int32_t number) { t_libError = number; }

namespace detail {

void RefuseNextAllocations(int count, int after) {
    t_refusals = count < 0 ? 0 : count;
    t_granted = after < 0 ? 0 : after;
}

// Grants are used up only while refusals are pending; e.g. RefuseNextAllocations(2, 1) makes the
// next four calls give false, true, true, then false.
bool AllocationRefused() {
    if (t_refusals <= 0) return false;
    if (t_granted > 0) {
        --t_granted;
        return false;
    }
    --t_refusals;
    return true;
}

}  // namespace detail
}  // namespace mardotel::containers
