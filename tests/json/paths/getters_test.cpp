// Typed getters by path, navigation by node ID, and reading a chat reply.
#include <gtest/gtest.h>

#include "json/getters.h"
#include "json/paths.h"
#include "paths_test_util.h"

namespace mardotel::json {
namespace {

using testing::Code;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;
using testing::Parse;
using testing::W;

// Fixture that gives each test one parsed document, h_. SetUp parses it after the base setup and
// TearDown frees it before the base teardown, so every test starts and ends with the store in the
// base fixture's state.
class GettersTest : public JsonTest {
protected:
    void SetUp() override {
        JsonTest::SetUp();
        // Besides one member of each kind, the document has strings ("yes", "on", "no", "one") and
        // numbers ("zero", "mz", "neg") that pin down the boolean reading. Numbers keep their
        // source text, so "2.50" and "-0" come back unchanged.
        h_ = Parse(R"({"n":2.50,"s":"abc","b":true,"f":false,"z":null,"o":{},"a":[1,2],)"
                   R"("yes":"YeS","on":" on ","no":"no","one":"1","zero":0.0,"mz":-0,"neg":-3})");
    }
    void TearDown() override {
        W_JSON_FreeHandle(h_);
        JsonTest::TearDown();
    }
    // Stays 0 until SetUp runs; a failed parse is reported by Parse itself.
    JsonDocHandle h_ = 0;
};

// Each path goes through four getters, and the code is checked right after each one because every
// getter sets or clears it on its own. For example, null "z" reads as number "0" and boolean 0
// with code 5, yet as value text "null" with code 0; the containers fail all three with 5, and a
// missing key fails all three with 2.
TEST_F(GettersTest, TypedReadingsOfEachKind) {
    struct Case {
        const char* path;
        int type;
        const char* number;   // W_JSON_GetNumberByPath
        // The table shows 1 for the strings "YeS", " on " and "1" and 0 for "no", and for numbers
        // 0 for 0.0 and -0 but 1 for -3.
        int boolean;          // W_JSON_GetBooleanByPath
        // Booleans read as "true"/"false" here, where the number getter gives "1"/"0".
        const char* value;    // W_JSON_GetValueAsString
        int numberCode;       // code after the number getter
        int booleanCode;
        int valueCode;
    } cases[] = {
        {"n", 4, "2.50", 1, "2.50", 0, 0, 0},
        {"s", 3, "abc", 0, "abc", 0, 0, 0},
        {"b", 5, "1", 1, "true", 0, 0, 0},
        {"f", 5, "0", 0, "false", 0, 0, 0},
        {"z", 6, "0", 0, "null", 5, 5, 0},
        {"o", 1, "0", 0, "", 5, 5, 5},
        {"a", 2, "0", 0, "", 5, 5, 5},
        {"yes", 3, "YeS", 1, "YeS", 0, 0, 0},
        {"on", 3, " on ", 1, " on ", 0, 0, 0},
        {"no", 3, "no", 0, "no", 0, 0, 0},
        {"one", 3, "1", 1, "1", 0, 0, 0},
        {"zero", 4, "0.0", 0, "0.0", 0, 0, 0},
        {"mz", 4, "-0", 0, "-0", 0, 0, 0},
        {"neg", 4, "-3", 1, "-3", 0, 0, 0},
        {"missing", 0, "0", 0, "", 2, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W_JSON_GetTypeByPath(h_, W(c.path)), c.type) << c.path;
        EXPECT_EQ(N(W_JSON_GetNumberByPath(h_, W(c.path))), c.number) << c.path;
        EXPECT_EQ(Code(), c.numberCode) << c.path;
        EXPECT_EQ(W_JSON_GetBooleanByPath(h_, W(c.path)), c.boolean) << c.path;
        EXPECT_EQ(Code(), c.booleanCode) << c.path;
        EXPECT_EQ(N(W_JSON_GetValueAsString(h_, W(c.path))), c.value) << c.path;
        EXPECT_EQ(Code(), c.valueCode) << c.path;
        // Only the null member gives 1; a missing path gives 0 rather than counting as null.
        EXPECT_EQ(W_JSON_IsNullByPath(h_, W(c.path)), c.type == 6 ? 1 : 0) << c.path;
    }
}

// The node ID in the message is looked up rather than written in, because it depends on the order
// in which the store handed out IDs.
TEST_F(GettersTest, WrongKindMessages) {
    const JsonNodeId n = W_JSON_FindNodeByPath(h_, u"n");
    EXPECT_EQ(N(W_JSON_GetStringByPath(h_, u"n")), "");
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_GetStringByPath] Error (5): Node found at path is not a string "
                                  "(Type:  4, ID:  " + std::to_string(n) + ").");
    EXPECT_EQ(W_JSON_GetObjectByPath(h_, u"a"), 0);
    EXPECT_EQ(Code(), 5);
    EXPECT_NE(W_JSON_GetObjectByPath(h_, u"o"), 0);
    const JsonNodeId o = W_JSON_FindNodeByPath(h_, u"o");
    // The return value is ignored; only the error line it leaves is checked.
    W_JSON_GetValueAsString(h_, u"o");
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_GetValueAsString] Error (5): Cannot get simple string value for "
                                  "complex type (Object/Array) at Node ID:  " + std::to_string(o) + ", Type:  1");
    // The getters clear an earlier failure when they begin.
    EXPECT_EQ(N(W_JSON_GetStringByPath(h_, u"s")), "abc");
    EXPECT_EQ(Code(), 0);
}

