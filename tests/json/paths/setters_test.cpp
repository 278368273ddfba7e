// Path creation, conversions, typed setters, number texts, raw values and
// replacement; a chat request body built by path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/detail/number_text.h"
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

// Tests with no setup of their own. Each builds its document by path and checks the compact text,
// the codes and the live-node counts.
class SettersTest : public JsonTest {};

// GeneralNumberText keeps at most 15 significant digits, so 123456789012345678 becomes
// 1.23456789012346E+17. It writes plain digits up to 123456789012345 but "1E+15" for 1e15, and
// "1.5E-20" for tiny values. FractionNumberText shows more digits and the binary error, as in
// 1234.55999999999995 and sixteen threes for 1/3. Very small values collapse to "0." or "-0.",
// which is not a JSON number.
TEST_F(SettersTest, NumberTexts) {
    struct Case {
        double value;
        const char* general;   // appends and whole values
        // nullptr for whole values, whose fraction text is not checked.
        const char* fraction;  // setter text for values with a fraction
    } cases[] = {
        {4096, "4096", nullptr},
        {-17, "-17", nullptr},
        {1e15, "1E+15", nullptr},
        {123456789012345, "123456789012345", nullptr},
        {123456789012345678.0, "1.23456789012346E+17", nullptr},
        {-2147483648.0, "-2147483648", nullptr},
        {0, "0", nullptr},
        {2.5, "2.5", "2.5"},
        {0.7, "0.7", "0.7"},
        {0.1, "0.1", "0.1"},
        {-0.25, "-0.25", "-0.25"},
        {12.5, "12.5", "12.5"},
        {0.5, "0.5", "0.5"},
        {1234.56, "1234.56", "1234.55999999999995"},
        {1.0 / 3.0, "0.333333333333333", "0.3333333333333333"},
        {0.000001234, "0.000001234", "0.000001234"},
        {1.5e-20, "1.5E-20", "0."},
        {1e-17, "1E-17", "0."},
        {-1e-17, "-1E-17", "-0."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::GeneralNumberText(c.value), c.general) << c.general;
        if (c.fraction) {
            EXPECT_EQ(detail::FractionNumberText(c.value), c.fraction) << c.general;
        }
    }
}

// Each pass overwrites "n". Whole values are stored in the general form (4096, 1E+15) and values
// with a fraction in the fraction form, which is why 1234.56 reads back as "1234.55999999999995".
TEST_F(SettersTest, NumberSetterWritesWholeAndFractionForms) {
    JsonDocHandle h = Parse("{}");
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {4096, "4096"}, {2.5, "2.5"}, {0.7, "0.7"}, {-0.25, "-0.25"}, {1e15, "1E+15"},
        {0.1, "0.1"},   {1234.56, "1234.55999999999995"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(W_JSON_ObjectSetNumberByPath(h, u"n", c.value), 0) << c.text;
        EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"n")), c.text);
    }
    // The most negative 32-bit value is written in full, without an exponent.
    EXPECT_EQ(W_JSON_SetIntegerByPath(h, u"i", std::numeric_limits<std::int32_t>::min()), 0);
    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"i")), "-2147483648");

    const std::string before = Text(h);
    // 1e-17 has fraction text "0.", so the setter returns 1 and the line quotes both texts. NaN
    // and infinity also return 1. The unchanged text shows that none of the three left a member
    // behind.
    EXPECT_EQ(W_JSON_ObjectSetNumberByPath(h, u"tiny", 1e-17), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ObjectSetNumberByPath] Error (1): Input number '1E-17' resulted "
                                  "in a non-JSON format: '0.'.");
    EXPECT_EQ(W_JSON_ObjectSetNumberByPath(h, u"nan", std::nan("")), 1);
    EXPECT_EQ(W_JSON_ObjectSetNumberByPath(h, u"inf", HUGE_VAL), 1);
    EXPECT_EQ(Text(h), before);
    W_JSON_FreeHandle(h);
}

