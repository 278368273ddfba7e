// The registry behind container handles: one pool per record kind.
//
// A handle is (kind << 28) | index. A pool keeps its records in chunks that
// never move or go back to the system, so a handle resolves without a lock and
// any 32-bit value resolves either to a record slot or to nothing: an unknown
// or stale handle is refused by its tag check, never dereferenced blindly.
// Released slots are reset to their zero state and reused first.
//
// Acquire and Release take a lock only now and then (see Cache); Find never:
// the records of one container are used by one thread at a time (the
// library's rule), so Find needs no lock.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

enum class Kind : std::uint32_t {
    LnLst = 1,
    WsLst,
    StrLst,
    Int64List,
    ExtList,
    SlotStrList,
    PtrVec,
    StrBox,
    WsBox,
    WsLnTre,
    WsLnTreNode,
    LnLstNode,
};

inline constexpr unsigned kKindShift = 28;
inline constexpr std::uint32_t kIndexMask = (1u << kKindShift) - 1;

// A short lock for the pools' free lists: held for a few instructions, so
// spinning is cheaper than a sleeping mutex.
class SpinLock {
public:
    void lock() {
        while (flag_.exchange(true, std::memory_order_acquire)) {
            while (flag_.load(std::memory_order_relaxed)) {
            }
        }
    }
    void unlock() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// True when the calling thread asked for the next allocation to be refused
// (test seam, see alloc_fault.h); consumes one refusal.
bool AllocationRefused();

// T is default-constructible to its zero state and has the members
// `std::uint32_t tag` and `Handle self`. Declare exactly one Pool object per
// (T, K): the per-thread caches are keyed by the instantiation.
template <class T, Kind K>
class Pool {
public:
    static constexpr unsigned kChunkBits = 12;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr std::uint32_t kMaxChunks = (kIndexMask + 1) >> kChunkBits;

    constexpr Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A record in its zero state with `self` set, or nullptr when memory is
    // refused. The caller writes the tag.
    T* Acquire() {
        if (AllocationRefused()) return nullptr;
        Cache& cache = LocalCache();
        if (cache.count == 0 && !Refill(cache)) return nullptr;
        std::uint32_t index = cache.indices[--cache.count];
        T* obj = Slot(index);
        obj->self = (static_cast<std::uint32_t>(K) << kKindShift) | index;
        return obj;
    }

    // Resets the record to its zero state (tag 0) and makes the slot reusable.
    void Release(T* obj) {
        std::uint32_t index = obj->self & kIndexMask;
        *obj = T{};
        Cache& cache = LocalCache();
        if (cache.count == kCacheSize) Spill(cache, kBatch);
        cache.indices[cache.count++] = index;
    }

    // The slot a handle names, whatever it holds; nullptr when the handle is
    // not of this kind or names no slot.
    T* Find(Handle h) const {
        if ((h >> kKindShift) != static_cast<std::uint32_t>(K)) return nullptr;
        std::uint32_t index = h & kIndexMask;
        T* chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
        if (chunk == nullptr) return nullptr;
        return chunk + (index & (kChunkSize - 1));
    }

    // The live record a handle names when it carries `tag`, else nullptr.
    T* Get(Handle h, std::uint32_t tag) const {
        T* obj = Find(h);
        return (obj != nullptr && obj->tag == tag) ? obj : nullptr;
    }

private:
    // Each thread keeps a few free slot indices of its own, so that most
    // acquisitions and releases take no lock; the shared free list is touched
    // a batch at a time.
    static constexpr std::uint32_t kBatch = 32;
    static constexpr std::uint32_t kCacheSize = 2 * kBatch;

    struct Cache {
        Pool* pool = nullptr;
        std::uint32_t count = 0;
        std::uint32_t indices[kCacheSize];
        ~Cache() {
            if (pool != nullptr && count > 0) pool->Spill(*this, count);  // thread exit
        }
    };

    // One cache per thread and instantiation, hence one pool object per (T, K).
    Cache& LocalCache() {
        static thread_local Cache cache;
        assert(cache.pool == nullptr || cache.pool == this);
        cache.pool = this;
        return cache;
    }

    // Moves up to a batch of free indices, reused ones first, into the cache.
    bool Refill(Cache& cache) {
        std::lock_guard<SpinLock> lock(mu_);
        while (cache.count < kBatch && !free_.empty()) {
            cache.indices[cache.count++] = free_.back();
            free_.pop_back();
        }
        if (cache.count > 0) return true;
        std::uint32_t take = kBatch;
        if (next_ > kIndexMask) return false;
        if (kIndexMask - next_ + 1 < take) take = kIndexMask - next_ + 1;
        // Every slot handed out may come back to the shared list; make room for
        // it now so that a spill never has to allocate.
        try {
            if (free_.capacity() < std::size_t{next_} + take) free_.reserve((std::size_t{next_} + take) * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::uint32_t chunk = next_ >> kChunkBits; chunk <= (next_ + take - 1) >> kChunkBits; ++chunk) {
            if (chunks_[chunk].load(std::memory_order_relaxed) != nullptr) continue;
            T* block = new (std::nothrow) T[kChunkSize]();
            if (block == nullptr) return false;
            chunks_[chunk].store(block, std::memory_order_release);
        }
        // Hand them out lowest first.
        for (std::uint32_t i = take; i > 0; --i) cache.indices[cache.count++] = next_ + i - 1;
        next_ += take;
        return true;
    }

    void Spill(Cache& cache, std::uint32_t n) {
        std::lock_guard<SpinLock> lock(mu_);
        for (std::uint32_t i = 0; i < n; ++i) free_.push_back(cache.indices[--cache.count]);
    }

    T* Slot(std::uint32_t index) const {
        return chunks_[index >> kChunkBits].load(std::memory_order_relaxed) + (index & (kChunkSize - 1));
    }

    std::atomic<T*> chunks_[kMaxChunks]{};
    SpinLock mu_;
    std::vector<std::uint32_t> free_;
    std::uint32_t next_ = 1;  // index 0 stays unused
};

}  // namespace mardotel::containers::detail
