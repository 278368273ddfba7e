/*
 * Growable arrays of 64-bit integers and of 80-bit extended floats, reached through handles drawn
 * from two pools. The Array template keeps each record's items as their raw bytes in a vector
 * whose size is the capacity, with count marking how many slots are in use. Ops wraps each
 * operation with the handle check and error raising, and the exported Int64List and ExtList
 * functions forward to Ops for their kind. Get, Set, Insert, RemoveAt and Find use 0-based
 * indexes, while the Pos operations and BinSearch's result are 1-based. The text form is the used
 * items' bytes back to back, and Save and Load write and read it as a whole file.
 */
#include "containers/typed_arrays.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "containers/detail/container_file.h"
#include "containers/detail/handle_pool.h"

namespace mardotel::containers {
namespace {

// Items are copied byte for byte to and from the value types, so the text form is the host layout;
// these checks stop a build where that layout differs.
static_assert(std::endian::native == std::endian::little, "stored items are the host's little-endian bytes");
// Only the first 10 bytes of a long double are stored, which holds only for the x87 format with
// its 64-bit significand.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
              "ExtList needs the 80-bit x87 extended format");

// One stored item: its exact bytes, with no padding, so the store is the raw
// text form of the array.
template <std::size_t N>
struct ItemBytes {
    // sizeof(ItemBytes<N>) is taken as N wherever byte sizes are computed as sizeof(Item) times a
    // count.
    unsigned char b[N];
};

// Kind traits select the value type, the stored width, the tag checked on each handle and the name
// passed with every raised error.
struct Int64Kind {
    using Value = std::int64_t;
    static constexpr std::size_t kBytes = 8;
    static constexpr std::uint32_t kTag = kTagInt64List;
    static constexpr const char* kName = "Int64List";
};

// A long double may occupy more than 10 bytes in memory, but only 10 are kept per item.
struct ExtKind {
    using Value = long double;
    static constexpr std::size_t kBytes = 10;
    static constexpr std::uint32_t kTag = kTagExtList;
    static constexpr const char* kName = "ExtList";
};

// One live array: count is at most items.size(), and the slots from count up to the capacity are
// kept zeroed by Insert, RemoveAt and SetCount.
template <class K>
struct ArrayRecord {
    using Item = ItemBytes<K::kBytes>;
    std::uint32_t tag = 0;
    // The handle that New hands back for this record.
    Handle self = 0;
    std::int32_t count = 0;
    std::vector<Item> items;  // its size is the capacity; unused slots read 0
};

template <class K>
typename K::Value Load(const ItemBytes<K::kBytes>& item) {
    // Zero-initialising first means that bytes past the stored width are 0 rather than leftover
    // memory.
    typename K::Value v{};  // a long double's bytes beyond the 10 stay 0
    std::memcpy(&v, item.b, K::kBytes);
    return v;
}

template <class K>
void Store(ItemBytes<K::kBytes>& item, typename K::Value v) {
    // Copies only the low kBytes, so an ExtList item drops the long double's padding bytes.
    std::memcpy(item.b, &v, K::kBytes);
}

// One pool per kind, so a handle of one kind never looks valid to the other.
constinit detail::Pool<ArrayRecord<Int64Kind>, detail::Kind::Int64List> g_int64;
constinit detail::Pool<ArrayRecord<ExtKind>, detail::Kind::ExtList> g_ext;

template <class K>
auto& PoolOf() {
    // Chosen at compile time from the tag, so each instantiation touches only its own pool.
    if constexpr (K::kTag == kTagInt64List) {
        return g_int64;
    } else {
        return g_ext;
    }
}

template <class K>
class Array {
public:
    using Value = typename K::Value;
    using Record = ArrayRecord<K>;
    using Item = typename Record::Item;

