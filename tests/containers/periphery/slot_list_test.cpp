// The short-text slot list: slots and cutting, compare modes, index and
// position rules, sorting and searching against the standard library, the
// paired sort, text forms, line files and folder listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/lib_error.h"
#include "containers/slot_list.h"
#include "containers/typed_arrays.h"
#include "containers/periphery/byte_text.h"
#include "support/temp_dir.h"

namespace mardotel::containers {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;
using testing::Le32;

struct List {
    Handle h = SlotStrListNew();
    List() = default;
    explicit List(std::initializer_list<const char*> items) {
        for (const char* t : items) SlotStrListAdd(h, t);
    }
    ~List() { SlotStrListFree(h); }
    operator Handle() const { return h; }
};

std::vector<std::string> Items(Handle l) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < SlotStrListCount(l); ++i) out.push_back(SlotStrListGet(l, i));
    return out;
}

std::string UpperAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

// Byte order of unsigned bytes, as the binary mode sorts.
bool LessBinary(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

TEST(SlotListSlots, TextsAreCutTo255BytesAndSearchedTheSameWay) {
    List l;
    const std::string long300 = std::string(200, 'a') + std::string(100, 'b');
    SlotStrListAdd(l, long300);
    SlotStrListAdd(l, std::string("ab\0cd", 5));
    EXPECT_EQ(SlotStrListGet(l, 0), long300.substr(0, 255));
    EXPECT_EQ(SlotStrListGet(l, 1), "ab");
    EXPECT_EQ(SlotStrListFind(l, long300), 0);
    EXPECT_EQ(SlotStrListFind(l, long300.substr(0, 254)), -1);
    EXPECT_EQ(SlotStrListBinSearch(l, "zz"), 0);
}

TEST(SlotListSlots, CapacityGrowsByTheRuleAndSetPosFillsWithEmptyItems) {
    List l;
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 24; ++i) {
        SlotStrListAdd(l, "x");
        if (seen.empty() || seen.back() != SlotStrListCapacity(l)) seen.push_back(SlotStrListCapacity(l));
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 14, 23, 36}));
    LibError() = 0;
    EXPECT_EQ(SlotStrListReserve(l, 0x7fffffff), 0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(SlotStrListCapacity(l), 36);

    List p;
    SlotStrListSetPos(p, 5, "five");
    EXPECT_EQ(Items(p), (std::vector<std::string>{"", "", "", "", "five"}));
    SlotStrListSetCount(p, 1);
    SlotStrListSetCount(p, 3);  // slots behind the count come back empty
    EXPECT_EQ(Items(p), (std::vector<std::string>{"", "", ""}));
    SlotStrListSetCount(p, 0);
    EXPECT_EQ(SlotStrListCapacity(p), 0);
}

