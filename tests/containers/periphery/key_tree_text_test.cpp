// The key tree's packed text and files: the exact layout, byte-for-byte round
// trips, refusal of malformed texts without change, and the comparison mode
// kept across a restore.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/key_tree_text.h"
#include "containers/lib_error.h"
#include "containers/periphery/byte_text.h"
#include "support/temp_dir.h"

namespace mardotel::containers {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;
using testing::Le32;

using Pairs = std::vector<std::pair<std::u16string, std::int32_t>>;

// Owns one tree handle, filled by adding the pairs in the given order. It converts to Handle, so
// it can be passed straight to the tree calls.
struct Tree {
    Handle h = WsLnTreNew();
    Tree() = default;
    explicit Tree(const Pairs& pairs) {
        for (const auto& [k, v] : pairs) WsLnTreAdd(h, k, v);
    }
    ~Tree() { WsLnTreFree(h); }
    operator Handle() const { return h; }
};

// Walks the nodes from WsLnTreFirst through WsLnTreNext until it reaches 0, collecting each key
// and its value in the tree's own order.
Pairs PairsOf(Handle tree) {
    Pairs out;
    for (Handle n = WsLnTreFirst(tree); n != 0; n = WsLnTreNext(n)) out.emplace_back(WsLnTreKey(n), WsLnTreValue(n));
    return out;
}

// The packed text of keys and values given in this order.
std::string Packed(const std::vector<std::u16string>& keys, const std::vector<std::int64_t>& values,
                   std::int64_t parts = 2) {
    // The keys part is a count and then, for each key, its length and its units as 32-bit words.
    // The values part is a count and the values. The outer form is the number of parts, then each
    // part's byte length followed by its bytes. With parts below 2 the values part is left out,
    // and each part above 2 is written as a length of 0. For example, {"a"},{1} gives 8 + 12 + 4 +
    // 8 = 32 bytes.
    std::string k = Le32({static_cast<std::int64_t>(keys.size())});
    for (const auto& key : keys) {
        k += Le32({static_cast<std::int64_t>(key.size())});
        for (char16_t u : key) k += Le32({u});
    }
    std::string v = Le32({static_cast<std::int64_t>(values.size())});
    for (std::int64_t x : values) v += Le32({x});
    std::string out = Le32({parts, static_cast<std::int64_t>(k.size())}) + k;
    if (parts >= 2) out += Le32({static_cast<std::int64_t>(v.size())}) + v;
    for (std::int64_t extra = parts; extra > 2; --extra) out += Le32({0});
    return out;
}

TEST(KeyTreeText, PacksToTheDocumentedLayout) {
    Tree t({{u"b", 2}, {u"a", 1}});
    std::string packed = WsLnTreStore(t);
    EXPECT_EQ(packed.size(), 44u);
    // The keys part for "a" and "b" is 5 words, or 20 bytes, and the values part is 3 words, or 12
    // bytes, which makes 11 words and 44 bytes. Keys come out sorted, with a before b, each beside
    // its own value.
    EXPECT_EQ(packed, Le32({2, 20, 2, 1, 97, 1, 98, 12, 2, 1, 2}));
    Tree empty;
    LibError() = 0;
    // An empty tree stores as an empty text, not as a zero count, and sets no error.
    EXPECT_EQ(WsLnTreStore(empty), "");
    EXPECT_EQ(LibError(), 0);
}

TEST(KeyTreeText, RoundTripKeepsEveryPair) {
    std::mt19937 rng(31);
    Pairs pairs = {{u"", -1}, {std::u16string(u"a\0b", 3), 0}, {u"\xd800\xffff", 0x7fffffff}};
    // Random keys hold zero to five units of any 16-bit value, surrogates included. Comparing
    // through PairsOf means that repeated keys do not upset the check.
    for (int i = 0; i < 300; ++i) {
        std::u16string key;
        for (std::size_t k = rng() % 6; k > 0; --k) key += static_cast<char16_t>(rng() % 0x10000);
        pairs.emplace_back(key, static_cast<std::int32_t>(rng()));
    }
    Tree t(pairs);
    std::string packed = WsLnTreStore(t);
    Tree back({{u"stale", 5}});
    LibError() = 0;
    // Restoring replaces the "stale" pair that the target held.
    WsLnTreRestore(back, packed);
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(PairsOf(back), PairsOf(t));
    EXPECT_EQ(WsLnTreStore(back), packed);
}

TEST(KeyTreeText, MalformedTextsAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::int32_t error;
    };
    // Wrong part counts and mismatched key and value counts give kErrTreeInconsistent, while a
    // broken outer form gives kErrMalformed. The same malformed keys part, a count of 9 with
    // nothing after it, yields kErrTreeInconsistent beside one value and kErrMalformed beside
    // none.
    const Case cases[] = {
        {"one part", Packed({u"a"}, {1}, 1), kErrTreeInconsistent},
        {"three parts", Packed({u"a"}, {1}, 3), kErrTreeInconsistent},
        {"one value too many", Packed({u"a"}, {1, 2}), kErrTreeInconsistent},
        {"one value too few", Packed({u"a", u"b"}, {1}), kErrTreeInconsistent},
        {"outer form cut short", Packed({u"a"}, {1}).substr(0, 20), kErrMalformed},
        {"outer form with a byte left over", Packed({u"a"}, {1}) + "x", kErrMalformed},
        {"three bytes", std::string(3, '\0'), kErrMalformed},
        {"keys part malformed, values present", Le32({2, 4, 9, 8, 1, 1}), kErrTreeInconsistent},
        {"keys part malformed, no values", Le32({2, 4, 9, 4, 0}), kErrMalformed},
    };
    for (const Case& c : cases) {
        Tree t({{u"keep", 7}});
        LibError() = 0;
        WsLnTreRestore(t, c.text);
        EXPECT_EQ(LibError(), c.error) << c.what;
        EXPECT_EQ(PairsOf(t), (Pairs{{u"keep", 7}})) << c.what;
    }
}

