// The store's memory layout: the text arena, the node table's ID-to-slot
// indirection, parsed objects that keep a member list until something asks
// for their tree, and the compaction of spread-out texts. The layout must not
// show through the public calls: IDs come back last-freed-first in the same
// post-order, and a parsed object answers every call as a built one does.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/convenience.h"
#include "json/copy_merge.h"
#include "json/detail/node_table.h"
#include "json/detail/store_data.h"
#include "json/detail/store_steps.h"
#include "json/detail/text_arena.h"
#include "json/editing.h"
#include "json/getters.h"
#include "json/setters.h"
#include "json/text_rules.h"
#include "json_test_util.h"

namespace mardotel::json {
namespace {

using detail::NodeTable;
using detail::TextArena;
using detail::TextRef;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;
using testing::W;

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

// ------------------------------------------------------------------ TextArena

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

// ------------------------------------------------------------------ NodeTable

// The slot an ID's record sits in: ID 0 is never claimed and reads slot 0.
std::ptrdiff_t Slot(NodeTable& t, JsonNodeId id) { return &t[id] - &t[0]; }

TEST(NodeTableTest, FreeIdsReadAsTheEmptyRecord) {
    NodeTable t;
    t.resize(11);
    EXPECT_EQ(t[5].type, 0);
    detail::NodeRecord& r = t.Claim(5);
    r.type = kJsonArray;
    r.parent = -1;
    r.hasList = true;
    t.List(5).push_back(7);
    t.List(5).push_back(8);
    EXPECT_TRUE(t.HasSlot(5));
    EXPECT_EQ(t[5].type, kJsonArray);
    for (JsonNodeId other = 0; other < 11; ++other) {
        EXPECT_EQ(t[other].type, other == 5 ? kJsonArray : 0) << other;
    }
    t.List(5).clear();
    t.Release(5);
    t.Release(5);  // a second release changes nothing
    EXPECT_FALSE(t.HasSlot(5));
    const detail::NodeRecord& freed = t[5];
    EXPECT_EQ(freed.type, 0);
    EXPECT_EQ(freed.parent, 0);
    EXPECT_EQ(freed.key.size, 0u);
    EXPECT_FALSE(freed.hasList);
    EXPECT_TRUE(t.List(5).empty());
    // A claimed slot that a freed node used comes back as the empty record.
    detail::NodeRecord& again = t.Claim(6);
    EXPECT_EQ(again.type, 0);
    EXPECT_EQ(again.parent, 0);
    EXPECT_FALSE(again.hasList);
}

TEST(NodeTableTest, SlotsAreTakenNextFitAndRestartWhenEmpty) {
    NodeTable t;
    t.resize(300);
    // Slots go in address order whatever the IDs.
    const JsonNodeId ids[] = {200, 3, 77, 150, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        t.Claim(ids[i]).type = kJsonNull;
        EXPECT_EQ(Slot(t, ids[i]), static_cast<std::ptrdiff_t>(i + 1));
    }
    // A released slot is not taken again while fresh slots lie ahead.
    t.Release(3);
    t.Claim(9);
    EXPECT_EQ(Slot(t, 9), 6);
    t.Release(77);
    t.Release(200);
    t.Claim(77);
    EXPECT_EQ(Slot(t, 77), 7);
    // With the table empty the next claims start at slot 1 again.
    for (JsonNodeId id : {9, 77, 150, 4}) t.Release(id);
    for (JsonNodeId id : {11, 12, 13}) t.Claim(id);
    EXPECT_EQ(Slot(t, 11), 1);
    EXPECT_EQ(Slot(t, 12), 2);
    EXPECT_EQ(Slot(t, 13), 3);
}

TEST(NodeTableTest, GrowthKeepsEveryLiveRecordAndList) {
    NodeTable t;
    t.resize(4);
    std::vector<JsonNodeId> live;
    for (std::size_t size = 4; size < 20000; size = size * 3 + 1) {
        t.resize(size);
        // Claim IDs spread over the new range, some released again.
        for (JsonNodeId id = static_cast<JsonNodeId>(size / 3) | 1; id < static_cast<JsonNodeId>(size); id += 7) {
            if (t.HasSlot(id)) continue;
            detail::NodeRecord& r = t.Claim(id);
            r.type = kJsonArray;
            r.parent = id * 2;
            r.tree = static_cast<TreeHandle>(id % 5);
            r.hasList = true;
            for (JsonNodeId k = 0; k < id % 9; ++k) t.List(id).push_back(id);
            live.push_back(id);
        }
        for (std::size_t i = 0; i < live.size(); i += 5) {
            if (live[i] == 0) continue;
            t.List(live[i]).clear();
            t.Release(live[i]);
            live[i] = 0;
        }
    }
    std::size_t checked = 0;
    for (JsonNodeId id : live) {
        if (id == 0) continue;
        ASSERT_TRUE(t.HasSlot(id)) << id;
        EXPECT_EQ(t[id].type, kJsonArray) << id;
        EXPECT_EQ(t[id].parent, id * 2) << id;
        EXPECT_EQ(t[id].tree, static_cast<TreeHandle>(id % 5)) << id;
        EXPECT_EQ(t.ElementCount(id), id % 9) << id;
        EXPECT_EQ(std::vector<JsonNodeId>(t.List(id).begin(), t.List(id).end()),
                  std::vector<JsonNodeId>(static_cast<std::size_t>(id % 9), id))
            << id;
        ++checked;
    }
    EXPECT_GT(checked, 1000u);
}

TEST(NodeTableTest, AFullTableFindsItsOneFreeSlotBehindTheCursor) {
    // Sizes with one bitmap word, several words, and several summary words;
    // the free slot at the start, in the middle and at the end.
    struct Case {
        std::size_t size;
        std::size_t freeSlot;
    };
    const Case cases[] = {{10, 1},       {10, 9},         {130, 2},          {130, 64},       {130, 129},
                          {5000, 1},     {5000, 4095},    {5000, 4096},      {9000, 100},     {9000, 8999},
                          {9000, 4160}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", free slot " + std::to_string(c.freeSlot));
        NodeTable t;
        t.resize(c.size);
        const auto last = static_cast<JsonNodeId>(c.size - 1);
        // IDs claimed in reverse, so ID and slot differ: slot s holds ID size-s.
        for (JsonNodeId id = last; id >= 1; --id) t.Claim(id).type = kJsonNull;
        const auto victim = static_cast<JsonNodeId>(c.size - c.freeSlot);
        ASSERT_EQ(Slot(t, victim), static_cast<std::ptrdiff_t>(c.freeSlot));
        t.Release(victim);
        // The cursor sits past the slot just freed, or at the end.
        t.Claim(victim);
        EXPECT_EQ(Slot(t, victim), static_cast<std::ptrdiff_t>(c.freeSlot));
        // Again with the cursor just after the free slot: the search wraps
        // all the way round.
        t.Release(victim);
        t.Claim(victim);
        const JsonNodeId neighbour = c.freeSlot > 1 ? victim + 1 : victim - 1;
        const std::ptrdiff_t neighbourSlot = Slot(t, neighbour);
        t.Release(neighbour);
        t.Claim(neighbour);
        EXPECT_EQ(Slot(t, neighbour), neighbourSlot);
        EXPECT_EQ(t[victim].type, 0);  // claimed, not yet filled
    }
}

// --------------------------------------------------- shared helpers for the API

// Children of a node in the order freeing visits them: object members in key
// order, array elements in order. Makes object trees.
std::vector<JsonNodeId> ChildrenInFreeOrder(JsonNodeId id) {
    std::vector<JsonNodeId> out;
    const std::int32_t type = W_JSON_Node_GetType(id);
    if (type == kJsonObject) {
        TreeHandle tree = JSON_ObjTree_GetHandle(id);
        for (TreeHandle m = JSON_ObjTree_First(tree); m != 0; m = JSON_ObjTree_Next(m))
            out.push_back(JSON_ObjTree_NodeValue(m));
    } else if (type == kJsonArray) {
        W_JSON_Node_GetChildIDs(id, out);
    }
    return out;
}

void PostOrder(JsonNodeId id, std::vector<JsonNodeId>& out) {
    for (JsonNodeId child : ChildrenInFreeOrder(id)) PostOrder(child, out);
    out.push_back(id);
}

// Makes the member tree of every object of the document.
void ForceTrees(JsonDocHandle h) {
    std::vector<JsonNodeId> ignored;
    PostOrder(W_JSON_Node_GetRootNode(h), ignored);
}

// The IDs the next `n` creations receive (the nodes are freed again, in
// reverse, so the free stack ends as it was).
std::vector<JsonNodeId> NextIds(std::size_t n) {
    std::vector<JsonNodeId> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(W_JSON_Node_Create(kJsonNull, -1, u"", u""));
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) W_JSON_Node_Free(*it);
    return ids;
}

