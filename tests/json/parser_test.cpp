/*
 * Exercises the JSON parser from text to stored nodes: most cases call JSON_ParseA and then either
 * compare RoundTrip's compact re-serialization with an expected string or compare the last logged
 * error line, minus its stamp, with an expected message. Other tests read the shared node store
 * through detail::Store(), treating a slot whose type is 0 as free, to check stored texts, parent
 * links, and that failed parses and displaced duplicate keys leave no live nodes behind. The
 * remaining tests pin the nesting limit, the index that large objects use for repeated keys, and
 * the per-thread fallback when no text is given.
 */
#include <thread>

#include "json/detail/store_data.h"
#include "json/detail/store_steps.h"
#include "json/getters.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::RoundTrip;

using ParserTest = JsonTest;

// One accepted input paired with the exact compact text RoundTrip must give back for it.
struct Accepted {
    std::string in;
    std::string compact;
};

TEST_F(ParserTest, AcceptedInputs) {
    const Accepted cases[] = {
        // top-level scalars and containers
        {"{}", "{}"},
        {"[]", "[]"},
        {"0", "0"},
        {"\"s\"", "\"s\""},
        {"null", "null"},
        {" \t\r\n [ 1 , 2 ] \r\n", "[1,2]"},
        // literals: first letter exact, the rest any case
        {"tRUE", "true"},
        {"fALSE", "false"},
        {"nULL", "null"},
        {"[true,false,null]", "[true,false,null]"},
        // numbers kept as written
        {"[-0,0.5e-3,1E+5,2.50,-12e07]", "[-0,0.5e-3,1E+5,2.50,-12e07]"},
        // trailing comma in objects only
        {R"({"a":1,})", R"({"a":1})"},
        // keys trimmed, escapes decoded, duplicate keys: the last wins
        {R"({" a ":1})", R"({"a":1})"},
        {R"({"a\u0062":1})", R"({"ab":1})"},
        {R"({"q\"":1})", R"({"q\"":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"x":[1,2]},"b":0,"a":[3]})", R"({"a":[3],"b":0})"},
        // members sorted by UTF-16 units; upper case before lower case
        {R"({"b":1,"B":2,"a":3,"\u00e9":4,"aa":5})", R"({"B":2,"a":3,"aa":5,"b":1,"\u00E9":4})"},
        // raw controls inside strings are kept; NUL removed; no-break space is a blank
        {"[\"a\tb\nc\"]", R"(["a\tb\nc"])"},
        {std::string("[1,\0 2]", 7), "[1,2]"},
        {"\xC2\xA0[\"x\xC2\xA0y\"]\xC2\xA0", R"(["x y"])"},
        {"\xEF\xBB\xBF[1]", "[1]"},
        // escapes in values
        {R"(["\/\b\f\n\r\t\\\"\u00e9\uD83D\uDE00"])", R"(["/\b\f\n\r\t\\\"\u00E9\uD83D\uDE00"])"},
        {R"(["\u12"])", R"(["u12"])"},
    };
    // Inputs with an embedded NUL are built with an explicit length so that the NUL reaches the
    // parser; the input is streamed into the failure message to name the failing case.
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.compact) << "input: " << c.in;
}

// One rejected input with the error line it must leave; an expected line that ends in a space is
// matched only as a prefix.
struct Rejected {
    std::string in;
    std::string line;  // without the stamp
};

