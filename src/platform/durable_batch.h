// Durable batches: the atomic writes of one step share their flushes.
//
// Outside a batch every atomic write flushes its file's data before the
// rename and its folder after it: two waits for the disk per write. Inside a
// batch (a DurableBatch alive on the writing thread) each write is still
// published at once and in order (its data written to a complete temporary,
// its disk write-back started, then renamed over the target, so the process
// itself and every other process read the new file at once), but the waits
// are deferred: when the outermost batch ends, the data of every file the
// batch wrote (once per file, however often it was replaced) and every folder
// that received a file (once per folder) are flushed, all at the same time
// from a few threads, so a journalling file system commits them in one
// transaction instead of one per flush. The batch's end returns once all
// are done.
//
// What a crash leaves:
// - A killed process (the case the crash tests drive) leaves what it had
//   published: each file whole-old or whole-new, since the data is complete
//   before the rename, and the renames done in the order the code made them,
//   so no file is newer than one written before it. Flushes do not matter to
//   a killed process; the kernel writes its files back as for any other.
// - A lost machine before the batch ends can lose the batch's last writes,
//   never a file's inside: write-back of each temporary is started before its
//   rename, so a journalling file system that orders data before metadata
//   (ext4's default) commits the data no later than the rename. The step is
//   durable when the batch ends, as each write was before.
// - Pending flushes are issued early before anything waits outside the
//   program (a child process starts, an HTTP request is sent), so durability
//   is never held back across a model call.
//
// Thread rules: a batch belongs to the thread that opened it and collects
// only that thread's writes; other threads write as outside a batch. Batches
// nest: an inner one joins the outer one. Issuing the flushes may start up
// to seven short-lived threads, all ended before it returns (none on a
// memory file system, where a flush costs nothing).
//
// How it fails: a flush that fails after its write was reported cannot fail
// that write; the batch remembers it, and FlushDurableBatch() reports it, so
// a step that must not claim success over a failed disk calls it last.
#pragma once

#include <cstdint>

namespace mardotel::platform {

class DurableBatch {
public:
    DurableBatch();
    ~DurableBatch();  // the outermost batch issues the pending flushes
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;
};

// Issues this thread's pending flushes now (the batch stays open). True when
// every flush of the open batch so far succeeded (those issued early before a
// child or a request too), or when no batch is open and nothing failed.
bool FlushDurableBatch();

// The file and folder flushes (fsync calls) this process has issued, for
// tests and benchmarks.
std::uint64_t DurableFlushCount();

// Benchmarks only: with flushes off, atomic writes stay atomic but never wait
// for the disk (what a cycle costs without its durability).
void SetDurableFlushesForBenchmark(bool on);

}  // namespace mardotel::platform
