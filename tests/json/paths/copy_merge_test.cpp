// Deep and shallow copies, merges (including an object merged into itself)
// and search.
#include <gtest/gtest.h>

#include "json/copy_merge.h"
#include "json/editing.h"
#include "json/getters.h"
#include "json/paths.h"
#include "json/setters.h"
#include "paths_test_util.h"

namespace mardotel::json {
namespace {

using testing::Code;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::LiveNodes;
using testing::N;
using testing::Parse;
using testing::Text;
using testing::W;

// Runs the shared JsonTest fixture under its own suite name.
class CopyMergeTest : public JsonTest {};

// A duplicate is independent of its source: changing the copy leaves the source alone, and freeing
// the source leaves the copy readable. The copy takes the handle freed just before it, so handles
// are reused last-freed first.
TEST_F(CopyMergeTest, DuplicatesDocumentsDeeply) {
    JsonDocHandle src = Parse(R"({"a":[1,{"b":null}],"s":"x"})");
    JsonDocHandle spare = Parse("[]");
    W_JSON_FreeHandle(spare);
    JsonDocHandle copy = W_JSON_DuplicateHandle(src);
    EXPECT_EQ(copy, spare);  // the most recently freed handle
    EXPECT_EQ(Text(copy), Text(src));
    ASSERT_EQ(W_JSON_SetStringByPath(copy, u"a[1].b", u"changed"), 0);
    EXPECT_EQ(Text(src), R"({"a":[1,{"b":null}],"s":"x"})");
    W_JSON_FreeHandle(src);
    EXPECT_EQ(Text(copy), R"({"a":[1,{"b":"changed"}],"s":"x"})");
    W_JSON_FreeHandle(copy);
    EXPECT_EQ(LiveNodes(), 0);

    // src is freed by now, so duplicating it returns 0 with code 1.
    EXPECT_EQ(W_JSON_DuplicateHandle(src), 0);
    EXPECT_EQ(Code(), 1);

    // A single node: same key and text, not linked anywhere.
    JsonDocHandle h = Parse(R"({"k":"text"})");
    const JsonNodeId k = W_JSON_FindNodeByPath(h, u"k");
    // The copy keeps its key and text and records 42 as its parent, yet no container lists it: the
    // object's keys are still only "k".
    const JsonNodeId dup = W_JSON_Node_DuplicateSubtree(k, 42);
    ASSERT_NE(dup, 0);
    EXPECT_EQ(N(std::u16string(detail::Store().Key(dup))), "k");
    EXPECT_EQ(N(W_JSON_Node_ToString(dup, 0, 0)), R"("text")");
    EXPECT_EQ(detail::Store().nodes[dup].parent, 42);
    EXPECT_EQ(N(W_JSON_ObjectGetKeys(h, u"")), "k");
    W_JSON_Node_Free(dup);
    // dup has just been freed, so it is refused with code 14.
    EXPECT_EQ(W_JSON_Node_DuplicateSubtree(dup, 1), 0);
    EXPECT_EQ(Code(), 14);
    W_JSON_FreeHandle(h);
}

// Each "a/" segment creates one object: 20000 of them plus the root and the leaf make 20002 nodes
// per document, so source and copy together hold 2 × 20002.
TEST_F(CopyMergeTest, DeepCopyHandlesDeepTrees) {
    // Deeper than any recursion would comfortably go.
    JsonDocHandle h = Parse("{}");
    std::u16string path = u"/";
    for (int i = 0; i < 20000; ++i) path += u"a/";
    path += u"leaf";
    ASSERT_EQ(W_JSON_SetStringByPath(h, path, u"end"), 0);
    JsonDocHandle copy = W_JSON_DuplicateHandle(h);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(N(W_JSON_GetStringByPath(copy, path)), "end");
    EXPECT_EQ(LiveNodes(), 2 * 20002);
    W_JSON_FreeHandle(copy);
    W_JSON_FreeHandle(h);
    EXPECT_EQ(LiveNodes(), 0);
}

TEST_F(CopyMergeTest, ShallowCloneNeverSharesContainers) {
    JsonDocHandle h = Parse(R"({"arr":[1,2],"obj":{"k":1},"s":"x"})");
    const JsonNodeId arr = W_JSON_FindNodeByPath(h, u"arr");
    const JsonNodeId obj = W_JSON_FindNodeByPath(h, u"obj");
    JsonDocHandle spare = Parse("1");
    W_JSON_FreeHandle(spare);  // a freed ID waits; the clone must not take it

    // The clone takes a fresh ID at nodeCount + 1 rather than the freed slot.
    const std::int32_t next = detail::Store().nodeCount + 1;
    const JsonNodeId arrCopy = W_JSON_CloneNode(arr, -1);
    EXPECT_EQ(arrCopy, next);
    // Code 7 is logged with a deprecation line even though the clone succeeded.
    EXPECT_EQ(Code(), 7);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_CloneNode (DEPRECATED)] Error (7): Shallow copy performed. Use "
                                  "W_JSON_Node_DuplicateSubtree for deep copy.");
    const JsonNodeId objCopy = W_JSON_CloneNode(obj, -1);
    ASSERT_NE(objCopy, 0);
    // Containers come out empty, keeping only their key; children are never shared with the
    // source.
    EXPECT_EQ(N(W_JSON_Node_ToString(arrCopy, 0, 0)), "[]");
    EXPECT_EQ(N(W_JSON_Node_ToString(objCopy, 0, 0)), "{}");
    EXPECT_EQ(N(std::u16string(detail::Store().Key(arrCopy))), "arr");

