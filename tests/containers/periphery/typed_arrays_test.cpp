// 64-bit integer and extended-float arrays: growth, index and position rules,
// sorting and bisection against the standard library, the raw text form and
// its files, and handle checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/lib_error.h"
#include "containers/typed_arrays.h"
#include "containers/periphery/byte_text.h"
#include "support/temp_dir.h"

namespace mardotel::containers {
namespace {

using testing::Bytes;

std::vector<std::int64_t> Items(Handle a) {
    std::vector<std::int64_t> out;
    for (std::int32_t i = 0; i < Int64ListCount(a); ++i) out.push_back(Int64ListGet(a, i));
    return out;
}

Handle Filled(std::initializer_list<std::int64_t> values) {
    Handle a = Int64ListNew();
    for (std::int64_t v : values) Int64ListAdd(a, v);
    return a;
}

struct Owned {
    Handle h;
    explicit Owned(Handle handle) : h(handle) {}
    ~Owned() {
        if (Int64ListIsValid(h)) Int64ListFree(h);
        if (ExtListIsValid(h)) ExtListFree(h);
    }
    operator Handle() const { return h; }
};

TEST(TypedArrayGrowth, CapacitiesFollowTheGrowthRule) {
    Owned a(Int64ListNew());
    EXPECT_EQ(Int64ListCapacity(a), 0);
    std::vector<std::int32_t> seen;
    for (int i = 1; i <= 24; ++i) {
        Int64ListAdd(a, i);
        if (seen.empty() || seen.back() != Int64ListCapacity(a)) seen.push_back(Int64ListCapacity(a));
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 14, 23, 36}));

