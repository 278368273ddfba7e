/*
 * Keeps lists of short byte strings in pooled records, each item a fixed 256-byte slot whose text
 * is padded with zeros. One comparison, chosen per list as binary, ASCII case-folded or through a
 * 256-byte weight table, drives Find, the quicksort, the sorted insert and the bisection search.
 * Most calls look the handle up through Checked and raise 155; the stack and queue readers, the
 * validity test and the item transfer fail silently. The Pos calls and BinSearch count from 1, the
 * others from 0.
 */
#include "containers/slot_list.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "containers/detail/error_probe.h"
#include "containers/detail/handle_pool.h"
#include "containers/detail/slot_list_detail.h"
#include "containers/typed_arrays.h"

namespace mardotel::containers {
namespace {

// Text fills at most the first 255 bytes, so a longer text is cut to 255 and the last byte of a
// slot stays 0.
constexpr std::size_t kSlotBytes = 256;
constexpr std::size_t kTextBytes = 255;
constexpr std::size_t kTableBytes = 256;

using Slot = std::array<unsigned char, kSlotBytes>;
using Table = std::array<unsigned char, kTableBytes>;

enum Mode : std::int32_t { kBinary = 0, kNoCase = 1, kByTable = 2 };

struct ListRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    std::int32_t count = 0;
    std::vector<Slot> slots;  // its size is the capacity
    std::int32_t mode = kBinary;
    std::unique_ptr<Table> table;  // kept once set, whatever the mode
};

constinit detail::Pool<ListRecord, detail::Kind::SlotStrList> g_lists;

ListRecord* Find(Handle h) { return g_lists.Get(h, kTagSlotStrList); }

// Raises 155 when the handle is not a live slot list; callers stop on nullptr.
ListRecord* Checked(Handle h, const char* op) {
    ListRecord* rec = Find(h);
    if (rec == nullptr) RaiseLibError(op, kErrBadHandle);
    return rec;
}

std::int32_t Capacity(const ListRecord& l) { return static_cast<std::int32_t>(l.slots.size()); }

// Zeroing the whole slot first keeps bytes of a longer earlier text from surviving past the new
// one, since CompareSlots and Read both stop at a 0 byte; a text with an embedded 0 reads back cut
// there.
void Fill(Slot& slot, std::string_view text) {
    slot.fill(0);
    if (!text.empty()) std::memcpy(slot.data(), text.data(), text.size() < kTextBytes ? text.size() : kTextBytes);
}

Slot MakeSlot(std::string_view text) {
    Slot slot;
    Fill(slot, text);
    return slot;
}

std::string Read(const Slot& slot) {
    const char* p = reinterpret_cast<const char*>(slot.data());
    return std::string(p, strnlen(p, kTextBytes));
}

// Returns the difference of the first differing pair after mapping, e.g. 'a' against 'B'
// case-folded gives 65 - 66 = -1; folding maps only a to z, so '_' (95) sorts after 'a' there. The
// scan ends at the first position where both mapped bytes are 0, so in table mode a weight of 0
// ends the comparison.
std::int32_t CompareSlots(const ListRecord& l, const Slot& a, const Slot& b) {
    for (std::size_t k = 0; k < kTextBytes; ++k) {
        std::int32_t x = a[k];
        std::int32_t y = b[k];
        if (l.mode == kNoCase) {
            if (x >= 'a' && x <= 'z') x -= 32;
            if (y >= 'a' && y <= 'z') y -= 32;
        } else if (l.mode == kByTable && l.table) {
            x = (*l.table)[static_cast<std::size_t>(x)];
            y = (*l.table)[static_cast<std::size_t>(y)];
        }
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

// Grows from the larger of the capacity and 8 by half plus 2 until n fits: from 0 with n = 9 it
// gives 14, from 14 with n = 15 it gives 23. Passing kMaxSlots (8388607), a refused allocation or
// a throwing resize raises 158 and keeps the store.
bool Reserve(ListRecord& l, std::int64_t n, const char* op) {
    if (Capacity(l) >= n) return true;
    // The store stays within a 32-bit byte size.
    constexpr std::int64_t kMaxSlots = std::numeric_limits<std::int32_t>::max() / kSlotBytes;
    std::int64_t c = Capacity(l) > 8 ? Capacity(l) : 8;
    while (c < n && c <= kMaxSlots) c = c + c / 2 + 2;
    bool ok = c <= kMaxSlots && !detail::AllocationRefused();
    if (ok) {
        try {
            l.slots.resize(static_cast<std::size_t>(c), Slot{});
        } catch (const std::bad_alloc&) {
            ok = false;
        } catch (const std::length_error&) {
            ok = false;
        }
    }
    if (!ok) RaiseLibError(op, kErrNoMemory);
    return ok;
}

void ReleaseItems(ListRecord& l) {
    l.slots = std::vector<Slot>();
    l.count = 0;
}

// Negative n raises 151 and 0 frees the store; a smaller n only lowers count and leaves the
// dropped slots' bytes in place, which is why growing zeroes every slot from the old count up.
bool SetCount(ListRecord& l, std::int32_t n, const char* op) {
    if (n < 0) {
        RaiseLibError(op, kErrBadArgument);
        return false;
    }
    if (n == 0) {
        ReleaseItems(l);
        return true;
    }
    if (!Reserve(l, n, op)) return false;
    for (std::int32_t k = l.count; k < n; ++k) l.slots[static_cast<std::size_t>(k)].fill(0);
    l.count = n;
    return true;
}

// Reserve must run before the data pointer is taken, since resizing may move the store; memmove
// then shifts the count - index slots from index up by one.
void InsertAt(ListRecord& l, std::int32_t index, std::string_view text, const char* op) {
    if (index < 0 || index > l.count) {
        RaiseLibError(op, kErrIndex);
        return;
    }
    if (!Reserve(l, std::int64_t{l.count} + 1, op)) return;
    Slot* p = l.slots.data();
    std::memmove(p + index + 1, p + index, sizeof(Slot) * static_cast<std::size_t>(l.count - index));
    Fill(p[index], text);
    ++l.count;
}

std::string RemoveAt(ListRecord& l, std::int32_t index) {
    std::string text = Read(l.slots[static_cast<std::size_t>(index)]);
    Slot* p = l.slots.data();
    std::memmove(p + index, p + index + 1, sizeof(Slot) * static_cast<std::size_t>(l.count - index - 1));
    p[l.count - 1].fill(0);
    --l.count;
    return text;
}

// Bisection over a sorted list: the index of an equal item met first, or -1
// with `lo` where the text belongs.
std::int32_t Bisect(const ListRecord& l, const Slot& key, std::int32_t& lo) {
    lo = 0;
    std::int32_t hi = l.count - 1;
    // Needs the list sorted under the current mode. E.g. items b, d and key c: mid 0 gives c > b,
    // lo = 1; mid 1 gives c < d, hi = 0; the loop ends with lo = 1, the insert point.
    while (lo <= hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        std::int32_t c = CompareSlots(l, key, l.slots[static_cast<std::size_t>(mid)]);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            return mid;
        }
    }
    return -1;
}

// Exchanges two items, and the companion's items at the same indexes when
// there is a companion.
void SwapItems(ListRecord& l, std::int32_t a, std::int32_t b, Handle companion) {
    // SortPaired makes the companion's count match the list's before sorting, so indexes a and b
    // lie within it.
    std::swap(l.slots[static_cast<std::size_t>(a)], l.slots[static_cast<std::size_t>(b)]);
    if (companion != 0) {
        std::int64_t x = Int64ListGet(companion, a);
        Int64ListSet(companion, a, Int64ListGet(companion, b));
        Int64ListSet(companion, b, x);
    }
}

// Quicksort with a median of three; the smaller part goes to the recursion and
// the larger one to the loop.
void QuickSort(ListRecord& l, std::int32_t lo, std::int32_t hi, Handle companion) {
    auto cmp = [&l](std::int32_t a, const Slot& b) { return CompareSlots(l, l.slots[static_cast<std::size_t>(a)], b); };
    auto at = [&l](std::int32_t i) -> const Slot& { return l.slots[static_cast<std::size_t>(i)]; };
    while (lo < hi) {
        // Ordering lo, mid and hi puts the median of the three at mid; it is copied into pivot
        // because the swaps below may move the slot at mid.
        std::int32_t mid = lo + (hi - lo) / 2;
        if (cmp(lo, at(mid)) > 0) SwapItems(l, lo, mid, companion);
        if (cmp(lo, at(hi)) > 0) SwapItems(l, lo, hi, companion);
        if (cmp(mid, at(hi)) > 0) SwapItems(l, mid, hi, companion);
        const Slot pivot = at(mid);
        std::int32_t i = lo, j = hi;
        while (i <= j) {
            while (cmp(i, pivot) < 0 && i < hi) ++i;
            while (cmp(j, pivot) > 0 && j > lo) --j;
            if (i <= j) {
                SwapItems(l, i, j, companion);
                ++i;
                --j;
            }
        }
        // Recursing into the smaller part and looping on the larger keeps the recursion depth near
        // log2 of the count; equal items may change order, since the sort is not stable.
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(l, lo, j, companion);
            lo = i;
        } else {
            if (i < hi) QuickSort(l, i, hi, companion);
            hi = j;
        }
    }
}

// Uses Find, so a bad handle or an empty list gives the empty string with nothing raised, just as
// an item holding empty text would.
std::string TakeAt(Handle h, bool last) {
    ListRecord* l = Find(h);
    if (l == nullptr || l->count == 0) return {};
    return RemoveAt(*l, last ? l->count - 1 : 0);
}

std::string ValueAt(Handle h, bool last) {
    const ListRecord* l = Find(h);
    if (l == nullptr || l->count == 0) return {};
    return Read(l->slots[static_cast<std::size_t>(last ? l->count - 1 : 0)]);
}

}  // namespace

