// Values read straight from JSON texts, and the convenience operations.
#include <gtest/gtest.h>

#include <vector>

#include "json/convenience.h"
#include "json/editing.h"
#include "json/getters.h"
#include "json/paths.h"
#include "json/text_getters.h"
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

class TextGettersTest : public JsonTest {};

// Each text getter parses its text into a temporary document, reads one value and frees that
// document again, so the closing LiveNodes() check of zero shows nothing stays allocated. A value
// that is found is also left as the last message. A missing key returns "" with code 0, while
// unparseable text such as "{\"a\":" returns "" with code 8.
TEST_F(TextGettersTest, ReadsSingleValuesWithoutKeepingDocuments) {
    EXPECT_EQ(N(JSON_TextGetString(u"{\"a\":\"x\"}", u"a")), "x");
    EXPECT_EQ(N(W_JSON_GetLastMessageW()), "x");
    EXPECT_EQ(N(JSON_TextGetString(u"{\"a\":\"x\"}", u"b")), "");
    EXPECT_EQ(Code(), 0);  // freeing the temporary document cleared it
    EXPECT_EQ(N(JSON_TextGetString(u"{\"a\":", u"a")), "");
    EXPECT_EQ(Code(), 8);

    // Numbers come back as their stored text, so "2.50" keeps its trailing zero. A missing key or
    // a value that is not a number both read as "0".
    EXPECT_EQ(N(JSON_TextGetNumber(u"{\"n\":2.50}", u"n")), "2.50");
    EXPECT_EQ(N(JSON_TextGetNumber(u"{\"n\":2.50}", u"m")), "0");
    EXPECT_EQ(N(JSON_TextGetNumber(u"{\"n\":{}}", u"n")), "0");
    // The boolean reader returns 1 for true and 0 for a string value such as "no". It returns -1
    // for a missing key or text that does not parse, so -1 is what tells "absent" apart from
    // "false".
    EXPECT_EQ(JSON_TextGetBoolean(u"{\"b\":true}", u"b"), 1);
    EXPECT_EQ(JSON_TextGetBoolean(u"{\"b\":\"no\"}", u"b"), 0);
    EXPECT_EQ(JSON_TextGetBoolean(u"{\"b\":true}", u"c"), -1);
    EXPECT_EQ(JSON_TextGetBoolean(u"nope", u"c"), -1);
    // An empty path addresses the root itself, here a three-element array, while a blank path " "
    // gives -1.
    EXPECT_EQ(JSON_TextGetArrayLength(u"[1,2,3]", u""), 3);
    EXPECT_EQ(JSON_TextGetArrayLength(u"{\"a\":1}", u" "), -1);
    // The arguments are the array path, the element index, then a path inside that element. Index
    // 1 picks the second object, and empty paths select the root array and the element itself.
    EXPECT_EQ(N(JSON_TextGetArrayItemString(u"{\"items\":[{\"id\":\"a\"},{\"id\":\"b\"}]}", u"items", 1, u"id")),
              "b");
    EXPECT_EQ(N(JSON_TextGetArrayItemString(u"[\"p\",\"q\"]", u"", 0, u"")), "p");
    EXPECT_EQ(LiveNodes(), 0);
}

// The output vector is cleared before filling, so "stale" never survives. The return is the count
// of strings found. If any element lacks the field, the call returns -1 and leaves the vector
// empty; an empty array gives 0, and a non-array or unparseable text gives -1.
TEST_F(TextGettersTest, ExtractsArrayContents) {
    std::vector<std::u16string> items{u"stale"};
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"data\":[{\"id\":\"m1\"},{\"id\":\"m2\"}]}", u"data", u"id", items), 2);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"m1", u"m2"}));
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"data\":[{\"id\":\"m1\"},{\"name\":\"m2\"}]}", u"data", u"id", items),
              -1);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"[\"a\",\"b\"]", u"", u"", items), 2);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"data\":[]}", u"data", u"id", items), 0);
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"data\":{}}", u"data", u"id", items), -1);
    EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"[", u"", u"", items), -1);

    // An element comes back as compact text only when it is an object or an array. Index 2 holds
    // the number 3, so it gives code 5, and index 3 is past the end, giving code 4.
    const char16_t* json = u"{\"items\":[{\"a\":1},[2],3]}";
    EXPECT_EQ(N(W_JSON_ExtractArrayObject(json, u"items", 0)), R"({"a":1})");
    EXPECT_EQ(N(W_JSON_ExtractArrayObject(json, u"items", 1)), "[2]");
    EXPECT_EQ(N(W_JSON_ExtractArrayObject(json, u"items", 2)), "");
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ExtractArrayObject] Error (5): Element at index is not an Object or "
                                  "Array.");
    EXPECT_EQ(N(W_JSON_ExtractArrayObject(json, u"items", 3)), "");
    EXPECT_EQ(Code(), 4);
    EXPECT_EQ(LiveNodes(), 0);
}

class ConvenienceTest : public JsonTest {};