// Positions in messages are 1-based character offsets: in "[1 2]" the '[' is 1, '1' is 2 and the
// blank 3, so the stray '2' is reported at 4. The byte-order mark is removed only at the very
// start; after one space the same bytes are reported as the invalid start character. A blank key
// passes parsing but is refused with code 1 when the member is attached.
TEST_F(ParserTest, RejectedInputs) {
    const Rejected cases[] = {
        {"", "[JSON:W_JSON_ParseString] Error (8): Input JSON text is empty after trimming and BOM removal."},
        {std::string("  \0 ", 4),
         "[JSON:W_JSON_ParseString] Error (8): Input JSON text is empty after trimming and BOM removal."},
        {"\t\r\n", "[JSON:W_JSON_CheckForValidStart] Error (8): Unexpected EOF after skipping whitespace."},
        {"True", "[JSON:W_JSON_CheckForValidStart] Error (8): Invalid JSON start character 'T' found at position  1"},
        {" \xEF\xBB\xBF[1]",
         "[JSON:W_JSON_CheckForValidStart] Error (8): Invalid JSON start character '\xEF\xBB\xBF' found at position  1"},
        {"+1", "[JSON:W_JSON_CheckForValidStart] Error (8): Invalid JSON start character '+' found at position  1"},
        {"[True]",
         "[JSON:W_JSON_ParseValue] Error (8): Unexpected character 'T' found when expecting start of value at "
         "position  2"},
        {"[1,]", "[JSON:W_JSON_ParseArray] Error (8): Unexpected ']' found after comma near position  4. Value expected."},
        {"[,1]", "[JSON:W_JSON_ParseArray] Error (8): Unexpected comma ',' found when value was expected near position  2"},
        {"[1 2]",
         "[JSON:W_JSON_ParseArray] Error (8): Unexpected token '2' found inside array near position  4. Expected comma "
         "or ']'."},
        {"[1,2", "[JSON:W_JSON_ParseArray] Error (8): Unterminated array literal starting near position  1"},
        {"{,}", "[JSON:INT_JSON_HandleObjectComma] Error (8): Unexpected comma ',' found near position  2"},
        {R"({"a":1,,})", "[JSON:INT_JSON_HandleObjectComma] Error (8): Unexpected comma ',' found near position  8"},
        {R"({"a":1 "b":2})",
         "[JSON:W_JSON_ParseObject] Error (8): Unexpected token '\"' found inside object near position  8"},
        {R"({"a":1)", "[JSON:W_JSON_ParseObject] Error (8): Unterminated object literal starting near position  1"},
        {"{a:1}",
         "[JSON:INT_JSON_ParseObjectPair] Error (8): Expected double quote '\"' for object key near position  2"},
        {R"({"a" 1})", "[JSON:INT_JSON_ParseObjectPair] Error (8): Missing colon ':' after key \"a\" near position  6"},
        {R"({"a"  )", "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after key \"a\" (expected ':')."},
        {"{\"a\":\n", "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after colon for key \"a\" (expected value)."},
        {R"({"  ":1})", "[JSON:INT_AddChildToObject] Error (1): Missing key for Object parent  1."},
        {"{\"a}", "[JSON:W_JSON_ParseKey] Error (8): Failed to parse object key: "},  // prefix; see below
        {"\"abc", "[JSON:W_JSON_ParseText] Error (8): Failed during raw string parsing: "},
        {"\"abc\\", "[JSON:W_JSON_ParseText] Error (8): Failed during raw string parsing: "},
        {"tru", "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position  1"},
        {"[fals]", "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position  2"},
        {"nul", "[JSON:W_JSON_ParseNull] Error (8): Expected 'null' literal near position  1"},
        {R"({"a":1} x)",
         "[JSON:INT_ParseJsonRoot] Error (8): Unexpected trailing characters found after JSON value starting near "
         "position  9"},
        {"12abc",
         "[JSON:INT_ParseJsonRoot] Error (8): Unexpected trailing characters found after JSON value starting near "
         "position  3"},
    };
    for (const auto& c : cases) {
        // A handle of 0 marks failure; the error line is read straight after, so each case sees
        // its own line.
        EXPECT_EQ(JSON_ParseA(c.in), 0) << "input: " << c.in;
        std::string line = LineWithoutStamp();
        // For prefix cases the tail of the line, which quotes the inner scanner's error, is left
        // to ScanFailureIsRecordedTwice.
        if (c.line.back() == ' ')
            EXPECT_EQ(line.substr(0, c.line.size()), c.line) << "input: " << c.in;
        else
            EXPECT_EQ(line, c.line) << "input: " << c.in;
    }
}

// Leading zeros, a dot or exponent with no digit after it, and a minus with no digit all fail in
// the number reader with code 8, inside an array too, as "[1.e5]" and "[-a]" show; only the
// message up to "position " is matched, so the offset is not pinned.
TEST_F(ParserTest, NumberFormsOutsideTheGrammarFail) {
    for (const char* in : {"01", "1.", "1e", "-", "-.5", "[1.e5]", "[-a]", "1e+", "-01"}) {
        EXPECT_EQ(JSON_ParseA(in), 0) << in;
        EXPECT_EQ(W_JSON_GetLastErrorCode(), 8) << in;
        EXPECT_NE(LineWithoutStamp().find("[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near "
                                          "position "),
                  std::string::npos)
            << in;
    }
}