Handle SlotStrListNew() {
    ListRecord* l = g_lists.Acquire();
    if (l == nullptr) {
        RaiseLibError("SlotStrListNew", kErrNoMemory);
        return 0;
    }
    l->tag = kTagSlotStrList;
    return l->self;
}

// A bad non-null handle raises 155 through Checked, yet 0 is returned either way.
Handle SlotStrListFree(Handle list) {
    if (list == 0) return 0;
    if (ListRecord* l = Checked(list, "SlotStrListFree")) g_lists.Release(l);
    return 0;
}

std::uint32_t SlotStrListIsValid(Handle value) { return Find(value) != nullptr ? kTagSlotStrList : 0; }

void SlotStrListClear(Handle list) {
    if (ListRecord* l = Checked(list, "SlotStrListClear")) ReleaseItems(*l);
}

std::int32_t SlotStrListCount(Handle list) {
    const ListRecord* l = Checked(list, "SlotStrListCount");
    return l != nullptr ? l->count : 0;
}

std::int32_t SlotStrListCapacity(Handle list) {
    const ListRecord* l = Checked(list, "SlotStrListCapacity");
    return l != nullptr ? Capacity(*l) : 0;
}

std::int32_t SlotStrListReserve(Handle list, std::int32_t n) {
    ListRecord* l = Checked(list, "SlotStrListReserve");
    if (l == nullptr) return 0;
    if (n < 0) {
        RaiseLibError("SlotStrListReserve", kErrBadArgument);
        return 0;
    }
    return Reserve(*l, n, "SlotStrListReserve") ? 1 : 0;
}

