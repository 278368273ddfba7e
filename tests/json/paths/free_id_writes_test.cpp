// Calls that free nodes and then go on working on an ID: no write may land on
// a freed ID, whose record is the one empty record every free ID reads.
#include <gtest/gtest.h>

#include "json/convenience.h"
#include "json/copy_merge.h"
#include "json/getters.h"
#include "json/paths.h"
#include "json/setters.h"
#include "paths_test_util.h"

namespace mardotel::json::testing {
namespace {

class FreeIdWritesTest : public JsonTest {
protected:
    // A freed ID, and one never handed out, read as free through the
    // getters and hold an empty record; afterwards a new document can still
    // be made (a debug build checks there that the free record is empty).
    static void ExpectFreeIdsEmpty(JsonNodeId freed) {
        const detail::StoreData& s = detail::Store();
        ASSERT_FALSE(s.IsLive(freed));
        EXPECT_EQ(W_JSON_Node_GetType(freed), 0);
        EXPECT_EQ(W_JSON_Node_GetName(freed), u"");
        for (JsonNodeId id : {freed, s.nodeCount + 1}) {
            const detail::NodeRecord& r = s.nodes[id];
            EXPECT_EQ(r.type, 0) << id;
            EXPECT_EQ(r.parent, 0) << id;
            EXPECT_EQ(r.tree, 0) << id;
            EXPECT_EQ(r.key.size, 0u) << id;
            EXPECT_EQ(r.value.size, 0u) << id;
            EXPECT_FALSE(r.hasList) << id;
            EXPECT_FALSE(r.hasMembers) << id;
        }
        JsonDocHandle other = Parse(R"({"fresh":[1,"two"]})");
        EXPECT_EQ(Text(other), R"({"fresh":[1,"two"]})");
        W_JSON_FreeHandle(other);
    }
};

// A container linked under itself (directly or through a child) and then
// converted: its children go, and it must stay the converted node rather
// than be freed on the way by its own link.
TEST_F(FreeIdWritesTest, ConvertingAContainerLinkedUnderItself) {
    struct Case {
        const char* json;
        const char* cyclePath;  // "" links the root under itself
        std::int32_t target;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"x":1})", "", kJsonArray, "[]"},
        {R"([1,2])", "", kJsonObject, "{}"},
        {R"({"x":1})", "", kJsonNull, "null"},
        {R"({"a":{"y":2}})", "a", kJsonArray, "[]"},
        {R"([[3]])", "[0]", kJsonString, R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        W_JSON_ResetStore();
        JsonDocHandle h = Parse(c.json);
        const JsonNodeId root = W_JSON_Node_GetRootNode(h);
        const JsonNodeId holder = *c.cyclePath == '\0' ? root : W_JSON_FindNodeByPath(h, W(c.cyclePath));
        ASSERT_NE(holder, 0);
        W_JSON_Node_AddChild(holder, root, W_JSON_Node_GetType(holder) == kJsonObject ? u"loop" : u"");
        ASSERT_EQ(Code(), 0);
        const std::int32_t before = detail::Store().nodeCount;

        EXPECT_EQ(W_JSON_ConvertNodeToType(root, c.target, ""), 1);
        EXPECT_TRUE(detail::Store().IsLive(root));
        EXPECT_EQ(W_JSON_Node_GetType(root), c.target);
        EXPECT_EQ(Text(h), c.expected);
        EXPECT_EQ(LiveNodes(), 1);
        // Every other node of the document was freed exactly once.
        EXPECT_EQ(static_cast<std::int32_t>(detail::Store().freeNodeIds.size()), before - 1);
        ExpectFreeIdsEmpty(root == 1 ? 2 : 1);
        W_JSON_FreeHandle(h);
        EXPECT_EQ(LiveNodes(), 0);
    }
}

// The setters reach the conversion too: a document whose root holds itself
// still takes a value at "/".
TEST_F(FreeIdWritesTest, SettingTheRootOfASelfLinkedDocument) {
    JsonDocHandle h = Parse(R"({"x":{"y":1}})");
    const JsonNodeId root = W_JSON_Node_GetRootNode(h);
    const JsonNodeId x = W_JSON_FindNodeByPath(h, u"x");
    W_JSON_Node_AddChild(root, root, u"self");

    EXPECT_EQ(W_JSON_SetStringByPath(h, u"/", u"text"), 0);
    EXPECT_EQ(Text(h), R"("text")");
    EXPECT_EQ(LiveNodes(), 1);
    ExpectFreeIdsEmpty(x);
}

// A member linked under two objects stays in the first one's tree when the
// second object is freed; setting a value at its path must not write into
// the freed ID (nor report success for a value that went nowhere).
TEST_F(FreeIdWritesTest, SettingAValueThroughAMemberFreedElsewhere) {
    JsonDocHandle h = Parse(R"({"c":"old","d":1})");
    JsonDocHandle other = Parse(R"({})");
    const JsonNodeId c = W_JSON_FindNodeByPath(h, u"c");
    W_JSON_Node_AddChild(W_JSON_Node_GetRootNode(other), c, u"c");
    ASSERT_EQ(Code(), 0);
    W_JSON_FreeHandle(other);
    ASSERT_FALSE(detail::Store().IsLive(c));

    EXPECT_EQ(W_JSON_SetStringByPath(h, u"c", u"new"), kJsonInvalidNode);
    EXPECT_EQ(W_JSON_SetNullByPath(h, u"c"), kJsonInvalidNode);
    EXPECT_EQ(W_JSON_SetBooleanByPath(h, u"c", 1), kJsonInvalidNode);
    EXPECT_EQ(W_JSON_ObjectSetNumberByPath(h, u"c", 2.5), kJsonInvalidNode);
    EXPECT_EQ(LiveNodes(), 2);
    ExpectFreeIdsEmpty(c);
    // The rest of the document is still there to be set.
    EXPECT_EQ(W_JSON_SetIntegerByPath(h, u"d", 7), 0);
    EXPECT_EQ(W_JSON_GetNumberByPath(h, u"d"), u"7");
}

// The new node lies inside the node it is to replace (or is that node):
// freeing the old node would free the new one with it, leaving the parent
// naming a freed ID. The replacement is refused and changes nothing.
TEST_F(FreeIdWritesTest, ReplacingANodeWithAPartOfItself) {
    struct Case {
        const char* json;
        const char* path;
        const char* newPath;
    };
    const Case cases[] = {
        {R"({"a":{"b":"x"}})", "a", "a.b"},
        {R"({"a":{"b":{"c":[true]}}})", "a", "a.b.c[0]"},
        {R"({"a":{"b":"x"}})", "a", "a"},
        {R"({"a":[["x"],2]})", "a[0]", "a[0][0]"},
        {R"({"a":[["x"],2]})", "a[0]", "a[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " " + c.path + " <- " + c.newPath);
        W_JSON_ResetStore();
        JsonDocHandle h = Parse(c.json);
        const JsonNodeId fresh = W_JSON_FindNodeByPath(h, W(c.newPath));
        ASSERT_NE(fresh, 0);
        const int live = LiveNodes();

        EXPECT_EQ(W_JSON_ReplaceNode(h, W(c.path), fresh), kJsonInvalidNode);
        EXPECT_EQ(Text(h), c.json);
        EXPECT_EQ(LiveNodes(), live);
        ExpectFreeIdsEmpty(detail::Store().nodeCount + 1);
        W_JSON_FreeHandle(h);
        EXPECT_EQ(LiveNodes(), 0);
    }
}

// A node from elsewhere in the document that is not inside the replaced one
// still moves in as before.
TEST_F(FreeIdWritesTest, ReplacingWithANodeOutsideTheReplacedOneStillWorks) {
    JsonDocHandle h = Parse(R"({"a":{"b":"x"},"z":[1]})");
    JsonDocHandle src = Parse(R"({"n":[2,3]})");
    const JsonNodeId n = W_JSON_FindNodeByPath(src, u"n");
    W_JSON_DetachRootNode(src);
    EXPECT_EQ(W_JSON_ReplaceNode(h, u"a", n), 0);
    EXPECT_EQ(Text(h), R"({"a":[2,3],"z":[1]})");
}

// The member that an object merge replaces holds the destination object
// itself: freeing it frees the destination, whose ID the copies may then
// take. The merge stops instead of linking into whatever took the ID.
TEST_F(FreeIdWritesTest, MergeIntoAnObjectFreedByTheMemberItReplaces) {
    JsonDocHandle dst = Parse(R"({"k":{}})");
    JsonDocHandle src = Parse(R"({"k":{"deep":{"deeper":1}},"m":2})");
    const JsonNodeId d = W_JSON_Node_GetRootNode(dst);
    const JsonNodeId inner = W_JSON_FindNodeByPath(dst, u"k");
    W_JSON_Node_AddChild(inner, d, u"loop");
    ASSERT_EQ(Code(), 0);
    const int srcNodes = LiveNodes() - 2;

    EXPECT_EQ(W_JSON_MergeDocuments(dst, src), kJsonInvalidNode);
    EXPECT_FALSE(detail::Store().IsLive(d));
    EXPECT_EQ(W_JSON_Node_GetRootNode(dst), 0);
    EXPECT_EQ(Text(src), R"({"k":{"deep":{"deeper":1}},"m":2})");
    EXPECT_EQ(LiveNodes(), srcNodes);  // no copy is left behind
    ExpectFreeIdsEmpty(d);
    W_JSON_FreeHandle(src);
    W_JSON_FreeHandle(dst);
    EXPECT_EQ(LiveNodes(), 0);
}

}  // namespace
}  // namespace mardotel::json::testing
