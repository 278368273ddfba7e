// Error-state effects of the path-creation steps when called on their own.
#include <gtest/gtest.h>

#include "json/paths.h"
#include "json/setters.h"
#include "paths_test_util.h"

namespace mardotel::json::testing {
namespace {

class EnsureStepsTest : public JsonTest {};

// Padding clears the code for each append it checks; a code left by an
// earlier failure must still be there afterwards, with its line.
TEST_F(EnsureStepsTest, PaddingKeepsAnEarlierCode) {
    JsonDocHandle h = Parse(R"({"a":[1]})");
    const JsonNodeId a = W_JSON_FindNodeByPath(h, u"a");
    ASSERT_EQ(W_JSON_FindNodeByPath(h, u"missing"), 0);
    ASSERT_EQ(Code(), 2);
    const std::u16string line = W_JSON_GetLastError();

    const JsonNodeId third = W_JSON_EnsureArrayIndex(a, 2);
    EXPECT_NE(third, 0);
    EXPECT_EQ(Code(), 2);
    EXPECT_EQ(W_JSON_GetLastError(), line);
    EXPECT_EQ(Text(h), R"({"a":[1,null,null]})");  // serialising clears the code

    // Without padding nothing is touched either; a failure replaces the code.
    EXPECT_EQ(W_JSON_EnsureArrayIndex(a, 0), W_JSON_FindNodeByPath(h, u"a[0]"));
    ASSERT_EQ(W_JSON_FindNodeByPath(h, u"missing"), 0);
    EXPECT_EQ(W_JSON_EnsureArrayIndex(a, -1), 0);
    EXPECT_EQ(Code(), 4);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_EnsureArrayIndex] Error (4): Negative index: -1");
}

}  // namespace
}  // namespace mardotel::json::testing
