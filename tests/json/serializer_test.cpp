/*
 * Checks how documents become text again. RoundTrip parses a text and writes it back, optionally
 * indented with a given width, so most cases compare one string with another. Other tests reach
 * into the store, node IDs and handles to see how the writer handles freed elements, empty
 * primitive values, stale handles, earlier error codes and saving to a file.
 */
#include "json/detail/last_message.h"
#include "json/detail/store_data.h"
#include "json/text_rules.h"
#include "support/temp_dir.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;
using testing::RoundTrip;

using SerializerTest = JsonTest;

TEST_F(SerializerTest, CompactForm) {
    EXPECT_EQ(RoundTrip(R"( { "b" : [ 1 , true , null ] , "a" : 5 } )"), R"({"a":5,"b":[1,true,null]})");
    EXPECT_EQ(RoundTrip(R"(["a/b"])"), R"(["a/b"])");  // the solidus stays
    EXPECT_EQ(RoundTrip(R"({"\u00e9\n":"\u0001"})"), R"({"\u00E9\n":"\u0001"})");
}

TEST_F(SerializerTest, IndentedForm) {
    // Any non-zero flag gives CRLF lines. A width of 0 means two spaces, -5 gives one space and 4
    // gives four. Empty containers stay on one line.
    const std::string expected = "{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"b\": {}\r\n}";
    EXPECT_EQ(RoundTrip(R"({"a":[1,2],"b":{}})", 1, 0), expected);
    EXPECT_EQ(RoundTrip(R"({"a":[1,2],"b":{}})", 7, 2), expected);  // any non-zero flag
    EXPECT_EQ(RoundTrip("[[1]]", 1, -5), "[\r\n [\r\n  1\r\n ]\r\n]");
    EXPECT_EQ(RoundTrip("[1]", 1, 4), "[\r\n    1\r\n]");
    EXPECT_EQ(RoundTrip("{}", 1, 0), "{}");
    EXPECT_EQ(RoundTrip("[]", 1, 0), "[]");
    EXPECT_EQ(RoundTrip(R"({"x":[],"y":[{}]})", 1, 0),
              "{\r\n  \"x\": [],\r\n  \"y\": [\r\n    {}\r\n  ]\r\n}");
}

TEST_F(SerializerTest, IndentedTextParsesBackToTheSameDocument) {
    // The sample is already compact and key-sorted, so reparsing the width-3 text must give it
    // back exactly.
    const std::string doc = R"({"k":[1,{"n":null,"s":"t\"x"},[[]],-0.5E-7],"z":false})";
    std::string pretty = RoundTrip(doc, 1, 3);
    EXPECT_EQ(RoundTrip(pretty), doc);
}

TEST_F(SerializerTest, LongStringsWithoutSpecialCharactersAreCopied) {
    auto str = [](std::size_t n, char16_t c) { return u"[\"" + std::u16string(n, c) + u"\"]"; };
    auto ser = [](const std::u16string& json) {
        JsonDocHandle h = W_JSON_ParseString(json);
        std::u16string out = W_JSON_ToString(h, 0, 0);
        W_JSON_FreeHandle(h);
        return out;
    };
    EXPECT_EQ(ser(str(1024, u'\u00e9')), u"[\"" + [] {
                  std::u16string s;
                  for (int i = 0; i < 1024; ++i) s += u"\\u00E9";
                  return s;
              }() + u"\"]");
    EXPECT_EQ(ser(str(1025, u'\u00e9')), str(1025, u'\u00e9'));
    std::u16string withQuote = std::u16string(1000, u'a') + u"\\\"" + std::u16string(999, u'\u00e9');
    std::u16string out = ser(u"[\"" + withQuote + u"\"]");
    EXPECT_EQ(out.size(), 2 + 1000 + 2 + 999 * 6 + 2u);
}

TEST_F(SerializerTest, KeysAreAlwaysEscaped) {
    std::string key(1500, 'k');
    key += "\xC3\xA9";
    EXPECT_EQ(RoundTrip("{\"" + key + "\":1}"), "{\"" + std::string(1500, 'k') + "\\u00E9\":1}");
}

TEST_F(SerializerTest, FreedElementIsSkippedWithoutLeadingComma) {
    // Freed elements are skipped without leaving a stray comma, whether the first or the last one
    // goes.
    JsonDocHandle h = JSON_ParseA("[1,2,3]");
    std::vector<JsonNodeId> ids;
    W_JSON_Node_GetChildIDs(W_JSON_Node_GetRootNode(h), ids);
    W_JSON_Node_Free(ids[0]);
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), "[2,3]");
    W_JSON_Node_Free(ids[2]);
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), "[2]");
}

