/*
 * Carries out the co-sorts declared in co_sort.h. Three item adapters give Int64List, ExtList and
 * SlotStrList the same Count, Get, Set and Compare by 0-based position. Each entry point checks
 * its handles and picks a key and companion adapter pair. It then runs IndexCoSort, which replaces
 * a companion of the wrong length with positions, or CarryingSort, which only grows a short one.
 * Both reserve the work stack before changing anything, then call StackSort, which makes every key
 * exchange on the companion as well. ArraySwap reuses the same adapters and Exchange.
 */
#include "containers/co_sort.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "containers/detail/error_probe.h"
#include "containers/detail/live_record.h"
#include "containers/slot_list.h"
#include "containers/typed_arrays.h"

namespace mardotel::containers {
namespace {

// Item access to one array kind through its own operations.
struct Int64Items {
    using Value = std::int64_t;
    static constexpr std::uint32_t kTag = kTagInt64List;
    Handle h;
    static std::uint32_t IsValid(Handle x) { return Int64ListIsValid(x); }
    std::int32_t Count() const { return Int64ListCount(h); }
    void SetCount(std::int32_t n) const { Int64ListSetCount(h, n); }
    Value Get(std::int32_t i) const { return Int64ListGet(h, i); }
    void Set(std::int32_t i, const Value& v) const { Int64ListSet(h, i, v); }
    // Fills item i with its 1-based position, so index 0 gets 1 and index 4 gets 5; IndexCoSort
    // uses it to rebuild a companion.
    void SetStartPosition(std::int32_t i) const { Set(i, std::int64_t{i} + 1); }
    // The three-way result comes from operator< alone, so a key equal to the pivot gives 0 and
    // stops a scan.
    std::int32_t Compare(const Value& a, const Value& b) const { return a < b ? -1 : (b < a ? 1 : 0); }
};

struct ExtItems {
    using Value = long double;
    static constexpr std::uint32_t kTag = kTagExtList;
    Handle h;
    static std::uint32_t IsValid(Handle x) { return ExtListIsValid(x); }
    std::int32_t Count() const { return ExtListCount(h); }
    void SetCount(std::int32_t n) const { ExtListSetCount(h, n); }
    Value Get(std::int32_t i) const { return ExtListGet(h, i); }
    void Set(std::int32_t i, const Value& v) const { ExtListSet(h, i, v); }
    void SetStartPosition(std::int32_t i) const { Set(i, static_cast<long double>(i) + 1.0L); }
    // A NaN on either side makes both tests false and yields 0, so a NaN stops a scan just as a
    // key equal to the pivot does.
    std::int32_t Compare(const Value& a, const Value& b) const { return a < b ? -1 : (b < a ? 1 : 0); }
};

struct SlotStrItems {
    using Value = std::string;
    static constexpr std::uint32_t kTag = kTagSlotStrList;
    Handle h;
    static std::uint32_t IsValid(Handle x) { return SlotStrListIsValid(x); }
    std::int32_t Count() const { return SlotStrListCount(h); }
    void SetCount(std::int32_t n) const { SlotStrListSetCount(h, n); }
    Value Get(std::int32_t i) const { return SlotStrListGet(h, i); }
    void Set(std::int32_t i, const Value& v) const { SlotStrListSet(h, i, v); }
    // A position's text is a blank followed by its decimal digits, so index 2 gives a blank then
    // 3.
    void SetStartPosition(std::int32_t i) const { Set(i, " " + std::to_string(i + 1)); }
    // The comparison goes through h, so it follows the setting of the list that h names.
    std::int32_t Compare(const Value& a, const Value& b) const { return SlotStrCompare(h, a, b); }
};

template <class A>
void Exchange(const A& a, std::int32_t i, std::int32_t j) {
    // The swap goes through a copy of item i, because the adapters offer only Get and Set by
    // position.
    typename A::Value x = a.Get(i);
    a.Set(i, a.Get(j));
    a.Set(j, x);
}

// An inclusive pair of 0-based positions that still has to be partitioned.
struct Range {
    std::int32_t lo;
    std::int32_t hi;
};

// Quicksort of the first n keys with an explicit work stack and the middle
// key as pivot (no median of three). Every exchange of keys is made on the
// companion too. Numeric scans rely on the pivot value to stop them; text
// scans stop when the indexes cross.
template <class K, class C>
void StackSort(const K& key, const C& comp, std::vector<Range>& stack, std::int32_t n, bool textScans) {
    stack.push_back({0, n - 1});
    while (!stack.empty()) {
        Range r = stack.back();
        stack.pop_back();
        // The pivot is copied before any exchange can move its slot; with lo 0 and hi 5 it is the
        // key at 2.
        const typename K::Value pivot = key.Get(r.lo + (r.hi - r.lo) / 2);
        std::int32_t i = r.lo, j = r.hi;
        while (i <= j) {
            if (textScans) {
                while (i <= j && key.Compare(key.Get(i), pivot) < 0) ++i;
                while (j >= i && key.Compare(key.Get(j), pivot) > 0) --j;
            } else {
                // The bounds never bind for ordered values; they keep values
                // that order nothing (NaN) inside the range.
                while (i < r.hi && key.Compare(key.Get(i), pivot) < 0) ++i;
                while (j > r.lo && key.Compare(key.Get(j), pivot) > 0) --j;
            }
            // Example: keys 3 1 2 with companion a b c and pivot 1. The first pass swaps 0 and 1,
            // giving 1 3 2 and b a c. Range 1..2 with pivot 3 then swaps 1 and 2, ending with 1 2
            // 3 and b c a.
            if (i <= j) {
                Exchange(key, i, j);
                Exchange(comp, i, j);
                ++i;
                --j;
            }
        }
        // Only ranges of two or more items are pushed, which keeps the stack within what MakeStack
        // reserved.
        if (r.lo < j) stack.push_back({r.lo, j});
        if (i < r.hi) stack.push_back({i, r.hi});
    }
}

// Room for 2 × n ranges, enough for any run: the ranges waiting on the stack
// are disjoint and hold two items or more each.
bool MakeStack(std::vector<Range>& stack, std::int32_t n, const char* op) {
    try {
        // Reserving before anything changes means a refused allocation raises here with keys and
        // companion untouched, and the later pushes never reallocate. The size_t cast keeps 2 × n
        // from overflowing int32.
        stack.reserve(2 * static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        RaiseLibError(op, kErrNoMemory);
        return false;
    }
    return true;
}

template <class K, class C>
void IndexCoSort(Handle keyHandle, Handle compHandle, bool textScans, const char* op) {
    if (K::IsValid(keyHandle) == 0 || C::IsValid(compHandle) == 0) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    const K key{keyHandle};
    const C comp{compHandle};
    std::int32_t n = key.Count();
    // Fewer than two keys return before the companion is read, so a mismatched companion is not
    // rebuilt either.
    if (n < 2) return;
    std::vector<Range> stack;
    if (!MakeStack(stack, n, op)) return;
    // A companion of any other length, longer ones included, is replaced by positions. For
    // example, keys 30 10 20 with an empty Int64List companion give companion 1 2 3, and after
    // sorting the keys are 10 20 30 and the companion is 2 3 1. A companion of exactly n items
    // keeps its items.
    if (comp.Count() != n) {
        // A failed resize leaves its error in LibError for the caller, and nothing is sorted.
        if (detail::RaisedBy([&] { comp.SetCount(n); }) != 0) return;
        for (std::int32_t i = 0; i < n; ++i) comp.SetStartPosition(i);
    }
    StackSort(key, comp, stack, n, textScans);
}

// The key is always an Int64List. A companion longer than the key keeps its items past n in place,
// and they are not sorted.
template <class C>
void CarryingSort(Handle keyHandle, Handle compHandle, const char* op) {
    if (Int64ListIsValid(keyHandle) == 0 || C::IsValid(compHandle) == 0) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    const Int64Items key{keyHandle};
    const C comp{compHandle};
    std::int32_t n = key.Count();
    if (n < 2) return;
    std::vector<Range> stack;
    if (!MakeStack(stack, n, op)) return;
    // Only a shorter companion is grown; the items the resize adds are paired with the last keys.
    if (comp.Count() < n && detail::RaisedBy([&] { comp.SetCount(n); }) != 0) return;
    StackSort(key, comp, stack, n, false);
}

// The companion's kind picks the member; a live record of another kind is
// refused with 151, a value that names no record with 155.
template <class K>
void DispatchIndexCoSort(Handle key, Handle companion, bool textScans, const char* op) {
    // A zero companion is refused before any kind test.
    if (K::IsValid(key) == 0 || companion == 0) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    if (Int64ListIsValid(companion)) {
        IndexCoSort<K, Int64Items>(key, companion, textScans, op);
    } else if (ExtListIsValid(companion)) {
        IndexCoSort<K, ExtItems>(key, companion, textScans, op);
    } else if (SlotStrListIsValid(companion)) {
        IndexCoSort<K, SlotStrItems>(key, companion, textScans, op);
    } else {
        RaiseLibError(op, detail::IsLiveRecord(companion) ? kErrBadArgument : kErrBadHandle);
    }
}

}  // namespace

void Int64ListCoSort(Handle key, Handle companion) {
    DispatchIndexCoSort<Int64Items>(key, companion, false, "Int64ListCoSort");
}
void ExtListCoSort(Handle key, Handle companion) {
    DispatchIndexCoSort<ExtItems>(key, companion, false, "ExtListCoSort");
}
void SlotStrListCoSort(Handle key, Handle companion) {
    // Only text keys use the scans that stop when the indexes cross.
    DispatchIndexCoSort<SlotStrItems>(key, companion, true, "SlotStrListCoSort");
}

// The typed members skip the dispatcher's kind tests, so a companion of the wrong kind fails
// IndexCoSort's validity check with kErrBadHandle.
void Int64ListCoSortInt64(Handle key, Handle companion) {
    IndexCoSort<Int64Items, Int64Items>(key, companion, false, "Int64ListCoSortInt64");
}
void Int64ListCoSortExt(Handle key, Handle companion) {
    IndexCoSort<Int64Items, ExtItems>(key, companion, false, "Int64ListCoSortExt");
}
void Int64ListCoSortSlotStr(Handle key, Handle companion) {
    IndexCoSort<Int64Items, SlotStrItems>(key, companion, false, "Int64ListCoSortSlotStr");
}
void ExtListCoSortExt(Handle key, Handle companion) {
    IndexCoSort<ExtItems, ExtItems>(key, companion, false, "ExtListCoSortExt");
}
void ExtListCoSortInt64(Handle key, Handle companion) {
    IndexCoSort<ExtItems, Int64Items>(key, companion, false, "ExtListCoSortInt64");
}
void ExtListCoSortSlotStr(Handle key, Handle companion) {
    IndexCoSort<ExtItems, SlotStrItems>(key, companion, false, "ExtListCoSortSlotStr");
}
void SlotStrListCoSortSlotStr(Handle key, Handle companion) {
    IndexCoSort<SlotStrItems, SlotStrItems>(key, companion, true, "SlotStrListCoSortSlotStr");
}
void SlotStrListCoSortInt64(Handle key, Handle companion) {
    IndexCoSort<SlotStrItems, Int64Items>(key, companion, true, "SlotStrListCoSortInt64");
}
void SlotStrListCoSortExt(Handle key, Handle companion) {
    IndexCoSort<SlotStrItems, ExtItems>(key, companion, true, "SlotStrListCoSortExt");
}

// Liveness is tested first, so a handle that names no record gets kErrBadHandle. A live key of
// another kind gets kErrBadArgument. An ExtList companion is also refused, because only Int64List
// and SlotStrList companions are carried.
void Int64ListSortWith(Handle key, Handle companion) {
    const char* op = "Int64ListSortWith";
    bool keyLive = detail::IsLiveRecord(key);
    bool compLive = detail::IsLiveRecord(companion);
    if (!keyLive || !compLive) {
        RaiseLibError(op, kErrBadHandle);
    } else if (Int64ListIsValid(key) == 0) {
        RaiseLibError(op, kErrBadArgument);
    } else if (Int64ListIsValid(companion)) {
        CarryingSort<Int64Items>(key, companion, op);
    } else if (SlotStrListIsValid(companion)) {
        CarryingSort<SlotStrItems>(key, companion, op);
    } else {
        RaiseLibError(op, kErrBadArgument);
    }
}
void Int64ListSortWithInt64(Handle key, Handle companion) {
    CarryingSort<Int64Items>(key, companion, "Int64ListSortWithInt64");
}
void Int64ListSortWithSlotStr(Handle key, Handle companion) {
    CarryingSort<SlotStrItems>(key, companion, "Int64ListSortWithSlotStr");
}

void ArraySwap(Handle array, std::int32_t a, std::int32_t b) {
    const char* op = "ArraySwap";
    if (!detail::IsLiveRecord(array)) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    // Positions are 1-based, and a position below 1 fails before the array's kind is looked at.
    if (a < 1 || b < 1) {
        RaiseLibError(op, kErrIndex);
        return;
    }
    // Equal positions return before the kind and count are checked, so no error is raised for
    // them.
    if (a == b) return;
    // This generic lambda is built once for each adapter; it checks both positions against that
    // array's count and then exchanges a − 1 and b − 1.
    auto swapIn = [&](const auto& items) {
        std::int32_t count = items.Count();
        if (a > count || b > count) {
            RaiseLibError(op, kErrIndex);
            return;
        }
        Exchange(items, a - 1, b - 1);
    };
    if (Int64ListIsValid(array)) {
        swapIn(Int64Items{array});
    } else if (ExtListIsValid(array)) {
        swapIn(ExtItems{array});
    } else if (SlotStrListIsValid(array)) {
        swapIn(SlotStrItems{array});
    } else {
        RaiseLibError(op, kErrBadArgument);
    }
}

}  // namespace mardotel::containers
