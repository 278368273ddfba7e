// The order in which a parsed document gives its node IDs back: freeing
// visits members in key order and releases in post-order, IDs come back
// last-freed-first, and a failed parse or a repeated key releases what it
// made as a built document would.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json/convenience.h"
#include "json/getters.h"
#include "json_test_util.h"
#include "store_layout_util.h"

namespace mardotel::json {
namespace {

using testing::ForceTrees;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::LiveNodes;
using testing::N;
using testing::NextIds;
using testing::PostOrder;

using ReleaseOrderTest = JsonTest;

std::string WithNumberedMembers(int count, const std::function<std::string(int)>& key) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + ("\"" + key(i) + "\":") + std::to_string(i);
    return text;
}

TEST_F(ReleaseOrderTest, FreeingAParsedDocumentGivesIdsBackInPostOrder) {
    std::string big = WithNumberedMembers(70, [](int i) { return "m" + std::to_string((i * 37) % 70); });
    big += R"(,"m5":{"z":[1,{"q":2,"p":3}],"a":4},"m40":[5,6],"m5":"again"})";
    std::string bigNested = R"({"outer":[)" + WithNumberedMembers(40, [](int i) { return "k" + std::to_string(i % 33); }) +
                            R"(,"k7":{"b":1,"a":2}}, 1], "a":)" +
                            WithNumberedMembers(35, [](int i) { return std::string(1, static_cast<char>('A' + i % 26)) + "x"; }) +
                            "}}";
    const std::string docs[] = {
        R"({"b":5,"a":[3,4]})",
        R"([{"y":{"d":1,"c":2},"x":[true,null]},"s",[[],{}]])",
        // Repeated keys in small objects: the last one wins, the earlier
        // values are released while parsing.
        R"({"a":1,"b":{"x":1},"a":{"z":[1,2],"y":3}," b ":[4],"c":0})",
        // Keys ordered by UTF-16 units: U+FF01 sorts after the surrogate pair.
        "{\"\xef\xbc\x81\":1,\"\xf0\x9f\x98\x80\":2,\"~\":3,\"A\":4}",
        big,
        bigNested,
    };
    for (const std::string& text : docs) {
        for (bool forced : {false, true}) {
            SCOPED_TRACE(text.substr(0, 60) + (forced ? " (trees made)" : " (member lists)"));
            W_JSON_ResetStore();
            // The first parse tells the expected order; a fresh store gives
            // the second parse the very same IDs.
            JsonDocHandle probe = JSON_ParseA(text);
            ASSERT_NE(probe, 0) << LineWithoutStamp();
            std::vector<JsonNodeId> expected;
            PostOrder(W_JSON_Node_GetRootNode(probe), expected);
            const std::u16string compact = W_JSON_ToString(probe, 0, 0);
            W_JSON_ResetStore();
            JsonDocHandle h = JSON_ParseA(text);
            ASSERT_NE(h, 0);
            EXPECT_EQ(W_JSON_ToString(h, 0, 0), compact);
            if (forced) ForceTrees(h);
            const std::vector<JsonNodeId> stackBefore = detail::Store().freeNodeIds;
            W_JSON_FreeHandle(h);
            EXPECT_EQ(LiveNodes(), 0u);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            std::vector<JsonNodeId> reversed(expected.rbegin(), expected.rend());
            std::vector<JsonNodeId> got = NextIds(expected.size() + stackBefore.size() + 1);
            ASSERT_EQ(got.size(), reversed.size() + stackBefore.size() + 1);
            EXPECT_EQ(std::vector<JsonNodeId>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(reversed.size())),
                      reversed);
            // Below them, the IDs released while parsing, then new ones.
            EXPECT_EQ(std::vector<JsonNodeId>(got.begin() + static_cast<std::ptrdiff_t>(reversed.size()), got.end() - 1),
                      std::vector<JsonNodeId>(stackBefore.rbegin(), stackBefore.rend()));
            EXPECT_EQ(got.back(), detail::Store().nodeCount);
        }
    }
}