TEST_F(SerializerTest, EmptyPrimitiveFailsTheWholeText) {
    JsonDocHandle h = JSON_ParseA(R"({"a":[1,2]})");
    // Root + 2 is the first array element, since IDs follow creation order. One empty primitive
    // makes the whole text "" with code 1 instead of partial output.
    detail::Store().ClearValue(W_JSON_Node_GetRootNode(h) + 2);  // the number 1
    EXPECT_EQ(W_JSON_ToString(h, 0, 0), u"");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:INT_SerializePrimitive] Error (1): Empty primitive value");
}

TEST_F(SerializerTest, EarlierCodeDoesNotStopSerialising) {
    JsonDocHandle h = JSON_ParseA("[1]");
    // An earlier code 2 does not stop the writer from serialising.
    JSON_SetError("Lookup", "not found", 2);
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), "[1]");
}

TEST_F(SerializerTest, BadHandlesAndNodes) {
    JsonDocHandle h = JSON_ParseA("[1]");
    // A freed handle 1 is reported as inactive and handle 0 as out of range, both with code 1. An
    // invalid node gives code 14 and clears the old last message.
    W_JSON_FreeHandle(h);
    EXPECT_EQ(W_JSON_ToString(h, 0, 0), u"");
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ToString] Error (1): Document handle  1 is inactive/not in use.");
    EXPECT_EQ(W_JSON_ToString(0, 0, 0), u"");
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ToString] Error (1): Document handle  0 is out of valid range.");
    INT_SetLastMessage(u"old");
    EXPECT_EQ(W_JSON_Node_ToString(1, 0, 0), u"");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 14);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_Node_ToString] Error (14): Invalid or freed Node ID provided:  1");
    EXPECT_EQ(W_JSON_GetLastMessageW(), u"");
    h = JSON_ParseA(R"({"a":[true]})");
    // Root + 1 is the array, and only that subtree is written; the last message then reads as
    // narrow text too.
    EXPECT_EQ(W_JSON_Node_ToString(W_JSON_Node_GetRootNode(h) + 1, 0, 0), u"[true]");
    EXPECT_EQ(W_JSON_GetLastMessageA(), "[true]");
}

TEST_F(SerializerTest, SaveWritesUtf16WithByteOrderMark) {
    mardotel::testing::TempDir dir;
    JsonDocHandle h = JSON_ParseA(R"({"a":1})");
    std::u16string path = testing::W(dir / "out.json");
    // The path is trimmed, and the file is UTF-16LE behind an FF FE mark: 2 + 7 × 2 = 16 bytes. A
    // blank path or unknown handle returns 1, and a missing directory returns 7.
    EXPECT_EQ(W_JSON_SaveToFile(h, u"  " + path + u" ", 0, 0), 0);
    std::string bytes = mardotel::testing::ReadRaw(dir / "out.json");
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE{\0", 4));
    EXPECT_EQ(N(W_JSON_StringToWString(bytes.substr(2))), R"({"a":1})");
    JsonDocHandle back = W_JSON_LoadFromFile(path);
    EXPECT_EQ(N(W_JSON_ToString(back, 0, 0)), R"({"a":1})");

    EXPECT_EQ(W_JSON_SaveToFile(h, u"   ", 0, 0), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_SaveToFile] Error (1): File path cannot be empty.");
    EXPECT_EQ(W_JSON_SaveToFile(77, path, 0, 0), 1);
    EXPECT_EQ(W_JSON_SaveToFile(h, testing::W(dir / "missing/out.json"), 0, 0), 7);
    EXPECT_NE(LineWithoutStamp().find("[JSON:W_JSON_SaveToFile] Error (7): File I/O Error #"), std::string::npos);
}

TEST_F(SerializerTest, PathCreationInputChecks) {
    JsonDocHandle h = JSON_ParseA("{}");
    // A live handle with a non-blank path gives 1. A blank path gives 0 with code 16, and handle 2
    // gives 0 with code 1 while only one handle exists.
    EXPECT_EQ(W_JSON_ValidateInput(h, u"a.b"), 1);
    EXPECT_EQ(W_JSON_ValidateInput(h, u"  "), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 16);
    EXPECT_EQ(W_JSON_ValidateInput(2, u"a"), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ValidateInput] Error (1): Document handle  2 is out of the valid range "
                                  "[1.. 1]}");
    // A live handle starts at its root, and an unknown one yields 0.
    EXPECT_EQ(W_JSON_GetStartingNode(h), W_JSON_Node_GetRootNode(h));
    EXPECT_EQ(W_JSON_GetStartingNode(5), 0);
}

}  // namespace
}  // namespace mardotel::json