void SlotStrListSetCount(Handle list, std::int32_t n) {
    if (ListRecord* l = Checked(list, "SlotStrListSetCount")) SetCount(*l, n, "SlotStrListSetCount");
}

void SlotStrListAdd(Handle list, std::string_view text) {
    if (ListRecord* l = Checked(list, "SlotStrListAdd")) InsertAt(*l, l->count, text, "SlotStrListAdd");
}

void SlotStrListSet(Handle list, std::int32_t index, std::string_view text) {
    ListRecord* l = Checked(list, "SlotStrListSet");
    if (l == nullptr) return;
    if (index < 0 || index >= l->count) {
        RaiseLibError("SlotStrListSet", kErrIndex);
        return;
    }
    Fill(l->slots[static_cast<std::size_t>(index)], text);
}

std::string SlotStrListGet(Handle list, std::int32_t index) {
    const ListRecord* l = Checked(list, "SlotStrListGet");
    if (l == nullptr) return {};
    if (index < 0 || index >= l->count) {
        RaiseLibError("SlotStrListGet", kErrIndex);
        return {};
    }
    return Read(l->slots[static_cast<std::size_t>(index)]);
}

void SlotStrListInsert(Handle list, std::int32_t index, std::string_view text) {
    if (ListRecord* l = Checked(list, "SlotStrListInsert")) InsertAt(*l, index, text, "SlotStrListInsert");
}

std::string SlotStrListRemoveAt(Handle list, std::int32_t index) {
    ListRecord* l = Checked(list, "SlotStrListRemoveAt");
    if (l == nullptr) return {};
    if (index < 0 || index >= l->count) {
        RaiseLibError("SlotStrListRemoveAt", kErrIndex);
        return {};
    }
    return RemoveAt(*l, index);
}