    // The live array, or nullptr after raising 155.
    static Record* Checked(Handle h) {
        // Find stays silent on an unknown handle, and Checked adds error 155; the end aliases call
        // Find directly so that they never raise.
        Record* rec = Find(h);
        if (rec == nullptr) RaiseLibError(K::kName, kErrBadHandle);
        return rec;
    }
    static Record* Find(Handle h) { return PoolOf<K>().Get(h, K::kTag); }

    static std::int32_t Capacity(const Record& a) { return static_cast<std::int32_t>(a.items.size()); }

    // The capacity the growth rule gives for n items, starting from `from`;
    // -1 when the store would not fit a 32-bit byte size.
    static std::int64_t Grown(std::int64_t from, std::int64_t n) {
        // The most items whose bytes fit a signed 32-bit size: 268435455 for Int64List and
        // 214748364 for ExtList.
        constexpr std::int64_t kMaxItems = std::numeric_limits<std::int32_t>::max() / K::kBytes;
        // Growth starts from at least 8 and steps by half plus 2; from 0 with n = 20 it goes 8,
        // 14, 23 and returns 23.
        std::int64_t c = from > 8 ? from : 8;
        while (c < n && c <= kMaxItems) c = c + c / 2 + 2;
        // Once c passes the limit the loop stops, and the result -1 tells Reserve to refuse.
        return c > kMaxItems ? -1 : c;
    }

    // Makes room for n items; false (158 raised) when refused, unchanged.
    static bool Reserve(Record& a, std::int64_t n) {
        // Capacity never shrinks here; a request at or below the current size succeeds at once.
        if (Capacity(a) >= n) return true;
        std::int64_t c = Grown(Capacity(a), n);
        // A failed Resize leaves count untouched, so callers can simply return after the raised
        // 158.
        if (c < 0 || !Resize(a.items, c)) {
            RaiseLibError(K::kName, kErrNoMemory);
            return false;
        }
        return true;
    }