TEST_F(ReleaseOrderTest, ParsedRepeatedKeysKeepTheLastValueInSmallAndIndexedObjects) {
    struct Case {
        std::string text;
        std::string compact;
    };
    std::string indexedText = WithNumberedMembers(50, [](int i) { return "k" + std::to_string(i); });
    std::string indexedWant = "{";
    std::map<std::string, std::string> want;
    for (int i = 0; i < 50; ++i) want["k" + std::to_string(i)] = std::to_string(i);
    // Repeats early, late, and of keys that differ only in their middle
    // (same length, same first and last units).
    for (int i : {0, 49, 17, 33, 32, 0}) {
        indexedText += ",\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
        want["k" + std::to_string(i)] = "[" + std::to_string(i) + "]";
    }
    const std::string longA = "abcd" + std::string(20, 'x') + "1" + std::string(20, 'y') + "wxyz";
    const std::string longB = "abcd" + std::string(20, 'x') + "2" + std::string(20, 'y') + "wxyz";
    for (int i = 0; i < 40; ++i) indexedText += ",\"" + (i % 2 ? longA : longB) + "\":" + std::to_string(100 + i);
    want[longA] = "139";
    want[longB] = "138";
    indexedText += ",\" k3 \":\"trimmed\"}";
    want["k3"] = "\"trimmed\"";
    for (const auto& [k, v] : want) indexedWant += (indexedWant.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
    indexedWant += "}";

    const Case cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"x":1},"b":0,"a":[1],"a":null})", R"({"a":null,"b":0})"},
        {R"({"ab":1,"ba":2,"ab":3})", R"({"ab":3,"ba":2})"},
        {R"({" a":1,"a ":2,"a":3})", R"({"a":3})"},
        {R"({"a\u0062":1,"ab":2})", R"({"ab":2})"},
        {indexedText, indexedWant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        W_JSON_ResetStore();
        JsonDocHandle h = JSON_ParseA(c.text);
        ASSERT_NE(h, 0) << LineWithoutStamp();
        EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), c.compact);
        // Nothing displaced stays allocated.
        std::vector<JsonNodeId> reachable;
        PostOrder(W_JSON_Node_GetRootNode(h), reachable);
        EXPECT_EQ(LiveNodes(), reachable.size());
        EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), c.compact);
        W_JSON_FreeHandle(h);
        EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
    }
}

TEST_F(ReleaseOrderTest, FailedParseGivesIdsBackAsTheDocumentWithoutItsTail) {
    // A top-level object that fails after its last member releases what a
    // closed copy of it releases when freed, in the same order. (The value
    // of a blank key takes the top free ID and gives it straight back.)
    const std::string members[] = {
        R"({"b":[1,2],"a":{"y":1,"x":2},"b":{"q":true})",
        WithNumberedMembers(45, [](int i) { return "n" + std::to_string((i * 7) % 45); }) +
            R"(,"n3":[1,{"d":1,"c":2}],"n44":"x","n3":{"e":[]})",
    };
    struct Tail {
        std::string text;
        std::string line;
    };
    const Tail tails[] = {
        {R"(,"zz":tru)", "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position "},
        {R"(,"zz" 1)", "[JSON:INT_JSON_ParseObjectPair] Error (8): Missing colon ':' after key \"zz\" near position "},
        {R"(,"zz": )", "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after colon for key \"zz\" (expected value)."},
        {R"(, 5)", "[JSON:INT_JSON_ParseObjectPair] Error (8): Expected double quote '\"' for object key near position "},
        {R"(,"  ":1)", "[JSON:INT_AddChildToObject] Error (1): Missing key for Object parent  1."},
        {R"( "q")", "[JSON:W_JSON_ParseObject] Error (8): Unexpected token '\"' found inside object near position "},
    };
    for (const std::string& head : members) {
        W_JSON_ResetStore();
        JsonDocHandle closed = JSON_ParseA(head + "}");
        ASSERT_NE(closed, 0) << LineWithoutStamp();
        const std::int32_t created = W_JSON_GetNodeCount();
        W_JSON_FreeHandle(closed);
        const std::vector<JsonNodeId> want = NextIds(static_cast<std::size_t>(created) + 1);
        for (const Tail& tail : tails) {
            SCOPED_TRACE(tail.text);
            W_JSON_ResetStore();
            EXPECT_EQ(JSON_ParseA(head + tail.text), 0);
            const std::string line = LineWithoutStamp();
            EXPECT_EQ(line.substr(0, tail.line.size()), tail.line) << line;
            EXPECT_EQ(LiveNodes(), 0u);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            EXPECT_EQ(NextIds(want.size()), want);
        }
    }
}

