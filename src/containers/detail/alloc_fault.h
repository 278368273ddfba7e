// Test seam: after letting `after` more allocations through, makes the calling
// thread's next `count` container allocations (records, nodes, text buffers,
// item stores, raw blocks) fail as if memory were refused. A new call replaces
// the previous one. Never used outside tests.
#pragma once

namespace mardotel::containers::detail {

void RefuseNextAllocations(int count, int after = 0);

}  // namespace mardotel::containers::detail