std::size_t LiveNodes() {
    std::size_t n = 0;
    for (JsonNodeId id = 1; id <= detail::Store().nodeCount; ++id) n += detail::Store().IsLive(id) ? 1 : 0;
    return n;
}

std::string WithNumberedMembers(int count, const std::function<std::string(int)>& key) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + ("\"" + key(i) + "\":") + std::to_string(i);
    return text;
}

// ------------------------------------------------- ID reuse order after a parse

using StoreLayoutTest = JsonTest;

TEST_F(StoreLayoutTest, FreeingAParsedDocumentGivesIdsBackInPostOrder) {
    std::string big = WithNumberedMembers(70, [](int i) { return "m" + std::to_string((i * 37) % 70); });
    big += R"(,"m5":{"z":[1,{"q":2,"p":3}],"a":4},"m40":[5,6],"m5":"again"})";
    std::string bigNested = R"({"outer":[)" + WithNumberedMembers(40, [](int i) { return "k" + std::to_string(i % 33); }) +
                            R"(,"k7":{"b":1,"a":2}}, 1], "a":)" +
                            WithNumberedMembers(35, [](int i) { return std::string(1, static_cast<char>('A' + i % 26)) + "x"; }) +
                            "}}";
    const std::string docs[] = {
        R"({"b":5,"a":[3,4]})",
        R"([{"y":{"d":1,"c":2},"x":[true,null]},"s",[[],{}]])",
        // Repeated keys in small objects: the last one wins, the earlier
        // values are released while parsing.
        R"({"a":1,"b":{"x":1},"a":{"z":[1,2],"y":3}," b ":[4],"c":0})",
        // Keys ordered by UTF-16 units: U+FF01 sorts after the surrogate pair.
        "{\"\xef\xbc\x81\":1,\"\xf0\x9f\x98\x80\":2,\"~\":3,\"A\":4}",
        big,
        bigNested,
    };
    for (const std::string& text : docs) {
        for (bool forced : {false, true}) {
            SCOPED_TRACE(text.substr(0, 60) + (forced ? " (trees made)" : " (member lists)"));
            W_JSON_ResetStore();
            // The first parse tells the expected order; a fresh store gives
            // the second parse the very same IDs.
            JsonDocHandle probe = JSON_ParseA(text);
            ASSERT_NE(probe, 0) << LineWithoutStamp();
            std::vector<JsonNodeId> expected;
            PostOrder(W_JSON_Node_GetRootNode(probe), expected);
            const std::u16string compact = W_JSON_ToString(probe, 0, 0);
            W_JSON_ResetStore();
            JsonDocHandle h = JSON_ParseA(text);
            ASSERT_NE(h, 0);
            EXPECT_EQ(W_JSON_ToString(h, 0, 0), compact);
            if (forced) ForceTrees(h);
            const std::vector<JsonNodeId> stackBefore = detail::Store().freeNodeIds;
            W_JSON_FreeHandle(h);
            EXPECT_EQ(LiveNodes(), 0u);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            std::vector<JsonNodeId> reversed(expected.rbegin(), expected.rend());
            std::vector<JsonNodeId> got = NextIds(expected.size() + stackBefore.size() + 1);
            ASSERT_EQ(got.size(), reversed.size() + stackBefore.size() + 1);
            EXPECT_EQ(std::vector<JsonNodeId>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(reversed.size())),
                      reversed);
            // Below them, the IDs released while parsing, then new ones.
            EXPECT_EQ(std::vector<JsonNodeId>(got.begin() + static_cast<std::ptrdiff_t>(reversed.size()), got.end() - 1),
                      std::vector<JsonNodeId>(stackBefore.rbegin(), stackBefore.rend()));
            EXPECT_EQ(got.back(), detail::Store().nodeCount);
        }
    }
}

