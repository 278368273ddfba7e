// The atomic write's side of durable batches (see platform/durable_batch.h).
// Thread-local state; called only by the atomic write.
#pragma once

#include <string>

namespace mardotel::platform::detail {

// False when flushes are off (benchmarks only).
bool FlushesEnabled();
// True when the calling thread has a batch open.
bool BatchOpen();
// Flushes `fd` now; counted.
bool FlushDescriptor(int fd);
// Flushes the folder `folder` now; counted. A folder that cannot be opened
// is left alone (true), as the rename it would make durable is done already.
bool FlushFolder(const std::string& folder);
// Starts write-back of `fd`'s data without waiting for it.
void StartWriteBack(int fd);
// Hands the open temporary `fd`, now published as `path` in `folder`, to the
// thread's batch, which closes it after its flush. A file published again
// under the same path drops its earlier descriptor unflushed when that inode
// has no name left (it is gone from the tree).
void DeferFlush(int fd, const std::string& path, const std::string& folder);

}  // namespace mardotel::platform::detail