TEST(SlotListCompare, ModesOrderBytesAsDocumented) {
    std::string table(256, '\0');
    for (int i = 0; i < 256; ++i) table[i] = static_cast<char>(i);
    table['x'] = 'y';    // x and y weigh the same
    table['#'] = '\0';   // '#' ends a comparison like the end of the text
    struct Case {
        int mode;  // 0, 1, 2 (table above)
        std::string a, b;
        int sign;
        int exact;  // checked when not 999
    };
    const Case cases[] = {
        {0, "B", "a", -1, 'B' - 'a'},
        {0, "abc", "ab", 1, 'c'},
        {0, "", "", 0, 0},
        {1, "Hello", "hELLO", 0, 0},
        {1, "\xe9", "\xc9", 1, 0xe9 - 0xc9},  // accented letters keep their case
        {1, "a", "B", -1, 'A' - 'B'},
        {1, "[", "a", 1, '[' - 'A'},
        {2, "x1", "y1", 0, 0},
        {2, "ab#c", "ab#d", 0, 0},
        {2, "ab", "ac", -1, -1},
        {0, "\xff", "\x01", 1, 254},
    };
    for (const Case& c : cases) {
        List l;
        if (c.mode == 1) SlotStrListSetCompare(l, 1, "");
        if (c.mode == 2) SlotStrListSetCompare(l, 1, table);  // the table wins over the case flag
        std::int32_t r = SlotStrCompare(l, c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(r, c.exact) << c.a << " vs " << c.b;
    }
}

TEST(SlotListCompare, TableOfWrongLengthIsRefusedAndLeavesBinaryMode) {
    List l;
    SlotStrListSetCompare(l, 1, "");
    LibError() = 0;
    SlotStrListSetCompare(l, 0, std::string(255, 'a'));
    EXPECT_EQ(LibError(), kErrMalformed);
    EXPECT_LT(SlotStrCompare(l, "B", "a"), 0);  // binary, not case-insensitive
}

TEST(SlotListIndexes, IndexesPositionsAndTheirErrors) {
    struct Case {
        const char* what;
        void (*op)(Handle);
        std::vector<std::string> after;
        std::int32_t error;
    };
    const Case cases[] = {
        {"insert at count", [](Handle l) { SlotStrListInsert(l, 3, "d"); }, {"a", "b", "c", "d"}, 0},
        {"insert past count", [](Handle l) { SlotStrListInsert(l, 4, "d"); }, {"a", "b", "c"}, kErrIndex},
        {"insert pos 1", [](Handle l) { SlotStrListInsertPos(l, 1, "z"); }, {"z", "a", "b", "c"}, 0},
        {"insert pos 0", [](Handle l) { SlotStrListInsertPos(l, 0, "z"); }, {"a", "b", "c"}, kErrIndex},
        {"delete pos 3", [](Handle l) { SlotStrListDeletePos(l, 3); }, {"a", "b"}, 0},
        {"delete pos 4", [](Handle l) { SlotStrListDeletePos(l, 4); }, {"a", "b", "c"}, kErrIndex},
        {"set pos 0", [](Handle l) { SlotStrListSetPos(l, 0, "z"); }, {"a", "b", "c"}, kErrIndex},
        {"set -1", [](Handle l) { SlotStrListSet(l, -1, "z"); }, {"a", "b", "c"}, kErrIndex},
        {"get at count", [](Handle l) { EXPECT_EQ(SlotStrListGet(l, 3), ""); }, {"a", "b", "c"}, kErrIndex},
        {"remove first", [](Handle l) { EXPECT_EQ(SlotStrListRemoveAt(l, 0), "a"); }, {"b", "c"}, 0},
        {"remove at count", [](Handle l) { SlotStrListRemoveAt(l, 3); }, {"a", "b", "c"}, kErrIndex},
        {"negative count", [](Handle l) { SlotStrListSetCount(l, -1); }, {"a", "b", "c"}, kErrBadArgument},
        {"negative reserve", [](Handle l) { EXPECT_EQ(SlotStrListReserve(l, -1), 0); }, {"a", "b", "c"},
         kErrBadArgument},
        {"reverse", [](Handle l) { SlotStrListReverse(l); }, {"c", "b", "a"}, 0},
        {"add first", [](Handle l) { SlotStrListAddFirst(l, "0"); }, {"0", "a", "b", "c"}, 0},
        {"pop", [](Handle l) { EXPECT_EQ(SlotStrListPop(l), "c"); }, {"a", "b"}, 0},
        {"dequeue", [](Handle l) { EXPECT_EQ(SlotStrListDequeue(l), "a"); }, {"b", "c"}, 0},
        {"peek", [](Handle l) { EXPECT_EQ(SlotStrListPeek(l), "c"); }, {"a", "b", "c"}, 0},
    };
    for (const Case& c : cases) {
        List l{"a", "b", "c"};
        LibError() = 0;
        c.op(l);
        EXPECT_EQ(LibError(), c.error) << c.what;
        EXPECT_EQ(Items(l), c.after) << c.what;
    }
}

TEST(SlotListIndexes, FindIsZeroBasedAndBinSearchOneBased) {
    List l{"a", "b", "c"};
    EXPECT_EQ(SlotStrListFind(l, "b"), 1);
    EXPECT_EQ(SlotStrListBinSearch(l, "b"), 2);
    EXPECT_EQ(SlotStrListFind(l, "x"), -1);
    EXPECT_EQ(SlotStrListBinSearch(l, "x"), 0);
}

TEST(SlotListHandles, BadHandlesRaise155AndAliasesStaySilent) {
    Handle foreign = Int64ListNew();
    LibError() = 0;
    for (Handle bad : {Handle{0}, foreign}) {
        EXPECT_EQ(SlotStrListPop(bad), "");
        EXPECT_EQ(SlotStrListFront(bad), "");
        EXPECT_EQ(SlotStrListTakeLast(bad), "");
        EXPECT_EQ(SlotStrListIsValid(bad), 0u);
    }
    EXPECT_EQ(LibError(), 0);
    SlotStrListAdd(foreign, "x");
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
    EXPECT_EQ(SlotStrListFind(foreign, "x"), -1);
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
    EXPECT_EQ(SlotStrListClone(0), 0u);
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
    EXPECT_EQ(SlotStrListFree(0), 0u);
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Int64ListCount(foreign), 0);
    Int64ListFree(foreign);
}