// Each case sets "v" on a fresh document. The walk creates missing containers and pads arrays with
// nulls up to the index. It converts a node of the wrong kind: a key on an array makes an object,
// an index on an object makes an array, and a key on a string makes an object. "/" sets the root
// itself.
TEST_F(SettersTest, PathCreation) {
    struct Case {
        const char* start;
        const char* path;
        const char* result;
    } cases[] = {
        {"{}", "a.b", R"({"a":{"b":"v"}})"},
        {"{}", "list[2]", R"({"list":[null,null,"v"]})"},
        {"{}", "/a/0/b", R"({"a":[{"b":"v"}]})"},
        {"[1,2]", "k", R"({"k":"v"})"},                        // a key turns the root array into an object
        {"{\"a\":{\"x\":1}}", "a[1]", R"({"a":[null,"v"]})"},  // an index turns an object into an array
        {"{\"a\":[1,2]}", "a.k", R"({"a":{"k":"v"}})"},
        {"{\"a\":\"s\"}", "a.k", R"({"a":{"k":"v"}})"},
        {"{\"a\":[1,2,3]}", "a[1]", R"({"a":[1,"v",3]})"},
        {"{\"a\":{\"b\":[1]}}", "a.b", R"({"a":{"b":"v"}})"},   // a container set to a scalar loses its children
        {"{}", "/", R"("v")"},
        // Members are linked and looked up under the same trimmed key.
        {"{\"x\":{\"a\":1}}", "x. a", R"({"x":{"a":"v"}})"},
        {"{\"x\":{\"a\":1}}", " x .a", R"({"x":{"a":"v"}})"},
    };
    for (const Case& c : cases) {
        JsonDocHandle h = Parse(c.start);
        EXPECT_EQ(W_JSON_SetStringByPath(h, W(c.path), u"v"), 0) << c.path << ": " << N(W_JSON_GetLastError());
        EXPECT_EQ(Text(h), c.result) << c.path;
        W_JSON_FreeHandle(h);
        // Nothing the walk replaced or converted is left behind.
        EXPECT_EQ(LiveNodes(), 0) << c.path;
    }
}

// Three setters give the same code for each bad path: 16 for empty or blank, 8 for malformed, 4
// for a negative index, and 1 for "x.  ", whose last key is all spaces. The "x" before that key is
// still created as an empty object, as the text further down shows.
TEST_F(SettersTest, PathCreationFailures) {
    JsonDocHandle h = Parse(R"({"a":1})");
    struct Case {
        const char* path;
        std::int32_t code;
    } cases[] = {
        {"", 16}, {"   ", 16}, {".", 8}, {"a[x]", 8}, {"a[-1]", 4}, {"x.  ", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W_JSON_SetStringByPath(h, W(c.path), u"v"), c.code) << c.path;
        EXPECT_EQ(W_JSON_EnsureArrayByPath(h, W(c.path)), c.code) << c.path;
        EXPECT_EQ(W_JSON_SetNullByPath(h, W(c.path)), c.code) << c.path;
    }
    // EnsurePath returns a node, so it fails with 0 and reports through its own validation line.
    EXPECT_EQ(W_JSON_EnsurePath(h, u"  "), 0);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_ValidateInput] Error (16): Path input cannot be empty or contain only whitespace.");
    // An absurd index is refused before any padding is made.
    const int live = LiveNodes();
    // 2000000000 fits in 32 bits but is still refused with 4; 99999999999 does not fit. Both calls
    // walk through the same "big", so only one array is left.
    EXPECT_EQ(W_JSON_SetNullByPath(h, u"big[2000000000]"), 4);
    EXPECT_EQ(W_JSON_SetNullByPath(h, u"/big/99999999999"), 4);
    EXPECT_EQ(LiveNodes() - live, 1);  // the array made on the way stays, as for any failed walk
    EXPECT_EQ(Text(h), R"({"a":1,"big":[],"x":{}})");
    W_JSON_FreeHandle(h);

    // After the free, h is invalid: the setter returns 1, and EnsurePath gives 0 with code 1.
    EXPECT_EQ(W_JSON_SetStringByPath(h, u"a", u"v"), 1);
    EXPECT_EQ(W_JSON_EnsurePath(9999, u"a"), 0);
    EXPECT_EQ(Code(), 1);
}