    Owned b(ExtListNew());
    LibError() = 0;
    EXPECT_EQ(ExtListReserve(b, 0), 1);
    EXPECT_EQ(ExtListCapacity(b), 0);
    EXPECT_EQ(ExtListReserve(b, 100), 1);
    EXPECT_EQ(ExtListCapacity(b), 131);  // 8, 14, 23, 36, 56, 86, 131
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(ExtListReserve(b, -1), 0);
    EXPECT_EQ(LibError(), kErrBadArgument);
    // A store beyond a 32-bit byte size is refused like any refused memory.
    LibError() = 0;
    EXPECT_EQ(ExtListReserve(b, 0x7fffffff), 0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(ExtListCapacity(b), 131);
}

TEST(TypedArrayGrowth, SetCountZeroesNewItemsAndReleasesAtZero) {
    Owned a(Int64ListNew());
    Int64ListSetCount(a, 5);
    EXPECT_EQ(Items(a), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Int64ListCapacity(a), 8);
    for (int i = 0; i < 5; ++i) Int64ListSet(a, i, 9);
    Int64ListSetCount(a, 2);
    EXPECT_EQ(Int64ListCapacity(a), 8);
    Int64ListSetCount(a, 5);
    EXPECT_EQ(Items(a), (std::vector<std::int64_t>{9, 9, 0, 0, 0}));
    Int64ListSetCount(a, 0);
    EXPECT_EQ(Int64ListCapacity(a), 0);
    LibError() = 0;
    Int64ListSetCount(a, -1);
    EXPECT_EQ(LibError(), kErrBadArgument);
}

TEST(TypedArrayIndexes, IndexAndPositionRangesAreChecked) {
    struct Case {
        const char* what;
        void (*op)(Handle);
        std::vector<std::int64_t> after;
        std::int32_t error;
    };
    const Case cases[] = {
        {"insert at count appends", [](Handle a) { Int64ListInsert(a, 3, 7); }, {1, 2, 3, 7}, 0},
        {"insert at 0", [](Handle a) { Int64ListInsert(a, 0, 7); }, {7, 1, 2, 3}, 0},
        {"insert past count", [](Handle a) { Int64ListInsert(a, 4, 7); }, {1, 2, 3}, kErrIndex},
        {"insert below 0", [](Handle a) { Int64ListInsert(a, -1, 7); }, {1, 2, 3}, kErrIndex},
        {"insert pos count+1 appends", [](Handle a) { Int64ListInsertPos(a, 4, 7); }, {1, 2, 3, 7}, 0},
        {"insert pos 1", [](Handle a) { Int64ListInsertPos(a, 1, 7); }, {7, 1, 2, 3}, 0},
        {"insert pos 0", [](Handle a) { Int64ListInsertPos(a, 0, 7); }, {1, 2, 3}, kErrIndex},
        {"insert pos count+2", [](Handle a) { Int64ListInsertPos(a, 5, 7); }, {1, 2, 3}, kErrIndex},
        {"set last", [](Handle a) { Int64ListSet(a, 2, 7); }, {1, 2, 7}, 0},
        {"set at count", [](Handle a) { Int64ListSet(a, 3, 7); }, {1, 2, 3}, kErrIndex},
        {"set pos grows", [](Handle a) { Int64ListSetPos(a, 6, 7); }, {1, 2, 3, 0, 0, 7}, 0},
        {"set pos 0", [](Handle a) { Int64ListSetPos(a, 0, 7); }, {1, 2, 3}, kErrIndex},
        {"delete pos 1", [](Handle a) { Int64ListDeletePos(a, 1); }, {2, 3}, 0},
        {"delete pos past count", [](Handle a) { Int64ListDeletePos(a, 4); }, {1, 2, 3}, kErrIndex},
        {"remove at middle", [](Handle a) { EXPECT_EQ(Int64ListRemoveAt(a, 1), 2); }, {1, 3}, 0},
        {"remove at count", [](Handle a) { EXPECT_EQ(Int64ListRemoveAt(a, 3), 0); }, {1, 2, 3}, kErrIndex},
        {"get below 0", [](Handle a) { EXPECT_EQ(Int64ListGet(a, -1), 0); }, {1, 2, 3}, kErrIndex},
        {"reverse", [](Handle a) { Int64ListReverse(a); }, {3, 2, 1}, 0},
        {"add first", [](Handle a) { Int64ListAddFirst(a, 0); }, {0, 1, 2, 3}, 0},
        {"take first", [](Handle a) { EXPECT_EQ(Int64ListTakeFirst(a), 1); }, {2, 3}, 0},
        {"pop", [](Handle a) { EXPECT_EQ(Int64ListPop(a), 3); }, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        Owned a(Filled({1, 2, 3}));
        LibError() = 0;
        c.op(a);
        EXPECT_EQ(LibError(), c.error) << c.what;
        EXPECT_EQ(Items(a), c.after) << c.what;
    }
}

TEST(TypedArrayIndexes, RemovalZeroesTheVacatedSlot) {
    Owned a(Filled({4, 5}));
    EXPECT_EQ(Int64ListRemoveAt(a, 0), 4);
    LibError() = 0;
    EXPECT_EQ(Int64ListGet(a, 1), 0);
    EXPECT_EQ(LibError(), kErrIndex);
    Int64ListSetCount(a, 2);
    EXPECT_EQ(Items(a), (std::vector<std::int64_t>{5, 0}));
}

TEST(TypedArrayIndexes, EndAliasesOnEmptyOrBadArraysAreSilent) {
    Owned a(Int64ListNew());
    Handle foreign = LnLstNew();
    LibError() = 0;
    for (Handle h : {Handle(a), Handle{0}, foreign}) {
        EXPECT_EQ(Int64ListFront(h), 0);
        EXPECT_EQ(Int64ListPeek(h), 0);
        EXPECT_EQ(Int64ListDequeue(h), 0);
        EXPECT_EQ(ExtListTakeLast(h), 0.0L);
    }
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Int64ListGet(a, 0), 0);
    EXPECT_EQ(LibError(), kErrIndex);
    LnLstFree(foreign);
}

TEST(TypedArraySort, AgreesWithStdSortOnSeededRandomData) {
    std::mt19937_64 rng(20261214);
    for (int round = 0; round < 40; ++round) {
        std::size_t n = rng() % 300;
        std::int64_t spread = (round % 2 == 0) ? 10 : std::numeric_limits<std::int64_t>::max();
        std::vector<std::int64_t> values;
        Owned a(Int64ListNew());
        for (std::size_t i = 0; i < n; ++i) {
            auto v = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(spread)) * (rng() % 2 ? 1 : -1);
            if (i % 50 == 7) v = std::numeric_limits<std::int64_t>::min();
            values.push_back(v);
            Int64ListAdd(a, v);
        }
        Owned d(Int64ListClone(a));
        Int64ListSort(a);
        Int64ListSortDistinct(d);
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Items(a), values);
        values.erase(std::unique(values.begin(), values.end()), values.end());
        EXPECT_EQ(Items(d), values);
    }
}

TEST(TypedArraySort, ExtListSortsAsFloatingPointValues) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<long double> dist(-1e6L, 1e6L);
    std::vector<long double> values = {std::numeric_limits<long double>::infinity(), -0.0L, 0.0L,
                                       -std::numeric_limits<long double>::infinity(),
                                       std::numeric_limits<long double>::denorm_min()};
    for (int i = 0; i < 500; ++i) values.push_back(i % 3 == 0 ? std::floor(dist(rng) / 1e5L) : dist(rng));
    Owned a(ExtListNew());
    for (long double v : values) ExtListAdd(a, v);
    ExtListSort(a);
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(ExtListGet(a, static_cast<std::int32_t>(i)), values[i]);
    ExtListSortDistinct(a);
    values.erase(std::unique(values.begin(), values.end()), values.end());  // -0 and +0 are one value
    ASSERT_EQ(ExtListCount(a), static_cast<std::int32_t>(values.size()));
    for (std::int32_t i = 1; i < ExtListCount(a); ++i) EXPECT_LT(ExtListGet(a, i - 1), ExtListGet(a, i));
}