TEST_F(ReleaseOrderTest, FailureInsideANestedObjectReleasesItBeforeItsContainer) {
    // IDs by creation: 1 root, 2 "b" array, 3 and 4 its elements, 5 the inner
    // object, 6 "y", 7 "x". The inner object goes first (x before y, then
    // itself); the outer one follows without the member that failed.
    struct Case {
        std::string text;
        std::vector<JsonNodeId> reuse;
        std::string line;
    };
    std::string wide = R"({"b":[1,2],"a":{"y":1,"x":2)";
    std::string wideTail;
    for (int i = 0; i < 40; ++i) wideTail += ",\"w" + std::to_string(39 - i) + "\":" + std::to_string(i);
    std::vector<std::string> wideKeys;
    for (int i = 0; i < 40; ++i) wideKeys.push_back("w" + std::to_string(i));
    std::sort(wideKeys.begin(), wideKeys.end());
    const Case cases[] = {
        {R"({"b":[1,2],"a":{"y":1,"x":2,"z":tru})", {1, 2, 4, 3, 5, 6, 7, 8},
         "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position  33"},
        {R"({"b":[1,2],"a":{"y":1,"x":2,"z":[1,)", {1, 2, 4, 3, 5, 6, 7, 8, 9, 10},
         "[JSON:W_JSON_ParseArray] Error (8): Unterminated array literal starting near position  33"},
        {R"({"b":[1,2],"a":{"y":1,"x":2}, "c":[true,])", {1, 2, 4, 3, 5, 6, 7, 8, 9, 10},
         "[JSON:W_JSON_ParseArray] Error (8): Unexpected ']' found after comma near position  41. Value expected."},
        {R"([{"y":1,"x":2,"x":3,}, {"b":1,"a":} ])", {1, 2, 3, 5, 4, 6, 7, 8},
         "[JSON:W_JSON_ParseValue] Error (8): Unexpected character '}' found when expecting start of value at "
         "position  35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        W_JSON_ResetStore();
        EXPECT_EQ(JSON_ParseA(c.text), 0);
        EXPECT_EQ(LineWithoutStamp(), c.line);
        EXPECT_EQ(LiveNodes(), 0u);
        EXPECT_EQ(NextIds(c.reuse.size()), c.reuse);
    }
    // The same with an inner object large enough to find repeated keys
    // through its index.
    W_JSON_ResetStore();
    EXPECT_EQ(JSON_ParseA(wide + wideTail + R"(,"w5":[true,nul)"), 0);
    const std::string nullLine = "[JSON:W_JSON_ParseNull] Error (8): Expected 'null' literal near position ";
    EXPECT_EQ(LineWithoutStamp().substr(0, nullLine.size()), nullLine);
    // The failing array (48, its element 49) goes first, then the inner
    // object's members (w… before x before y) and the object, then the root's.
    std::vector<JsonNodeId> freed{49, 48};
    for (const std::string& k : wideKeys) freed.push_back(8 + (39 - std::stoi(k.substr(1))));
    freed.insert(freed.end(), {7, 6, 5, 3, 4, 2, 1});
    EXPECT_EQ(NextIds(freed.size()), std::vector<JsonNodeId>(freed.rbegin(), freed.rend()));
}

}  // namespace
}  // namespace mardotel::json