    static bool Resize(std::vector<Item>& items, std::int64_t c) {
        // Refusal can come from the detail hook before any allocation is tried, and it is reported
        // the same way as a failed allocation.
        if (detail::AllocationRefused()) return false;
        try {
            // New slots are value-initialised to zero bytes, matching the rule that unused slots
            // read 0.
            items.resize(static_cast<std::size_t>(c), Item{});
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        return true;
    }

    static void Release(Record& a) {
        // Assigning a fresh vector frees the store itself, so Capacity reads 0 afterwards, unlike
        // a plain resize to zero.
        a.items = std::vector<Item>();
        a.count = 0;
    }

    // Negative n raises the bad-argument error, and n == 0 releases the store entirely.
    static bool SetCount(Record& a, std::int32_t n) {
        if (n < 0) {
            RaiseLibError(K::kName, kErrBadArgument);
            return false;
        }
        if (n == 0) {
            Release(a);
            return true;
        }
        if (!Reserve(a, n)) return false;
        // Shrinking only lowers count and leaves the old bytes in place; zeroing from the old
        // count on, when growing, keeps those stale values from reappearing.
        for (std::int32_t k = a.count; k < n; ++k) a.items[static_cast<std::size_t>(k)] = Item{};
        a.count = n;
        return true;
    }

    // No range check; callers make sure that 0 <= i < count.
    static Value At(const Record& a, std::int32_t i) { return Load<K>(a.items[static_cast<std::size_t>(i)]); }

    static void Insert(Record& a, std::int32_t index, Value v) {
        // index == count is allowed and appends.
        if (index < 0 || index > a.count) {
            RaiseLibError(K::kName, kErrIndex);
            return;
        }
        // Counted in 64 bits so that count + 1 cannot overflow before Reserve applies the size
        // limit.
        if (!Reserve(a, std::int64_t{a.count} + 1)) return;
        auto* p = a.items.data();
        // Shifts the items from index on up by one; the slot at count exists because of the
        // Reserve just done.
        std::memmove(p + index + 1, p + index, sizeof(Item) * static_cast<std::size_t>(a.count - index));
        Store<K>(p[index], v);
        ++a.count;
    }

    // Precondition: 0 <= index < count, which every caller checks first.
    static Value RemoveAt(Record& a, std::int32_t index) {
        Value v = At(a, index);
        auto* p = a.items.data();
        std::memmove(p + index, p + index + 1, sizeof(Item) * static_cast<std::size_t>(a.count - index - 1));
        // Re-zeroes the vacated last slot so the unused tail keeps reading 0.
        p[a.count - 1] = Item{};
        --a.count;
        return v;
    }

    // Quicksort with a median of three; the smaller part is sorted by
    // recursion and the larger by the loop, which bounds the depth.
    static void QuickSort(Item* p, std::int32_t lo, std::int32_t hi) {
        // Compares loaded values rather than raw bytes, since neither value type orders correctly
        // by its bytes.
        auto v = [p](std::int32_t i) { return Load<K>(p[i]); };
        while (lo < hi) {
            std::int32_t mid = lo + (hi - lo) / 2;
            // Orders lo, mid and hi so the pivot is their median; for 9, 1, 5 the swaps give 1, 5,
            // 9 and the pivot is 5.
            if (v(lo) > v(mid)) std::swap(p[lo], p[mid]);
            if (v(lo) > v(hi)) std::swap(p[lo], p[hi]);
            if (v(mid) > v(hi)) std::swap(p[mid], p[hi]);
            const Value pivot = v(mid);
            std::int32_t i = lo, j = hi;
            // Both scans stop at an item equal to the pivot and the guards keep them inside
            // lo..hi, so runs of equal values still split near the middle.
            while (i <= j) {
                while (v(i) < pivot && i < hi) ++i;
                while (v(j) > pivot && j > lo) --j;
                if (i <= j) {
                    std::swap(p[i], p[j]);
                    ++i;
                    --j;
                }
            }
            // Only the smaller side recurses, which keeps the stack depth to about log2 of the
            // count; the larger side becomes the next turn of the loop.
            if (j - lo < hi - i) {
                if (lo < j) QuickSort(p, lo, j);
                lo = i;
            } else {
                if (i < hi) QuickSort(p, i, hi);
                hi = j;
            }
        }
    }

    static void Sort(Record& a) {
        // Fewer than two items are already sorted, and this also keeps hi from going to -1.
        if (a.count >= 2) QuickSort(a.items.data(), 0, a.count - 1);
    }

    // Bisection over a sorted array: the index of an equal item met first,
    // or -1 with `lo` where the value belongs.
    static std::int32_t Bisect(const Record& a, Value value, std::int32_t& lo) {
        // Writes the insertion point into lo as well, since SortedInsert needs it when no equal
        // item is found.
        lo = 0;
        std::int32_t hi = a.count - 1;
        while (lo <= hi) {
            std::int32_t mid = lo + (hi - lo) / 2;
            Value m = At(a, mid);
            if (value > m) {
                lo = mid + 1;
            } else if (value < m) {
                hi = mid - 1;
            } else {
                // With duplicates, this is whichever equal item the halving reaches first, not
                // necessarily the first of them.
                return mid;
            }
        }
        // For 1, 3, 5 and value 4, lo moves to 2 and hi drops to 1, so -1 comes back with lo = 2,
        // where 4 belongs.
        return -1;
    }

    static std::string ToText(const Record& a) {
        // Only the count used items go out; a 3-item ExtList gives 30 bytes.
        return std::string(reinterpret_cast<const char*>(a.items.data()),
                           sizeof(Item) * static_cast<std::size_t>(a.count));
    }

    // Replaces the items with a raw text's; the raised error when it fails
    // (the array unchanged), else 0.
    static std::int32_t FromText(Record& a, std::string_view text) {
        // A length that is not a whole number of items is rejected before anything changes.
        if (text.size() % K::kBytes != 0) return kErrMalformed;
        if (text.empty()) {
            Release(a);
            return 0;
        }
        // A 24-byte text for Int64List gives n = 3 and a fresh capacity of 8.
        std::size_t n = text.size() / K::kBytes;
        std::int64_t c = n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                             ? -1
                             : Grown(0, static_cast<std::int64_t>(n));
        std::vector<Item> fresh;
        // The new items are built in a separate vector, so any failure leaves the record as it
        // was.
        if (c < 0 || !Resize(fresh, c)) return kErrNoMemory;
        std::memcpy(fresh.data(), text.data(), text.size());
        // The swap hands the old store to fresh, which frees it on return.
        a.items.swap(fresh);
        a.count = static_cast<std::int32_t>(n);
        return 0;
    }
};

// The public operations, written once for both kinds.
template <class K>
struct Ops {
    using A = Array<K>;
    using Value = typename K::Value;
    using Record = typename A::Record;