// An unterminated string is reported twice: the raw scanner logs its own line, then the text
// parser logs a line whose detail starts with "[" and holds the scanner's message, as the second
// search of the same last line shows.
TEST_F(ParserTest, ScanFailureIsRecordedTwice) {
    EXPECT_EQ(JSON_ParseA("[\"abc"), 0);
    EXPECT_EQ(LineWithoutStamp().rfind("[JSON:W_JSON_ParseText] Error (8): Failed during raw string parsing: [", 0), 0u);
    EXPECT_NE(LineWithoutStamp().find("[JSON:W_JSON_ParseStringRaw] Error (8): Unterminated string literal starting "
                                      "near position  2"),
              std::string::npos);
    // The per-thread error log separates entries with CRLF, so finding one proves that at least
    // two lines were logged.
    const std::string& log = ThreadState().errorLog;
    EXPECT_NE(log.find("\r\n"), std::string::npos);  // both lines were logged
}

// Each node keeps a text fitting its type: literals written in any case are stored in lower case,
// null keeps an empty text, strings are stored with escapes decoded into real characters, and
// numbers keep exactly the characters written.
TEST_F(ParserTest, ValueTextsStoredPerType) {
    JsonDocHandle h = JSON_ParseA(R"([tRUE,fALSE,nULL,"x\ty",1E+5])");
    ASSERT_NE(h, 0);
    std::vector<JsonNodeId> ids;
    // GetChildIDs fills ids and returns how many children it found.
    ASSERT_EQ(W_JSON_Node_GetChildIDs(W_JSON_Node_GetRootNode(h), ids), 5);
    const auto& nodes = detail::Store().nodes;
    const auto values = [](JsonNodeId id) { return detail::Store().Value(id); };
    EXPECT_EQ(values(ids[0]), u"true");
    EXPECT_EQ(values(ids[1]), u"false");
    EXPECT_EQ(nodes[ids[2]].type, kJsonNull);
    // The empty text alone does not tell null apart, which is why its type is checked as well.
    EXPECT_EQ(values(ids[2]), u"");
    EXPECT_EQ(values(ids[3]), u"x\ty");
    EXPECT_EQ(nodes[ids[4]].type, kJsonNumber);
    EXPECT_EQ(values(ids[4]), u"1E+5");
    EXPECT_EQ(nodes[ids[4]].parent, W_JSON_Node_GetRootNode(h));
    // The root's parent is -1, while each child points at its container's ID.
    EXPECT_EQ(nodes[W_JSON_Node_GetRootNode(h)].parent, -1);
}

// Each input fails at a different stage: unterminated after nested containers, trailing text after
// a complete value, and a blank key refused when the member is attached. None may leave any slot
// in use; IDs are scanned from 1 because 0 is the failure value.
TEST_F(ParserTest, FailedParseLeavesNothingAllocated) {
    EXPECT_EQ(JSON_ParseA(R"({"a":[1,{"b":2}],"c":[3,)"), 0);
    EXPECT_EQ(JSON_ParseA(R"([1,2,3] x)"), 0);
    EXPECT_EQ(JSON_ParseA(R"({"a":1,"  ":2})"), 0);
    const auto& s = detail::Store();
    for (JsonNodeId id = 1; id <= s.nodeCount; ++id) EXPECT_EQ(s.nodes[id].type, 0) << id;
}

// The first "a" holds an object, an array and three numbers, five nodes in all; the second "a"
// replaces that subtree, so only the root object and 7 stay live.
TEST_F(ParserTest, DuplicateKeyReleasesTheDisplacedSubtree) {
    JsonDocHandle h = JSON_ParseA(R"({"a":{"x":[1,2,3]},"a":7})");
    ASSERT_NE(h, 0);
    const auto& s = detail::Store();
    int live = 0;
    for (JsonNodeId id = 1; id <= s.nodeCount; ++id) live += s.nodes[id].type != 0;
    EXPECT_EQ(live, 2);  // the object and 7
    W_JSON_FreeHandle(h);

    // The "k" inside "j" is a separate scope and survives; the live nodes are the root, "j", its
    // "k" and the final "k": 4.
    h = JSON_ParseA(R"({"k":1,"k":2,"k":3,"j":{"k":4},"k":5})");
    ASSERT_NE(h, 0);
    EXPECT_EQ(testing::N(W_JSON_ToString(h, 0, 0)), R"({"j":{"k":4},"k":5})");
    live = 0;
    for (JsonNodeId id = 1; id <= s.nodeCount; ++id) live += s.nodes[id].type != 0;
    EXPECT_EQ(live, 4);
}

