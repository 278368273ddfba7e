/*
 * Tests the node and document-handle store through its public calls. Node IDs and handles start at
 * 1, and freed ones are reused from a last-in-first-out free list. Tables grow when they run out:
 * shutdown, reset and a default `StoreData` each leave them at a different size. Linking, child
 * queries and member-tree wrappers are covered on both good and bad input, with each error line
 * compared through `LineWithoutStamp`. The `JsonTest` fixture sizes the store for 5000 nodes and
 * 50 documents before each test.
 */
#include "json/detail/store_data.h"
#include "json/detail/store_steps.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;

using StoreTest = JsonTest;

// Makes a parentless number node with an empty key, so a test can read which ID the allocator
// hands out next.
JsonNodeId Num(const char16_t* v = u"1") { return W_JSON_Node_Create(kJsonNumber, -1, u"", v); }

TEST_F(StoreTest, FreshStoreGrowsTo499NodesAnd9Documents) {
    W_JSON_ShutdownStore();
    // A default `StoreData` has no tables at all, so the first create must allocate them: to 499
    // nodes and 9 documents, and ID 0 is never handed out.
    detail::Store() = detail::StoreData{};  // as at process start: no tables
    JsonNodeId n = Num();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(detail::Store().nodeCapacity, 499);
    EXPECT_EQ(detail::Store().docCapacity, 9);
    EXPECT_EQ(INT_NewDocumentHandle(n), 1);
    // Handle 99 lies past the 9 handle slots, so the range check fails with code 1 and returns
    // root 0.
    EXPECT_EQ(W_JSON_Node_GetRootNode(99), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetRootNode] Error (1): Invalid document handle range:  99. "
                                  "Max handle is  9.");
}

// Shutdown leaves room for 10 nodes and 5 documents. The eleventh node grows the node table by 500
// (10 to 510), and the sixth handle grows the document table by 10 (5 to 15); a root of 0 is
// accepted.
TEST_F(StoreTest, ShutdownShrinksAndFirstGrowthGoesTo510) {
    W_JSON_ShutdownStore();
    EXPECT_EQ(detail::Store().nodeCapacity, 10);
    EXPECT_EQ(detail::Store().docCapacity, 5);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(Num(), i);
    EXPECT_EQ(detail::Store().nodeCapacity, 10);
    EXPECT_EQ(Num(), 11);
    EXPECT_EQ(detail::Store().nodeCapacity, 510);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(INT_NewDocumentHandle(0), i);
    EXPECT_EQ(detail::Store().docCapacity, 15);
}

TEST_F(StoreTest, ResetSizesFor5000And50AndRestartsNumbering) {
    // Capacity comes from the fixture, and the reset at the end restarts both numberings at 1 even
    // though handle 1 was still live.
    EXPECT_EQ(detail::Store().nodeCapacity, 5000);
    EXPECT_EQ(detail::Store().docCapacity, 50);
    JsonDocHandle h = JSON_ParseA("[1,2]");
    EXPECT_EQ(h, 1);
    W_JSON_ResetStore();
    EXPECT_EQ(Num(), 1);
    EXPECT_EQ(INT_NewDocumentHandle(1), 1);
}

TEST_F(StoreTest, FreedIdsAreReusedLastFreedFirst) {
    for (int i = 1; i <= 10; ++i) Num();
    W_JSON_Node_Free(7);
    W_JSON_Node_Free(9);
    // 9 was freed last, so it is popped first; once both freed IDs are used, allocation resumes
    // past the highest ID.
    EXPECT_EQ(Num(), 9);
    EXPECT_EQ(Num(), 7);
    EXPECT_EQ(Num(), 11);
    W_JSON_Node_Free(3);
    W_JSON_Node_Free(3);  // already free: not pushed twice
    W_JSON_Node_Free(0);
    // Frees of an already free ID, of ID 0 and of a never-used ID push nothing, so only one 3
    // comes back before 12.
    W_JSON_Node_Free(4999);  // never used
    EXPECT_EQ(Num(), 3);
    EXPECT_EQ(Num(), 12);
}