// Leading and trailing spaces are trimmed, so " a " finds "a" and an all-space path reaches the
// root. Here the root is an object, so that gives -1 with code 5, not the empty-path code. -1
// marks every failure, and the code tells them apart: 5 for a non-array, 2 for a missing key, 1
// for a freed handle.
TEST_F(GettersTest, ArrayLength) {
    EXPECT_EQ(W_JSON_ArrayGetLength(h_, u"a"), 2);
    EXPECT_EQ(W_JSON_ArrayGetLength(h_, u" a "), 2);
    EXPECT_EQ(W_JSON_ArrayGetLength(h_, u"o"), -1);
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(W_JSON_ArrayGetLength(h_, u"   "), -1);  // the root is an object
    EXPECT_EQ(Code(), 5);
    EXPECT_EQ(W_JSON_ArrayGetLength(h_, u"gone"), -1);
    EXPECT_EQ(Code(), 2);

    JsonDocHandle arr = Parse("[1,2,3]");
    EXPECT_EQ(W_JSON_ArrayGetLength(arr, u""), 3);
    W_JSON_FreeHandle(arr);
    // The freed handle's number is rejected with code 1, and the line quotes that number.
    EXPECT_EQ(W_JSON_ArrayGetLength(arr, u""), -1);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_ArrayGetLength] Error (1): Invalid document handle provided:  " + std::to_string(arr));
}