TEST_F(StoreLayoutTest, ParsedRepeatedKeysKeepTheLastValueInSmallAndIndexedObjects) {
    struct Case {
        std::string text;
        std::string compact;
    };
    std::string indexedText = WithNumberedMembers(50, [](int i) { return "k" + std::to_string(i); });
    std::string indexedWant = "{";
    std::map<std::string, std::string> want;
    for (int i = 0; i < 50; ++i) want["k" + std::to_string(i)] = std::to_string(i);
    // Repeats early, late, and of keys that differ only in their middle
    // (same length, same first and last units).
    for (int i : {0, 49, 17, 33, 32, 0}) {
        indexedText += ",\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
        want["k" + std::to_string(i)] = "[" + std::to_string(i) + "]";
    }
    const std::string longA = "abcd" + std::string(20, 'x') + "1" + std::string(20, 'y') + "wxyz";
    const std::string longB = "abcd" + std::string(20, 'x') + "2" + std::string(20, 'y') + "wxyz";
    for (int i = 0; i < 40; ++i) indexedText += ",\"" + (i % 2 ? longA : longB) + "\":" + std::to_string(100 + i);
    want[longA] = "139";
    want[longB] = "138";
    indexedText += ",\" k3 \":\"trimmed\"}";
    want["k3"] = "\"trimmed\"";
    for (const auto& [k, v] : want) indexedWant += (indexedWant.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
    indexedWant += "}";

    const Case cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"x":1},"b":0,"a":[1],"a":null})", R"({"a":null,"b":0})"},
        {R"({"ab":1,"ba":2,"ab":3})", R"({"ab":3,"ba":2})"},
        {R"({" a":1,"a ":2,"a":3})", R"({"a":3})"},
        {R"({"a\u0062":1,"ab":2})", R"({"ab":2})"},
        {indexedText, indexedWant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        W_JSON_ResetStore();
        JsonDocHandle h = JSON_ParseA(c.text);
        ASSERT_NE(h, 0) << LineWithoutStamp();
        EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), c.compact);
        // Nothing displaced stays allocated.
        std::vector<JsonNodeId> reachable;
        PostOrder(W_JSON_Node_GetRootNode(h), reachable);
        EXPECT_EQ(LiveNodes(), reachable.size());
        EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), c.compact);
        W_JSON_FreeHandle(h);
        EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
    }
}

TEST_F(StoreLayoutTest, FailedParseGivesIdsBackAsTheDocumentWithoutItsTail) {
    // A top-level object that fails after its last member releases what a
    // closed copy of it releases when freed, in the same order. (The value
    // of a blank key takes the top free ID and gives it straight back.)
    const std::string members[] = {
        R"({"b":[1,2],"a":{"y":1,"x":2},"b":{"q":true})",
        WithNumberedMembers(45, [](int i) { return "n" + std::to_string((i * 7) % 45); }) +
            R"(,"n3":[1,{"d":1,"c":2}],"n44":"x","n3":{"e":[]})",
    };
    struct Tail {
        std::string text;
        std::string line;
    };
    const Tail tails[] = {
        {R"(,"zz":tru)", "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position "},
        {R"(,"zz" 1)", "[JSON:INT_JSON_ParseObjectPair] Error (8): Missing colon ':' after key \"zz\" near position "},
        {R"(,"zz": )", "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after colon for key \"zz\" (expected value)."},
        {R"(, 5)", "[JSON:INT_JSON_ParseObjectPair] Error (8): Expected double quote '\"' for object key near position "},
        {R"(,"  ":1)", "[JSON:INT_AddChildToObject] Error (1): Missing key for Object parent  1."},
        {R"( "q")", "[JSON:W_JSON_ParseObject] Error (8): Unexpected token '\"' found inside object near position "},
    };
    for (const std::string& head : members) {
        W_JSON_ResetStore();
        JsonDocHandle closed = JSON_ParseA(head + "}");
        ASSERT_NE(closed, 0) << LineWithoutStamp();
        const std::int32_t created = W_JSON_GetNodeCount();
        W_JSON_FreeHandle(closed);
        const std::vector<JsonNodeId> want = NextIds(static_cast<std::size_t>(created) + 1);
        for (const Tail& tail : tails) {
            SCOPED_TRACE(tail.text);
            W_JSON_ResetStore();
            EXPECT_EQ(JSON_ParseA(head + tail.text), 0);
            const std::string line = LineWithoutStamp();
            EXPECT_EQ(line.substr(0, tail.line.size()), tail.line) << line;
            EXPECT_EQ(LiveNodes(), 0u);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            EXPECT_EQ(NextIds(want.size()), want);
        }
    }
}