TEST_F(StoreTest, FreeingATreeReleasesChildrenBeforeTheirContainer) {
    // IDs: object 1, b:2, a:3 (array) with elements 4 and 5.
    JsonDocHandle h = JSON_ParseA(R"({"b":5,"a":[3,4]})");
    ASSERT_EQ(h, 1);
    W_JSON_FreeHandle(h);
    // Members in key order (a before b), elements in order, container last;
    // the root was pushed last, so it comes back first.
    std::vector<JsonNodeId> order;
    for (int i = 0; i < 5; ++i) order.push_back(Num());
    // Push order 4, 5, 3, 2, 1, popped from the top, gives 1, 2, 3, 5, 4.
    EXPECT_EQ(order, (std::vector<JsonNodeId>{1, 2, 3, 5, 4}));
}

TEST_F(StoreTest, DocumentHandlesAreReusedAndCheckedWhenFreed) {
    JsonDocHandle a = JSON_ParseA("1");
    JsonDocHandle b = JSON_ParseA("2");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    W_JSON_FreeHandle(a);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    // Freeing the same handle twice sets code 1 the second time, and 51 is past the fixture's 50
    // slots.
    W_JSON_FreeHandle(a);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_FreeHandle] Error (1): Document handle  1 is not currently in use.");
    W_JSON_FreeHandle(51);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_FreeHandle] Error (1): Document handle  51 is out of valid range.");
    // The freed handle 1 is reused before a new one is taken.
    EXPECT_EQ(JSON_ParseA("3"), 1);
}

TEST_F(StoreTest, FreeAllHandlesStartsAgainAtOne) {
    for (int i = 0; i < 3; ++i) JSON_ParseA("[1]");
    W_JSON_FreeHandle(2);
    // Freeing all handles also resets the handle free list, so numbering restarts at 1 and counts
    // up.
    W_JSON_FreeAllHandles();
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(JSON_ParseA("1"), 1);
    EXPECT_EQ(JSON_ParseA("1"), 2);  // handle 2 is not handed out from a stale stack
    EXPECT_EQ(JSON_ParseA("1"), 3);
}

TEST_F(StoreTest, LinkingToAnObjectTrimsTheKey) {
    JsonNodeId obj = W_JSON_Node_Create(kJsonObject, -1, u"", u"");
    JsonNodeId child = W_JSON_Node_Create(kJsonString, obj, u"raw", u"v");
    // The key given here replaces the one given at create, and spaces around it are trimmed before
    // it is stored and indexed.
    W_JSON_Node_AddChild(obj, child, u"  k  ");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(detail::Store().Key(child), u"k");
    EXPECT_EQ(JSON_ObjTree_FindNodeID(JSON_ObjTree_GetHandle(obj), u"k"), child);
    EXPECT_EQ(detail::Store().nodes[child].parent, obj);

    JsonNodeId other = Num();
    // A key that is only whitespace trims to empty and counts as missing, so the link fails with
    // code 1; the object is ID 1.
    W_JSON_Node_AddChild(obj, other, u"   ");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:INT_AddChildToObject] Error (1): Missing key for Object parent  1.");
}

TEST_F(StoreTest, LinkingUnderAnExistingKeyKeepsTheFirstChildLive) {
    JsonNodeId obj = W_JSON_Node_Create(kJsonObject, -1, u"", u"");
    JsonNodeId first = Num(u"1");
    JsonNodeId second = Num(u"2");
    W_JSON_Node_AddChild(obj, first, u"a");
    // A second link under the same key points the lookup at the newer node and keeps the count at
    // 1. The first node is neither freed nor retyped.
    W_JSON_Node_AddChild(obj, second, u"a");
    EXPECT_EQ(W_JSON_Node_GetChildCount(obj), 1);
    EXPECT_EQ(JSON_ObjTree_FindNodeID(JSON_ObjTree_GetHandle(obj), u"a"), second);
    EXPECT_EQ(detail::Store().nodes[first].type, kJsonNumber);
}

