/*
 * Exercises the UTF-8 by-path JSON functions on parsed handles. Getters read strings, numbers as
 * their source text, booleans and types through dotted and indexed paths, and setters add members
 * to an empty object. The by-text lookup parses its own document, answers, and releases it.
 */
#include "json/utf8_api.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::N;

using Utf8ApiByPathTest = JsonTest;

TEST_F(Utf8ApiByPathTest, GettersReturnUtf8) {
    // The boolean literal is written in mixed case and still reads as 1, and the number keeps its
    // trailing zero because it is returned as written.
    JsonDocHandle h = JSON_ParseA("{\"k\":\"\xC3\xA9\",\"n\":1.50,\"b\":tRUE,\"list\":[{\"id\":\"m1\"}]}");
    ASSERT_NE(h, 0);
    EXPECT_EQ(JSON_GetStringA(h, "k"), "\xC3\xA9");
    EXPECT_EQ(JSON_GetStringA(h, "list[0].id"), "m1");
    EXPECT_EQ(JSON_GetNumberA(h, "n"), "1.50");
    EXPECT_EQ(JSON_GetBooleanA(h, "b"), 1);
    EXPECT_EQ(JSON_GetTypeA(h, "list"), kJsonArray);
    // Failures give the failure values and leave a code.
    EXPECT_EQ(JSON_GetStringA(h, "missing"), "");
    EXPECT_NE(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(JSON_GetNumberA(h, "missing"), "0");
    EXPECT_EQ(JSON_GetTypeA(h, "missing"), 0);
}

TEST_F(Utf8ApiByPathTest, SettersTakeUtf8) {
    JsonDocHandle h = JSON_ParseA("{}");
    EXPECT_EQ(JSON_SetStringA(h, "caf\xC3\xA9", "\xE2\x82\xAC"), 0);
    EXPECT_EQ(JSON_SetNumberTextA(h, "n", "-2.5e3"), 0);
    EXPECT_EQ(JSON_SetBooleanA(h, "b", 1), 0);
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), R"({"b":true,"caf\u00E9":"\u20AC","n":-2.5e3})");
    EXPECT_NE(JSON_SetNumberTextA(h, "bad", "01"), 0);
}

TEST_F(Utf8ApiByPathTest, ValueFromTextFreesItsDocument) {
    EXPECT_EQ(JSON_GetValueFromTextA(R"({"n":null})", "n"), "null");
    EXPECT_EQ(JSON_GetValueFromTextA(R"({"s":"x"})", "s"), "x");
    EXPECT_EQ(JSON_GetValueFromTextA("not json", "n"), "");
    EXPECT_EQ(JSON_ParseA("1"), 1);  // both documents above were freed
}

}  // namespace
}  // namespace mardotel::json
