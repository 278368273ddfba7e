// The key tree: exact shapes after scripted inserts and removals, the three
// comparison modes, handle errors, and a randomised comparison with std::map
// with the tree's invariants checked after every operation.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/detail/key_tree_inspect.h"
#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/lib_error.h"

namespace mardotel::containers {
namespace {

// Tests the key tree, an ordered map from UTF-16 keys to 32-bit values whose node handles can be
// walked forwards and backwards. Through detail::TreeRootNode and TreeNodeLinksOf, the helpers
// read each node's parent, children and stored child heights. ShapeOf prints exact shapes, and
// CheckSubtree confirms that links agree, stored heights are real and sibling heights differ by at
// most one. CheckTree adds the count and strictly ascending order in both directions under the
// comparison in force. Scripted tests pin shapes after inserts and removals, including which held
// node takes a pair; RunAgainstMap matches thousands of random steps against std::map.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// "key(less,greater)", "-" for a missing child, a leaf as its key alone.
std::string ShapeOf(Handle node) {
    if (node == 0) return "-";
    detail::TreeNodeLinks links;
    // A node the inspector rejects prints as <bad>, which no expected shape contains.
    if (!detail::TreeNodeLinksOf(node, links)) return "<bad>";
    std::string key = Narrow(WsLnTreKey(node));
    if (links.less == 0 && links.greater == 0) return key;
    return key + "(" + ShapeOf(links.less) + "," + ShapeOf(links.greater) + ")";
}

std::string Shape(Handle tree) { return ShapeOf(detail::TreeRootNode(tree)); }

// Checks links, stored heights and balance below `node`; returns its height.
int CheckSubtree(Handle node, Handle parent, int& nodes) {
    if (node == 0) return 0;
    detail::TreeNodeLinks links;
    EXPECT_TRUE(detail::TreeNodeLinksOf(node, links));
    // The parent passed down must match the node's own parent link; the root is checked against 0.
    EXPECT_EQ(links.parent, parent);
    ++nodes;
    int less = CheckSubtree(links.less, node, nodes);
    int greater = CheckSubtree(links.greater, node, nodes);
    EXPECT_EQ(links.lessHeight, less);
    EXPECT_EQ(links.greaterHeight, greater);
    // A missing child counts as height 0 and a leaf as 1. Heights of 2 and 0 would fail here.
    EXPECT_LE(std::abs(less - greater), 1);
    return std::max(less, greater) + 1;
}

// Structure, count and strictly ascending iteration (both directions) under
// the given comparison; returns the keys in order.
template <class Less>
std::vector<std::u16string> CheckTree(Handle tree, Less less) {
    int nodes = 0;
    CheckSubtree(detail::TreeRootNode(tree), 0, nodes);
    EXPECT_EQ(nodes, WsLnTreCount(tree));
    std::vector<std::u16string> keys;
    for (Handle n = WsLnTreFirst(tree); n != 0; n = WsLnTreNext(n)) {
        std::u16string key = WsLnTreKey(n);
        if (!keys.empty()) {
            // The comparison is strict, so two keys equal under the comparison in force fail here,
            // just as an inversion does.
            EXPECT_TRUE(less(keys.back(), key));
        }
        keys.push_back(key);
    }
    EXPECT_EQ(static_cast<int>(keys.size()), nodes);
    std::vector<std::u16string> backwards;
    for (Handle n = WsLnTreLast(tree); n != 0; n = WsLnTrePrev(n)) backwards.push_back(WsLnTreKey(n));
    // The backward walk, reversed, must equal the forward one, which checks Prev against Next.
    EXPECT_EQ(std::vector<std::u16string>(backwards.rbegin(), backwards.rend()), keys);
    return keys;
}

std::vector<std::u16string> CheckTree(Handle tree) {
    return CheckTree(tree, [](const std::u16string& a, const std::u16string& b) { return a < b; });
}

class KeyTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibError() = 0;
        tree = WsLnTreNew();
        ASSERT_NE(tree, 0u);
    }
    void TearDown() override {
        EXPECT_EQ(WsLnTreFree(tree), 0u);
        EXPECT_EQ(LibError(), 0);
    }
    // Each character becomes a one-character key whose value is that character's code, so values
    // can be compared with u'1' and the like.
    void Insert(const std::u16string& keys) {
        for (char16_t k : keys) WsLnTreAdd(tree, std::u16string(1, k), k);
    }
    Handle tree = 0;
};