    static Handle New() {
        // On success the pool supplies the record, and the tag is set here so that Find will
        // accept the handle.
        Record* rec = PoolOf<K>().Acquire();
        if (rec == nullptr) {
            RaiseLibError(K::kName, kErrNoMemory);
            return 0;
        }
        rec->tag = K::kTag;
        return rec->self;
    }
    static Handle Free(Handle h) {
        // A zero handle is silently accepted and returns 0.
        if (h == 0) return 0;
        // An unknown handle raises 155 through Checked, and 0 is returned either way.
        if (Record* rec = A::Checked(h)) PoolOf<K>().Release(rec);
        return 0;
    }
    // Never raises, because it uses Find rather than Checked.
    static std::uint32_t IsValid(Handle h) { return A::Find(h) != nullptr ? K::kTag : 0; }
    static void Clear(Handle h) {
        if (Record* rec = A::Checked(h)) A::Release(*rec);
    }
    static std::int32_t Count(Handle h) {
        const Record* rec = A::Checked(h);
        return rec != nullptr ? rec->count : 0;
    }
    static std::int32_t Capacity(Handle h) {
        const Record* rec = A::Checked(h);
        return rec != nullptr ? A::Capacity(*rec) : 0;
    }
    // Returns 1 when the room is there and 0 on any error, with 155, the bad-argument error or 158
    // raised.
    static std::int32_t Reserve(Handle h, std::int32_t n) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return 0;
        if (n < 0) {
            RaiseLibError(K::kName, kErrBadArgument);
            return 0;
        }
        // Reserve never lowers the capacity, so asking for fewer items than are stored still
        // returns 1.
        return A::Reserve(*rec, n) ? 1 : 0;
    }
    static void SetCount(Handle h, std::int32_t n) {
        if (Record* rec = A::Checked(h)) A::SetCount(*rec, n);
    }
    static void Add(Handle h, Value v) {
        Record* rec = A::Checked(h);
        if (rec != nullptr) A::Insert(*rec, rec->count, v);
    }
    static void Set(Handle h, std::int32_t index, Value v) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        // Set only overwrites an item; unlike SetPos it never extends the array.
        if (index < 0 || index >= rec->count) {
            RaiseLibError(K::kName, kErrIndex);
            return;
        }
        Store<K>(rec->items[static_cast<std::size_t>(index)], v);
    }
    static Value Get(Handle h, std::int32_t index) {
        const Record* rec = A::Checked(h);
        if (rec == nullptr) return Value{};
        if (index < 0 || index >= rec->count) {
            RaiseLibError(K::kName, kErrIndex);
            return Value{};
        }
        return A::At(*rec, index);
    }
    static void Insert(Handle h, std::int32_t index, Value v) {
        if (Record* rec = A::Checked(h)) A::Insert(*rec, index, v);
    }
    static Value RemoveAt(Handle h, std::int32_t index) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return Value{};
        if (index < 0 || index >= rec->count) {
            RaiseLibError(K::kName, kErrIndex);
            return Value{};
        }
        return A::RemoveAt(*rec, index);
    }
    static std::int32_t Find(Handle h, Value v) {
        const Record* rec = A::Checked(h);
        if (rec == nullptr) return -1;
        for (std::int32_t i = 0; i < rec->count; ++i) {
            if (A::At(*rec, i) == v) return i;
        }
        return -1;
    }
    static void SetPos(Handle h, std::int32_t position, Value v) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        if (position < 1) {
            RaiseLibError(K::kName, kErrIndex);
            return;
        }
        // A position past the end grows the array to exactly that many items, zero-filling the
        // gap; on {7}, SetPos(3, 9) gives 7, 0, 9.
        if (position > rec->count && !A::SetCount(*rec, position)) return;
        Store<K>(rec->items[static_cast<std::size_t>(position - 1)], v);
    }
    static void DeletePos(Handle h, std::int32_t position) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        if (position < 1 || position > rec->count) {
            RaiseLibError(K::kName, kErrIndex);
            return;
        }
        A::RemoveAt(*rec, position - 1);
    }
    static void InsertPos(Handle h, std::int32_t position, Value v) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        // count + 1 is allowed and appends.
        if (position < 1 || position > rec->count + 1) {
            RaiseLibError(K::kName, kErrIndex);
            return;
        }
        A::Insert(*rec, position - 1, v);
    }
    static void Reverse(Handle h) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        // Swaps the whole item bytes from both ends toward the middle, with no need to load
        // values.
        for (std::int32_t i = 0, j = rec->count - 1; i < j; ++i, --j) std::swap(rec->items[i], rec->items[j]);
    }
    static void Sort(Handle h) {
        if (Record* rec = A::Checked(h)) A::Sort(*rec);
    }
    static void SortDistinct(Handle h) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        // Sorting first brings equal values next to each other, so one pass over neighbours finds
        // every duplicate.
        A::Sort(*rec);
        // From the end, so the indexes still to compare stay in place.
        for (std::int32_t k = rec->count - 2; k >= 0; --k) {
            // For 1, 2, 2, 3 the pass at k = 1 removes index 2 and leaves 1, 2, 3.
            if (A::At(*rec, k) == A::At(*rec, k + 1)) A::RemoveAt(*rec, k + 1);
        }
    }
    // The array must already be sorted; the result is a 1-based position, and 0 means not found or
    // an unknown handle.
    static std::int32_t BinSearch(Handle h, Value v) {
        const Record* rec = A::Checked(h);
        if (rec == nullptr) return 0;
        std::int32_t lo = 0;
        std::int32_t hit = A::Bisect(*rec, v, lo);
        return hit >= 0 ? hit + 1 : 0;
    }
    static void SortedInsert(Handle h, Value v) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        std::int32_t lo = 0;
        std::int32_t hit = A::Bisect(*rec, v, lo);
        // An equal value goes in before the match that Bisect found, and a new value goes at its
        // sorted place, so a sorted array stays sorted.
        A::Insert(*rec, hit >= 0 ? hit : lo, v);
    }
    static Handle Clone(Handle h) {
        const Record* src = A::Checked(h);
        if (src == nullptr) return 0;
        // New raises 158 on its own, so a failed acquire needs only the 0 return.
        Handle copy = New();
        if (copy == 0) return 0;
        // The record is looked up again from the fresh handle, since New gives back only the
        // handle.
        Record* dst = A::Find(copy);
        if (src->count > 0) {
            if (!A::Reserve(*dst, src->count)) {
                // On a refused store the half-made copy goes back to the pool, so no handle
                // escapes; Reserve has already raised 158.
                PoolOf<K>().Release(dst);
                return 0;
            }
            std::memcpy(dst->items.data(), src->items.data(),
                        sizeof(typename A::Item) * static_cast<std::size_t>(src->count));
            dst->count = src->count;
        }
        return copy;
    }
    static std::string ToText(Handle h) {
        const Record* rec = A::Checked(h);
        return rec != nullptr ? A::ToText(*rec) : std::string();
    }
    static void FromText(Handle h, std::string_view text) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        if (std::int32_t err = A::FromText(*rec, text)) RaiseLibError(K::kName, err);
    }
    static void Save(Handle h, const std::string& path) {
        const Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        // The file holds the same raw bytes as ToText, so a saved ExtList file stores 10 bytes per
        // item.
        if (!detail::SaveWholeFile(path, A::ToText(*rec))) RaiseLibError(K::kName, kErrFile);
    }
    static void Load(Handle h, const std::string& path) {
        Record* rec = A::Checked(h);
        if (rec == nullptr) return;
        std::string data;
        // A failed read and a malformed or refused text both raise the file error here, not 163 or
        // 158; in both cases the array is unchanged.
        if (!detail::LoadWholeFileCreating(path, data) || A::FromText(*rec, data) != 0) {
            RaiseLibError(K::kName, kErrFile);
        }
    }

    // The end aliases that read or take: silent on a bad handle or an empty array.
    static Value ValueAt(Handle h, bool last) {
        const Record* rec = A::Find(h);
        if (rec == nullptr || rec->count == 0) return Value{};
        // The last end is count - 1 and the first is index 0.
        return A::At(*rec, last ? rec->count - 1 : 0);
    }
    static Value Take(Handle h, bool last) {
        Record* rec = A::Find(h);
        if (rec == nullptr || rec->count == 0) return Value{};
        // Taking from the first end shifts every remaining item down one place.
        return A::RemoveAt(*rec, last ? rec->count - 1 : 0);
    }
};