TEST_F(StoreLayoutTest, FailureInsideANestedObjectReleasesItBeforeItsContainer) {
    // IDs by creation: 1 root, 2 "b" array, 3 and 4 its elements, 5 the inner
    // object, 6 "y", 7 "x". The inner object goes first (x before y, then
    // itself); the outer one follows without the member that failed.
    struct Case {
        std::string text;
        std::vector<JsonNodeId> reuse;
        std::string line;
    };
    std::string wide = R"({"b":[1,2],"a":{"y":1,"x":2)";
    std::string wideTail;
    for (int i = 0; i < 40; ++i) wideTail += ",\"w" + std::to_string(39 - i) + "\":" + std::to_string(i);
    std::vector<std::string> wideKeys;
    for (int i = 0; i < 40; ++i) wideKeys.push_back("w" + std::to_string(i));
    std::sort(wideKeys.begin(), wideKeys.end());
    const Case cases[] = {
        {R"({"b":[1,2],"a":{"y":1,"x":2,"z":tru})", {1, 2, 4, 3, 5, 6, 7, 8},
         "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position  33"},
        {R"({"b":[1,2],"a":{"y":1,"x":2,"z":[1,)", {1, 2, 4, 3, 5, 6, 7, 8, 9, 10},
         "[JSON:W_JSON_ParseArray] Error (8): Unterminated array literal starting near position  33"},
        {R"({"b":[1,2],"a":{"y":1,"x":2}, "c":[true,])", {1, 2, 4, 3, 5, 6, 7, 8, 9, 10},
         "[JSON:W_JSON_ParseArray] Error (8): Unexpected ']' found after comma near position  41. Value expected."},
        {R"([{"y":1,"x":2,"x":3,}, {"b":1,"a":} ])", {1, 2, 3, 5, 4, 6, 7, 8},
         "[JSON:W_JSON_ParseValue] Error (8): Unexpected character '}' found when expecting start of value at "
         "position  35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        W_JSON_ResetStore();
        EXPECT_EQ(JSON_ParseA(c.text), 0);
        EXPECT_EQ(LineWithoutStamp(), c.line);
        EXPECT_EQ(LiveNodes(), 0u);
        EXPECT_EQ(NextIds(c.reuse.size()), c.reuse);
    }
    // The same with an inner object large enough to find repeated keys
    // through its index.
    W_JSON_ResetStore();
    EXPECT_EQ(JSON_ParseA(wide + wideTail + R"(,"w5":[true,nul)"), 0);
    const std::string nullLine = "[JSON:W_JSON_ParseNull] Error (8): Expected 'null' literal near position ";
    EXPECT_EQ(LineWithoutStamp().substr(0, nullLine.size()), nullLine);
    // The failing array (48, its element 49) goes first, then the inner
    // object's members (w… before x before y) and the object, then the root's.
    std::vector<JsonNodeId> freed{49, 48};
    for (const std::string& k : wideKeys) freed.push_back(8 + (39 - std::stoi(k.substr(1))));
    freed.insert(freed.end(), {7, 6, 5, 3, 4, 2, 1});
    EXPECT_EQ(NextIds(freed.size()), std::vector<JsonNodeId>(freed.rbegin(), freed.rend()));
}


// ------------------------------------------- a parsed object is a built object

// Both documents below have the same nodes, made in the same order (the
// parser makes a container before its children, and releases a value that
// a repeated key displaces right after making the new one), so they also
// have the same IDs.
const char kFixtureText[] =
    "{\"b\":[1,{\"y\":\"s\",\"x\":null}],\"a\":{\"k\":true,\"j\":2},\" c \":\"v\",\"a\":{\"m\":[],"
    "\"l\":{\"\\u00e9\":\"\\ud83d\\ude00\",\"\\uff01\":2}},\"\xf0\x9f\x98\x80\":[2,\"2\"],\"~\":{}}";

JsonDocHandle BuildFixture() {
    auto make = [](std::int32_t type, JsonNodeId parent, const std::u16string& value = u"") {
        return W_JSON_Node_Create(type, parent, u"", value);
    };
    auto add = [](JsonNodeId parent, JsonNodeId child, std::u16string_view key = u"") {
        W_JSON_Node_AddChild(parent, child, key);
        EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    };
    const JsonNodeId root = make(kJsonObject, -1);
    const JsonNodeId b = make(kJsonArray, root);
    add(b, make(kJsonNumber, b, u"1"));
    const JsonNodeId bo = make(kJsonObject, b);
    add(bo, make(kJsonString, bo, u"s"), u"y");
    add(bo, make(kJsonNull, bo), u"x");
    add(b, bo);
    add(root, b, u"b");
    const JsonNodeId a1 = make(kJsonObject, root);
    add(a1, make(kJsonBoolean, a1, u"true"), u"k");
    add(a1, make(kJsonNumber, a1, u"2"), u"j");
    add(root, a1, u"a");
    add(root, make(kJsonString, root, u"v"), u" c ");
    const JsonNodeId a2 = make(kJsonObject, root);
    add(a2, make(kJsonArray, a2), u"m");
    const JsonNodeId l = make(kJsonObject, a2);
    add(l, make(kJsonString, l, u"\U0001F600"), u"\u00e9");
    add(l, make(kJsonNumber, l, u"2"), u"\uff01");
    add(a2, l, u"l");
    add(root, a2, u"a");
    W_JSON_Node_Free(a1);  // displaced by the second "a"
    const JsonNodeId e = make(kJsonArray, root);
    add(e, make(kJsonNumber, e, u"2"));
    add(e, make(kJsonString, e, u"2"));
    add(root, e, u"\U0001F600");
    add(root, make(kJsonObject, root), u"~");
    return INT_NewDocumentHandle(root);
}

// Forty members in reverse key order, every fifth one given again: the
// parser finds those repeats through its index.
std::string WideFixtureText() {
    std::string text = "{";
    for (int i = 39; i >= 0; --i) text += "\"w" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 0; i < 40; i += 5) text += "\"w" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
    return text + "\"x\":{\"2\":2,\"1\":1}}";
}

JsonDocHandle BuildWideFixture() {
    const JsonNodeId root = W_JSON_Node_Create(kJsonObject, -1, u"", u"");
    std::map<int, JsonNodeId> first;
    for (int i = 39; i >= 0; --i) {
        first[i] = W_JSON_Node_Create(kJsonNumber, root, u"", W(std::to_string(i)));
        W_JSON_Node_AddChild(root, first[i], W("w" + std::to_string(i)));
    }
    for (int i = 0; i < 40; i += 5) {
        const JsonNodeId array = W_JSON_Node_Create(kJsonArray, root, u"", u"");
        W_JSON_Node_AddChild(array, W_JSON_Node_Create(kJsonNumber, array, u"", W(std::to_string(i))), u"");
        W_JSON_Node_AddChild(root, array, W("w" + std::to_string(i)));
        W_JSON_Node_Free(first[i]);
    }
    const JsonNodeId x = W_JSON_Node_Create(kJsonObject, root, u"", u"");
    W_JSON_Node_AddChild(x, W_JSON_Node_Create(kJsonNumber, x, u"", u"2"), u"2");
    W_JSON_Node_AddChild(x, W_JSON_Node_Create(kJsonNumber, x, u"", u"1"), u"1");
    W_JSON_Node_AddChild(root, x, u"x");
    return INT_NewDocumentHandle(root);
}

