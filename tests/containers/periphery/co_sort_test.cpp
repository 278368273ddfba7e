// Co-sorting: companions rebuilt as start positions or carried along, the
// work-stack order of equal keys, kind dispatch and its errors, ArraySwap.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "containers/co_sort.h"
#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/lib_error.h"
#include "containers/slot_list.h"
#include "containers/text_deque.h"
#include "containers/typed_arrays.h"

namespace mardotel::containers {
namespace {

Handle Ints(std::initializer_list<std::int64_t> values) {
    Handle a = Int64ListNew();
    for (std::int64_t v : values) Int64ListAdd(a, v);
    return a;
}

std::vector<std::int64_t> IntItems(Handle a) {
    std::vector<std::int64_t> out;
    for (std::int32_t i = 0; i < Int64ListCount(a); ++i) out.push_back(Int64ListGet(a, i));
    return out;
}

std::vector<std::string> TextItems(Handle l) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < SlotStrListCount(l); ++i) out.push_back(SlotStrListGet(l, i));
    return out;
}

// Frees whatever kind of array it holds.
struct Arrays {
    std::vector<Handle> handles;
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    ~Arrays() {
        for (Handle h : handles) {
            if (Int64ListIsValid(h)) Int64ListFree(h);
            if (ExtListIsValid(h)) ExtListFree(h);
            if (SlotStrListIsValid(h)) SlotStrListFree(h);
            if (WsLstIsValid(h)) WsLstFree(h);
            if (LnLstIsValid(h)) LnLstFree(h);
        }
    }
};

// Keys 30,10,20 sort to 10,20,30, and an empty companion gets each sorted key's 1-based start
// position: 10 came from position 2, 20 from 3 and 30 from 1, hence 2,3,1.
TEST(CoSortIndex, EmptyCompanionsReceiveStartPositions) {
    Arrays a;
    Handle keys = a.Keep(Ints({30, 10, 20}));
    Handle positions = a.Keep(Int64ListNew());
    Int64ListCoSort(keys, positions);
    EXPECT_EQ(IntItems(keys), (std::vector<std::int64_t>{10, 20, 30}));
    EXPECT_EQ(IntItems(positions), (std::vector<std::int64_t>{2, 3, 1}));

    Handle keys2 = a.Keep(Ints({30, 10, 20}));
    Handle texts = a.Keep(SlotStrListNew());
    Int64ListCoSort(keys2, texts);
    // A text companion receives the same start positions written as numbers with a leading space.
    EXPECT_EQ(TextItems(texts), (std::vector<std::string>{" 2", " 3", " 1"}));

    Handle keys3 = a.Keep(Ints({30, 10, 20}));
    Handle floats = a.Keep(ExtListNew());
    Int64ListCoSort(keys3, floats);
    EXPECT_EQ(ExtListGet(floats, 0), 2.0L);
    EXPECT_EQ(ExtListGet(floats, 2), 1.0L);
}

// Int64ListCoSort permutes a companion only when its count equals the keys' count and otherwise
// replaces it with start positions. Int64ListSortWith always carries the companion along.
TEST(CoSortIndex, CompanionOfTheKeysCountIsPermutedOtherwiseReplaced) {
    Arrays a;
    Handle keys = a.Keep(Ints({30, 10, 20}));
    Handle same = a.Keep(Ints({7, 8, 9}));
    Int64ListCoSort(keys, same);
    // 7,8,9 sat beside 30,10,20, so they follow their keys to 8,9,7.
    EXPECT_EQ(IntItems(same), (std::vector<std::int64_t>{8, 9, 7}));

    Handle keys2 = a.Keep(Ints({30, 10, 20}));
    Handle longer = a.Keep(Ints({7, 8, 9, 10, 11}));
    Int64ListCoSort(keys2, longer);
    // Five items against three keys, so the old items are dropped and the list becomes the three
    // start positions.
    EXPECT_EQ(IntItems(longer), (std::vector<std::int64_t>{2, 3, 1}));

    Handle keys3 = a.Keep(Ints({30, 10, 20}));
    Handle carried = a.Keep(Ints({7, 8, 9, 10, 11}));
    Int64ListSortWith(keys3, carried);
    // Only the first three items move with the keys; 10 and 11 have no key and stay where they
    // were.
    EXPECT_EQ(IntItems(carried), (std::vector<std::int64_t>{8, 9, 7, 10, 11}));

    Handle keys4 = a.Keep(Ints({3, 1, 2}));
    Handle shorter = a.Keep(SlotStrListNew());
    SlotStrListAdd(shorter, "c");
    Int64ListSortWith(keys4, shorter);
    // The one-item companion is padded with empty texts up to the three keys before it is
    // permuted, so "c", paired with key 3, ends last.
    EXPECT_EQ(TextItems(shorter), (std::vector<std::string>{"", "", "c"}));
}

