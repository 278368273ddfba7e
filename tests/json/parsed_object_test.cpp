// A parsed object keeps a member list until something asks for its member
// tree; neither form may show through the public calls, which must answer
// as they do for the same document built node by node, before and after the
// tree is made.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json/convenience.h"
#include "json/copy_merge.h"
#include "json/detail/store_steps.h"
#include "json/editing.h"
#include "json/getters.h"
#include "json/setters.h"
#include "json_test_util.h"
#include "store_layout_util.h"

namespace mardotel::json {
namespace {

using testing::ForceTrees;
using testing::Ids;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::LiveNodes;
using testing::N;
using testing::NextIds;
using testing::TreeReport;
using testing::W;

using ParsedObjectTest = JsonTest;

// Both documents below have the same nodes, made in the same order (the
// parser makes a container before its children, and releases a value that
// a repeated key displaces right after making the new one), so they also
// have the same IDs.
const char kFixtureText[] =
    "{\"b\":[1,{\"y\":\"s\",\"x\":null}],\"a\":{\"k\":true,\"j\":2},\" c \":\"v\",\"a\":{\"m\":[],"
    "\"l\":{\"\\u00e9\":\"\\ud83d\\ude00\",\"\\uff01\":2}},\"\xf0\x9f\x98\x80\":[2,\"2\"],\"~\":{}}";

// Makes the fixture node by node. Each node is created with its parent already set, filled, and
// then linked with AddChild, in the order the parser creates them. The first "a" object is freed
// only after the second takes its key, so the freed IDs and the next free ID match those of the
// parsed document.
JsonDocHandle BuildFixture() {
    auto make = [](std::int32_t type, JsonNodeId parent, const std::u16string& value = u"") {
        return W_JSON_Node_Create(type, parent, u"", value);
    };
    auto add = [](JsonNodeId parent, JsonNodeId child, std::u16string_view key = u"") {
        W_JSON_Node_AddChild(parent, child, key);
        // A refused link fails the test while building, rather than showing up later as a
        // difference between the two documents.
        EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    };
    const JsonNodeId root = make(kJsonObject, -1);
    const JsonNodeId b = make(kJsonArray, root);
    add(b, make(kJsonNumber, b, u"1"));
    const JsonNodeId bo = make(kJsonObject, b);
    add(bo, make(kJsonString, bo, u"s"), u"y");
    add(bo, make(kJsonNull, bo), u"x");
    add(b, bo);
    add(root, b, u"b");
    const JsonNodeId a1 = make(kJsonObject, root);
    add(a1, make(kJsonBoolean, a1, u"true"), u"k");
    add(a1, make(kJsonNumber, a1, u"2"), u"j");
    add(root, a1, u"a");
    add(root, make(kJsonString, root, u"v"), u" c ");
    const JsonNodeId a2 = make(kJsonObject, root);
    add(a2, make(kJsonArray, a2), u"m");
    const JsonNodeId l = make(kJsonObject, a2);
    add(l, make(kJsonString, l, u"\U0001F600"), u"\u00e9");
    add(l, make(kJsonNumber, l, u"2"), u"\uff01");
    add(a2, l, u"l");
    add(root, a2, u"a");
    W_JSON_Node_Free(a1);  // displaced by the second "a"
    const JsonNodeId e = make(kJsonArray, root);
    add(e, make(kJsonNumber, e, u"2"));
    add(e, make(kJsonString, e, u"2"));
    add(root, e, u"\U0001F600");
    add(root, make(kJsonObject, root), u"~");
    // The handle number must also match the parsed run's, which the main test asserts.
    return INT_NewDocumentHandle(root);
}

// Forty members in reverse key order, every fifth one given again: the
// parser finds those repeats through its index.
std::string WideFixtureText() {
    std::string text = "{";
    for (int i = 39; i >= 0; --i) text += "\"w" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Each repeat gives key wi a one-element array in place of its number, for i = 0, 5, ..., 35.
    for (int i = 0; i < 40; i += 5) text += "\"w" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
    // The nested object lists "2" before "1", so its member order and its key order differ.
    return text + "\"x\":{\"2\":2,\"1\":1}}";
}

JsonDocHandle BuildWideFixture() {
    const JsonNodeId root = W_JSON_Node_Create(kJsonObject, -1, u"", u"");
    // Keeps each first number node so it can be freed once its key has been given the array,
    // matching the parser's release order.
    std::map<int, JsonNodeId> first;
    for (int i = 39; i >= 0; --i) {
        first[i] = W_JSON_Node_Create(kJsonNumber, root, u"", W(std::to_string(i)));
        W_JSON_Node_AddChild(root, first[i], W("w" + std::to_string(i)));
    }
    for (int i = 0; i < 40; i += 5) {
        const JsonNodeId array = W_JSON_Node_Create(kJsonArray, root, u"", u"");
        W_JSON_Node_AddChild(array, W_JSON_Node_Create(kJsonNumber, array, u"", W(std::to_string(i))), u"");
        W_JSON_Node_AddChild(root, array, W("w" + std::to_string(i)));
        W_JSON_Node_Free(first[i]);
    }
    const JsonNodeId x = W_JSON_Node_Create(kJsonObject, root, u"", u"");
    W_JSON_Node_AddChild(x, W_JSON_Node_Create(kJsonNumber, x, u"", u"2"), u"2");
    W_JSON_Node_AddChild(x, W_JSON_Node_Create(kJsonNumber, x, u"", u"1"), u"1");
    W_JSON_Node_AddChild(root, x, u"x");
    return INT_NewDocumentHandle(root);
}

// Appended to each use's text so the error code and line left after the use are compared as well.
std::string Outcome() {
    const std::int32_t code = W_JSON_GetLastErrorCode();
    return code == 0 ? std::string(" ok") : " code " + std::to_string(code) + " " + LineWithoutStamp();
}

// One use of a document; the text tells everything observable about it.
struct Use {
    const char* name;
    std::function<std::string(JsonDocHandle)> run;
};

// Each use acts on one document and returns text; the main test requires the same text from the
// built and the parsed document.
const Use kUses[] = {
    {"compact", [](JsonDocHandle h) { return N(W_JSON_ToString(h, 0, 0)); }},
    {"pretty", [](JsonDocHandle h) { return N(W_JSON_ToString(h, 1, 3)); }},
    {"child counts",
     [](JsonDocHandle h) {
         const JsonNodeId root = W_JSON_Node_GetRootNode(h);
         // Missing paths, such as "x" in the small fixture or "a" in the wide one, pass node 0 to
         // GetChildCount, and whatever error is left shows in Outcome.
         std::string out = std::to_string(W_JSON_Node_GetChildCount(root));
         for (const char16_t* path : {u"a", u"a.l", u"b[1]", u"b", u"~", u"x"})
             out += " " + std::to_string(W_JSON_Node_GetChildCount(W_JSON_FindNode(h, path)));
         return out + Outcome();
     }},
    {"lookups by name",
     [](JsonDocHandle h) {
         const JsonNodeId root = W_JSON_Node_GetRootNode(h);
         std::string out;
         // Mixes keys from both fixtures with absent ones; for a miss, the error outcome is
         // recorded instead of the name and parent.
         for (const char16_t* key : {u"a", u" c ", u"c", u"w5", u"x", u"zz", u"\U0001F600"}) {
             const JsonNodeId id = W_JSON_Node_FindChildByName(root, key);
             out += std::to_string(id) + (id ? " " + N(W_JSON_Node_GetName(id)) + " " +
                                                   std::to_string(W_JSON_Node_GetParent(id))
                                             : Outcome()) +
                    ";";
         }
         return out;
     }},
    {"quiet lookups",
     [](JsonDocHandle h) {
         // They answer as the path lookups do and leave an earlier error alone.
         JSON_SetError("earlier", "kept", kJsonSyntax);
         const JsonNodeId root = W_JSON_Node_GetRootNode(h);
         std::string out;
         for (const char16_t* key : {u"a", u" c ", u"c", u"w35", u"x", u"zz", u"", u"\U0001F600"}) {
             const JsonNodeId id = JSON_Node_FindMemberQuiet(root, key);
             out += std::to_string(id) + ";";
         }
         const JsonNodeId b = JSON_Node_FindMemberQuiet(root, u"b");
         // Indices run from below the start to past the end of b, which has two elements in the
         // small fixture and is absent, node 0, in the wide one.
         for (std::int32_t i : {-1, 0, 1, 2}) out += std::to_string(JSON_Node_ElementQuiet(b, i)) + ",";
         out += std::to_string(JSON_Node_FindMemberQuiet(JSON_Node_ElementQuiet(b, 1), u"x")) + " ";
         // Calls of the wrong kind: a member lookup on an array, an element lookup on an object,
         // node 0, and an ID far past any that were made.
         out += std::to_string(JSON_Node_FindMemberQuiet(b, u"b")) + std::to_string(JSON_Node_ElementQuiet(root, 0)) +
                std::to_string(JSON_Node_FindMemberQuiet(0, u"a")) + std::to_string(JSON_Node_ElementQuiet(99999, 0));
         const JsonNodeId c = JSON_Node_FindMemberQuiet(root, u" c ");
         if (c != 0) {
             EXPECT_EQ(JSON_Node_ValueView(c), u"v");
         }
         EXPECT_EQ(JSON_Node_ValueView(0), u"");
         EXPECT_EQ(Outcome(), " code 8 [JSON:earlier] Error (8): kept");
         // Cross-checks quiet results against the path lookup; these calls come only after the
         // earlier error was checked.
         const auto same = [h](JsonNodeId quiet, const char16_t* path) {
             EXPECT_EQ(quiet, W_JSON_FindNode(h, path)) << N(path);
             return " " + std::to_string(quiet);
         };
         for (const char16_t* key : {u"a", u"b", u"w35", u"x", u"zz"}) out += same(JSON_Node_FindMemberQuiet(root, key), key);
         out += same(JSON_Node_FindMemberQuiet(JSON_Node_ElementQuiet(b, 1), u"x"), u"b[1].x");
         out += same(JSON_Node_ElementQuiet(b, 2), u"b[2]");
         return out;
     }},
    {"member tree", [](JsonDocHandle h) { return TreeReport(W_JSON_Node_GetRootNode(h)) + Outcome(); }},
    {"tree lookups",
     [](JsonDocHandle h) {
         // Asking for the root's tree handle makes the member tree if the object still held a
         // list.
         const TreeHandle tree = JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(h));
         std::string out;
         for (const char16_t* key : {u"a", u"c", u" c ", u"w35", u"nope"})
             out += std::to_string(JSON_ObjTree_FindNodeID(tree, key)) + Outcome() + ";";
         JsonNodeId removed = 0;
         // Remove returns a status and reports the unlinked node's ID through removed.
         out += std::to_string(JSON_ObjTree_Remove(tree, u"a", &removed)) + " " + std::to_string(removed);
         W_JSON_Node_Free(removed);  // unlinked, not freed
         return out + " " + N(W_JSON_ToString(h, 0, 0));
     }},
    {"keys and paths",
     [](JsonDocHandle h) {
         // Key lists, a lookup through a non-ASCII key, a type by path and a first key, with each
         // path chosen to exist in one fixture or both.
         return N(W_JSON_ObjectGetKeys(h, u"")) + "|" + N(W_JSON_ObjectGetKeys(h, u"a.l")) + "|" +
                N(W_JSON_GetStringByPath(h, u"a.l.\u00e9")) + "|" + std::to_string(W_JSON_GetTypeByPath(h, u"b[1].x")) +
                "|" + N(W_JSON_GetValueAsString(h, u"w10[0]")) + "|" + N(W_JSON_ObjectFirstKey(h, u"x")) + Outcome();
     }},
    {"convert to array",
     [](JsonDocHandle h) {
         // Converting the root object to an array must give the same text whether its members sat
         // in a list or a tree.
         const std::int32_t r = W_JSON_ConvertNodeToType(W_JSON_Node_GetRootNode(h), kJsonArray, "test");
         return std::to_string(r) + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"convert a member",
     [](JsonDocHandle h) {
         std::string out;
         for (const char16_t* path : {u"a", u"x"}) {
             const JsonNodeId id = W_JSON_FindNode(h, path);
             // Paths missing from a fixture are skipped, so each fixture converts only its own
             // members.
             if (id != 0) out += std::to_string(W_JSON_ConvertNodeToType(id, kJsonString, "test"));
         }
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"duplicate",
     [](JsonDocHandle h) {
         const JsonDocHandle copy = W_JSON_DuplicateHandle(h);
         // The copy's tree report shows which member form the duplicate carries, and the original
         // is written again to show it unchanged.
         std::string out = N(W_JSON_ToString(copy, 0, 0)) + " " + TreeReport(W_JSON_Node_GetRootNode(copy));
         W_JSON_FreeHandle(copy);
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"search", [](JsonDocHandle h) { return N(W_JSON_Search(h, u"", u"2")) + Outcome(); }},
    {"merge into it",
     [](JsonDocHandle h) {
         // The incoming document is parsed, so its objects hold member lists; its keys meet
         // existing ones, "a" and "x" in some fixture, and a new one, "zz".
         const JsonDocHandle other = JSON_ParseA(R"({"a":0,"zz":[9],"x":{"3":3}})");
         const std::int32_t r = W_JSON_MergeDocuments(h, other);
         return std::to_string(r) + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
    {"merge from it",
     [](JsonDocHandle h) {
         const JsonDocHandle other = JSON_ParseA(R"({"q":1,"a":[]})");
         // The fixture is the source here, so its own member form is read rather than written.
         const std::int32_t r = W_JSON_MergeDocuments(other, h);
         return std::to_string(r) + " " + N(W_JSON_ToString(other, 0, 0)) + Outcome();
     }},
    {"edits",
     [](JsonDocHandle h) {
         // Removal, adding a key below "x" and setting a member inside b[1]; their results are
         // written side by side before the text.
         std::string out = std::to_string(W_JSON_ObjectRemoveKey(h, u"a"));
         out += std::to_string(W_JSON_SetStringByPath(h, u"x.new", u"n"));
         out += std::to_string(W_JSON_SetIntegerByPath(h, u"b[1].y", 5));
         return out + " " + N(W_JSON_ToString(h, 0, 0)) + Outcome();
     }},
};

TEST_F(ParsedObjectTest, ParsedObjectsAnswerAsBuiltOnesBeforeAndAfterTheirTree) {
    struct Fixture {
        const char* name;
        std::string text;
        JsonDocHandle (*build)();
    };
    const Fixture fixtures[] = {{"small", kFixtureText, BuildFixture}, {"indexed", WideFixtureText(), BuildWideFixture}};
    for (const Fixture& f : fixtures) {
        for (const Use& use : kUses) {
            for (bool forced : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + use.name + (forced ? ", trees made" : ", member lists"));
                // Each run starts from an empty store so node IDs and handle numbers count up the
                // same way for both documents.
                W_JSON_ResetStore();
                const JsonDocHandle built = f.build();
                const std::string want = use.run(built);
                W_JSON_FreeAllHandles();
                // Taken after every handle is freed, so the parsed run must also free its nodes in
                // a way that leaves the same IDs to hand out next.
                const std::string wantIds = Ids(NextIds(60));
                EXPECT_EQ(LiveNodes(), 0u);

                W_JSON_ResetStore();
                const JsonDocHandle parsed = JSON_ParseA(f.text);
                // Parsing must yield the same handle number the built fixture got.
                ASSERT_EQ(parsed, built);
                // With forced set, member trees are made before the use, so each use meets both
                // member forms.
                if (forced) ForceTrees(parsed);
                EXPECT_EQ(use.run(parsed), want);
                W_JSON_FreeAllHandles();
                EXPECT_EQ(Ids(NextIds(60)), wantIds);
                EXPECT_EQ(LiveNodes(), 0u);
                // The text store must also be empty, so every key and value text of the parsed
                // document was released.
                EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
            }
        }
    }
}

}  // namespace
}  // namespace mardotel::json