std::string Outcome() {
    const std::int32_t code = W_JSON_GetLastErrorCode();
    return code == 0 ? std::string(" ok") : " code " + std::to_string(code) + " " + LineWithoutStamp();
}

std::string Ids(const std::vector<JsonNodeId>& ids) {
    std::string out;
    for (JsonNodeId id : ids) out += std::to_string(id) + " ";
    return out;
}

// One use of a document; the text tells everything observable about it.
struct Use {
    const char* name;
    std::function<std::string(JsonDocHandle)> run;
};

std::string TreeReport(JsonNodeId object) {
    const TreeHandle tree = JSON_ObjTree_GetHandle(object);
    std::string out = "count " + std::to_string(JSON_ObjTree_GetCount(tree)) + " forward";
    for (TreeHandle m = JSON_ObjTree_First(tree); m != 0; m = JSON_ObjTree_Next(m))
        out += " " + N(JSON_ObjTree_NodeKey(m)) + "=" + std::to_string(JSON_ObjTree_NodeValue(m));
    out += " backward";
    for (TreeHandle m = JSON_ObjTree_Last(tree); m != 0; m = JSON_ObjTree_Prev(m)) out += " " + N(JSON_ObjTree_NodeKey(m));
    std::vector<std::u16string> keys;
    std::vector<JsonNodeId> ids;
    std::int32_t count = 0;
    JSON_ObjTree_GetAllKeysValues(tree, keys, ids, count);
    out += " all " + std::to_string(count) + " " + Ids(ids);
    return out;
}

