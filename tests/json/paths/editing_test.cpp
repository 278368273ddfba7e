// Appends, removals (freed nodes checked on the free list), key lists,
// counts and items, and the builders from delimited text.
#include <gtest/gtest.h>

#include <cmath>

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
using testing::OnFreeList;
using testing::Parse;
using testing::Text;
using testing::W;

// Runs the shared JsonTest fixture under its own suite name.
class EditingTest : public JsonTest {};

// Numbers are written in the shortest form seen here (3, 0.5, and 1.5E-20 with an upper-case E), a
// nonzero boolean argument such as 2 becomes true, and raw text is parsed into a real subtree
// under the array.
TEST_F(EditingTest, AppendsToExistingArraysOnly) {
    JsonDocHandle h = Parse(R"({"a":[],"o":{}})");
    EXPECT_EQ(W_JSON_ArrayAppendString(h, u"a", u"s"), 0);
    EXPECT_EQ(W_JSON_ArrayAppendNumber(h, u"a", 3), 0);
    EXPECT_EQ(W_JSON_ArrayAppendNumber(h, u"a", 0.5), 0);
    EXPECT_EQ(W_JSON_ArrayAppendNumber(h, u"a", 1.5e-20), 0);
    EXPECT_EQ(W_JSON_ArrayAppendBoolean(h, u"a", 2), 0);
    EXPECT_EQ(W_JSON_ArrayAppendNull(h, u"a"), 0);
    EXPECT_EQ(W_JSON_ArrayAppendRaw(h, u"a", u"{\"k\":[1]}"), 0);
    EXPECT_EQ(Text(h), R"({"a":["s",3,0.5,1.5E-20,true,null,{"k":[1]}],"o":{}})");
    // The raw element belongs to the array: it can be located and replaced.
    const JsonNodeId raw = W_JSON_FindNodeByPath(h, u"a[6]");
    EXPECT_EQ(W_JSON_Node_GetParent(raw), W_JSON_FindNodeByPath(h, u"a"));
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"a[6]", u"7"), 0);

    const int live = LiveNodes();
    // A missing path gives 2 and a non-array gives 5.
    EXPECT_EQ(W_JSON_ArrayAppendString(h, u"missing", u"x"), 2);
    EXPECT_EQ(W_JSON_ArrayAppendString(h, u"o", u"x"), 5);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ArrayAppendString] Error (5): Node found at path is not an array.");
    // NaN has no JSON number form and is refused with code 1.
    EXPECT_EQ(W_JSON_ArrayAppendNumber(h, u"a", std::nan("")), 1);
    struct RawCase {
        const char16_t* path;
        const char16_t* json;
        std::int32_t code;
    } raws[] = {{u"a", u"", 1}, {u"a", u"[1,", 8}, {u"nope", u"1", 2}, {u"o", u"1", 5}};
    for (const RawCase& c : raws) {
        // A failed raw append always returns 7, while the last error code carries the cause: 1 for
        // empty text, 8 for a parse failure, 2 for a missing path and 5 for a non-array.
        EXPECT_EQ(W_JSON_ArrayAppendRaw(h, c.path, c.json), 7) << N(c.json);
        EXPECT_EQ(Code(), c.code) << N(c.json);
    }
    EXPECT_EQ(LiveNodes(), live);  // nothing created, nothing left over
    W_JSON_FreeHandle(h);

    h = Parse("[]");
    // A blank path targets the root array itself.
    EXPECT_EQ(W_JSON_ArrayAppendString(h, u"", u"root"), 0);
    EXPECT_EQ(Text(h), R"(["root"])");
    W_JSON_FreeHandle(h);
}