using I = Ops<Int64Kind>;
using E = Ops<ExtKind>;

}  // namespace

// Int64List entry points; each forwards to its Ops counterpart with the same arguments.
Handle Int64ListNew() { return I::New(); }
Handle Int64ListFree(Handle list) { return I::Free(list); }
std::uint32_t Int64ListIsValid(Handle value) { return I::IsValid(value); }
void Int64ListClear(Handle list) { I::Clear(list); }
std::int32_t Int64ListCount(Handle list) { return I::Count(list); }
std::int32_t Int64ListCapacity(Handle list) { return I::Capacity(list); }
std::int32_t Int64ListReserve(Handle list, std::int32_t n) { return I::Reserve(list, n); }
void Int64ListSetCount(Handle list, std::int32_t n) { I::SetCount(list, n); }
void Int64ListAdd(Handle list, std::int64_t value) { I::Add(list, value); }
void Int64ListSet(Handle list, std::int32_t index, std::int64_t value) { I::Set(list, index, value); }
std::int64_t Int64ListGet(Handle list, std::int32_t index) { return I::Get(list, index); }
void Int64ListInsert(Handle list, std::int32_t index, std::int64_t value) { I::Insert(list, index, value); }
std::int64_t Int64ListRemoveAt(Handle list, std::int32_t index) { return I::RemoveAt(list, index); }
std::int32_t Int64ListFind(Handle list, std::int64_t value) { return I::Find(list, value); }
// Positions are 1-based in SetPos, DeletePos and InsertPos.
void Int64ListSetPos(Handle list, std::int32_t position, std::int64_t value) { I::SetPos(list, position, value); }
void Int64ListDeletePos(Handle list, std::int32_t position) { I::DeletePos(list, position); }
void Int64ListInsertPos(Handle list, std::int32_t position, std::int64_t value) {
    I::InsertPos(list, position, value);
}
void Int64ListReverse(Handle list) { I::Reverse(list); }
void Int64ListSort(Handle list) { I::Sort(list); }
void Int64ListSortDistinct(Handle list) { I::SortDistinct(list); }
std::int32_t Int64ListBinSearch(Handle list, std::int64_t value) { return I::BinSearch(list, value); }
void Int64ListSortedInsert(Handle list, std::int64_t value) { I::SortedInsert(list, value); }
Handle Int64ListClone(Handle list) { return I::Clone(list); }
std::string Int64ListToText(Handle list) { return I::ToText(list); }
void Int64ListFromText(Handle list, std::string_view text) { I::FromText(list, text); }
void Int64ListSave(Handle list, const std::string& path) { I::Save(list, path); }
void Int64ListLoad(Handle list, const std::string& path) { I::Load(list, path); }
// Peek and Pop work at the last end, Front and Dequeue at the first, and all four return 0
// silently on an unknown handle or an empty list.
std::int64_t Int64ListPeek(Handle list) { return I::ValueAt(list, true); }
std::int64_t Int64ListPop(Handle list) { return I::Take(list, true); }
std::int64_t Int64ListFront(Handle list) { return I::ValueAt(list, false); }
std::int64_t Int64ListDequeue(Handle list) { return I::Take(list, false); }