TEST(KeyTreeText, RestoreKeepsTheTargetsComparisonMode) {
    Tree t;
    WsLnTreSetCompareMode(t, 1, u"");
    // Keys in any order; "KEY" and "Key" are one key here, the later value wins.
    WsLnTreRestore(t, Packed({u"Key", u"b", u"KEY"}, {1, 2, 3}));
    // Three keys in the text but two in the tree, because "Key" and "KEY" are one key under mode
    // 1.
    EXPECT_EQ(WsLnTreCount(t), 2);
    EXPECT_EQ(WsLnTreGet(t, u"key"), 3);
    // "b" comes first because, without regard to case, it sorts before "key".
    EXPECT_EQ(WsLnTreKey(WsLnTreFirst(t)), u"b");
    WsLnTreAdd(t, u"B", 9);
    EXPECT_EQ(WsLnTreCount(t), 2);

    LibError() = 0;
    // An empty text empties the tree without an error, the same as storing an empty tree gives an
    // empty text.
    WsLnTreRestore(t, "");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(WsLnTreCount(t), 0);
}

TEST(KeyTreeText, SaveAndLoadRoundTripByteForByte) {
    TempDir dir;
    Tree t({{u"alpha", 1}, {u"beta", -2}});
    LibError() = 0;
    WsLnTreSave(t, dir / "tree.bin");
    // The saved file holds exactly the bytes that WsLnTreStore returns.
    EXPECT_EQ(ReadRaw(dir / "tree.bin"), WsLnTreStore(t));
    Tree back;
    WsLnTreLoad(back, dir / "tree.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(PairsOf(back), PairsOf(t));

    Tree empty;
    WriteRaw(dir / "old.bin", "previous");
    // Saving an empty tree overwrites the earlier file with an empty one.
    WsLnTreSave(empty, dir / "old.bin");
    EXPECT_EQ(ReadRaw(dir / "old.bin"), "");
}

TEST(KeyTreeText, LoadingAMissingFileCreatesItAndEmptiesTheTree) {
    TempDir dir;
    Tree t({{u"x", 1}});
    LibError() = 0;
    // A missing file is created and read as an empty text, so the tree is emptied and no error is
    // set.
    WsLnTreLoad(t, dir / "new.bin");
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(WsLnTreCount(t), 0);
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "new.bin"));
}

TEST(KeyTreeText, FileFailuresRaise154AndKeepTheTree) {
    TempDir dir;
    // The file holds one key with two values, yet loading it reports kErrFile rather than the
    // restore's own code.
    WriteRaw(dir / "bad.bin", Packed({u"a"}, {1, 2}));
    WriteRaw(dir / "folder/x", "");
    // The loop loads a file whose contents are inconsistent, dir / "folder" (the parent of the
    // file just written), and a path inside a missing folder. Each must raise kErrFile and keep
    // the tree's pair.
    for (const std::string& path : {dir / "bad.bin", dir / "folder", dir / "none/t.bin"}) {
        Tree t({{u"keep", 7}});
        LibError() = 0;
        WsLnTreLoad(t, path);
        EXPECT_EQ(LibError(), kErrFile) << path;
        EXPECT_EQ(PairsOf(t), (Pairs{{u"keep", 7}})) << path;
    }
    Tree t({{u"keep", 7}});
    LibError() = 0;
    WsLnTreSave(t, dir / "none/t.bin");
    EXPECT_EQ(LibError(), kErrFile);
}

// With a null or foreign handle, all four calls raise kErrBadHandle. Store's empty result here
// differs from an empty tree's only by the error code.
TEST(KeyTreeText, BadTreeHandlesRaise155) {
    TempDir dir;
    Handle foreign = LnLstNew();
    for (Handle bad : {Handle{0}, foreign}) {
        LibError() = 0;
        EXPECT_EQ(WsLnTreStore(bad), "");
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        WsLnTreRestore(bad, "");
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        WsLnTreSave(bad, dir / "s.bin");
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        WsLnTreLoad(bad, dir / "l.bin");
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    // Neither file exists afterwards, so a bad handle is refused before any file is opened or
    // created.
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "s.bin"));
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "l.bin"));
    LnLstFree(foreign);
}

}  // namespace
}  // namespace mardotel::containers