TEST(TypedArraySearch, BisectionAndSortedInsert) {
    struct Case {
        std::int64_t value;
        std::int32_t position;
        std::vector<std::int64_t> afterInsert;
    };
    const Case cases[] = {
        {3, 2, {1, 3, 3, 5}}, {4, 0, {1, 3, 4, 5}}, {0, 0, {0, 1, 3, 5}}, {9, 0, {1, 3, 5, 9}}, {5, 3, {1, 3, 5, 5}},
    };
    for (const Case& c : cases) {
        Owned a(Filled({1, 3, 5}));
        EXPECT_EQ(Int64ListBinSearch(a, c.value), c.position) << c.value;
        Int64ListSortedInsert(a, c.value);
        EXPECT_EQ(Items(a), c.afterInsert) << c.value;
    }
    Owned empty(Int64ListNew());
    EXPECT_EQ(Int64ListBinSearch(empty, 0), 0);
    Int64ListSortedInsert(empty, 2);
    EXPECT_EQ(Items(empty), (std::vector<std::int64_t>{2}));

    Owned e(ExtListNew());
    ExtListAdd(e, -0.0L);
    EXPECT_EQ(ExtListFind(e, 0.0L), 0);
    EXPECT_EQ(ExtListBinSearch(e, 0.0L), 1);
    EXPECT_EQ(ExtListFind(e, 1.0L), -1);
    ExtListSortedInsert(e, 0.0L);  // in front of the equal item it meets
    EXPECT_FALSE(std::signbit(ExtListGet(e, 0)));
    EXPECT_TRUE(std::signbit(ExtListGet(e, 1)));
}

TEST(TypedArrayText, RawFormIsTheItemsBytes) {
    Owned a(Filled({1, -2}));
    EXPECT_EQ(Int64ListToText(a), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    Owned e(ExtListNew());
    ExtListAdd(e, 1.0L);
    EXPECT_EQ(ExtListToText(e), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x3f}));
    Owned empty(Int64ListNew());
    EXPECT_EQ(Int64ListToText(empty), "");
}

TEST(TypedArrayText, ExtendedValuesKeepAllSixtyFourSignificandBits) {
    const long double fine = 1.0L + std::ldexp(1.0L, -63);
    ASSERT_NE(fine, 1.0L);
    Owned e(ExtListNew());
    ExtListAdd(e, fine);
    ExtListAdd(e, -std::numeric_limits<long double>::max());
    Owned back(ExtListNew());
    ExtListFromText(back, ExtListToText(e));
    EXPECT_EQ(ExtListGet(back, 0), fine);
    EXPECT_EQ(ExtListGet(back, 1), -std::numeric_limits<long double>::max());
    EXPECT_EQ(ExtListToText(back).size(), 20u);
}

TEST(TypedArrayText, FromTextAcceptsOnlyWholeItems) {
    struct Case {
        bool ext;
        std::size_t bytes;
        std::int32_t error;
        std::int32_t count;
        std::int32_t capacity;
    };
    const Case cases[] = {
        {false, 7, kErrMalformed, 3, 8}, {false, 0, 0, 0, 0},  {false, 16, 0, 2, 8},
        {true, 20, 0, 2, 8},             {true, 16, kErrMalformed, 3, 8}, {true, 10 * 15, 0, 15, 23},
    };
    for (const Case& c : cases) {
        Owned a(c.ext ? ExtListNew() : Int64ListNew());
        for (int i = 0; i < 3; ++i) c.ext ? ExtListAdd(a, 5.0L) : Int64ListAdd(a, 5);
        LibError() = 0;
        std::string text(c.bytes, '\x01');
        c.ext ? ExtListFromText(a, text) : Int64ListFromText(a, text);
        EXPECT_EQ(LibError(), c.error) << c.bytes;
        EXPECT_EQ(c.ext ? ExtListCount(a) : Int64ListCount(a), c.count) << c.bytes;
        EXPECT_EQ(c.ext ? ExtListCapacity(a) : Int64ListCapacity(a), c.capacity) << c.bytes;
        if (c.error == 0 && c.count > 0) {
            EXPECT_EQ(c.ext ? ExtListToText(a) : Int64ListToText(a), text);
        }
    }
}

