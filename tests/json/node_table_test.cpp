// The node table of the store: node IDs reach their records through a slot
// of their own, taken next-fit in address order, and a free ID reads the
// one empty record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/detail/node_table.h"

namespace mardotel::json {
namespace {

using detail::NodeTable;

// The slot an ID's record sits in: ID 0 is never claimed and reads slot 0.
std::ptrdiff_t Slot(const NodeTable& t, JsonNodeId id) { return static_cast<std::ptrdiff_t>(t.SlotOf(id)); }

TEST(NodeTableTest, FreeIdsReadAsTheEmptyRecord) {
    NodeTable t;
    t.resize(11);
    EXPECT_EQ(t[5].type, 0);
    detail::NodeRecord& r = t.Claim(5);
    r.type = kJsonArray;
    r.parent = -1;
    r.hasList = true;
    t.ListToFill(5).push_back(7);
    t.ListToFill(5).push_back(8);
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

TEST(NodeTableTest, AContainersListAndMembersGoWithItsReleaseAndNeverReachTheNextNode) {
    NodeTable t;
    t.resize(20);
    // An array whose list outgrew its inline room, and an object with a
    // member list, released as the store releases them: the array with its
    // list still full, the object once its members were dropped.
    t.Claim(1).type = kJsonArray;
    for (JsonNodeId k = 10; k < 16; ++k) t.ListToFill(1).push_back(k);
    t.Claim(2).type = kJsonObject;
    detail::Member* members = t.SetMembers(2, 2);
    members[0] = detail::Member{{}, 7};
    members[1] = detail::Member{{}, 8};
    ASSERT_EQ(t.Members(2).size(), 2u);
    t.DropMembers(2);
    t.Release(1);
    t.Release(2);
    // Whatever boxes the next containers take, they start empty; a scalar
    // never reads a list, nor does a free ID.
    for (JsonNodeId id : {3, 4, 5}) t.Claim(id);
    for (JsonNodeId id : {1, 2, 3, 4, 5}) {
        EXPECT_TRUE(t.List(id).empty()) << id;
        EXPECT_TRUE(t.Members(id).empty()) << id;
    }
    t.ListToFill(3).push_back(30);
    t.ListToFill(4).push_back(40);
    t.SetMembers(5, 1)[0] = detail::Member{{}, 50};
    EXPECT_EQ(std::vector<JsonNodeId>(t.List(3).begin(), t.List(3).end()), std::vector<JsonNodeId>{30});
    EXPECT_EQ(std::vector<JsonNodeId>(t.List(4).begin(), t.List(4).end()), std::vector<JsonNodeId>{40});
    ASSERT_EQ(t.Members(5).size(), 1u);
    EXPECT_EQ(t.Members(5)[0].id, 50);
    EXPECT_TRUE(t.List(5).empty());
    EXPECT_TRUE(t.Members(3).empty());
    // Emptying the table gives every box back; the lists start empty again.
    t.clear();
    t.resize(20);
    t.Claim(3);
    EXPECT_TRUE(t.List(3).empty());
    EXPECT_TRUE(t.Members(3).empty());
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
            for (JsonNodeId k = 0; k < id % 9; ++k) t.ListToFill(id).push_back(id);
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

}  // namespace
}  // namespace mardotel::json