const Use kUses[] = {
    {"compact", [](JsonDocHandle h) { return N(W_JSON_ToString(h, 0, 0)); }},
    {"pretty", [](JsonDocHandle h) { return N(W_JSON_ToString(h, 1, 3)); }},
    {"child counts",
     [](JsonDocHandle h) {
         const JsonNodeId root = W_JSON_Node_GetRootNode(h);
         std::string out = std::to_string(W_JSON_Node_GetChildCount(root));
         for (const char16_t* path : {u"a", u"a.l", u"b[1]", u"b", u"~", u"x"})
             out += " " + std::to_string(W_JSON_Node_GetChildCount(W_JSON_FindNode(h, path)));
         return out + Outcome();
     }},
    {"lookups by name",
     [](JsonDocHandle h) {
         const JsonNodeId root = W_JSON_Node_GetRootNode(h);
         std::string out;
         for (const char16_t* key : {u"a", u" c ", u"c", u"w5", u"x", u"zz", u"\U0001F600"}) {
             const JsonNodeId id = W_JSON_Node_FindChildByName(root, key);
             out += std::to_string(id) + (id ? " " + N(W_JSON_Node_GetName(id)) + " " +
                                                   std::to_string(W_JSON_Node_GetParent(id))
                                             : Outcome()) +
                    ";";
         }
         return out;
     }},
    {"member tree", [](JsonDocHandle h) { return TreeReport(W_JSON_Node_GetRootNode(h)) + Outcome(); }},
    {"tree lookups",
     [](JsonDocHandle h) {
         const TreeHandle tree = JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(h));
         std::string out;
         for (const char16_t* key : {u"a", u"c", u" c ", u"w35", u"nope"})
             out += std::to_string(JSON_ObjTree_FindNodeID(tree, key)) + Outcome() + ";";
         JsonNodeId removed = 0;
         out += std::to_string(JSON_ObjTree_Remove(tree, u"a", &removed)) + " " + std::to_string(removed);
         W_JSON_Node_Free(removed);  // unlinked, not freed
         return out + " " + N(W_JSON_ToString(h, 0, 0));
     }},
    {"keys and paths",
     [](JsonDocHandle h) {
         return N(W_JSON_ObjectGetKeys(h, u"")) + "|" + N(W_JSON_ObjectGetKeys(h, u"a.l")) + "|" +
                N(W_JSON_GetStringByPath(h, u"a.l.\u00e9")) + "|" + std::to_string(W_JSON_GetTypeByPath(h, u"b[1].x")) +
                "|" + N(W_JSON_GetValueAsString(h, u"w10[0]")) + "|" + N(W_JSON_ObjectFirstKey(h, u"x")) + Outcome();
     }},
    {"convert to array",
     [](JsonDocHandle h) {
         const std::int32_t r = W_JSON_ConvertNodeToType(W_JSON_Node_GetRootNode(h), kJsonArray, "test");
         return std::to_string(r) + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"convert a member",
     [](JsonDocHandle h) {
         std::string out;
         for (const char16_t* path : {u"a", u"x"}) {
             const JsonNodeId id = W_JSON_FindNode(h, path);
             if (id != 0) out += std::to_string(W_JSON_ConvertNodeToType(id, kJsonString, "test"));
         }
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"duplicate",
     [](JsonDocHandle h) {
         const JsonDocHandle copy = W_JSON_DuplicateHandle(h);
         std::string out = N(W_JSON_ToString(copy, 0, 0)) + " " + TreeReport(W_JSON_Node_GetRootNode(copy));
         W_JSON_FreeHandle(copy);
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"search", [](JsonDocHandle h) { return N(W_JSON_Search(h, u"", u"2")) + Outcome(); }},
    {"merge into it",
     [](JsonDocHandle h) {
         const JsonDocHandle other = JSON_ParseA(R"({"a":0,"zz":[9],"x":{"3":3}})");
         const std::int32_t r = W_JSON_MergeDocuments(h, other);
         return std::to_string(r) + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"merge from it",
     [](JsonDocHandle h) {
         const JsonDocHandle other = JSON_ParseA(R"({"q":1,"a":[]})");
         const std::int32_t r = W_JSON_MergeDocuments(other, h);
         return std::to_string(r) + " " + N(W_JSON_ToString(other, 0, 0)) + Outcome();
     }},
    {"edits",
     [](JsonDocHandle h) {
         std::string out = std::to_string(W_JSON_ObjectRemoveKey(h, u"a"));
         out += std::to_string(W_JSON_SetStringByPath(h, u"x.new", u"n"));
         out += std::to_string(W_JSON_SetIntegerByPath(h, u"b[1].y", 5));
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
};

TEST_F(StoreLayoutTest, ParsedObjectsAnswerAsBuiltOnesBeforeAndAfterTheirTree) {
    struct Fixture {
        const char* name;
        std::string text;
        JsonDocHandle (*build)();
    };
    const Fixture fixtures[] = {{"small", kFixtureText, BuildFixture}, {"indexed", WideFixtureText(), BuildWideFixture}};
    for (const Fixture& f : fixtures) {
        for (const Use& use : kUses) {
            for (bool forced : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + use.name + (forced ? ", trees made" : ", member lists"));
                W_JSON_ResetStore();
                const JsonDocHandle built = f.build();
                const std::string want = use.run(built);
                W_JSON_FreeAllHandles();
                const std::string wantIds = Ids(NextIds(60));
                EXPECT_EQ(LiveNodes(), 0u);

                W_JSON_ResetStore();
                const JsonDocHandle parsed = JSON_ParseA(f.text);
                ASSERT_EQ(parsed, built);
                if (forced) ForceTrees(parsed);
                EXPECT_EQ(use.run(parsed), want);
                W_JSON_FreeAllHandles();
                EXPECT_EQ(Ids(NextIds(60)), wantIds);
                EXPECT_EQ(LiveNodes(), 0u);
                EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            }
        }
    }
}

// ---------------------------------------------------------------- compaction

TEST_F(StoreLayoutTest, CompactionKeepsEveryTextOfTheNodesThatStay) {
    struct Kept {
        JsonNodeId id;
        std::u16string compact;
        std::u16string key;    // a member key of a kept object ("" for a string)
        std::u16string value;  // that member's string value, or the string itself
    };
    std::vector<Kept> kept;
    int compactions = 0;
    for (int d = 0; d < 400 && compactions < 3; ++d) {
        const std::string n = std::to_string(d);
        // One small object and some filler per document; every third
        // document also keeps a long string, every fifth an object whose
        // tree was made.
        std::string text = "[{\"kept key " + n + "\":\"kept value " + n + "\",\" m " + n + " \":{\"in\\u00e9\":[\"x" + n +
                           "\"]}},{\"tree " + n + "\":\"t" + n + "\"},\"" + std::string(9000 + d, static_cast<char>('a' + d % 26)) +
                           "\"";
        for (int i = 0; i < 4; ++i) text += ",\"" + std::string(5000, static_cast<char>('A' + (d + i) % 26)) + "\"";
        text += "]";
        const std::uint64_t heldBefore = detail::Store().texts.HeldUnits();
        const bool wasFragmented = detail::Store().texts.Fragmented();
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0);
        if (wasFragmented) {
            ++compactions;
            EXPECT_LT(detail::Store().texts.HeldUnits(), heldBefore) << "document " << d;
        }
        std::vector<JsonNodeId> elements;
        W_JSON_Node_GetChildIDs(W_JSON_Node_GetRootNode(h), elements);
        ASSERT_EQ(elements.size(), 7u);
        auto keep = [&](JsonNodeId id, const std::string& key, const std::string& value) {
            W_JSON_Node_RemoveChild(W_JSON_Node_GetRootNode(h), id);
            kept.push_back(Kept{id, W_JSON_Node_ToString(id, 0, 0), W(key), W(value)});
        };
        keep(elements[0], "kept key " + n, "kept value " + n);
        if (d % 3 == 0) keep(elements[2], "", std::string(9000 + d, static_cast<char>('a' + d % 26)));
        if (d % 5 == 0) {
            JSON_ObjTree_GetHandle(elements[1]);
            keep(elements[1], "tree " + n, "t" + n);
        }
        W_JSON_FreeHandle(h);
        // Every kept text reads back after each compaction.
        for (const Kept& k : kept) {
            ASSERT_EQ(W_JSON_Node_ToString(k.id, 0, 0), k.compact);
            if (k.key.empty()) {
                EXPECT_EQ(W_JSON_GetStringByNode(k.id), k.value);
                continue;
            }
            const JsonNodeId member = W_JSON_Node_FindChildByName(k.id, k.key);
            ASSERT_NE(member, 0) << N(k.key);
            EXPECT_EQ(W_JSON_Node_GetName(member), k.key);
            EXPECT_EQ(W_JSON_GetStringByNode(member), k.value);
        }
    }
    EXPECT_GE(compactions, 3);
    for (const Kept& k : kept) W_JSON_Node_Free(k.id);
    EXPECT_EQ(LiveNodes(), 0u);
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}

TEST_F(StoreLayoutTest, CompactionOfObjectsThatStillHoldTheirMemberLists) {
    // The same, reading the kept objects only through the serialiser until
    // the end, so their member lists (and the keys they share with their
    // children) go through every compaction untouched by a tree.
    std::vector<std::pair<JsonNodeId, std::string>> kept;
    for (int d = 0; d < 30; ++d) {
        const std::string n = std::to_string(d);
        std::string member = "{\"k" + n + "\":\"v" + n + "\",\"\\u00e9" + n + "\":{\"" + std::string(40, 'q') + n +
                             "\":true},\" z" + n + "\":[]}";
        std::string text = "[" + member + ",\"" + std::string(30000, 'f') + "\"]";
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0);
        const JsonNodeId object = W_JSON_Node_GetChildByIndex(W_JSON_Node_GetRootNode(h), 1);
        W_JSON_Node_RemoveChild(W_JSON_Node_GetRootNode(h), object);
        W_JSON_FreeHandle(h);
        kept.emplace_back(object, N(W_JSON_Node_ToString(object, 0, 0)));
        for (const auto& [id, compact] : kept) ASSERT_EQ(N(W_JSON_Node_ToString(id, 0, 0)), compact) << d;
    }
    EXPECT_EQ(kept[3].second, "{\"k3\":\"v3\",\"z3\":[],\"\\u00E93\":{\"" + std::string(40, 'q') + "3\":true}}");
    EXPECT_LT(detail::Store().texts.HeldUnits(), 4u * kBlock);
    for (const auto& [id, compact] : kept) {
        EXPECT_EQ(W_JSON_Node_GetChildCount(id), 3);
        EXPECT_EQ(TreeReport(id).substr(0, 7), "count 3");
        EXPECT_EQ(N(W_JSON_Node_ToString(id, 0, 0)), compact);
        W_JSON_Node_Free(id);
    }
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}


// ------------------------------------------------- randomised, against a model

// What a document should be, with the IDs the store should give its nodes:
// a model of the store's ID rules (last freed first, post-order freeing with
// members in key order) and of the parser's (containers before their
// children, a displaced value released right after its successor is made).
struct ModelNode {
    std::int32_t type = 0;
    std::u16string value;
    std::map<std::u16string, ModelNode> members;  // std::map orders by UTF-16 units
    std::vector<ModelNode> elements;
    JsonNodeId id = 0;
};

struct IdModel {
    std::vector<JsonNodeId> freeIds;
    JsonNodeId count = 0;
    JsonNodeId Take() {
        if (freeIds.empty()) return ++count;
        const JsonNodeId id = freeIds.back();
        freeIds.pop_back();
        return id;
    }
    void Free(const ModelNode& n) {
        for (const auto& [key, child] : n.members) Free(child);
        for (const ModelNode& child : n.elements) Free(child);
        freeIds.push_back(n.id);
    }
};

class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : rng_(seed) {}

    ModelNode Container(std::string& text, IdModel& ids) { return Pick(2) ? Object(text, ids, 0) : Array(text, ids, 0); }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::pair<std::string, std::u16string> Letters(int n, int alphabet) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('a' + Pick(alphabet));
        return {s, W(s)};
    }

    // A member key as written and as the object keeps it (decoded, trimmed).
    std::pair<std::string, std::u16string> Key(bool wide) {
        static const std::pair<const char*, const char16_t*> keys[] = {
            {"a", u"a"},           {"b", u"b"},           {"A", u"A"},
            {" a", u"a"},          {"a ", u"a"},          {"k\\u0062", u"kb"},
            {"\\\"q", u"\"q"},     {"\\u00e9", u"\u00e9"}, {"\\ud83d\\ude00", u"\U0001F600"},
            {"\\uff01", u"\uff01"}, {"x y", u"x y"},       {"t\\n", u"t\n"},
        };
        if (wide) return Letters(2, 6);  // 36 keys: repeats among 33 or more members
        if (Pick(6) == 0) return Letters(1 + Pick(30), 26);
        const auto& k = keys[Pick(12)];
        return {k.first, k.second};
    }

    std::pair<std::string, std::u16string> Str() {
        switch (Pick(10)) {
            case 0: {  // longer than a quarter block
                const std::string t(8193 + Pick(5000), static_cast<char>('a' + Pick(26)));
                return {t, W(t)};
            }
            case 1: {  // escapes that shrink a long text to a short one
                std::string t;
                const int n = 2000 + Pick(2000);
                for (int i = 0; i < n; ++i) t += "\\u00e9";
                return {t, std::u16string(static_cast<std::size_t>(n), u'\u00e9')};
            }
            case 2: return {"", u""};
            case 3: return {"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\\"", u"\\/\b\f\n\r\tA\""};
            default: return Letters(Pick(20), 26);
        }
    }

    ModelNode Object(std::string& text, IdModel& ids, int depth) {
        ModelNode n;
        n.type = kJsonObject;
        n.id = ids.Take();
        const bool wide = Pick(5) == 0;
        const int count = wide ? 33 + Pick(40) : Pick(6);
        text += "{";
        for (int i = 0; i < count; ++i) {
            const auto [raw, key] = Key(wide);
            text += (i ? ",\"" : "\"") + raw + "\":";
            ModelNode child = Value(text, ids, depth + 1);
            auto it = n.members.find(key);
            if (it == n.members.end()) {
                n.members.emplace(key, std::move(child));
            } else {
                ids.Free(it->second);
                it->second = std::move(child);
            }
        }
        if (count > 0 && Pick(8) == 0) text += ",";
        text += "}";
        return n;
    }

    ModelNode Array(std::string& text, IdModel& ids, int depth) {
        ModelNode n;
        n.type = kJsonArray;
        n.id = ids.Take();
        const int count = Pick(6);
        text += "[";
        for (int i = 0; i < count; ++i) {
            if (i) text += ",";
            n.elements.push_back(Value(text, ids, depth + 1));
        }
        text += "]";
        return n;
    }

    ModelNode Value(std::string& text, IdModel& ids, int depth) {
        const int kind = Pick(depth > 3 ? 6 : 9);
        if (kind >= 6) return kind == 8 ? Array(text, ids, depth) : Object(text, ids, depth);
        ModelNode n;
        n.id = ids.Take();
        switch (kind) {
            case 0:
            case 1: {
                const auto [raw, decoded] = Str();
                n.type = kJsonString;
                n.value = decoded;
                text += "\"" + raw + "\"";
                break;
            }
            case 2: {
                const std::string literal = std::to_string(Pick(2000) - 1000) + (Pick(2) ? ".25e-3" : "");
                n.type = kJsonNumber;
                n.value = W(literal);
                text += literal;
                break;
            }
            case 3:
            case 4: {
                const bool yes = Pick(2) != 0;
                n.type = kJsonBoolean;
                n.value = yes ? u"true" : u"false";
                text += yes ? "true" : "fALSE";
                break;
            }
            default:
                n.type = kJsonNull;
                text += "null";
        }
        return n;
    }

    std::mt19937 rng_;
};