// An existing array is kept. The object "obj" becomes an empty array and drops its three-element
// "k", the string becomes an object, and the missing path is created. That leaves 8 nodes: root,
// arr and its two elements, new, deep, obj and s.
TEST_F(SettersTest, EnsureContainers) {
    JsonDocHandle h = Parse(R"({"arr":[1,2],"obj":{"k":[1,2,3]},"s":"x"})");
    EXPECT_EQ(W_JSON_EnsureArrayByPath(h, u"arr"), 0);
    EXPECT_EQ(W_JSON_EnsureArrayByPath(h, u"obj"), 0);
    EXPECT_EQ(W_JSON_EnsureObjectByPath(h, u"s"), 0);
    EXPECT_EQ(W_JSON_EnsureObjectByPath(h, u"new.deep"), 0);
    EXPECT_EQ(Text(h), R"({"arr":[1,2],"new":{"deep":{}},"obj":[],"s":{}})");
    EXPECT_EQ(LiveNodes(), 8);

    // Converting the root to an array frees every member, leaving one node.
    EXPECT_EQ(W_JSON_EnsureObjectByPath(h, u"/"), 0);  // already an object: kept
    EXPECT_EQ(W_JSON_EnsureArrayByPath(h, u"/"), 0);
    EXPECT_EQ(Text(h), "[]");
    EXPECT_EQ(LiveNodes(), 1);
    W_JSON_FreeHandle(h);
}

// Any nonzero flag writes true (7 here). SetValueByPath with kind 4 checks the text is a number
// and stores "1.5e3" as written. Setting "o" to null frees its children, leaving 6 nodes: root,
// arr, f, lit, o and t.
TEST_F(SettersTest, TypedSettersAndValueText) {
    JsonDocHandle h = Parse(R"({"o":{"a":1,"b":[2]},"arr":[1,{"x":2}]})");
    EXPECT_EQ(W_JSON_SetNullByPath(h, u"o"), 0);
    EXPECT_EQ(W_JSON_SetStringByPath(h, u"arr", u"tab\\there"), 0);
    EXPECT_EQ(W_JSON_SetBooleanByPath(h, u"t", 7), 0);
    EXPECT_EQ(W_JSON_SetBooleanByPath(h, u"f", 0), 0);
    EXPECT_EQ(W_JSON_SetValueByPath(h, u"lit", u"1.5e3", 4), 0);
    EXPECT_EQ(Text(h), R"({"arr":"tab\\there","f":false,"lit":1.5e3,"o":null,"t":true})");
    EXPECT_EQ(LiveNodes(), 6);

    // Number text that does not parse gives 1. Kind 1 with "{}" gives 5, and in both cases "bad"
    // is not created.
    EXPECT_EQ(W_JSON_SetValueByPath(h, u"bad", u"abc", 4), 1);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_SetValueByPath] Error (1): Invalid number format provided: 'abc'}.");
    EXPECT_EQ(W_JSON_SetValueByPath(h, u"bad", u"{}", 1), 5);
    EXPECT_EQ(W_JSON_FindNodeByPath(h, u"bad"), 0);

    // A failed lookup's code does not stop a later walk that pads an array.
    EXPECT_EQ(W_JSON_FindNodeByPath(h, u"nothing"), 0);
    EXPECT_EQ(Code(), 2);
    // The walk creates "pad" with two leading nulls and ends with code 0.
    EXPECT_EQ(W_JSON_SetIntegerByPath(h, u"pad[2]", 5), 0);
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(N(W_JSON_GetValueAsString(h, u"pad[2]")), "5");
    W_JSON_FreeHandle(h);
}