// Removing a[0] frees the object, its "x" array and both numbers, four nodes in all. Removing
// cfg.timeout frees its object and "s", two more, hence live - 6.
TEST_F(EditingTest, RemovesElementsAndMembersAndFreesThem) {
    JsonDocHandle h = Parse(R"({"a":[{"x":[1,2]},"b","c"],"cfg":{"timeout":{"s":1},"keep":1}})");
    const JsonNodeId first = W_JSON_FindNodeByPath(h, u"a[0]");
    const JsonNodeId inner = W_JSON_FindNodeByPath(h, u"a[0].x[1]");
    const int live = LiveNodes();
    EXPECT_EQ(W_JSON_ArrayRemoveElement(h, u"a", 0), 0);
    EXPECT_EQ(LiveNodes(), live - 4);
    EXPECT_TRUE(OnFreeList(first));
    EXPECT_TRUE(OnFreeList(inner));
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"a[0]")), "b");  // later elements moved up

    const JsonNodeId timeout = W_JSON_FindNodeByPath(h, u"cfg.timeout");
    EXPECT_EQ(W_JSON_ObjectRemoveKey(h, u"cfg.timeout"), 0);
    EXPECT_TRUE(OnFreeList(timeout));
    EXPECT_EQ(Text(h), R"({"a":["b","c"],"cfg":{"keep":1}})");
    EXPECT_EQ(LiveNodes(), live - 6);

    // Out-of-range indexes, -1 included, give 4 and report the valid range. A non-array gives 5
    // and a missing path 2. Removal by key needs an object parent, so a[0] gives 5, and the root,
    // which has no parent, gives 14. None of these frees anything.
    struct Case {
        const char16_t* path;
        std::int32_t index;  // -2: remove the key at path
        std::int32_t code;
        const char* line;
    } cases[] = {
        {u"a", 2, 4, "[JSON:W_JSON_ArrayRemoveElement] Error (4): Index 2 is out of range [0..1]."},
        {u"a", -1, 4, nullptr},
        {u"cfg", 0, 5, "[JSON:W_JSON_ArrayRemoveElement] Error (5): Node found at path is not an array."},
        {u"zz", 0, 2, nullptr},
        {u"a[0]", -2, 5, "[JSON:W_JSON_ObjectRemoveKey] Error (5): Parent of the target node is not an object."},
        {u"", -2, 14, "[JSON:W_JSON_ObjectRemoveKey] Error (14): Node to remove has an invalid parent."},
        {u"cfg.gone", -2, 2, nullptr},
    };
    for (const Case& c : cases) {
        const std::int32_t r =
            c.index == -2 ? W_JSON_ObjectRemoveKey(h, c.path) : W_JSON_ArrayRemoveElement(h, c.path, c.index);
        EXPECT_EQ(r, c.code) << N(c.path);
        if (c.line) {
            EXPECT_EQ(LineWithoutStamp(), c.line);
        }
    }
    EXPECT_EQ(LiveNodes(), live - 6);
    W_JSON_FreeHandle(h);

    h = Parse("[1]");
    EXPECT_EQ(W_JSON_ArrayRemoveElement(h, u"", 0), 0);
    EXPECT_EQ(W_JSON_ArrayRemoveElement(h, u"", 0), 4);
    // With the array empty, the range is reported as [0..-1], with the upper bound being the size
    // minus one.
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ArrayRemoveElement] Error (4): Index 0 is out of range [0..-1].");
    EXPECT_EQ(Text(h), "[]");
    W_JSON_FreeHandle(h);
}

// Keys come out comma-joined in ordinal order, so "B" precedes "a". An empty object gives an empty
// list without error, while a non-object gives an empty list, code 5 and an emptied last message.
TEST_F(EditingTest, ListsKeysInOrdinalOrder) {
    JsonDocHandle h = Parse(R"({"o":{"b":1,"a":2,"B":3},"e":{},"n":1})");
    EXPECT_EQ(N(W_JSON_ObjectGetKeys(h, u"o")), "B,a,b");
    EXPECT_EQ(N(W_JSON_GetLastMessageW()), "B,a,b");
    EXPECT_EQ(N(W_JSON_ObjectGetKeys(h, u"")), "e,n,o");
    EXPECT_EQ(N(W_JSON_ObjectGetKeys(h, u"e")), "");
    EXPECT_EQ(N(W_JSON_ObjectGetKeys(h, u"n")), "");
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(N(W_JSON_GetLastMessageW()), "");
    W_JSON_FreeHandle(h);
}

