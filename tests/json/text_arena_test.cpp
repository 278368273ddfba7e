// The text arena of the store: texts live in shared blocks (or blocks of
// their own when long) that are reused or given back as their texts go, and
// a text never moves while it lives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/detail/text_arena.h"

namespace mardotel::json {
namespace {

using detail::TextArena;
using detail::TextRef;

constexpr std::uint32_t kBlock = TextArena::kBlockUnits;
constexpr std::uint32_t kOwn = TextArena::kOwnBlockUnits;

// A text of `n` units that differs from every other `seed`.
std::u16string Text(std::size_t n, unsigned seed) {
    std::u16string t(n, u'a');
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char16_t>(u'a' + (seed * 7 + i * 13) % 26);
    return t;
}

std::uint32_t BlockOf(TextRef r) { return r.at >> TextArena::kOffsetBits; }
std::uint32_t OffsetOf(TextRef r) { return r.at & (kBlock - 1); }

TEST(TextArenaTest, TextsSurviveTheReleaseOfOthers) {
    TextArena arena;
    std::vector<std::u16string> texts;
    std::vector<TextRef> refs;
    // Short texts, texts that cross into a new block, and long ones with
    // blocks of their own, interleaved.
    const std::size_t sizes[] = {1, 7, 300, kOwn, kOwn + 1, 3, 20000, 5000, 9, kOwn - 1, 31000, 2};
    for (unsigned round = 0; round < 4; ++round)
        for (std::size_t n : sizes) {
            texts.push_back(Text(n, static_cast<unsigned>(texts.size())));
            refs.push_back(arena.Store(texts.back()));
        }
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (i % 3 != 1) {
            arena.Release(refs[i]);
            EXPECT_EQ(refs[i].size, 0u);
            EXPECT_TRUE(arena.View(refs[i]).empty());
        } else {
            live += texts[i].size();
        }
    }
    EXPECT_EQ(arena.LiveUnits(), live);
    // New texts go into the freed room; the survivors stay as they were.
    for (unsigned i = 0; i < 40; ++i) arena.Store(Text(100 + i * 37, 1000 + i));
    for (std::size_t i = 1; i < refs.size(); i += 3) EXPECT_EQ(arena.View(refs[i]), texts[i]) << "text " << i;
}

TEST(TextArenaTest, BlockEmptiedByItsLastReleaseIsReused) {
    TextArena arena;
    std::vector<TextRef> first;
    for (unsigned i = 0; i < 4; ++i) first.push_back(arena.Store(Text(kOwn, i)));  // fills one block exactly
    TextRef second = arena.Store(Text(10, 9));
    EXPECT_NE(BlockOf(second), BlockOf(first[0]));
    EXPECT_EQ(arena.HeldUnits(), 2u * kBlock);
    for (TextRef& r : first) arena.Release(r);
    EXPECT_EQ(arena.HeldUnits(), 2u * kBlock);  // kept as a spare
    // Three more fill the second block; the fourth goes to the emptied one
    // instead of new memory, and starts at its beginning.
    std::vector<TextRef> more;
    for (unsigned i = 0; i < 4; ++i) more.push_back(arena.Store(Text(kOwn, 20 + i)));
    EXPECT_EQ(arena.HeldUnits(), 2u * kBlock);
    EXPECT_EQ(BlockOf(more[3]), BlockOf(first[0]));
    EXPECT_EQ(OffsetOf(more[3]), 0u);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(arena.View(more[i]), Text(kOwn, 20 + i));
    EXPECT_EQ(arena.View(second), Text(10, 9));

    // The block being filled, once empty, is filled again from its start.
    TextArena fresh;
    TextRef a = fresh.Store(u"abc");
    TextRef b = fresh.Store(u"defg");
    fresh.Release(a);
    fresh.Release(b);
    TextRef c = fresh.Store(u"xyz");
    EXPECT_EQ(c.at, 0u);
    EXPECT_EQ(fresh.HeldUnits(), kBlock);
    EXPECT_EQ(fresh.View(c), u"xyz");
}

TEST(TextArenaTest, SharedTextLivesUntilEveryReferenceIsReleased) {
    struct Case {
        const char* name;
        std::size_t units;
    };
    for (const Case& c : {Case{"short", 12}, Case{"own block", kOwn + 500}}) {
        SCOPED_TRACE(c.name);
        TextArena arena;
        const std::u16string text = Text(c.units, 3);
        TextRef one = arena.Store(text);
        const std::uint64_t held = arena.HeldUnits();
        TextRef two = arena.Share(one);
        EXPECT_EQ(arena.LiveUnits(), 2 * c.units);
        arena.Release(one);
        EXPECT_EQ(arena.LiveUnits(), c.units);
        EXPECT_EQ(arena.HeldUnits(), held);
        // Other texts stored now must not land on the shared units.
        TextRef other = arena.Store(Text(c.units, 4));
        EXPECT_EQ(arena.View(two), text);
        arena.Release(other);
        arena.Release(two);
        EXPECT_EQ(arena.LiveUnits(), 0u);
        if (c.units > kOwn) {
            EXPECT_EQ(arena.HeldUnits(), 0u);  // own blocks go back
        }
    }
}

TEST(TextArenaTest, BeginFinishKeepsCountsRight) {
    struct Case {
        std::size_t units;
        std::size_t written;
    };
    const Case cases[] = {{10, 10}, {10, 4}, {10, 0}, {0, 0}, {kOwn, 1}, {kOwn + 100, kOwn + 100},
                          {kOwn + 100, 7000}, {kOwn + 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " units, " + std::to_string(c.written) + " written");
        TextArena arena;
        TextRef before = arena.Store(u"head");
        TextRef r = arena.Begin(c.units);
        const std::u16string text = Text(c.written, 5);
        if (c.written != 0) std::copy(text.begin(), text.end(), arena.Data(r));
        arena.Finish(r, c.written);
        EXPECT_EQ(r.size, c.written);
        EXPECT_EQ(arena.View(r), text);
        EXPECT_EQ(arena.LiveUnits(), 4 + c.written);
        // The units not written are free again: the next text follows the
        // written ones in the same shared block.
        TextRef after = arena.Store(u"tail");
        if (c.units <= kOwn && c.written != 0) {
            EXPECT_EQ(BlockOf(after), BlockOf(r));
            EXPECT_EQ(OffsetOf(after), OffsetOf(r) + c.written);
        }
        if (c.units <= kOwn && c.written == 0) {
            EXPECT_EQ(OffsetOf(after), 4u);
        }
        EXPECT_EQ(arena.View(before), u"head");
        EXPECT_EQ(arena.View(after), u"tail");
        arena.Release(before);
        arena.Release(after);
        arena.Release(r);  // a no-op for the empty text
        EXPECT_EQ(arena.LiveUnits(), 0u);
        EXPECT_EQ(arena.HeldUnits(), kBlock);  // own blocks went back
    }
}

TEST(TextArenaTest, FinishWithNothingWrittenEmptiesABlockItAlone) {
    // The only text of the block being filled is finished empty: the block
    // is free again and the next text starts at its beginning.
    TextArena arena;
    TextRef r = arena.Begin(50);
    arena.Finish(r, 0);
    EXPECT_EQ(arena.LiveUnits(), 0u);
    TextRef next = arena.Store(u"n");
    EXPECT_EQ(next.at, 0u);
}

TEST(TextArenaTest, LongTextsGetBlocksOfTheirOwnThatAreGivenBack) {
    TextArena arena;
    TextRef small = arena.Store(u"s");
    const std::uint64_t base = arena.HeldUnits();
    TextRef big = arena.Store(Text(kOwn + 1, 1));
    TextRef huge = arena.Store(Text(3 * kBlock, 2));  // longer than a shared block
    EXPECT_EQ(arena.HeldUnits(), base + kOwn + 1 + 3 * kBlock);
    EXPECT_NE(BlockOf(big), BlockOf(small));
    EXPECT_NE(BlockOf(big), BlockOf(huge));
    EXPECT_EQ(arena.View(huge), Text(3 * kBlock, 2));
    arena.Release(big);
    EXPECT_EQ(arena.HeldUnits(), base + 3 * kBlock);
    arena.Release(huge);
    EXPECT_EQ(arena.HeldUnits(), base);
    EXPECT_EQ(arena.LiveUnits(), 1u);
    EXPECT_EQ(arena.View(small), u"s");
}

TEST(TextArenaTest, ALongTextsMemoryServesTheNextOfItsSizeAndAVeryLargeOneIsNotPinned) {
    // Long texts are written through `Begin`, as a parse writes its region:
    // the memory is never touched here, so even the large ones cost little.
    auto region = [](TextArena& arena, std::size_t units) {
        TextRef r = arena.Begin(units);
        arena.Finish(r, units);
        return r;
    };
    const std::size_t kLarge = std::size_t{1} << 26;  // beyond what a reset keeps
    const std::size_t kLong = 4 * std::size_t{kOwn};

    TextArena arena;
    TextRef r = region(arena, kLarge);
    arena.Release(r);
    EXPECT_EQ(arena.SpareUnits(), kLarge);
    // A text of at least half the size takes the spare, and gives it back.
    r = region(arena, kLarge - 1000);
    EXPECT_EQ(arena.SpareUnits(), 0u);
    EXPECT_EQ(arena.HeldUnits(), kLarge);
    arena.Release(r);
    EXPECT_EQ(arena.SpareUnits(), kLarge);
    // A long text it does not serve: the large spare goes, the new memory
    // becomes the spare when it is given back.
    r = region(arena, kLong);
    EXPECT_EQ(arena.SpareUnits(), 0u);
    arena.Release(r);
    EXPECT_EQ(arena.SpareUnits(), kLong);
    // A spare that is not large survives a clear; a large one does not.
    arena.Clear();
    EXPECT_EQ(arena.SpareUnits(), kLong);
    r = region(arena, kLarge);
    arena.Release(r);
    EXPECT_EQ(arena.SpareUnits(), kLarge);
    arena.Clear();
    EXPECT_EQ(arena.SpareUnits(), 0u);
    // So does a large text alive at the clear.
    r = region(arena, kLarge);
    arena.Clear();
    EXPECT_EQ(arena.SpareUnits(), 0u);
    EXPECT_EQ(arena.HeldUnits(), 0u);
}

TEST(TextArenaTest, FragmentedWhenLiveTextsAreSpreadThin) {
    TextArena arena;
    // Each block: three long texts and one short one.
    std::vector<TextRef> longTexts, shortTexts;
    for (unsigned block = 0; block < 12; ++block) {
        for (unsigned i = 0; i < 3; ++i) longTexts.push_back(arena.Store(Text(kOwn, block * 3 + i)));
        shortTexts.push_back(arena.Store(u"k"));
    }
    EXPECT_EQ(arena.HeldUnits(), 12u * kBlock);
    EXPECT_FALSE(arena.Fragmented());
    for (std::size_t i = 0; i < longTexts.size(); ++i) {
        // A quarter live is not spread thin yet.
        if (i == longTexts.size() / 3) {
            EXPECT_FALSE(arena.Fragmented());
        }
        arena.Release(longTexts[i]);
    }
    // Twelve blocks held for twelve units.
    EXPECT_TRUE(arena.Fragmented());
    EXPECT_EQ(arena.LiveUnits(), 12u);
    // Emptied blocks do not count: with four blocks in use it is not worth
    // moving the texts.
    for (std::size_t i = 4; i < shortTexts.size(); ++i) arena.Release(shortTexts[i]);
    EXPECT_FALSE(arena.Fragmented());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(arena.View(shortTexts[i]), u"k");
}

TEST(TextArenaTest, ClearDropsEveryTextAndKeepsSharedBlocks) {
    TextArena arena;
    for (unsigned i = 0; i < 9; ++i) arena.Store(Text(kOwn, i));  // 2 full blocks + 1 text
    arena.Store(Text(kOwn + 10, 1));                                // own block
    EXPECT_EQ(arena.HeldUnits(), 3u * kBlock + kOwn + 10);
    arena.Clear();
    EXPECT_EQ(arena.LiveUnits(), 0u);
    EXPECT_EQ(arena.HeldUnits(), 3u * kBlock);
    EXPECT_FALSE(arena.Fragmented());
    std::vector<TextRef> refs;
    for (unsigned i = 0; i < 12; ++i) refs.push_back(arena.Store(Text(kOwn, 50 + i)));
    EXPECT_EQ(arena.HeldUnits(), 3u * kBlock);  // the kept blocks took them
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(arena.View(refs[i]), Text(kOwn, 50 + i));
}

TEST(TextArenaTest, StoringACopyOfALiveTextThatNeedsANewBlock) {
    TextArena arena;
    TextRef a = arena.Store(Text(kOwn, 1));
    TextRef b = arena.Store(Text(kOwn, 2));
    TextRef c = arena.Store(Text(kOwn, 3));
    TextRef d = arena.Store(Text(kOwn - 2, 4));  // two units left
    TextRef copy = arena.Store(arena.View(a));     // goes to a new block
    EXPECT_NE(BlockOf(copy), BlockOf(a));
    EXPECT_EQ(arena.View(copy), Text(kOwn, 1));
    arena.Release(a);
    EXPECT_EQ(arena.View(copy), Text(kOwn, 1));
    EXPECT_EQ(arena.View(b), Text(kOwn, 2));
    EXPECT_EQ(arena.View(c), Text(kOwn, 3));
    EXPECT_EQ(arena.View(d), Text(kOwn - 2, 4));
}

}  // namespace
}  // namespace mardotel::json