// Random short texts over a small alphabet, so that duplicates and texts equal
// under case folding come up often.
std::vector<std::string> RandomTexts(std::mt19937& rng, std::size_t n) {
    static const char kAlphabet[] = "aAbBzZ_\xe9";
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string t;
        for (std::size_t k = rng() % 4; k > 0; --k) t += kAlphabet[rng() % 8];
        out.push_back(t);
    }
    return out;
}

TEST(SlotListSort, AgreesWithStdSortUnderBothModes) {
    std::mt19937 rng(2026);
    for (int round = 0; round < 30; ++round) {
        bool noCase = round % 2 == 1;
        std::vector<std::string> texts = RandomTexts(rng, rng() % 200);
        List l;
        SlotStrListSetCompare(l, noCase ? 1 : 0, "");
        for (const auto& t : texts) SlotStrListAdd(l, t);
        List d;
        SlotStrListSetCompare(d, noCase ? 1 : 0, "");
        for (const auto& t : texts) SlotStrListAdd(d, t);
        SlotStrListSort(l);
        SlotStrListSortDistinct(d);

        std::vector<std::string> got = Items(l);
        std::vector<std::string> key = got, want = texts;
        if (noCase) {
            for (auto& t : key) t = UpperAscii(t);
            for (auto& t : want) t = UpperAscii(t);
        }
        std::sort(want.begin(), want.end(), LessBinary);
        EXPECT_EQ(key, want);  // the same items, in order under the mode
        std::vector<std::string> sortedInput = texts, sortedGot = got;
        std::sort(sortedInput.begin(), sortedInput.end());
        std::sort(sortedGot.begin(), sortedGot.end());
        EXPECT_EQ(sortedGot, sortedInput);

        want.erase(std::unique(want.begin(), want.end()), want.end());
        std::vector<std::string> distinct = Items(d);
        if (noCase) {
            for (auto& t : distinct) t = UpperAscii(t);
        }
        EXPECT_EQ(distinct, want);
    }
}

TEST(SlotListSort, SortedInsertKeepsTheListSorted) {
    std::mt19937 rng(5);
    List l;
    std::vector<std::string> want;
    for (const std::string& t : RandomTexts(rng, 150)) {
        SlotStrListSortedInsert(l, t);
        want.push_back(t);
    }
    std::sort(want.begin(), want.end(), LessBinary);
    EXPECT_EQ(Items(l), want);
    for (const std::string& t : want) EXPECT_EQ(SlotStrListGet(l, SlotStrListBinSearch(l, t) - 1), t);
}