// The split happens at the first '=' only and both sides are trimmed; a key alone gets an empty
// value, and a blank or missing key makes the pair invalid.
TEST_F(EditingTest, BuildsDocumentsFromDelimitedText) {
    std::u16string key;
    std::u16string value;
    EXPECT_TRUE(INT_SplitKeyValuePair(u" a = 1 ", key, value));
    EXPECT_EQ(N(key) + "|" + N(value), "a|1");
    EXPECT_TRUE(INT_SplitKeyValuePair(u"b=x=y", key, value));
    EXPECT_EQ(N(key) + "|" + N(value), "b|x=y");
    EXPECT_TRUE(INT_SplitKeyValuePair(u"c", key, value));
    EXPECT_EQ(N(key) + "|" + N(value), "c|");
    EXPECT_FALSE(INT_SplitKeyValuePair(u"=z", key, value));
    EXPECT_FALSE(INT_SplitKeyValuePair(u"  ", key, value));
    EXPECT_FALSE(INT_SplitKeyValuePair(u" =z", key, value));

    // Pairs are separated by ';' and invalid pairs such as "=z" are skipped. Keys act as paths, so
    // "a.b" nests objects, "list[1]" pads index 0 with null, and a repeated key overwrites the
    // earlier value; all values stay strings.
    struct ObjectCase {
        const char16_t* text;
        const char* json;
    } objects[] = {
        {u" a = 1 ;b=x=y;=z;c", R"({"a":"1","b":"x=y","c":""})"},
        {u"a.b=1;list[1]=x;a.b=2", R"({"a":{"b":"2"},"list":[null,"x"]})"},
        {u"", "{}"},
    };
    for (const ObjectCase& c : objects) {
        JsonDocHandle h = W_JSON_ObjectFromKeyValueText(c.text);
        ASSERT_NE(h, 0) << N(c.text);
        EXPECT_EQ(Text(h), c.json) << N(c.text);
        W_JSON_FreeHandle(h);
    }
    // A pair whose key is no valid path fails the whole build.
    EXPECT_EQ(W_JSON_ObjectFromKeyValueText(u"a=1;b[x]=2"), 0);
    // The failed build leaves no nodes behind.
    EXPECT_EQ(LiveNodes(), 0);

    // Elements are trimmed, and an empty one between delimiters is kept, but not a trailing empty
    // one after the last delimiter; blank text gives an empty array. A delimiter may be longer
    // than one character, and an empty delimiter splits this input at ';'.
    struct ArrayCase {
        const char16_t* text;
        const char16_t* delimiter;
        const char* json;
    } arrays[] = {
        {u"a; b;;c;", u";", R"(["a","b","","c"])"},
        {u"", u";", "[]"},
        {u"   ", u";", "[]"},
        {u"x||y", u"||", R"(["x","y"])"},
        {u"x;y", u"", R"(["x","y"])"},
    };
    for (const ArrayCase& c : arrays) {
        JsonDocHandle h = W_JSON_ArrayFromDelimitedText(c.text, c.delimiter);
        ASSERT_NE(h, 0) << N(c.text);
        EXPECT_EQ(Text(h), c.json) << N(c.text);
        W_JSON_FreeHandle(h);
    }
}