TEST_F(StoreTest, LinkFailuresInCheckOrder) {
    JsonNodeId arr = W_JSON_Node_Create(kJsonArray, -1, u"", u"");
    JsonNodeId str = W_JSON_Node_Create(kJsonString, -1, u"", u"s");
    JsonNodeId gone = Num();
    W_JSON_Node_Free(gone);
    // Checks run in this order: parent range, parent freed, parent type, child range, child freed.
    // Each case passes every check before the one it fails; `gone` is ID 3.
    const std::pair<std::pair<JsonNodeId, JsonNodeId>, std::string> cases[] = {
        {{99, str}, "[JSON:W_JSON_Node_AddChild] Error (14): Invalid parent ID:  99"},
        {{gone, str}, "[JSON:W_JSON_Node_AddChild] Error (14): Parent node ID Freed:  3"},
        {{str, arr}, "[JSON:W_JSON_Node_AddChild] Error (5): Parent node  2 is not Object/Array."},
        {{arr, -1}, "[JSON:W_JSON_Node_AddChild] Error (14): Invalid child ID: -1"},
        {{arr, gone}, "[JSON:W_JSON_Node_AddChild] Error (14): Child node ID Freed:  3"},
    };
    for (const auto& [ids, line] : cases) {
        W_JSON_Node_AddChild(ids.first, ids.second, u"k");
        EXPECT_EQ(LineWithoutStamp(), line);
    }
}

TEST_F(StoreTest, ArrayChildrenCountsAndRemoval) {
    JsonNodeId arr = W_JSON_Node_Create(kJsonArray, -1, u"", u"");
    JsonNodeId a = Num(u"1"), b = Num(u"2"), c = Num(u"3");
    // Array links ignore the key and accept the same child twice.
    for (JsonNodeId id : {a, b, c, b}) W_JSON_Node_AddChild(arr, id, u"ignored");
    EXPECT_TRUE(detail::Store().Key(a).empty());
    std::vector<JsonNodeId> ids;
    EXPECT_EQ(W_JSON_Node_GetChildIDs(arr, ids), 4);
    EXPECT_EQ(ids, (std::vector<JsonNodeId>{a, b, c, b}));
    // Removal drops only the first matching entry; an ID not held is a silent no-op; a non-array
    // parent fails with code 5.
    W_JSON_Node_RemoveChild(arr, b);  // the first entry only
    EXPECT_EQ(W_JSON_Node_GetChildIDs(arr, ids), 3);
    EXPECT_EQ(ids, (std::vector<JsonNodeId>{a, c, b}));
    EXPECT_EQ(W_JSON_Node_GetChildCount(arr), 3);
    W_JSON_Node_RemoveChild(arr, 77);  // not held: nothing
    EXPECT_EQ(W_JSON_Node_GetChildCount(arr), 3);
    W_JSON_Node_RemoveChild(a, b);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_RemoveChild] Error (5): Parent node is not an Array.");
}

TEST_F(StoreTest, ChildQueriesOnWrongNodes) {
    JsonNodeId obj = W_JSON_Node_Create(kJsonObject, -1, u"", u"");
    JsonNodeId str = W_JSON_Node_Create(kJsonString, -1, u"", u"s");
    // Counts are 0 for scalars and for IDs out of range, with no failure return.
    EXPECT_EQ(W_JSON_Node_GetChildCount(str), 0);
    EXPECT_EQ(W_JSON_Node_GetChildCount(4000), 0);
    std::vector<JsonNodeId> ids{9};
    // Only arrays list child IDs; on failure the output vector is cleared and -1 is returned.
    EXPECT_EQ(W_JSON_Node_GetChildIDs(obj, ids), -1);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetChildIDs] Error (5): Node 1 is not an Array.");
    EXPECT_EQ(W_JSON_Node_GetChildIDs(40, ids), -1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetChildIDs] Error (14): Invalid or freed node ID:  40");
    EXPECT_EQ(JSON_ObjTree_GetHandle(str), 0u);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:JSON_ObjTree_GetHandle] Error (5): Node ID  2 is not a JSON Object (Type= 3).");
    EXPECT_EQ(JSON_ObjTree_GetHandle(7), 0u);
    // The range here is checked against the highest ID in use (2), not the table's capacity.
    EXPECT_EQ(LineWithoutStamp(), "[JSON:JSON_ObjTree_GetHandle] Error (14): Invalid node ID range:  7. Max is  2.");
}

