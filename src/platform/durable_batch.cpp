#include "platform/durable_batch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/detail/file_faults.h"
#include "platform/detail/flush_queue.h"

namespace mardotel::platform {
namespace {

std::atomic<bool> g_flushesOn{true};
std::atomic<std::uint64_t> g_flushes{0};

// A batch keeps one descriptor per pending file; past this many it issues
// what it holds, so a long step never runs out of descriptors.
constexpr std::size_t kMaxPendingFiles = 256;
// How many flushes a batch keeps waiting at once.
constexpr std::size_t kMostFlushThreads = 8;

struct PendingFile {
    int fd;
    std::string path;
};

struct Batch {
    int depth = 0;
    std::vector<PendingFile> files;     // in publishing order
    std::vector<std::string> folders;   // each once, in first-use order
    bool failed = false;                // a flush of this batch failed, early ones too
};

thread_local Batch t_batch;

// A file system whose flushes cost nothing (memory only): waiting for them
// one after another is cheaper than starting threads for them.
bool KeepsFilesInMemory(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// Flushes every pending file and folder at once: a journalling file system
// then commits them in one transaction with one cache flush, where one flush
// after another would each wait for a commit or a cache flush of their own.
// The batch's promise holds once all have returned, so their order among
// themselves does not matter: each file's data was complete and its write-back
// started before its rename.
bool IssuePending(Batch& batch) {
    struct Item {
        int fd;
        const std::string* folder;  // null for a file
    };
    std::vector<Item> items;
    items.reserve(batch.files.size() + batch.folders.size());
    for (const PendingFile& file : batch.files) items.push_back({file.fd, nullptr});
    for (const std::string& folder : batch.folders) items.push_back({-1, &folder});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            const Item& item = items[i];
            const bool flushed = item.folder ? detail::FlushFolder(*item.folder) : detail::FlushDescriptor(item.fd);
            if (!flushed) ok.store(false);
        }
    };
    std::vector<std::thread> helpers;
    if (detail::FlushesEnabled() && items.size() > 1 && !batch.folders.empty() &&
        !KeepsFilesInMemory(batch.folders.front())) {
        const std::size_t extra = std::min<std::size_t>(items.size(), kMostFlushThreads) - 1;
        for (std::size_t i = 0; i < extra; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer at once; this thread takes the rest
            }
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    for (const PendingFile& file : batch.files) ::close(file.fd);
    batch.files.clear();
    batch.folders.clear();
    if (!ok.load()) batch.failed = true;
    return ok.load();
}

}  // namespace

DurableBatch::DurableBatch() { ++t_batch.depth; }

DurableBatch::~DurableBatch() {
    assert(t_batch.depth > 0);
    if (--t_batch.depth == 0) {
        IssuePending(t_batch);
        t_batch.failed = false;
    }
}

bool FlushDurableBatch() {
    IssuePending(t_batch);
    return !t_batch.failed;
}

std::uint64_t DurableFlushCount() { return g_flushes.load(std::memory_order_relaxed); }

void SetDurableFlushesForBenchmark(bool on) { g_flushesOn.store(on); }

namespace detail {

bool FlushesEnabled() { return g_flushesOn.load(std::memory_order_relaxed); }

bool BatchOpen() { return t_batch.depth > 0; }

bool FlushDescriptor(int fd) {
    if (TakeFileFault(FileOp::Flush)) return false;
    if (!FlushesEnabled()) return true;
    g_flushes.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool FlushFolder(const std::string& folder) {
    if (!FlushesEnabled()) return true;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return true;
    g_flushes.fetch_add(1, std::memory_order_relaxed);
    const bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

void StartWriteBack(int fd) {
    // Only a start: the batch's end waits. File systems without it (tmpfs
    // answers at once) need nothing.
    if (FlushesEnabled()) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DeferFlush(int fd, const std::string& path, const std::string& folder) {
    Batch& batch = t_batch;
    assert(batch.depth > 0);
    for (PendingFile& file : batch.files) {
        // Replaced under the same name: that inode is out of the tree unless
        // something moved it elsewhere first, and then it is still flushed.
        struct stat st {};
        if (file.path == path && ::fstat(file.fd, &st) == 0 && st.st_nlink == 0) {
            ::close(file.fd);
            file.fd = -1;
        }
    }
    std::erase_if(batch.files, [](const PendingFile& f) { return f.fd < 0; });
    batch.files.push_back({fd, path});
    bool known = false;
    for (const std::string& f : batch.folders) known = known || f == folder;
    if (!known) batch.folders.push_back(folder);
    if (batch.files.size() >= kMaxPendingFiles) IssuePending(batch);
}

}  // namespace detail
}  // namespace mardotel::platform
