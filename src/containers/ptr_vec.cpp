/*
 * Keeps growable arrays of 32-bit values in pooled records reached by handle and kind tag. A bad
 * handle makes a call return its failure value, raising 155 only in Free, Add, Set and Insert. The
 * store is a std::vector whose size is the capacity, with count marking how many leading slots are
 * in use. Reserve is the one place that grows it, and it asks detail::AllocationRefused before
 * resizing, so refusals can be arranged per thread.
 */
#include "containers/ptr_vec.h"

#include <new>
#include <vector>

#include "containers/detail/handle_pool.h"

namespace mardotel::containers {
namespace {

// The store's size is the capacity: every slot exists and reads 0 until set.
struct VecRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    std::int32_t count = 0;
    std::vector<std::uint32_t> items;
};

constexpr std::int32_t kFirstCapacity = 8;
// Largest capacity whose store still fits a 32-bit byte size.
constexpr std::int64_t kMaxCapacity = 0x7fffffff / 4;

constinit detail::Pool<VecRecord, detail::Kind::PtrVec> g_vecs;

VecRecord* GetVec(Handle h) { return g_vecs.Get(h, kTagPtrVec); }

std::int32_t Capacity(const VecRecord& v) { return static_cast<std::int32_t>(v.items.size()); }

// Capacity doubles from 8 until it covers n: from 0 with n = 20 it goes 8, 16, 32. A capacity
// above kMaxCapacity or a refused allocation fails with the store unchanged, and a negative or
// already covered n succeeds at once.
bool Reserve(VecRecord& v, std::int64_t n) {
    if (Capacity(v) >= n) return true;
    std::int64_t cap = Capacity(v) == 0 ? kFirstCapacity : Capacity(v);
    while (cap < n) cap *= 2;
    if (cap > kMaxCapacity || detail::AllocationRefused()) return false;
    try {
        v.items.resize(static_cast<std::size_t>(cap), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

Handle PtrVecNew() {
    VecRecord* v = g_vecs.Acquire();
    if (v == nullptr) {
        RaiseLibError("PtrVecNew", kErrNoMemory);
        return 0;
    }
    v->tag = kTagPtrVec;
    return v->self;
}

Handle PtrVecFree(Handle vec) {
    if (vec == 0) return 0;
    VecRecord* v = GetVec(vec);
    if (v == nullptr) {
        RaiseLibError("PtrVecFree", kErrBadHandle);
        return vec;
    }
    g_vecs.Release(v);
    return 0;
}

std::uint32_t PtrVecIsValid(Handle value) { return GetVec(value) != nullptr ? kTagPtrVec : 0; }

void PtrVecClear(Handle vec) {
    if (VecRecord* v = GetVec(vec)) {
        // Assigning a fresh vector releases the store, so capacity drops to 0 and the next Add
        // grows from 8 again.
        v->items = std::vector<std::uint32_t>();
        v->count = 0;
    }
}

std::int32_t PtrVecCount(Handle vec) {
    const VecRecord* v = GetVec(vec);
    return v != nullptr ? v->count : 0;
}

std::int32_t PtrVecCapacity(Handle vec) {
    const VecRecord* v = GetVec(vec);
    return v != nullptr ? Capacity(*v) : 0;
}

// Gives 0 without raising when the handle is bad or the store is refused.
std::int32_t PtrVecReserve(Handle vec, std::int32_t n) {
    VecRecord* v = GetVec(vec);
    return (v != nullptr && Reserve(*v, n)) ? 1 : 0;
}

void PtrVecAdd(Handle vec, std::uint32_t value) {
    VecRecord* v = GetVec(vec);
    if (v == nullptr) {
        RaiseLibError("PtrVecAdd", kErrBadHandle);
        return;
    }
    // The sum is formed in 64 bits, so count + 1 cannot overflow when count is at its largest.
    if (!Reserve(*v, std::int64_t{v->count} + 1)) {
        RaiseLibError("PtrVecAdd", kErrNoMemory);
        return;
    }
    v->items[static_cast<std::size_t>(v->count++)] = value;
}

void PtrVecSet(Handle vec, std::int32_t index, std::uint32_t value) {
    VecRecord* v = GetVec(vec);
    if (v == nullptr) {
        RaiseLibError("PtrVecSet", kErrBadHandle);
        return;
    }
    if (index < 0 || index >= v->count) {
        RaiseLibError("PtrVecSet", kErrIndex);
        return;
    }
    v->items[static_cast<std::size_t>(index)] = value;
}

std::uint32_t PtrVecGet(Handle vec, std::int32_t index) {
    const VecRecord* v = GetVec(vec);
    if (v == nullptr || index < 0 || index >= v->count) return 0;
    return v->items[static_cast<std::size_t>(index)];
}

void PtrVecInsert(Handle vec, std::int32_t index, std::uint32_t value) {
    VecRecord* v = GetVec(vec);
    if (v == nullptr) {
        RaiseLibError("PtrVecInsert", kErrBadHandle);
        return;
    }
    if (index < 0 || index > v->count) {
        RaiseLibError("PtrVecInsert", kErrIndex);
        return;
    }
    if (!Reserve(*v, std::int64_t{v->count} + 1)) {
        RaiseLibError("PtrVecInsert", kErrNoMemory);
        return;
    }
    // Shifting from the end down to index copies each value before its slot is overwritten;
    // Reserve has already made the slot at count exist.
    for (std::int32_t i = v->count; i > index; --i) {
        v->items[static_cast<std::size_t>(i)] = v->items[static_cast<std::size_t>(i - 1)];
    }
    v->items[static_cast<std::size_t>(index)] = value;
    ++v->count;
}

std::uint32_t PtrVecRemoveAt(Handle vec, std::int32_t index) {
    VecRecord* v = GetVec(vec);
    if (v == nullptr || index < 0 || index >= v->count) return 0;
    std::uint32_t value = v->items[static_cast<std::size_t>(index)];
    // Later values move down one place; reads stop at the lowered count.
    for (std::int32_t i = index; i + 1 < v->count; ++i) {
        v->items[static_cast<std::size_t>(i)] = v->items[static_cast<std::size_t>(i + 1)];
    }
    --v->count;
    return value;
}

// Linear scan; with duplicates the lowest index wins.
std::int32_t PtrVecFind(Handle vec, std::uint32_t value) {
    const VecRecord* v = GetVec(vec);
    if (v == nullptr) return -1;
    for (std::int32_t i = 0; i < v->count; ++i) {
        if (v->items[static_cast<std::size_t>(i)] == value) return i;
    }
    return -1;
}

}  // namespace mardotel::containers