TEST(TypedArrayFiles, SaveAndLoadRoundTripByteForByte) {
    mardotel::testing::TempDir dir;
    Owned a(Filled({std::numeric_limits<std::int64_t>::min(), 0, 42}));
    Int64ListSave(a, dir / "a.bin");
    EXPECT_EQ(mardotel::testing::ReadRaw(dir / "a.bin"), Int64ListToText(a));
    Owned b(Int64ListNew());
    LibError() = 0;
    Int64ListLoad(b, dir / "a.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Items(b), Items(a));

    Owned empty(ExtListNew());
    mardotel::testing::WriteRaw(dir / "e.bin", "old content");
    ExtListSave(empty, dir / "e.bin");
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "e.bin"));
    EXPECT_EQ(mardotel::testing::ReadRaw(dir / "e.bin"), "");
}

TEST(TypedArrayFiles, LoadFailuresRaise154AndKeepTheArray) {
    mardotel::testing::TempDir dir;
    mardotel::testing::WriteRaw(dir / "twelve.bin", std::string(12, 'x'));
    mardotel::testing::WriteRaw(dir / "sub/file", "");
    const std::string paths[] = {dir / "twelve.bin", dir / "sub", dir / "nofolder/a.bin"};
    for (const std::string& path : paths) {
        Owned a(Filled({1, 2}));
        LibError() = 0;
        Int64ListLoad(a, path);
        EXPECT_EQ(LibError(), kErrFile) << path;
        EXPECT_EQ(Items(a), (std::vector<std::int64_t>{1, 2})) << path;
    }
    Owned a(Filled({1}));
    LibError() = 0;
    Int64ListSave(a, dir / "nofolder/a.bin");
    EXPECT_EQ(LibError(), kErrFile);
}

TEST(TypedArrayFiles, LoadingAMissingFileCreatesItEmpty) {
    mardotel::testing::TempDir dir;
    Owned a(Filled({1, 2}));
    LibError() = 0;
    ExtListLoad(a, dir / "new.bin");  // not an ExtList: refused before touching the file
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "new.bin"));
    LibError() = 0;
    Int64ListLoad(a, dir / "new.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Int64ListCount(a), 0);
    EXPECT_EQ(Int64ListCapacity(a), 0);
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "new.bin"));
    EXPECT_EQ(mardotel::testing::ReadRaw(dir / "new.bin"), "");
}

TEST(TypedArrayHandles, BadHandlesRaise155WithFailureValues) {
    Handle foreign = LnLstNew();
    Handle stale = Int64ListNew();
    Int64ListFree(stale);
    for (Handle bad : {Handle{0}, foreign, stale}) {
        struct Probe {
            const char* what;
            bool (*run)(Handle);
        };
        const Probe probes[] = {
            {"count", [](Handle h) { return Int64ListCount(h) == 0; }},
            {"capacity", [](Handle h) { return ExtListCapacity(h) == 0; }},
            {"reserve", [](Handle h) { return Int64ListReserve(h, 1) == 0; }},
            {"get", [](Handle h) { return Int64ListGet(h, 0) == 0; }},
            {"find", [](Handle h) { return ExtListFind(h, 0.0L) == -1; }},
            {"bin search", [](Handle h) { return Int64ListBinSearch(h, 0) == 0; }},
            {"clone", [](Handle h) { return Int64ListClone(h) == 0; }},
            {"to text", [](Handle h) { return ExtListToText(h).empty(); }},
            {"add", [](Handle h) { Int64ListAdd(h, 1); return true; }},
            {"sort", [](Handle h) { ExtListSort(h); return true; }},
            {"clear", [](Handle h) { Int64ListClear(h); return true; }},
        };
        for (const Probe& p : probes) {
            LibError() = 0;
            EXPECT_TRUE(p.run(bad)) << p.what;
            EXPECT_EQ(LibError(), kErrBadHandle) << p.what;
        }
        EXPECT_EQ(Int64ListIsValid(bad), 0u);
    }
    LibError() = 0;
    EXPECT_EQ(Int64ListFree(0), 0u);
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Int64ListFree(foreign), 0u);
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_NE(LnLstIsValid(foreign), 0u);  // nothing was freed
    LnLstFree(foreign);
}

TEST(TypedArrayMemory, RefusedGrowthKeepsItemsCountAndCapacity) {
    Owned a(Int64ListNew());
    for (int i = 0; i < 8; ++i) Int64ListAdd(a, i);
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    Int64ListAdd(a, 8);
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(Int64ListCount(a), 8);
    EXPECT_EQ(Int64ListCapacity(a), 8);
    EXPECT_EQ(Int64ListGet(a, 7), 7);
}

}  // namespace
}  // namespace mardotel::containers