// The compact text the serialiser writes for a model.
void Render(const ModelNode& n, std::u16string& out) {
    auto quoted = [&out](const std::u16string& text) {
        const bool raw = text.size() > 1024 && std::none_of(text.begin(), text.end(), [](char16_t c) {
                             return c == u'"' || c == u'\\' || c < 0x20;
                         });
        out += u'"';
        out += raw ? text : W_JSON_EscapeString(text, 0);
        out += u'"';
    };
    switch (n.type) {
        case kJsonObject: {
            out += u'{';
            bool first = true;
            for (const auto& [key, child] : n.members) {
                if (!first) out += u',';
                first = false;
                out += u'"';
                out += W_JSON_EscapeString(key, 0);
                out += u"\":";
                Render(child, out);
            }
            out += u'}';
            break;
        }
        case kJsonArray:
            out += u'[';
            for (std::size_t i = 0; i < n.elements.size(); ++i) {
                if (i) out += u',';
                Render(n.elements[i], out);
            }
            out += u']';
            break;
        case kJsonString: quoted(n.value); break;
        case kJsonNull: out += u"null"; break;
        default: out += n.value;
    }
}

std::u16string Render(const ModelNode& n) {
    std::u16string out;
    Render(n, out);
    return out;
}

// Walks the document through the public calls (making every tree) and
// compares each node's ID, type, key and value with the model.
void ExpectSameNodes(const ModelNode& m, JsonNodeId id, const std::u16string& key) {
    ASSERT_EQ(id, m.id);
    ASSERT_EQ(W_JSON_Node_GetType(id), m.type) << id;
    EXPECT_EQ(W_JSON_Node_GetName(id), m.type == kJsonArray ? u"" : key) << id;
    if (m.type == kJsonObject) {
        const TreeHandle tree = JSON_ObjTree_GetHandle(id);
        ASSERT_EQ(JSON_ObjTree_GetCount(tree), static_cast<std::int32_t>(m.members.size()));
        TreeHandle member = JSON_ObjTree_First(tree);
        for (const auto& [k, child] : m.members) {
            ASSERT_NE(member, 0);
            EXPECT_EQ(JSON_ObjTree_NodeKey(member), k);
            ExpectSameNodes(child, JSON_ObjTree_NodeValue(member), k);
            member = JSON_ObjTree_Next(member);
        }
    } else if (m.type == kJsonArray) {
        std::vector<JsonNodeId> elements;
        ASSERT_EQ(W_JSON_Node_GetChildIDs(id, elements), static_cast<std::int32_t>(m.elements.size()));
        for (std::size_t i = 0; i < elements.size(); ++i) ExpectSameNodes(m.elements[i], elements[i], u"");
    } else {
        EXPECT_EQ(JSON_Node_GetValue(id), m.value) << id;
    }
}