// ArrayCount accepts either a document handle with a path or a node ID with a blank path, and a
// path of spaces counts as blank.
TEST_F(EditingTest, CountsAndItems) {
    JsonDocHandle h = Parse(R"({"three":[1,2,3],"o":{"k":1},"empty":[]})");
    const JsonNodeId three = W_JSON_FindNodeByPath(h, u"three");
    EXPECT_EQ(W_JSON_ArrayCount(h, u"three", 0), 3);
    EXPECT_EQ(W_JSON_ArrayCount(three, u"", 0), 3);
    EXPECT_EQ(W_JSON_ArrayCount(three, u"  ", 0), 3);

    // Codes without error lines: the line of the last real failure stays.
    JSON_SetError("marker", "kept", 9);
    // These failures set a code but log no line, so the marker line planted above stays the last
    // one: handle 0 gives -1 and code 16.
    EXPECT_EQ(W_JSON_ArrayCount(0, u"", 0), -1);
    EXPECT_EQ(Code(), 16);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:marker] Error (9): kept");
    // An object counts 0 with code 5, an unknown ID gives -1 with code 14, and a missing path
    // gives 0 with code 2.
    EXPECT_EQ(W_JSON_ArrayCount(W_JSON_FindNodeByPath(h, u"o"), u"", 0), 0);
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(W_JSON_ArrayCount(99999, u"", 0), -1);
    EXPECT_EQ(Code(), 14);
    EXPECT_EQ(W_JSON_ArrayCount(h, u"missing", 0), 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_EQ(W_JSON_ArrayCount(h, u"o", 0), 0);
    EXPECT_EQ(Code(), 5);
    // With the create flag set, the missing path gets a new node whose type is 2, unlike the
    // object's 1 checked below.
    EXPECT_EQ(W_JSON_ArrayCount(h, u"made", 1), 0);
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"made"), 2);

    EXPECT_EQ(W_JSON_GetArrayByPath(h, u"three", 0), three);
    EXPECT_EQ(W_JSON_GetArrayByPath(h, u"o", 1), 0);  // never converted
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(W_JSON_GetArrayByPath(0, u"three", 0), 0);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(W_JSON_GetArrayByPath(h, u"gone", 0), 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_NE(W_JSON_GetArrayByPath(h, u"made2", 1), 0);

    // Item positions count from 1: 1 gives the first element, 3 the last, and -5 the first as
    // well. Position 0 fails with code 2, and a position past the end, or any position in an empty
    // array, fails with 4.
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"three", 1, 0), W_JSON_FindNodeByPath(h, u"three[0]"));
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"three", 3, 0), W_JSON_FindNodeByPath(h, u"three[2]"));
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"three", -5, 0), W_JSON_FindNodeByPath(h, u"three[0]"));
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"three", 0, 0), 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"three", 4, 0), 0);
    EXPECT_EQ(Code(), 4);
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"empty", 1, 0), 0);
    EXPECT_EQ(Code(), 4);
    // Even with the create flag an object is not turned into an array; the call fails with 5 and
    // the node keeps type 1.
    EXPECT_EQ(W_JSON_ArrayGetItem(h, u"o", 1, 1), 0);
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"o"), 1);
    W_JSON_FreeHandle(h);

    // A root array: with a blank path the item is counted on the root.
    h = Parse("[7,8]");
    // Item 2 of [7,8] is 8, found on the root through the blank path.
    EXPECT_EQ(N(W_JSON_Node_ToString(W_JSON_ArrayGetItem(h, u"", 2, 0), 0, 0)), "8");
    W_JSON_FreeHandle(h);

    // Counts above the limit are refused.
    h = Parse("{}");
    // Setting index 5000 pads the array to 5001 elements, one over the limit, so counting and
    // fetching fail with 11; after one removal the 5000 remaining elements are accepted.
    ASSERT_EQ(W_JSON_SetNullByPath(h, u"big[5000]"), 0);
    EXPECT_EQ(W_JSON_ArrayCount(h, u"big", 0), -1);
    EXPECT_EQ(Code(), 11);
    EXPECT_EQ(W_JSON_GetArrayByPath(h, u"big", 0), 0);
    EXPECT_EQ(Code(), 11);
    EXPECT_EQ(W_JSON_ArrayRemoveElement(h, u"big", 0), 0);
    EXPECT_EQ(W_JSON_ArrayCount(h, u"big", 0), 5000);
    W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