// Freeing handle 0 is accepted quietly with code 0. Both constructors start a document as "{}".
TEST_F(ConvenienceTest, DocumentsAndRoots) {
    W_JSON_FreeDocument(0);
    EXPECT_EQ(Code(), 0);
    JsonDocHandle h = W_JSON_NewObjectDocument();
    EXPECT_EQ(Text(h), "{}");
    JsonDocHandle e = W_JSON_CreateEmptyDocument();
    EXPECT_EQ(Text(e), "{}");
    W_JSON_FreeDocument(e);

    // With a third argument of 1, missing members are created along the path and the new leaf is
    // null; repeated lookups then return that same ID. Without it, "a.c" gives 0 with code 2. A
    // blank path gives code 16 even when creation is allowed.
    const JsonNodeId made = W_JSON_GetNodeByPath(h, u"a.b", 1);
    EXPECT_NE(made, 0);
    EXPECT_EQ(Text(h), R"({"a":{"b":null}})");
    EXPECT_EQ(W_JSON_GetNodeByPath(h, u"a.b"), made);
    EXPECT_EQ(W_JSON_FindNode(h, u"a.b"), made);
    EXPECT_EQ(W_JSON_GetNodeByPath(h, u"a.c"), 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_EQ(W_JSON_GetNodeByPath(h, u" ", 1), 0);
    EXPECT_EQ(Code(), 16);

    // The root keeps its ID while these calls switch its type. Asking for an object root when it
    // already is one keeps the members. Asking for an array drops them and gives "[]", and
    // switching back gives an empty "{}". Handle 0 yields 0.
    const JsonNodeId root = W_JSON_Node_GetRootNode(h);
    EXPECT_EQ(W_JSON_GetRootObjectNode(h), root);
    EXPECT_EQ(Text(h), R"({"a":{"b":null}})");
    EXPECT_EQ(W_JSON_GetRootArrayNode(h), root);
    EXPECT_EQ(Text(h), "[]");
    EXPECT_EQ(W_JSON_ArrayLength(h, u""), 0);
    EXPECT_EQ(W_JSON_GetRootObjectNode(h), root);
    EXPECT_EQ(Text(h), "{}");
    EXPECT_EQ(W_JSON_GetRootArrayNode(0), 0);
    W_JSON_FreeDocument(h);
    EXPECT_EQ(LiveNodes(), 0);
}

// Only an object or array member is returned as compact text, and that text is also set as the
// last message; the string member "s" gives "" with code 5.
TEST_F(ConvenienceTest, ObjectTextAndKeyIteration) {
    JsonDocHandle h = Parse(R"({"o":{"b":1,"a":2,"B":3},"l":[1,{"x":null}],"s":"t"})");
    EXPECT_EQ(N(W_JSON_GetObjectAsString(h, u"l")), R"([1,{"x":null}])");
    EXPECT_EQ(N(W_JSON_GetLastMessageW()), R"([1,{"x":null}])");
    EXPECT_EQ(N(W_JSON_GetObjectAsString(h, u"s")), "");
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_GetObjectAsString] Error (5): Node found at path is not an Object or Array.");

    // Iteration feeds each key back into NextKey until it returns "". Keys come in code-unit
    // order, so "B" precedes "a". A key that does not exist, such as "A", yields "", and FirstKey
    // on an array gives code 5.
    std::vector<std::string> keys;
    for (std::u16string k = W_JSON_ObjectFirstKey(h, u"o"); !k.empty(); k = W_JSON_ObjectNextKey(h, u"o", k))
        keys.push_back(N(k));
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(N(W_JSON_ObjectNextKey(h, u"o", u"A")), "");
    EXPECT_EQ(N(W_JSON_ObjectFirstKey(h, u"l")), "");
    EXPECT_EQ(Code(), 5);
    W_JSON_FreeHandle(h);
}

// A string root fails validation with code 5, while an object root passes and clears the error
// text. A freed handle or the unknown handle 77 gives code 1. Repair on handle 0 returns 0 and
// leaves the flag untouched.
TEST_F(ConvenienceTest, ValidateAndRepair) {
    JsonDocHandle str = Parse("\"x\"");
    EXPECT_FALSE(W_JSON_Validate(str));
    EXPECT_EQ(Code(), 5);
    JsonDocHandle obj = Parse("{}");
    EXPECT_TRUE(W_JSON_Validate(obj));
    EXPECT_EQ(Code(), 0);
    EXPECT_TRUE(W_JSON_GetLastError().empty());
    W_JSON_FreeHandle(obj);
    EXPECT_FALSE(W_JSON_Validate(obj));
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Validate] Error (1): Document handle is inactive.");
    EXPECT_FALSE(W_JSON_Validate(77));
    EXPECT_EQ(Code(), 1);
    std::int32_t flag = 3;
    EXPECT_EQ(W_JSON_Repair(flag, 0), 0);
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(flag, 3);
    W_JSON_FreeHandle(str);
}