TEST_F(KeyTreeTest, InsertionShapes) {
    struct Case {
        std::u16string inserts;
        std::string shape;
    };
    // Example for 312: 3 is the root and 1 its less child, then 2 lands as 1's greater child. The
    // root now has heights 2 and 0, and a double rotation lifts 2 to the root.
    const std::vector<Case> cases = {
        {u"1234567", "4(2(1,3),6(5,7))"},  // ascending: single left rotations
        {u"7654321", "4(2(1,3),6(5,7))"},
        {u"312", "2(1,3)"},                // less child heavy on its greater side: double rotation
        {u"132", "2(1,3)"},
        {u"52813", "5(2(1,3),8)"},
        {u"5281346", "3(2(1,-),5(4,8(6,-)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.inserts));
        WsLnTreClear(tree);
        Insert(c.inserts);
        EXPECT_EQ(Shape(tree), c.shape);
        CheckTree(tree);
    }
}

TEST_F(KeyTreeTest, RemovingARootSwapsTheNeighbourIntoTheHeldNode) {
    Insert(u"213");
    // Handles are taken before the removal so the test can see afterwards which node kept its
    // place and which was released.
    Handle root = WsLnTreGot(tree, u"2");
    Handle lessChild = WsLnTreGot(tree, u"1");
    Handle greaterChild = WsLnTreGot(tree, u"3");
    WsLnTreDel(tree, u"2");
    EXPECT_EQ(Shape(tree), "1(-,3)");
    EXPECT_EQ(WsLnTreKey(root), u"1");  // the held root handle now holds the less child's pair
    EXPECT_EQ(WsLnTreValue(root), u'1');
    EXPECT_EQ(WsLnTreKey(greaterChild), u"3");
    EXPECT_EQ(LibError(), 0);
    // Reading a released node raises kErrBadHandle, which is cleared afterwards so TearDown's
    // check for 0 holds.
    EXPECT_EQ(WsLnTreKey(lessChild), u"");  // released
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
}

TEST_F(KeyTreeTest, RemovalWalksThePairDownToALeaf) {
    Insert(u"4261357");
    // Removing 3 first leaves node 2 with no greater child, so 2 is 4's predecessor and the walk
    // below takes two steps.
    WsLnTreDel(tree, u"3");
    EXPECT_EQ(Shape(tree), "4(2(1,-),6(5,7))");
    Handle n4 = WsLnTreGot(tree, u"4");
    Handle n2 = WsLnTreGot(tree, u"2");
    Handle n1 = WsLnTreGot(tree, u"1");
    // Heights 2 and 2: the pair goes left, into node 2, then into node 1.
    WsLnTreDel(tree, u"4");
    EXPECT_EQ(Shape(tree), "2(1,6(5,7))");
    EXPECT_EQ(WsLnTreKey(n4), u"2");
    EXPECT_EQ(WsLnTreKey(n2), u"1");
    EXPECT_EQ(WsLnTreValue(n2), u'1');
    EXPECT_EQ(LibError(), 0);
    // Node 1, the leaf at the end of the walk, is the one released.
    EXPECT_EQ(WsLnTreValue(n1), 0);
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
    CheckTree(tree);

    // Greater side taller: the pair goes to the leftmost greater node.
    WsLnTreDel(tree, u"1");
    // Once leaf 1 goes, node 2 has heights 0 and 2. 6's children are level, so one rotation lifts
    // 6 to the root.
    EXPECT_EQ(Shape(tree), "6(2(-,5),7)");
    CheckTree(tree);
}

TEST_F(KeyTreeTest, RebalancingAfterRemoval) {
    struct Case {
        std::u16string inserts;
        char16_t remove;
        std::string shape;
    };
    // Trace of the first case: inserting 5, 3, 6, 2, 4 gives 5(3(2,4),6). Removing 6 leaves 5 with
    // heights 2 and 0, so 3 rises to the root and 4 moves across as 5's less child.
    const std::vector<Case> cases = {
        // Less child balanced (1 and 1): a single rotation, not a double one.
        {u"53624", u'6', "3(2,5(4,-))"},
        {u"35264", u'2', "5(3(-,4),6)"},
        // Less child heavy on its greater side: double rotation.
        {u"5264", u'6', "4(2,5)"},
        {u"5273", u'7', "3(2,5)"},
        {u"4261357", u'7', "4(2(1,3),6(5,-))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.inserts) + " less " + Narrow(std::u16string(1, c.remove)));
        WsLnTreClear(tree);
        Insert(c.inserts);
        WsLnTreDel(tree, std::u16string(1, c.remove));
        EXPECT_EQ(Shape(tree), c.shape);
        CheckTree(tree);
    }
}

TEST_F(KeyTreeTest, SetGetKeepAndRemove) {
    // The last argument is a keep flag: 1 leaves an existing value alone and 0 overwrites it, and
    // the count stays at one either way.
    WsLnTreSet(tree, u"a", 1, 0);
    WsLnTreSet(tree, u"a", 2, 1);  // keep
    EXPECT_EQ(WsLnTreGet(tree, u"a"), 1);
    WsLnTreSet(tree, u"a", 3, 0);
    EXPECT_EQ(WsLnTreLookup(tree, u"a"), 3);
    EXPECT_EQ(WsLnTreCount(tree), 1);

    WsLnTreAdd(tree, u"zero", 0);
    WsLnTreAdd(tree, u"", 7);  // the empty key is a key, and sorts first
    EXPECT_EQ(WsLnTreKey(WsLnTreFirst(tree)), u"");
    // Get gives 0 both for a stored 0 and for a missing key, so Got and Has tell the two apart.
    EXPECT_EQ(WsLnTreGet(tree, u"zero"), 0);
    EXPECT_EQ(WsLnTreGet(tree, u"missing"), 0);
    EXPECT_NE(WsLnTreGot(tree, u"zero"), 0u);
    EXPECT_EQ(WsLnTreGot(tree, u"missing"), 0u);
    EXPECT_EQ(WsLnTreHas(tree, u"zero"), 1);
    EXPECT_EQ(WsLnTreHas(tree, u"missing"), 0);

    // SetValue writes through a node handle, and Get sees the new value under the same key.
    WsLnTreSetValue(WsLnTreGot(tree, u"zero"), 42);
    EXPECT_EQ(WsLnTreGet(tree, u"zero"), 42);
    EXPECT_EQ(WsLnTreNext(WsLnTreLast(tree)), 0u);
    EXPECT_EQ(WsLnTrePrev(WsLnTreFirst(tree)), 0u);

    // Removing a missing key is silent and leaves the three keys in place.
    WsLnTreRemove(tree, u"missing");
    EXPECT_EQ(WsLnTreCount(tree), 3);
    for (const char16_t* k : {u"a", u"", u"zero"}) WsLnTreDel(tree, k);
    EXPECT_EQ(WsLnTreCount(tree), 0);
    EXPECT_EQ(WsLnTreFirst(tree), 0u);
    EXPECT_EQ(WsLnTreLast(tree), 0u);
    // With the last key gone, the root link is 0 as well.
    EXPECT_EQ(detail::TreeRootNode(tree), 0u);
}

TEST_F(KeyTreeTest, CaseInsensitiveModeKeepsTheStoredSpelling) {
    // Flag 1 with an empty table selects the case-insensitive comparison.
    WsLnTreSetCompareMode(tree, 1, u"");
    WsLnTreAdd(tree, u"Key", 1);
    WsLnTreAdd(tree, u"KEY", 2);
    WsLnTreAdd(tree, u"\u00e9t\u00e9", 3);
    WsLnTreAdd(tree, u"\u00c9T\u00c9", 4);
    // KEY matches Key, and the upper-case accented key matches the lower-case one. Each second Add
    // replaces the value but keeps the first spelling, leaving two keys with values 2 and 4.
    EXPECT_EQ(WsLnTreCount(tree), 2);
    EXPECT_EQ(WsLnTreGet(tree, u"key"), 2);
    EXPECT_EQ(WsLnTreKey(WsLnTreGot(tree, u"kEy")), u"Key");
    EXPECT_EQ(WsLnTreGet(tree, u"\u00c9t\u00e9"), 4);

    // The clone compares the same way, so kEY also lands on the existing key.
    Handle copy = WsLnTreClone(tree);
    EXPECT_EQ(WsLnTreGet(copy, u"KEY"), 2);
    WsLnTreAdd(copy, u"kEY", 5);
    EXPECT_EQ(WsLnTreCount(copy), 2);
    WsLnTreFree(copy);
}

TEST_F(KeyTreeTest, TableModeAndBadTables) {
    // The table holds one entry per UTF-16 code unit, 65536 in all, and keys compare by their
    // mapped units. It starts as the identity, then maps a-z to A-Z and '_' to 0.
    std::u16string table(65536, u'\0');
    for (std::size_t u = 0; u < table.size(); ++u) table[u] = static_cast<char16_t>(u);
    for (char16_t c = u'a'; c <= u'z'; ++c) table[c] = static_cast<char16_t>(c - u'a' + u'A');
    table[u'_'] = 0;  // '_' sorts before everything

    WsLnTreSetCompareMode(tree, 0, table);
    // Five adds give three keys, because b and B, and A and a, map alike, and the first spelling
    // stays. '_z' maps to 0 then Z, so it sorts first. byTable repeats the mapping for CheckTree.
    for (const char16_t* k : {u"b", u"A", u"a", u"_z", u"B"}) WsLnTreAdd(tree, k, 1);
    auto byTable = [&](const std::u16string& x, const std::u16string& y) {
        std::u16string a, b;
        for (char16_t c : x) a += table[c];
        for (char16_t c : y) b += table[c];
        return a < b;
    };
    EXPECT_EQ(CheckTree(tree, byTable), (std::vector<std::u16string>{u"_z", u"A", u"b"}));
    EXPECT_EQ(WsLnTreGet(tree, u"B"), 1);

    // The table wins over the case flag; a clone keeps the table.
    Handle copy = WsLnTreClone(tree);
    EXPECT_EQ(CheckTree(copy, byTable), (std::vector<std::u16string>{u"_z", u"A", u"b"}));
    WsLnTreFree(copy);

    Handle other = WsLnTreNew();
    // Flag 1 is passed together with the table, and x and X still collapse into one key.
    WsLnTreSetCompareMode(other, 1, table);
    WsLnTreAdd(other, u"x", 1);
    WsLnTreAdd(other, u"X", 2);
    EXPECT_EQ(WsLnTreCount(other), 1);

    // A table of the wrong length: 163, and the ordinal mode (not the case flag).
    WsLnTreClear(other);
    // A table one entry short raises kErrMalformed. The tree then compares ordinally, so x and X
    // become two keys even though flag 1 was passed.
    WsLnTreSetCompareMode(other, 1, std::u16string(65535, u'a'));
    EXPECT_EQ(LibError(), kErrMalformed);
    LibError() = 0;
    WsLnTreAdd(other, u"x", 1);
    WsLnTreAdd(other, u"X", 2);
    EXPECT_EQ(WsLnTreCount(other), 2);
    WsLnTreFree(other);
}

TEST_F(KeyTreeTest, BadNodes) {
    Insert(u"123");
    Handle list = LnLstNew();
    LnLstAdd(list, 1);
    Handle listNode = LnLstFirstNode(list);
    // Next and Prev: null is silent, anything else that is not a node raises.
    EXPECT_EQ(WsLnTreNext(0), 0u);
    EXPECT_EQ(WsLnTrePrev(0), 0u);
    EXPECT_EQ(LibError(), 0);
    // The bad values are a list node, the tree handle itself and an unknown value; none of them is
    // a tree node.
    for (Handle bad : {listNode, tree, Handle{0xbffffff0}}) {
        LibError() = 0;
        EXPECT_EQ(WsLnTreNext(bad), 0u);
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        EXPECT_EQ(WsLnTrePrev(bad), 0u);
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    // Unlike Next and Prev, Key, Value and SetValue raise kErrBadHandle for null too.
    for (Handle bad : {Handle{0}, listNode, tree}) {
        LibError() = 0;
        EXPECT_EQ(WsLnTreKey(bad), u"");
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        EXPECT_EQ(WsLnTreValue(bad), 0);
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        WsLnTreSetValue(bad, 9);
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    // SetValue on the list node was refused, so its value is still 1.
    EXPECT_EQ(LnLstNodeValue(listNode), 1);
    LnLstFree(list);
    LibError() = 0;
}

TEST_F(KeyTreeTest, RefusedNodesLeaveTheTreeAsItWas) {
    Insert(u"1234");
    const std::string before = Shape(tree);
    // Refusing the new node's allocation must leave the shape and count exactly as they were.
    detail::RefuseNextAllocations(1);
    WsLnTreAdd(tree, u"5", 5);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(Shape(tree), before);
    EXPECT_EQ(WsLnTreCount(tree), 4);

    Handle empty = WsLnTreNew();
    detail::RefuseNextAllocations(1);
    // An empty tree whose first node is refused stays empty, with no first node.
    WsLnTreAdd(empty, u"x", 1);
    EXPECT_EQ(WsLnTreCount(empty), 0);
    EXPECT_EQ(WsLnTreFirst(empty), 0u);
    WsLnTreFree(empty);

    detail::RefuseNextAllocations(1);
    EXPECT_EQ(WsLnTreNew(), 0u);
    // The second argument lets that many allocations succeed first, so each pass fails the copy at
    // a different point. Each must return 0 with kErrNoMemory, and CheckTree at the end shows the
    // source untouched.
    for (int granted : {0, 1, 3}) {  // the copy's record, its first node, its last node
        detail::RefuseNextAllocations(1, granted);
        LibError() = 0;
        EXPECT_EQ(WsLnTreClone(tree), 0u);
        EXPECT_EQ(LibError(), kErrNoMemory);
    }
    detail::RefuseNextAllocations(0);
    LibError() = 0;
    CheckTree(tree);
}

TEST_F(KeyTreeTest, ClearAndFreeReleaseEveryNode) {
    std::vector<Handle> held;
    for (int i = 0; i < 1000; ++i) {
        // Keys are k followed by one code unit from 0x100 upward, so all 1000 differ and sort in
        // insertion order.
        WsLnTreAdd(tree, u"k" + std::u16string(1, static_cast<char16_t>(0x100 + i)), i);
    }
    for (Handle n = WsLnTreFirst(tree); n != 0; n = WsLnTreNext(n)) held.push_back(n);
    Handle copy = WsLnTreClone(tree);
    EXPECT_EQ(CheckTree(copy), CheckTree(tree));
    WsLnTreClear(tree);
    EXPECT_EQ(WsLnTreCount(tree), 0);
    EXPECT_EQ(WsLnTreCount(copy), 1000);
    // Clear released every node of the tree, so each held handle now raises kErrBadHandle, while
    // the clone keeps its keys.
    for (Handle n : held) {
        LibError() = 0;
        WsLnTreValue(n);
        ASSERT_EQ(LibError(), kErrBadHandle);
    }
    LibError() = 0;
    EXPECT_EQ(WsLnTreFree(copy), 0u);
    // After Free, the handle itself is no longer valid, and IsValid reports 0 without raising.
    EXPECT_EQ(WsLnTreIsValid(copy), 0u);
    EXPECT_EQ(LibError(), 0);
}

// A random mix of inserts (with and without keep), removals and lookups, over
// a key space small enough that keys repeat often; the tree must match a
// std::map with the same ordering and keep its invariants after every step.
template <class Less>
void RunAgainstMap(Handle tree, const std::u16string& alphabet, Less less, std::uint32_t seed) {
    // Keys have 0 to 3 units drawn from the alphabet, so the empty key and repeated keys come up
    // often.
    std::mt19937 rng(seed);
    auto randomKey = [&] {
        std::u16string key;
        int len = static_cast<int>(rng() % 4);
        for (int i = 0; i < len; ++i) key += alphabet[rng() % alphabet.size()];
        return key;
    };
    std::map<std::u16string, std::int32_t, Less> model(less);
    for (int step = 0; step < 6000; ++step) {
        std::u16string key = randomKey();
        std::int32_t value = static_cast<std::int32_t>(rng());
        // Cases 0 to 2 overwrite. Case 3 inserts with keep, which emplace mirrors by leaving an
        // existing value. Cases 4 and 5 remove.
        switch (rng() % 6) {
            case 0:
            case 1:
            case 2:
                WsLnTreSet(tree, key, value, 0);
                model[key] = value;
                break;
            case 3:
                WsLnTreSet(tree, key, value, 1);
                model.emplace(key, value);
                break;
            default: {
                Handle held = WsLnTreFirst(tree);
                WsLnTreDel(tree, key);
                model.erase(key);
                // A held node keeps a pair, takes a neighbour's, or is gone.
                LibError() = 0;
                // If the read raised, the node was released and its key is not checked. held is
                // also 0 when the tree was empty.
                std::u16string now = WsLnTreKey(held);
                if (held != 0 && LibError() == 0) {
                    EXPECT_EQ(model.count(now), 1u);
                }
                LibError() = 0;
                break;
            }
        }
        ASSERT_EQ(WsLnTreCount(tree), static_cast<std::int32_t>(model.size())) << step;
        std::u16string probe = randomKey();
        auto it = model.find(probe);
        ASSERT_EQ(WsLnTreGet(tree, probe), it == model.end() ? 0 : it->second);
        ASSERT_EQ(WsLnTreHas(tree, probe), it == model.end() ? 0 : 1);
        std::vector<std::u16string> keys = CheckTree(tree, less);
        // CheckTree reports through EXPECT, which does not stop the loop, so this turns any
        // failure into a stop at the current step.
        if (::testing::Test::HasFailure()) FAIL() << "at step " << step;
        std::vector<std::u16string> expected;
        for (const auto& [k, v] : model) expected.push_back(k);
        // The model orders with the same comparison and, like the tree, keeps the first-inserted
        // spelling of equal keys, so the two key lists must match exactly.
        ASSERT_EQ(keys, expected) << step;  // the stored spellings too
    }
    for (const auto& [k, v] : model) EXPECT_EQ(WsLnTreGet(tree, k), v);
    EXPECT_EQ(LibError(), 0);
}

TEST_F(KeyTreeTest, OrdinalModeMatchesStdMap) {
    // Ordinal order compares code units as numbers, so A and B come before a and b, and U+FFFF
    // sorts after every other unit.
    RunAgainstMap(
        tree, u"abAB\u00e9\u00c9\uffff0",
        [](const std::u16string& a, const std::u16string& b) { return a < b; }, 20261214);
}

TEST_F(KeyTreeTest, CaseInsensitiveModeMatchesStdMap) {
    WsLnTreSetCompareMode(tree, 1, u"");
    // The model folds only this alphabet's letters, lower case to upper. '_' is unchanged, so a
    // folds to A and sorts before '_', and the tree must order them the same way.
    auto fold = [](std::u16string s) {
        for (char16_t& c : s) {
            if (c == u'a' || c == u'b') c = static_cast<char16_t>(c - 0x20);
            if (c == u'\u00e9') c = u'\u00c9';
            if (c == u'\u03c3') c = u'\u03a3';
        }
        return s;
    };
    RunAgainstMap(
        tree, u"aAbB_\u00e9\u00c9\u03c3\u03a3",
        [fold](const std::u16string& a, const std::u16string& b) { return fold(a) < fold(b); }, 7);
}

}  // namespace
}  // namespace mardotel::containers