// With a single key, neither call touches the companion, even though a count of 4 would otherwise
// make Int64ListCoSort replace it.
TEST(CoSortIndex, OneKeyLeavesAnyCompanionUntouched) {
    Arrays a;
    Handle key = a.Keep(Ints({5}));
    Handle companion = a.Keep(Ints({1, 2, 3, 4}));
    Int64ListCoSort(key, companion);
    Int64ListSortWith(key, companion);
    EXPECT_EQ(IntItems(companion), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(CoSortIndex, EqualKeysEndInTheWorkStackOrder) {
    // Traced by hand: the middle key as pivot without a median of three, the
    // right part taken first. A median-of-three pass would order them otherwise.
    Arrays a;
    Handle keys = a.Keep(Ints({2, 1, 2, 1}));
    Handle positions = a.Keep(Int64ListNew());
    Int64ListCoSortInt64(keys, positions);
    EXPECT_EQ(IntItems(keys), (std::vector<std::int64_t>{1, 1, 2, 2}));
    // The two 1s come from positions 4 and 2, in that order, so equal keys do not keep their first
    // order.
    EXPECT_EQ(IntItems(positions), (std::vector<std::int64_t>{4, 2, 1, 3}));
}

// Each round sorts all three key kinds, and each kind carries a companion of another kind. Keys
// range over -20..19, and texts over four letters and five digits, so equal keys are frequent.
// Dividing by 4 keeps every long double key exact, so it can be compared with ==.
TEST(CoSortIndex, RandomKeysOfEveryKindSortAndKeepTheirCompanions) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 20; ++round) {
        Arrays a;
        std::size_t n = 2 + rng() % 250;
        std::vector<std::int64_t> ints;
        std::vector<std::string> texts;
        Handle intKeys = a.Keep(Int64ListNew());
        Handle extKeys = a.Keep(ExtListNew());
        Handle textKeys = a.Keep(SlotStrListNew());
        // Odd rounds switch the text keys to comparison mode 1, the case-insensitive mode the test
        // below relies on.
        if (round % 2) SlotStrListSetCompare(textKeys, 1, "");
        for (std::size_t i = 0; i < n; ++i) {
            auto v = static_cast<std::int64_t>(rng() % 40) - 20;
            ints.push_back(v);
            Int64ListAdd(intKeys, v);
            ExtListAdd(extKeys, static_cast<long double>(v) / 4);
            std::string t = std::string(1, "aBbA"[rng() % 4]) + std::to_string(rng() % 5);
            texts.push_back(t);
            SlotStrListAdd(textKeys, t);
        }
        Handle p1 = a.Keep(Int64ListNew());
        Handle p2 = a.Keep(SlotStrListNew());
        Handle p3 = a.Keep(ExtListNew());
        Int64ListCoSort(intKeys, p1);
        ExtListCoSort(extKeys, p2);
        SlotStrListCoSort(textKeys, p3);

        std::vector<std::int64_t> sorted = ints;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(IntItems(intKeys), sorted);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(n); ++i) {
            // Positions are 1-based, so subtracting 1 gives the index in the unsorted copy. Each
            // sorted key must equal the original key found there.
            std::size_t from = static_cast<std::size_t>(Int64ListGet(p1, i) - 1);
            EXPECT_EQ(ints[from], Int64ListGet(intKeys, i));
            // std::stoll skips the leading space that text companions carry.
            from = static_cast<std::size_t>(std::stoll(SlotStrListGet(p2, i)) - 1);
            EXPECT_EQ(static_cast<long double>(ints[from]) / 4, ExtListGet(extKeys, i));
            from = static_cast<std::size_t>(ExtListGet(p3, i) - 1);
            EXPECT_EQ(texts[from], SlotStrListGet(textKeys, i));
            if (i > 0) {
                EXPECT_LE(ExtListGet(extKeys, i - 1), ExtListGet(extKeys, i));
                // The text order is checked with the list's own comparison, so the
                // case-insensitive rounds pass even when case variants alternate.
                EXPECT_LE(SlotStrCompare(textKeys, SlotStrListGet(textKeys, i - 1), SlotStrListGet(textKeys, i)), 0);
            }
        }
        // Sorting the positions and matching them to 1..n shows that every start position appears
        // exactly once.
        std::vector<std::int64_t> p = IntItems(p1);
        std::sort(p.begin(), p.end());
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(p[i], static_cast<std::int64_t>(i + 1));
    }
}