    // Filling or freeing a copy leaves the source as it was.
    W_JSON_Node_AddChild(arrCopy, W_JSON_Node_Create(kJsonNumber, arrCopy, u"", u"9"), u"");
    W_JSON_Node_Free(arrCopy);
    W_JSON_Node_Free(objCopy);
    EXPECT_EQ(Text(h), R"({"arr":[1,2],"obj":{"k":1},"s":"x"})");
    W_JSON_FreeHandle(h);
    EXPECT_EQ(LiveNodes(), 0);

    // arr was freed together with h, so cloning it now fails with code 14.
    EXPECT_EQ(W_JSON_CloneNode(arr, -1), 0);
    EXPECT_EQ(Code(), 14);
}

// Arrays append the source's elements. Objects take each source member and replace a same-key
// member whole, as "c" loses "y". A type mismatch or a scalar returns 5 and leaves the destination
// unchanged. The source text is checked unchanged in every case.
TEST_F(CopyMergeTest, MergesArraysAndObjects) {
    struct Case {
        const char* destination;
        const char* source;
        std::int32_t code;
        const char* result;
    } cases[] = {
        {"[1,2]", "[3,4]", 0, "[1,2,3,4]"},
        {"[]", "[{\"a\":[1]}]", 0, R"([{"a":[1]}])"},
        {R"({"a":0,"b":2,"c":{"y":2}})", R"({"a":1,"c":{"x":1}})", 0, R"({"a":1,"b":2,"c":{"x":1}})"},
        {R"({"a":[1,2]})", R"({"a":"s","n":null})", 0, R"({"a":"s","n":null})"},
        {"[1]", R"({"a":1})", 5, "[1]"},
        {R"({"a":1})", "[1]", 5, R"({"a":1})"},
        {"\"s\"", "[1]", 5, "\"s\""},
        {"[1]", "7", 5, "[1]"},
    };
    for (const Case& c : cases) {
        JsonDocHandle d = Parse(c.destination);
        JsonDocHandle s = Parse(c.source);
        const std::string sourceText = Text(s);
        EXPECT_EQ(W_JSON_MergeDocuments(d, s), c.code) << c.destination << " <- " << c.source;
        EXPECT_EQ(Text(d), c.result) << c.destination << " <- " << c.source;
        EXPECT_EQ(Text(s), sourceText);
        W_JSON_FreeHandle(d);
        W_JSON_FreeHandle(s);
        EXPECT_EQ(LiveNodes(), 0) << c.destination << " <- " << c.source;
    }
    JsonDocHandle d = Parse("[1]");
    // 99 is not a live handle, so the merge returns 1.
    EXPECT_EQ(W_JSON_MergeDocuments(d, 99), 1);
    W_JSON_FreeHandle(d);
}

// An array merged into itself appends copies of its original elements once. An object merged into
// itself is refused with 1, creates no nodes and stays as it was.
TEST_F(CopyMergeTest, MergingIntoItself) {
    JsonDocHandle arr = Parse("[1,[2]]");
    EXPECT_EQ(W_JSON_MergeDocuments(arr, arr), 0);
    EXPECT_EQ(Text(arr), "[1,[2],1,[2]]");

    JsonDocHandle obj = Parse(R"({"a":{"x":1},"b":2})");
    const int live = LiveNodes();
    EXPECT_EQ(W_JSON_MergeDocuments(obj, obj), 1);
    EXPECT_EQ(LiveNodes(), live);
    EXPECT_EQ(Text(obj), R"({"a":{"x":1},"b":2})");
    W_JSON_FreeHandle(arr);
    W_JSON_FreeHandle(obj);
    EXPECT_EQ(LiveNodes(), 0);
}

// Results are comma-joined paths in sorted member order, descending into containers, and a key
// with a space appears as written. A term matches a value's text: "1" finds the number 1 and the
// string "1" but not 1.0, which only "1.0" finds, and "NULL" finds the null member. The filter
// must equal the last key exactly, so "Name" finds nothing. Each result is also left as the last
// message.
TEST_F(CopyMergeTest, SearchFindsPathsDepthFirst) {
    JsonDocHandle h = Parse(R"({"name":"x","list":["x",{"name":"x"}],"n":null,"num":1,"f":1.0,"s1":"1",)"
                            R"("t":true,"k":{"a b":"x"}})");
    struct Case {
        const char16_t* filter;
        const char16_t* term;
        const char* result;
    } cases[] = {
        {u"", u"x", "k.a b,list[0],list[1].name,name"},
        {u"name", u"x", "list[1].name,name"},
        {u"", u"NULL", "n"},
        {u"", u"1", "num,s1"},
        {u"", u"1.0", "f"},
        {u"", u"true", "t"},
        {u"", u"none", ""},
        {u"Name", u"x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N(W_JSON_Search(h, c.filter, c.term)), c.result) << N(c.term);
        EXPECT_EQ(N(W_JSON_GetLastMessageW()), c.result);
    }
    W_JSON_FreeHandle(h);
    // h is freed, so the search returns an empty list with code 1 and its own error line.
    EXPECT_EQ(N(W_JSON_Search(h, u"", u"x")), "");
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Search] Error (1): Invalid document handle provided.");

    // A matching root adds nothing visible; the root never passes a filter.
    h = Parse("\"x\"");
    EXPECT_EQ(N(W_JSON_Search(h, u"", u"x")), "");
    W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