TEST_F(StoreTest, MemberTreeWrappers) {
    JsonDocHandle h = JSON_ParseA(R"({"b":1,"a":2,"c":3})");
    TreeHandle tree = JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(h));
    // A zero tree handle counts as 0 members; members iterate in key order, so `a` is first and
    // `c` last.
    EXPECT_EQ(JSON_ObjTree_GetCount(tree), 3);
    EXPECT_EQ(JSON_ObjTree_GetCount(0), 0);
    EXPECT_EQ(JSON_ObjTree_NodeKey(JSON_ObjTree_First(tree)), u"a");
    EXPECT_EQ(JSON_ObjTree_NodeKey(JSON_ObjTree_Last(tree)), u"c");
    EXPECT_EQ(JSON_ObjTree_NodeKey(JSON_ObjTree_Prev(JSON_ObjTree_Last(tree))), u"b");

    std::vector<std::u16string> keys;
    std::vector<JsonNodeId> ids;
    std::int32_t count = -1;
    JSON_ObjTree_GetAllKeysValues(tree, keys, ids, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"a", u"b", u"c"}));

    JSON_ObjTree_FindNodeID(tree, u"zz");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 2);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:JSON_ObjTree_FindNodeID] Error (2): Key 'zz' not found in the object's tree.");
    EXPECT_NE(JSON_ObjTree_FindNodeID(tree, u"a"), 0);
    // Code 2 for a missing key is cleared by the next successful lookup.
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);  // a found key clears a code 2

    JsonNodeId removed = -1;
    // Remove returns 0 and reports the removed node's ID without freeing it; a missing key returns
    // 2 and sets the ID to 0.
    EXPECT_EQ(JSON_ObjTree_Remove(tree, u"b", &removed), 0);
    EXPECT_GT(removed, 0);
    EXPECT_EQ(detail::Store().nodes[removed].type, kJsonNumber);  // not freed
    EXPECT_EQ(JSON_ObjTree_Remove(tree, u"b", &removed), 2);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(JSON_ObjTree_GetCount(tree), 2);
}

TEST_F(StoreTest, DetachedRootSurvivesItsHandle) {
    JsonDocHandle h = JSON_ParseA("[1,2]");
    JsonNodeId root = W_JSON_Node_GetRootNode(h);
    // Detaching sets the handle's root to 0 and keeps the handle in use; freeing the handle
    // afterwards leaves the tree alive.
    W_JSON_DetachRootNode(h);
    EXPECT_EQ(W_JSON_Node_GetRootNode(h), 0);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_Node_GetRootNode] Error (14): Document handle  1 contains an invalid root node ID ( 0).");
    W_JSON_FreeHandle(h);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(detail::Store().nodes[root].type, kJsonArray);
    EXPECT_EQ(W_JSON_Node_GetChildCount(root), 2);
    // After the handle is freed, a second detach fails with code 1.
    W_JSON_DetachRootNode(h);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_DetachRootNode] Error (1): Document handle not in use:  1");
}

TEST_F(StoreTest, RootChecks) {
    JsonDocHandle h = JSON_ParseA("{}");
    JsonNodeId root = W_JSON_Node_GetRootNode(h);
    // Freeing the root node directly leaves the handle pointing at a node of type 0, which the
    // root lookup reports as freed with code 14.
    W_JSON_Node_Free(root);
    EXPECT_EQ(W_JSON_Node_GetRootNode(h), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetRootNode] Error (14): Document handle  1 points to a root "
                                  "node ID ( 1) which appears to be freed (NodeType=0).");
    // Handle 2 was never taken, so it is in range but not in use.
    EXPECT_EQ(W_JSON_Node_GetRootNode(2), 0);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_Node_GetRootNode] Error (1): Document handle  2 is not currently in use.");
}

TEST_F(StoreTest, DeepTreesFreeWithoutRecursion) {
    // Built directly, far deeper than the parser accepts.
    JsonNodeId root = W_JSON_Node_Create(kJsonArray, -1, u"", u"");
    JsonNodeId cur = root;
    for (int i = 0; i < 200000; ++i) {
        // Levels alternate, starting with an object; each link uses key `k`, which objects need
        // and arrays ignore.
        JsonNodeId next = W_JSON_Node_Create(i % 2 ? kJsonArray : kJsonObject, cur, u"", u"");
        W_JSON_Node_AddChild(cur, next, u"k");
        cur = next;
    }
    JsonDocHandle h = INT_NewDocumentHandle(root);
    // Both serializing and freeing must get through 200000 levels; afterwards every one of the
    // 200001 IDs is on the free list.
    EXPECT_FALSE(W_JSON_ToString(h, 0, 0).empty());
    W_JSON_FreeHandle(h);
    EXPECT_EQ(detail::Store().freeNodeIds.size(), 200001u);
}

}  // namespace
}  // namespace mardotel::json