TEST_F(ConvenienceTest, ArraysFromStringsAndItemTests) {
    JsonDocHandle h = W_JSON_ArrayFromStrings({"a", "\xC3\xA9", ""});
    EXPECT_EQ(Text(h), R"(["a","\u00E9",""])");
    W_JSON_FreeHandle(h);
    h = W_JSON_ArrayFromStrings({});
    EXPECT_EQ(Text(h), "[]");
    W_JSON_FreeHandle(h);

    // As the cases show, the member's string value is read as a list. Brackets and quotes are
    // dropped and the text is split at commas, with items matched after trimming and regardless of
    // case: "B" matches "[a,b]" and "GREEN" matches the quoted list. The number 5 matches "5". A
    // real array, a missing path, an empty item, or the whole "red, green" never match.
    h = Parse(R"({"s":"[a,b]","q":"[\"Red\", \"green\"]","p":"red, green","n":5,"arr":["a"],"e":" [ ] "})");
    struct Case {
        const char16_t* path;
        const char* item;
        bool result;
    } cases[] = {
        {u"s", "B", true},     {u"s", "c", false},   {u"q", "red", true},  {u"q", "GREEN", true},
        {u"p", "green", true}, {u"n", "5", true},    {u"arr", "a", false}, {u"missing", "a", false},
        {u"e", "", false},     {u"p", "red, green", false},
    };
    for (const Case& c : cases) EXPECT_EQ(W_JSON_ArrayContainsString(h, c.path, c.item), c.result) << c.item;
    W_JSON_FreeHandle(h);
}

TEST_F(ConvenienceTest, NodeReaders) {
    JsonDocHandle h = Parse(R"({"list":[1,"a\\n"],"n":1,"m":{"k":2}})");
    const JsonNodeId list = W_JSON_FindNodeByPath(h, u"list");
    const JsonNodeId one = W_JSON_FindNodeByPath(h, u"list[0]");
    const JsonNodeId str = W_JSON_FindNodeByPath(h, u"list[1]");
    const JsonNodeId n = W_JSON_FindNodeByPath(h, u"n");
    const JsonNodeId root = W_JSON_Node_GetRootNode(h);

    EXPECT_EQ(N(W_JSON_Node_GetName(list)), "");  // an array member has no name
    EXPECT_EQ(N(W_JSON_Node_GetName(n)), "n");
    EXPECT_EQ(N(W_JSON_Node_GetName(one)), "");
    // An array element reports its position, while an object member or the root reports -1.
    EXPECT_EQ(W_JSON_Node_GetIndexInParent(str), 1);
    EXPECT_EQ(W_JSON_Node_GetIndexInParent(n), -1);
    EXPECT_EQ(W_JSON_Node_GetIndexInParent(root), -1);
    EXPECT_EQ(W_JSON_ArrayGetLengthByNode(list), 2);
    EXPECT_EQ(W_JSON_ArrayGetLengthByNode(n), -1);
    // The message names the node and its type, and a number shows as type=4.
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ArrayGetLengthByNode] Error (5): Node ID " + std::to_string(n) +
                                      " is not an array (type=4)");
    EXPECT_EQ(N(W_JSON_GetStringByNode(str)), "a\\n");  // stored text, not a line break
    // A non-string node gives "" with code 5. JSON_Node_GetValue returns a number's text, "" for
    // an array, and "" with code 1 for ID 0.
    EXPECT_EQ(N(W_JSON_GetStringByNode(n)), "");
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(N(JSON_Node_GetValue(n)), "1");
    EXPECT_EQ(N(JSON_Node_GetValue(list)), "");
    EXPECT_EQ(N(JSON_Node_GetValue(0)), "");
    EXPECT_EQ(Code(), 1);

    // Setting code 0 first shows that GetType on a live node leaves the code at 0; an object root
    // has type 1.
    JSON_SetError("t", "", 0);
    EXPECT_EQ(W_JSON_Node_GetType(root), 1);
    EXPECT_EQ(Code(), 0);
    // Removing element 0 frees the node "one", so its type reads 0 with code 14. The string node
    // is still live and keeps type 3.
    ASSERT_EQ(W_JSON_ArrayRemoveElement(h, u"list", 0), 0);
    EXPECT_EQ(W_JSON_Node_GetType(one), 0);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_Node_GetType] Error (14): Node ID " + std::to_string(one) + " is in free list");
    EXPECT_EQ(W_JSON_Node_GetType(str), 3);
    EXPECT_EQ(W_JSON_Node_GetType(0), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetType] Error (14): Invalid node ID: 0");
    const JsonNodeId m = W_JSON_FindNodeByPath(h, u"m");
    detail::Store().nodes[m].type = kJsonLegacyObject;  // as a conversion can leave it
    // A legacy object is still reported as type 1, and the normal type is restored before the
    // document is freed.
    EXPECT_EQ(W_JSON_Node_GetType(m), 1);
    detail::Store().nodes[m].type = kJsonObject;
    EXPECT_GT(W_JSON_GetNodeCount(), 0);
    W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