TEST(CoSortIndex, CaseInsensitiveTextKeysTreatCaseVariantsAsEqual) {
    Arrays a;
    Handle keys = a.Keep(SlotStrListNew());
    SlotStrListSetCompare(keys, 1, "");
    for (const char* t : {"b", "A", "B", "a", "c"}) SlotStrListAdd(keys, t);
    Handle positions = a.Keep(Int64ListNew());
    SlotStrListCoSort(keys, positions);
    std::vector<std::string> got = TextItems(keys);
    // Only the first letter is upper-cased before the check, because the order of equal case
    // variants is not asserted, only their grouping.
    for (auto& t : got) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    EXPECT_EQ(got, (std::vector<std::string>{"A", "A", "B", "B", "C"}));
}

// Each case must leave keys at 2,1. A companion of an unsupported kind is a bad argument, while a
// kind-specific call given the wrong key or companion kind raises kErrBadHandle. Int64ListSortWith
// answers a non-integer key, or a companion of the ext kind, with kErrBadArgument.
TEST(CoSortErrors, KindsAndHandlesAreChecked) {
    Arrays a;
    Handle keys = a.Keep(Ints({2, 1}));
    Handle wide = a.Keep(WsLstNew());
    // stale is freed at once and never passed to Keep, so Arrays does not free it a second time.
    Handle stale = Int64ListNew();
    Int64ListFree(stale);
    struct Case {
        const char* what;
        void (*op)(Handle, Handle);
        Handle key;
        Handle companion;
        std::int32_t error;
    };
    const Case cases[] = {
        {"companion of another kind", Int64ListCoSort, keys, wide, kErrBadArgument},
        {"null companion", Int64ListCoSort, keys, 0, kErrBadHandle},
        {"stale companion", ExtListCoSort, a.Keep(ExtListNew()), stale, kErrBadHandle},
        {"key of the wrong kind", SlotStrListCoSort, keys, keys, kErrBadHandle},
        {"member with wrong companion", Int64ListCoSortExt, keys, keys, kErrBadHandle},
        {"carrying key not integers", Int64ListSortWith, wide, keys, kErrBadArgument},
        {"carrying companion of ext kind", Int64ListSortWith, keys, a.Keep(ExtListNew()), kErrBadArgument},
        {"carrying null key", Int64ListSortWith, 0, keys, kErrBadHandle},
    };
    for (const Case& c : cases) {
        // The error code is reset before each call, so the expectation sees only that call's code.
        LibError() = 0;
        c.op(c.key, c.companion);
        EXPECT_EQ(LibError(), c.error) << c.what;
        EXPECT_EQ(IntItems(keys), (std::vector<std::int64_t>{2, 1})) << c.what;
    }
}

// With one allocation refused, the companion cannot grow. The keys stay unsorted and the companion
// stays empty, so nothing is half done.
TEST(CoSortErrors, RefusedCompanionResizeChangesNothing) {
    Arrays a;
    Handle keys = a.Keep(Ints({3, 2, 1}));
    Handle companion = a.Keep(Int64ListNew());
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    Int64ListCoSort(keys, companion);
    // The refusal is switched off again at once, so that the destructor of Arrays and later tests
    // allocate normally.
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(IntItems(keys), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(Int64ListCount(companion), 0);
}

// ArraySwap takes 1-based positions. Equal positions are accepted even past the count, while
// position 0 or any position beyond the count raises kErrIndex. Handles that are not arrays, such
// as a wide deque or a list node, raise kErrBadArgument.
TEST(ArraySwapTest, PositionsAndKindsAreChecked) {
    Arrays a;
    Handle ints = a.Keep(Ints({1, 2, 3}));
    Handle texts = a.Keep(SlotStrListNew());
    SlotStrListAdd(texts, "x");
    SlotStrListAdd(texts, "y");
    Handle wide = a.Keep(WsLstNew());
    Handle numbers = a.Keep(LnLstNew());
    LnLstAdd(numbers, 7);
    Handle node = LnLstFirstNode(numbers);  // a record, but not an array
    struct Case {
        const char* what;
        Handle h;
        std::int32_t pa, pb;
        std::int32_t error;
    };
    const Case cases[] = {
        {"equal positions beyond the count", ints, 5, 5, 0},
        {"position 0", ints, 0, 1, kErrIndex},
        {"beyond the count", ints, 1, 4, kErrIndex},
        {"null", 0, 1, 2, kErrBadHandle},
        {"other kind", wide, 1, 2, kErrBadArgument},
        {"integer-list node", node, 1, 2, kErrBadArgument},
        {"swap", ints, 1, 3, 0},
        {"swap texts", texts, 2, 1, 0},
    };
    for (const Case& c : cases) {
        LibError() = 0;
        ArraySwap(c.h, c.pa, c.pb);
        EXPECT_EQ(LibError(), c.error) << c.what;
    }
    // Of all the cases, only the 1-and-3 swap changed ints. The refused cases and the
    // equal-position case left it as it was.
    EXPECT_EQ(IntItems(ints), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(TextItems(texts), (std::vector<std::string>{"y", "x"}));
}

}  // namespace
}  // namespace mardotel::containers