// Indexes here count from 0. Index 4 on an empty array appends five nulls and returns the last
// one, while an existing index returns its element and leaves the length at 3. -1 gives 4 and a
// non-array gives 5.
TEST_F(SettersTest, EnsureArrayIndexPadsWithNulls) {
    JsonDocHandle h = Parse(R"({"e":[],"three":[1,2,3]})");
    const JsonNodeId e = W_JSON_FindNodeByPath(h, u"e");
    const JsonNodeId fifth = W_JSON_EnsureArrayIndex(e, 4);
    ASSERT_NE(fifth, 0);
    EXPECT_EQ(N(W_JSON_Node_ToString(e, 0, 0)), "[null,null,null,null,null]");
    EXPECT_EQ(W_JSON_FindNodeByPath(h, u"e[4]"), fifth);

    const JsonNodeId three = W_JSON_FindNodeByPath(h, u"three");
    EXPECT_EQ(W_JSON_EnsureArrayIndex(three, 1), W_JSON_FindNodeByPath(h, u"three[1]"));
    EXPECT_EQ(W_JSON_ArrayGetLength(h, u"three"), 3);
    EXPECT_EQ(W_JSON_EnsureArrayIndex(three, -1), 0);
    EXPECT_EQ(Code(), 4);
    EXPECT_EQ(W_JSON_EnsureArrayIndex(W_JSON_Node_GetRootNode(h), 0), 0);
    EXPECT_EQ(Code(), 5);

    // ConvertNodeToType returns 1 on success and 0 on failure; 9 is refused with 5, and the
    // kJsonLegacyObject conversion reads back as type 7.
    EXPECT_EQ(W_JSON_ConvertNodeToType(three, 9, "ctx"), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_ConvertNodeToType] Error (5): Invalid target type: 9");
    EXPECT_EQ(W_JSON_ConvertNodeToType(three, kJsonLegacyObject, "ctx"), 1);
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"three"), 7);
    W_JSON_FreeHandle(h);
    EXPECT_EQ(LiveNodes(), 0);
}

// Each raw text is parsed, and the result replaces the node at the path or is created there. That
// gives 11 nodes: the root; arr, its three elements and true; m and "s"; x and its two numbers.
TEST_F(SettersTest, RawJsonAndReplacement) {
    JsonDocHandle h = Parse(R"({"arr":[1,{"deep":[1,2]},3],"m":{"old":[1,2,3]}})");
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"x", u"[1,2]"), 0);
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"arr[1]", u"{\"new\":true}"), 0);
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"m.old", u"\"s\""), 0);
    EXPECT_EQ(Text(h), R"({"arr":[1,{"new":true},3],"m":{"old":"s"},"x":[1,2]})");
    EXPECT_EQ(LiveNodes(), 11);
    // The replacement sits where the old node was and can be replaced again.
    const JsonNodeId replaced = W_JSON_FindNodeByPath(h, u"arr[1]");
    EXPECT_EQ(W_JSON_Node_GetParent(replaced), W_JSON_FindNodeByPath(h, u"arr"));
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"arr[1]", u"2"), 0);
    EXPECT_EQ(Text(h), R"({"arr":[1,2,3],"m":{"old":"s"},"x":[1,2]})");

    const int live = LiveNodes();
    // The root cannot be replaced this way: 1, and the parsed [9,9] is freed. Empty or truncated
    // text gives 8, but "y" was already created as null before the parse failed, which adds one
    // node.
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"/", u"[9,9]"), 1);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_ReplaceNode] Error (1): Cannot replace the root node using this function.");
    EXPECT_EQ(LiveNodes(), live);  // the parsed nodes were freed
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"y", u""), 8);
    EXPECT_EQ(W_JSON_SetRawJsonByPath(h, u"y", u"[1,"), 8);
    EXPECT_EQ(W_JSON_GetTypeByPath(h, u"y"), 6);  // the path stays created
    EXPECT_EQ(LiveNodes(), live + 1);

    // Node_Create makes a string node with no parent. The blank path (1) and the missing path (2)
    // leave it unplaced, so the third call can still move it in. 99999 was never handed out and
    // fails with 14.
    JsonNodeId detached = W_JSON_Node_Create(kJsonString, -1, u"", u"new");
    EXPECT_EQ(W_JSON_ReplaceNode(h, u"  ", detached), 1);
    EXPECT_EQ(W_JSON_ReplaceNode(h, u"nope", detached), 2);
    EXPECT_EQ(W_JSON_ReplaceNode(h, u"m.old", detached), 0);
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"m.old")), "new");
    EXPECT_EQ(W_JSON_ReplaceNode(h, u"m.old", 99999), 14);
    W_JSON_FreeHandle(h);
    EXPECT_EQ(LiveNodes(), 0);
}