TEST_F(GettersTest, NavigationByNode) {
    JsonDocHandle h = Parse(R"({"list":[10,20],"obj":{"k":1}})");
    const JsonNodeId root = W_JSON_Node_GetRootNode(h);
    const JsonNodeId list = W_JSON_FindNodeByPath(h, u"list");
    const JsonNodeId first = W_JSON_FindNodeByPath(h, u"list[0]");
    const JsonNodeId second = W_JSON_FindNodeByPath(h, u"list[1]");
    const JsonNodeId k = W_JSON_FindNodeByPath(h, u"obj.k");

    // Child indexes count from 1: index 1 is list[0] and 2 is list[1], so both 0 and 3 fall
    // outside [1..2] with code 4.
    EXPECT_EQ(W_JSON_Node_GetChildByIndex(list, 1), first);
    EXPECT_EQ(W_JSON_Node_GetChildByIndex(list, 2), second);
    for (std::int32_t bad : {0, 3}) {
        EXPECT_EQ(W_JSON_Node_GetChildByIndex(list, bad), 0);
        EXPECT_EQ(Code(), 4);
    }
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_GetChildByIndex] Error (4): Target index  3 is out of the valid "
                                  "range [1.. 2] for parent node ID:  " + std::to_string(list));
    // The root is an object, and taking a child by index from it fails with 5.
    EXPECT_EQ(W_JSON_Node_GetChildByIndex(root, 1), 0);
    EXPECT_EQ(Code(), 5);

    // The name is trimmed, so " list " finds "list". A name of only spaces fails with 1 rather
    // than not-found 2, and asking an array for a name fails with 5.
    EXPECT_EQ(W_JSON_Node_FindChildByName(root, u" list "), list);
    EXPECT_EQ(W_JSON_Node_FindChildByName(root, u"nope"), 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_EQ(W_JSON_Node_FindChildByName(root, u"  "), 0);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(W_JSON_Node_FindChildByName(list, u"x"), 0);
    EXPECT_EQ(Code(), 5);

    // A nonzero code is set first to show that GetNextSibling clears it: the last array element
    // and the root both give 0 with code 0, while a member of an object gives 0 with code 5.
    JSON_SetError("t", "", 0);
    EXPECT_EQ(W_JSON_Node_GetNextSibling(first), second);
    EXPECT_EQ(W_JSON_Node_GetNextSibling(second), 0);
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(W_JSON_Node_GetNextSibling(root), 0);
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(W_JSON_Node_GetNextSibling(k), 0);
    EXPECT_EQ(Code(), 5);

    EXPECT_EQ(W_JSON_Node_GetParent(root), 0);
    EXPECT_EQ(W_JSON_Node_GetParent(first), list);
    // An ID never handed out has no parent and reads 0.
    EXPECT_EQ(W_JSON_Node_GetParent(99999), 0);
    W_JSON_FreeHandle(h);
    // After the document is freed, its old node IDs fail with code 14.
    EXPECT_EQ(W_JSON_Node_GetNextSibling(first), 0);
    EXPECT_EQ(Code(), 14);
}

// A chat-completion reply as the model client reads it.
TEST_F(GettersTest, ReadsAChatReplyByPath) {
    JsonDocHandle h = Parse(R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,)"
                            R"("message":{"role":"assistant","content":"Hello \u00e9\n",)"
                            R"("tool_calls":[{"id":"call_1","type":"function",)"
                            R"("function":{"name":"read_file","arguments":"{\"path\":\"a.txt\"}"}}]},)"
                            R"("finish_reason":"tool_calls"}],"usage":{"prompt_tokens":12,"completion_tokens":7,)"
                            R"("total_tokens":19}})");
    EXPECT_EQ(W_JSON_GetStringByPath(h, u"choices[0].message.content"), u"Hello \u00e9\n");
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"choices[0].finish_reason")), "tool_calls");
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"choices[0].message.tool_calls"), 2);
    EXPECT_EQ(W_JSON_ArrayGetLength(h, u"choices[0].message.tool_calls"), 1);
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"choices[0].message.tool_calls[0].function.name")), "read_file");
    // The slash form reaches the same node as the dot form. "arguments" is a string that holds
    // escaped JSON; it comes back unescaped but is not parsed.
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"/choices/0/message/tool_calls/0/function/arguments")),
              R"({"path":"a.txt"})");
    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"usage.prompt_tokens")), "12");
    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"usage.completion_tokens")), "7");
    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"usage.total_tokens")), "19");
    // A reply without a second choice.
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"choices[1].message.content"), 0);
    EXPECT_EQ(Code(), 4);
    // The walk stops at the first key, "error", which the reply lacks, so the code is 2.
    EXPECT_EQ(W_JSON_FindNodeByPath(h, u"error.message"), 0);
    EXPECT_EQ(Code(), 2);
    W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