TEST_F(StoreLayoutTest, RandomDocumentsMatchTheModel) {
    DocumentMaker maker(20240611);
    std::mt19937 choose(7);
    auto pick = [&choose](int n) { return std::uniform_int_distribution<int>(0, n - 1)(choose); };
    IdModel ids;
    struct Live {
        JsonDocHandle handle;
        ModelNode model;
        std::u16string compact;
    };
    std::vector<Live> kept;
    auto expectStoreMatchesModel = [&ids](const char* when) {
        EXPECT_EQ(detail::Store().freeNodeIds, ids.freeIds) << when;
        EXPECT_EQ(W_JSON_GetNodeCount(), ids.count) << when;
        EXPECT_EQ(LiveNodes(), static_cast<std::size_t>(ids.count) - ids.freeIds.size()) << when;
    };
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string text;
        ModelNode model = maker.Container(text, ids);
        if (pick(6) == 0) {
            // Cut short: the parse fails and leaves nothing allocated; which
            // IDs it gave back in what order the other tests pin down.
            const std::size_t live = LiveNodes();
            const std::uint64_t liveUnits = detail::Store().texts.LiveUnits();
            EXPECT_EQ(JSON_ParseA(text.substr(0, text.size() - 1 - static_cast<std::size_t>(pick(static_cast<int>(text.size()))))), 0);
            EXPECT_EQ(LiveNodes(), live);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), liveUnits);
            ids.freeIds = detail::Store().freeNodeIds;
            ids.count = W_JSON_GetNodeCount();
            ++failures;
            continue;
        }
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0) << LineWithoutStamp() << "\n" << text.substr(0, 200);
        ASSERT_EQ(W_JSON_Node_GetRootNode(h), model.id);
        const std::u16string compact = Render(model);
        ASSERT_EQ(W_JSON_ToString(h, 0, 0), compact);
        expectStoreMatchesModel("after the parse");
        if (pick(2) == 0) {
            ExpectSameNodes(model, model.id, u"");
            EXPECT_EQ(W_JSON_ToString(h, 0, 0), compact);
        }
        if (pick(3) == 0) {
            kept.push_back(Live{h, std::move(model), compact});
        } else {
            ids.Free(model);
            W_JSON_FreeHandle(h);
            expectStoreMatchesModel("after freeing");
        }
        if (!kept.empty() && pick(4) == 0) {
            const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(kept.size())));
            EXPECT_EQ(W_JSON_ToString(kept[i].handle, 0, 0), kept[i].compact);
            ids.Free(kept[i].model);
            W_JSON_FreeHandle(kept[i].handle);
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            expectStoreMatchesModel("after freeing a kept document");
        }
    }
    EXPECT_GT(failures, 20);
    for (const Live& l : kept) {
        EXPECT_EQ(W_JSON_ToString(l.handle, 0, 0), l.compact);
        ExpectSameNodes(l.model, l.model.id, u"");
        W_JSON_FreeHandle(l.handle);
    }
    EXPECT_EQ(LiveNodes(), 0u);
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}

}  // namespace
}  // namespace mardotel::json