// The body the model client sends for a chat completion, built by path.
TEST_F(SettersTest, BuildsAChatRequestBody) {
    JsonDocHandle h = Parse("{}");
    ASSERT_EQ(W_JSON_SetStringByPath(h, u"model", u"local-model"), 0);
    ASSERT_EQ(W_JSON_EnsureArrayByPath(h, u"messages"), 0);
    const char16_t* roles[] = {u"system", u"user"};
    const char16_t* contents[] = {u"Answer briefly.", u"Say \"hi\"\nthen stop \u00e9"};
    for (int i = 0; i < 2; ++i) {
        // The client writes the index as a signed field: "messages[ 0]".
        const std::u16string base = u"messages[" + W(SignedField(i)) + u"]";
        // The array holds i objects at this point, so index i is appended as a new object.
        ASSERT_EQ(W_JSON_EnsureObjectByPath(h, base), 0);
        ASSERT_EQ(W_JSON_SetStringByPath(h, base + u".role", roles[i]), 0);
        ASSERT_EQ(W_JSON_SetStringByPath(h, base + u".content", contents[i]), 0);
    }
    ASSERT_EQ(W_JSON_ObjectSetNumberByPath(h, u"max_tokens", 4096), 0);
    ASSERT_EQ(W_JSON_ObjectSetNumberByPath(h, u"temperature", 0.7), 0);
    ASSERT_EQ(W_JSON_SetBooleanByPath(h, u"stream", 0), 0);
    EXPECT_EQ(Text(h), R"({"max_tokens":4096,"messages":[{"content":"Answer briefly.","role":"system"},)"
                       R"({"content":"Say \"hi\"\nthen stop \u00E9","role":"user"}],"model":"local-model",)"
                       R"("stream":false,"temperature":0.7})");
    W_JSON_FreeHandle(h);

    h = Parse("{}");
    ASSERT_EQ(W_JSON_SetStringByPath(h, u"model", u"m"), 0);
    // Here "messages" is not created first; the index segment makes the array on the way.
    ASSERT_EQ(W_JSON_EnsureObjectByPath(h, u"messages[ 0]"), 0);
    ASSERT_EQ(W_JSON_SetStringByPath(h, u"messages[ 0].role", u"user"), 0);
    ASSERT_EQ(W_JSON_SetStringByPath(h, u"messages[ 0].content", u"..."), 0);
    ASSERT_EQ(W_JSON_ObjectSetNumberByPath(h, u"max_tokens", 4096), 0);
    ASSERT_EQ(W_JSON_SetBooleanByPath(h, u"stream", 0), 0);
    EXPECT_EQ(Text(h), R"({"max_tokens":4096,"messages":[{"content":"...","role":"user"}],"model":"m",)"
                       R"("stream":false})");
    W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