TEST(SlotListSort, PairedSortCarriesStartPositionsOrKeptValues) {
    const std::vector<std::string> texts = {"pear", "apple", "fig", "apple", "kiwi"};
    List l;
    for (const auto& t : texts) SlotStrListAdd(l, t);
    Handle companion = Int64ListNew();
    SlotStrListSortPaired(l, companion);
    std::vector<std::string> sorted = Items(l);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    ASSERT_EQ(Int64ListCount(companion), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        std::int64_t from = Int64ListGet(companion, i);
        EXPECT_EQ(texts[static_cast<std::size_t>(from - 1)], sorted[static_cast<std::size_t>(i)]);
    }

    // A companion of the right size is permuted, not refilled.
    List again{"b", "c", "a"};
    Handle kept = Int64ListNew();
    for (std::int64_t v : {20, 30, 10}) Int64ListAdd(kept, v);
    SlotStrListSortPaired(again, kept);
    EXPECT_EQ(Int64ListGet(kept, 0), 10);
    EXPECT_EQ(Int64ListGet(kept, 2), 30);

    // A list of one item still rebuilds a companion of another size.
    List one{"x"};
    Int64ListAdd(kept, 99);
    SlotStrListSortPaired(one, kept);
    EXPECT_EQ(Int64ListCount(kept), 1);
    EXPECT_EQ(Int64ListGet(kept, 0), 1);

    // Equal keys end where the median-of-three quicksort leaves them (traced
    // by hand); the work-stack co-sort happens to agree here, a sort without
    // the median step would not.
    List twins{"b", "a", "b", "a"};
    Handle order = Int64ListNew();
    SlotStrListSortPaired(twins, order);
    EXPECT_EQ(Items(twins), (std::vector<std::string>{"a", "a", "b", "b"}));
    std::vector<std::int64_t> got;
    for (std::int32_t i = 0; i < 4; ++i) got.push_back(Int64ListGet(order, i));
    EXPECT_EQ(got, (std::vector<std::int64_t>{4, 2, 1, 3}));
    Int64ListFree(order);

    LibError() = 0;
    SlotStrListSortPaired(l, l);
    EXPECT_EQ(LibError(), kErrBadHandle);
    Int64ListFree(companion);
    Int64ListFree(kept);
}

TEST(SlotListClone, CopiesModeTableAndItemsIndependently) {
    std::string table(256, '\x01');  // every byte weighs the same
    List l{"a", "b"};
    SlotStrListSetCompare(l, 0, table);
    Handle copy = SlotStrListClone(l);
    SlotStrListAdd(l, "c");
    EXPECT_EQ(Items(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SlotStrCompare(copy, "a", "z"), 0);
    SlotStrListFree(copy);
}

TEST(SlotListText, FormIsExactAndAllOrNothing) {
    List l{"ab", ""};
    EXPECT_EQ(SlotStrListToText(l), Le32({2, 2}) + "ab" + Le32({0}));
    List empty;
    EXPECT_EQ(SlotStrListToText(empty), "");

    struct Case {
        const char* what;
        std::string text;
        std::int32_t error;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"round trip", Le32({2, 2}) + "ab" + Le32({0}), 0, {"ab", ""}},
        {"zero count", Le32({0}), 0, {}},
        {"empty text", "", 0, {}},
        {"one byte too many", Le32({1, 1}) + "xy", kErrMalformed, {"old"}},
        {"one byte too few", Le32({1, 2}) + "x", kErrMalformed, {"old"}},
        {"short count", Le32({1}).substr(0, 3), kErrMalformed, {"old"}},
        {"negative count", Le32({-1}), kErrMalformed, {"old"}},
        {"negative length", Le32({1, -1}), kErrMalformed, {"old"}},
        {"huge count", Le32({0x7fffffff, 0}), kErrMalformed, {"old"}},
        {"long item is cut", Le32({1, 300}) + std::string(300, 'q'), 0, {std::string(255, 'q')}},
    };
    for (const Case& c : cases) {
        List t{"old"};
        SlotStrListSetCompare(t, 1, "");
        LibError() = 0;
        SlotStrListFromText(t, c.text);
        EXPECT_EQ(LibError(), c.error) << c.what;
        EXPECT_EQ(Items(t), c.after) << c.what;
        EXPECT_EQ(SlotStrCompare(t, "a", "A"), 0) << c.what;  // the mode stays
    }
}

TEST(SlotListText, JoinAndSplitLines) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\r", {"a\nb\r"}},
    };
    for (const Case& c : cases) {
        List l{"old"};
        SlotStrListSplitLines(l, c.text);
        EXPECT_EQ(Items(l), c.items) << c.text;
    }
    List l{"a", "", "b"};
    EXPECT_EQ(SlotStrListJoin(l), "ab");
    EXPECT_EQ(SlotStrListJoinLines(l), "a\r\n\r\nb\r\n");
}