// Large objects find repeated keys through an index made when the object
// passes 32 members: a repeat of any member, before or after that moment and
// of the very member that made the index, must still be found.
TEST_F(ParserTest, RepeatedKeysAreFoundAcrossTheIndexThreshold) {
    // Sizes straddle the 32-member threshold, and the repeated index picks the first member, the
    // middle, the last before the threshold, the one that crosses it and the one after. For size
    // 33 and repeated 32, "k32" is the member whose insertion passes 32, and it is then repeated.
    // Indexes at or beyond size are skipped.
    for (int size : {32, 33, 34, 40, 70}) {
        for (int repeated : {0, 16, 31, 32, 33, size - 1}) {
            if (repeated >= size) continue;
            std::string text = "{";
            for (int i = 0; i < size; ++i) text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":" + std::to_string(i));
            // The repeat carries a string so that the surviving value can be told apart from the
            // number it displaced.
            text += ",\"k" + std::to_string(repeated) + "\":\"again\"}";
            SCOPED_TRACE(text);
            JsonDocHandle h = JSON_ParseA(text);
            ASSERT_NE(h, 0);
            // The repeat replaces the member in place, so the member count stays at size.
            EXPECT_EQ(W_JSON_Node_GetChildCount(W_JSON_Node_GetRootNode(h)), size);
            EXPECT_EQ(testing::N(W_JSON_GetStringByPath(h, testing::W("k" + std::to_string(repeated)))), "again");
            int live = 0;
            for (JsonNodeId id = 1; id <= detail::Store().nodeCount; ++id) live += detail::Store().nodes[id].type != 0;
            EXPECT_EQ(live, size + 1);  // the displaced number was freed
            W_JSON_FreeHandle(h);
        }
    }
}

// kJsonMaxDepth levels are accepted and serialize; one more level fails with code 8 and the depth
// message, for arrays and objects alike.
TEST_F(ParserTest, NestingIsLimited) {
    auto nested = [](int depth, bool objects) {
        std::string s;
        // Objects nest through one "k" member per level, arrays through a bare bracket, and both
        // close around a single 1.
        for (int i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
        s += "1";
        for (int i = 0; i < depth; ++i) s += objects ? "}" : "]";
        return s;
    };
    for (bool objects : {false, true}) {
        JsonDocHandle ok = JSON_ParseA(nested(kJsonMaxDepth, objects));
        EXPECT_NE(ok, 0) << W_JSON_GetLastErrorCode();
        EXPECT_FALSE(W_JSON_ToString(ok, 1, 0).empty());
        W_JSON_FreeHandle(ok);
        EXPECT_EQ(JSON_ParseA(nested(kJsonMaxDepth + 1, objects)), 0);
        EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
        EXPECT_NE(LineWithoutStamp().find("Maximum nesting depth of 1000 exceeded near position "), std::string::npos);
    }
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_EQ(JSON_ParseA(std::string(1000000, '[')), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
    const auto& s = detail::Store();
    // The million-deep failure must also release every node opened on the way down.
    for (JsonNodeId id = 1; id <= s.nodeCount; ++id) EXPECT_EQ(s.nodes[id].type, 0) << id;
}

// With no text given, W_JSON_ParseString falls back to a previously fetched response body; a fresh
// thread has none, so the call fails with code 1. The code and line are captured inside the thread
// and copied out after join, since the test reads error state per thread.
TEST_F(ParserTest, WithoutTextAndWithoutResponseBodyFails) {
    // A new thread has fetched nothing yet.
    std::int32_t code = -1;
    std::string line;
    std::thread t([&] {
        EXPECT_EQ(W_JSON_ParseString(), 0);
        code = W_JSON_GetLastErrorCode();
        line = LineWithoutStamp();
    });
    t.join();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(line, "[JSON:INT_GetEffectiveJsonInput] Error (1): Fallback function (HTP_GetWResult) returned an empty "
                    "string.");
}

}  // namespace
}  // namespace mardotel::json