std::int32_t SlotStrListFind(Handle list, std::string_view text) {
    const ListRecord* l = Checked(list, "SlotStrListFind");
    if (l == nullptr) return -1;
    const Slot key = MakeSlot(text);
    for (std::int32_t i = 0; i < l->count; ++i) {
        if (CompareSlots(*l, key, l->slots[static_cast<std::size_t>(i)]) == 0) return i;
    }
    return -1;
}

void SlotStrListSetCompare(Handle list, std::int32_t noCase, std::string_view table) {
    ListRecord* l = Checked(list, "SlotStrListSetCompare");
    if (l == nullptr) return;
    // Binary is set first, so a table of the wrong size (163) or a refused table allocation (158)
    // leaves the list binary; an empty table chooses binary or case-folded, and any table kept
    // from before stays stored but unused.
    l->mode = kBinary;
    if (table.empty()) {
        if (noCase != 0) l->mode = kNoCase;
        return;
    }
    if (table.size() != kTableBytes) {
        RaiseLibError("SlotStrListSetCompare", kErrMalformed);
        return;
    }
    if (!l->table) {
        if (detail::AllocationRefused()) {
            RaiseLibError("SlotStrListSetCompare", kErrNoMemory);
            return;
        }
        l->table.reset(new (std::nothrow) Table{});
        if (!l->table) {
            RaiseLibError("SlotStrListSetCompare", kErrNoMemory);
            return;
        }
    }
    std::memcpy(l->table->data(), table.data(), kTableBytes);
    l->mode = kByTable;
}

void SlotStrListSetPos(Handle list, std::int32_t position, std::string_view text) {
    ListRecord* l = Checked(list, "SlotStrListSetPos");
    if (l == nullptr) return;
    if (position < 1) {
        RaiseLibError("SlotStrListSetPos", kErrIndex);
        return;
    }
    // Position may lie past the end: with count 2, position 5 grows the list to 5 with empty items
    // at 3 and 4 and stores text at 5.
    if (position > l->count && !SetCount(*l, position, "SlotStrListSetPos")) return;
    Fill(l->slots[static_cast<std::size_t>(position - 1)], text);
}

void SlotStrListDeletePos(Handle list, std::int32_t position) {
    ListRecord* l = Checked(list, "SlotStrListDeletePos");
    if (l == nullptr) return;
    if (position < 1 || position > l->count) {
        RaiseLibError("SlotStrListDeletePos", kErrIndex);
        return;
    }
    RemoveAt(*l, position - 1);
}

void SlotStrListInsertPos(Handle list, std::int32_t position, std::string_view text) {
    ListRecord* l = Checked(list, "SlotStrListInsertPos");
    if (l == nullptr) return;
    if (position < 1 || position > l->count + 1) {
        RaiseLibError("SlotStrListInsertPos", kErrIndex);
        return;
    }
    InsertAt(*l, position - 1, text, "SlotStrListInsertPos");
}

void SlotStrListReverse(Handle list) {
    ListRecord* l = Checked(list, "SlotStrListReverse");
    if (l == nullptr) return;
    for (std::int32_t i = 0, j = l->count - 1; i < j; ++i, --j) {
        std::swap(l->slots[static_cast<std::size_t>(i)], l->slots[static_cast<std::size_t>(j)]);
    }
}

void SlotStrListSort(Handle list) {
    ListRecord* l = Checked(list, "SlotStrListSort");
    if (l != nullptr && l->count > 1) QuickSort(*l, 0, l->count - 1, 0);
}

void SlotStrListSortDistinct(Handle list) {
    ListRecord* l = Checked(list, "SlotStrListSortDistinct");
    if (l == nullptr) return;
    if (l->count > 1) QuickSort(*l, 0, l->count - 1, 0);
    // Walking down from the end removes the later of each equal neighbouring pair, so indexes
    // below n stay valid and runs of equal items collapse to one.
    for (std::int32_t n = l->count - 2; n >= 0; --n) {
        if (CompareSlots(*l, l->slots[static_cast<std::size_t>(n + 1)], l->slots[static_cast<std::size_t>(n)]) == 0) {
            RemoveAt(*l, n + 1);
        }
    }
}