TEST(SlotListFiles, TextFormAndLineFilesRoundTripByteForByte) {
    TempDir dir;
    List l{"one", "", "three \xff"};
    SlotStrListSave(l, dir / "list.bin");
    EXPECT_EQ(ReadRaw(dir / "list.bin"), SlotStrListToText(l));
    List back;
    LibError() = 0;
    SlotStrListLoad(back, dir / "list.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Items(back), Items(l));

    SlotStrListSaveLines(l, dir / "list.txt");
    EXPECT_EQ(ReadRaw(dir / "list.txt"), "one\r\n\r\nthree \xff\r\n");
    List lines{"old"};
    SlotStrListLoadLines(lines, dir / "list.txt");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(Items(lines), Items(l));
}

TEST(SlotListFiles, LoadLinesSplitsAtLineEndsAndStopsAtEndOfText) {
    TempDir dir;
    WriteRaw(dir / "mixed.txt", std::string("a\rb\nc\r\n\r\nd\x1a" "after\r\n"));
    List l;
    SlotStrListLoadLines(l, dir / "mixed.txt");
    EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

TEST(SlotListFiles, FailuresRaise154) {
    TempDir dir;
    WriteRaw(dir / "bad.bin", Le32({1, 5}) + "ab");
    WriteRaw(dir / "folder/x", "");
    struct Case {
        const char* what;
        void (*op)(Handle, const std::string&);
        std::string path;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"load malformed", [](Handle l, const std::string& p) { SlotStrListLoad(l, p); }, dir / "bad.bin", {"old"}},
        {"load folder", [](Handle l, const std::string& p) { SlotStrListLoad(l, p); }, dir / "folder", {"old"}},
        {"load lines of missing file",
         [](Handle l, const std::string& p) { SlotStrListLoadLines(l, p); }, dir / "missing.txt", {}},
        {"save into missing folder",
         [](Handle l, const std::string& p) { SlotStrListSave(l, p); }, dir / "nope/x.bin", {"old"}},
        {"save lines into missing folder",
         [](Handle l, const std::string& p) { SlotStrListSaveLines(l, p); }, dir / "nope/x.txt", {"old"}},
    };
    for (const Case& c : cases) {
        List l{"old"};
        LibError() = 0;
        c.op(l, c.path);
        EXPECT_EQ(LibError(), kErrFile) << c.what;
        EXPECT_EQ(Items(l), c.after) << c.what;
    }
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "missing.txt"));
}

TEST(SlotListFiles, LoadingAMissingFileCreatesItAndEmptiesTheList) {
    TempDir dir;
    List l{"old"};
    LibError() = 0;
    SlotStrListLoad(l, dir / "new.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(SlotStrListCount(l), 0);
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "new.bin"));
}

TEST(SlotListFolder, ListsPlainVisibleFilesMatchingThePattern) {
    TempDir dir;
    for (const char* name : {"b.TXT", "a.txt", "c.log", "README", ".hidden.txt", "sub/inner.txt"}) {
        WriteRaw(dir / name, "x");
    }
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", {"README", "a.txt", "b.TXT", "c.log"}},
        {"*", {"README", "a.txt", "b.TXT", "c.log"}},
        {"*.*", {"README", "a.txt", "b.TXT", "c.log"}},
        {"*.txt", {"a.txt", "b.TXT"}},
        {"?.LOG", {"c.log"}},
        {"read*", {"README"}},
        {"nothing*", {}},
        {"sub/*.txt", {"inner.txt"}},
    };
    for (const Case& c : cases) {
        List l{"old"};
        LibError() = 0;
        SlotStrListFromFolder(l, dir.path() + "//", c.pattern);
        EXPECT_EQ(LibError(), 0);
        EXPECT_EQ(Items(l), c.names) << c.pattern;
    }
    List paths;
    SlotStrListFromFolderPaths(paths, dir.path(), "*.txt");
    EXPECT_EQ(Items(paths), (std::vector<std::string>{dir / "a.txt", dir / "b.TXT"}));
    List none{"old"};
    SlotStrListFromFolder(none, dir / "missing", "");
    EXPECT_EQ(SlotStrListCount(none), 0);
}

TEST(SlotListMemory, RefusedGrowthLeavesTheListUnchanged) {
    List l;
    for (int i = 0; i < 8; ++i) SlotStrListAdd(l, "x");
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    SlotStrListSortedInsert(l, "y");
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(SlotStrListCount(l), 8);
    EXPECT_EQ(SlotStrListCapacity(l), 8);

    LibError() = 0;
    detail::RefuseNextAllocations(1);
    SlotStrListFromText(l, Le32({1, 1}) + "z");
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(SlotStrListCount(l), 8);
}

}  // namespace
}  // namespace mardotel::containers