// ExtList entry points mirror the Int64List ones, with long double values stored in 10 bytes each.
Handle ExtListNew() { return E::New(); }
Handle ExtListFree(Handle list) { return E::Free(list); }
std::uint32_t ExtListIsValid(Handle value) { return E::IsValid(value); }
void ExtListClear(Handle list) { E::Clear(list); }
std::int32_t ExtListCount(Handle list) { return E::Count(list); }
std::int32_t ExtListCapacity(Handle list) { return E::Capacity(list); }
std::int32_t ExtListReserve(Handle list, std::int32_t n) { return E::Reserve(list, n); }
void ExtListSetCount(Handle list, std::int32_t n) { E::SetCount(list, n); }
void ExtListAdd(Handle list, long double value) { E::Add(list, value); }
void ExtListSet(Handle list, std::int32_t index, long double value) { E::Set(list, index, value); }
long double ExtListGet(Handle list, std::int32_t index) { return E::Get(list, index); }
void ExtListInsert(Handle list, std::int32_t index, long double value) { E::Insert(list, index, value); }
long double ExtListRemoveAt(Handle list, std::int32_t index) { return E::RemoveAt(list, index); }
std::int32_t ExtListFind(Handle list, long double value) { return E::Find(list, value); }
void ExtListSetPos(Handle list, std::int32_t position, long double value) { E::SetPos(list, position, value); }
void ExtListDeletePos(Handle list, std::int32_t position) { E::DeletePos(list, position); }
void ExtListInsertPos(Handle list, std::int32_t position, long double value) { E::InsertPos(list, position, value); }
void ExtListReverse(Handle list) { E::Reverse(list); }
void ExtListSort(Handle list) { E::Sort(list); }
void ExtListSortDistinct(Handle list) { E::SortDistinct(list); }
std::int32_t ExtListBinSearch(Handle list, long double value) { return E::BinSearch(list, value); }
void ExtListSortedInsert(Handle list, long double value) { E::SortedInsert(list, value); }
Handle ExtListClone(Handle list) { return E::Clone(list); }
std::string ExtListToText(Handle list) { return E::ToText(list); }
void ExtListFromText(Handle list, std::string_view text) { E::FromText(list, text); }
void ExtListSave(Handle list, const std::string& path) { E::Save(list, path); }
void ExtListLoad(Handle list, const std::string& path) { E::Load(list, path); }
// Same end rules as the Int64List aliases; the silent result is 0.0.
long double ExtListPeek(Handle list) { return E::ValueAt(list, true); }
long double ExtListPop(Handle list) { return E::Take(list, true); }
long double ExtListFront(Handle list) { return E::ValueAt(list, false); }
long double ExtListDequeue(Handle list) { return E::Take(list, false); }

}  // namespace mardotel::containers