// Needs a list sorted under the current mode; gives the 1-based position of an equal item, among
// duplicates whichever the bisection meets first, or 0.
std::int32_t SlotStrListBinSearch(Handle list, std::string_view text) {
    const ListRecord* l = Checked(list, "SlotStrListBinSearch");
    if (l == nullptr) return 0;
    std::int32_t lo = 0;
    std::int32_t hit = Bisect(*l, MakeSlot(text), lo);
    return hit >= 0 ? hit + 1 : 0;
}

void SlotStrListSortedInsert(Handle list, std::string_view text) {
    ListRecord* l = Checked(list, "SlotStrListSortedInsert");
    if (l == nullptr) return;
    // Reserving first makes a refused store raise before any search; when an equal item is found,
    // the new text goes right before it.
    if (!Reserve(*l, std::int64_t{l->count} + 1, "SlotStrListSortedInsert")) return;
    std::int32_t lo = 0;
    std::int32_t hit = Bisect(*l, MakeSlot(text), lo);
    InsertAt(*l, hit >= 0 ? hit : lo, text, "SlotStrListSortedInsert");
}

void SlotStrListSortPaired(Handle list, Handle companion) {
    ListRecord* l = Checked(list, "SlotStrListSortPaired");
    if (l == nullptr) return;
    if (Int64ListIsValid(companion) == 0) {
        RaiseLibError("SlotStrListSortPaired", kErrBadHandle);
        return;
    }
    // When counts differ the companion is resized to the list's count and filled with 1, 2, ...,
    // so after the sort it gives each item's original 1-based position; equal counts keep its own
    // values, which travel with their items. A failed resize returns unsorted.
    if (Int64ListCount(companion) != l->count) {
        if (detail::RaisedBy([&] { Int64ListSetCount(companion, l->count); }) != 0) return;
        for (std::int32_t i = 0; i < l->count; ++i) Int64ListSet(companion, i, i + 1);
    }
    if (l->count > 1) QuickSort(*l, 0, l->count - 1, companion);
}

Handle SlotStrListClone(Handle list) {
    const ListRecord* src = Checked(list, "SlotStrListClone");
    if (src == nullptr) return 0;
    Handle copy = SlotStrListNew();
    if (copy == 0) return 0;
    ListRecord* dst = Find(copy);
    // Mode and any table are copied before the items; on any refusal the new record is released
    // and 0 returned with 158 raised.
    dst->mode = src->mode;
    bool ok = true;
    if (src->table) {
        if (detail::AllocationRefused()) {
            ok = false;
        } else {
            dst->table.reset(new (std::nothrow) Table(*src->table));
            ok = dst->table != nullptr;
        }
        if (!ok) RaiseLibError("SlotStrListClone", kErrNoMemory);
    }
    if (ok && src->count > 0) {
        ok = Reserve(*dst, src->count, "SlotStrListClone");
        if (ok) {
            std::memcpy(dst->slots.data(), src->slots.data(), sizeof(Slot) * static_cast<std::size_t>(src->count));
            dst->count = src->count;
        }
    }
    if (!ok) {
        g_lists.Release(dst);
        return 0;
    }
    return copy;
}

// Both texts are cut to 255 bytes and compared under the list's mode; the result is the byte
// difference, not just its sign.
std::int32_t SlotStrCompare(Handle list, std::string_view first, std::string_view second) {
    const ListRecord* l = Checked(list, "SlotStrCompare");
    if (l == nullptr) return 0;
    return CompareSlots(*l, MakeSlot(first), MakeSlot(second));
}

// Peek and Pop work at the end, Front and Dequeue at the start; only Pop and Dequeue remove.
std::string SlotStrListPeek(Handle list) { return ValueAt(list, true); }
std::string SlotStrListPop(Handle list) { return TakeAt(list, true); }
std::string SlotStrListFront(Handle list) { return ValueAt(list, false); }
std::string SlotStrListDequeue(Handle list) { return TakeAt(list, false); }

namespace detail {

// Moves source's store and count into target, freeing target's old items; source is left empty and
// neither list's mode or table changes. Bad or equal handles do nothing and raise nothing.
void SlotStrListTakeItems(Handle target, Handle source) {
    ListRecord* t = Find(target);
    ListRecord* s = Find(source);
    if (t == nullptr || s == nullptr || t == s) return;
    t->slots = std::move(s->slots);
    t->count = s->count;
    s->slots = std::vector<Slot>();
    s->count = 0;
}

}  // namespace detail
}  // namespace mardotel::containers
