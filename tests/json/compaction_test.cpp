// Compaction of the store's texts when they are spread thin over the
// arena's blocks: every text of the nodes that stay, in member trees and in
// parsed member lists, reads back the same afterwards.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/convenience.h"
#include "json/detail/store_data.h"
#include "json/detail/text_arena.h"
#include "json/getters.h"
#include "json_test_util.h"
#include "store_layout_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LiveNodes;
using testing::N;
using testing::TreeReport;
using testing::W;

constexpr std::uint32_t kBlock = detail::TextArena::kBlockUnits;

using CompactionTest = JsonTest;

TEST_F(CompactionTest, CompactionKeepsEveryTextOfTheNodesThatStay) {
    struct Kept {
        JsonNodeId id;
        std::u16string compact;
        std::u16string key;    // a member key of a kept object ("" for a string)
        std::u16string value;  // that member's string value, or the string itself
    };
    std::vector<Kept> kept;
    int compactions = 0;
    for (int d = 0; d < 400 && compactions < 3; ++d) {
        const std::string n = std::to_string(d);
        // One small object and some filler per document; every third
        // document also keeps a long string, every fifth an object whose
        // tree was made.
        std::string text = "[{\"kept key " + n + "\":\"kept value " + n + "\",\" m " + n + " \":{\"in\\u00e9\":[\"x" + n +
                           "\"]}},{\"tree " + n + "\":\"t" + n + "\"},\"" + std::string(9000 + d, static_cast<char>('a' + d % 26)) +
                           "\"";
        for (int i = 0; i < 4; ++i) text += ",\"" + std::string(5000, static_cast<char>('A' + (d + i) % 26)) + "\"";
        text += "]";
        const std::uint64_t heldBefore = detail::Store().texts.HeldUnits();
        const bool wasFragmented = detail::Store().texts.Fragmented();
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0);
        if (wasFragmented) {
            ++compactions;
            EXPECT_LT(detail::Store().texts.HeldUnits(), heldBefore) << "document " << d;
        }
        std::vector<JsonNodeId> elements;
        W_JSON_Node_GetChildIDs(W_JSON_Node_GetRootNode(h), elements);
        ASSERT_EQ(elements.size(), 7u);
        auto keep = [&](JsonNodeId id, const std::string& key, const std::string& value) {
            W_JSON_Node_RemoveChild(W_JSON_Node_GetRootNode(h), id);
            kept.push_back(Kept{id, W_JSON_Node_ToString(id, 0, 0), W(key), W(value)});
        };
        keep(elements[0], "kept key " + n, "kept value " + n);
        if (d % 3 == 0) keep(elements[2], "", std::string(9000 + d, static_cast<char>('a' + d % 26)));
        if (d % 5 == 0) {
            JSON_ObjTree_GetHandle(elements[1]);
            keep(elements[1], "tree " + n, "t" + n);
        }
        W_JSON_FreeHandle(h);
        // Every kept text reads back after each compaction.
        for (const Kept& k : kept) {
            ASSERT_EQ(W_JSON_Node_ToString(k.id, 0, 0), k.compact);
            if (k.key.empty()) {
                EXPECT_EQ(W_JSON_GetStringByNode(k.id), k.value);
                continue;
            }
            const JsonNodeId member = W_JSON_Node_FindChildByName(k.id, k.key);
            ASSERT_NE(member, 0) << N(k.key);
            EXPECT_EQ(W_JSON_Node_GetName(member), k.key);
            EXPECT_EQ(W_JSON_GetStringByNode(member), k.value);
        }
    }
    EXPECT_GE(compactions, 3);
    for (const Kept& k : kept) W_JSON_Node_Free(k.id);
    EXPECT_EQ(LiveNodes(), 0u);
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}

TEST_F(CompactionTest, CompactionOfObjectsThatStillHoldTheirMemberLists) {
    // The same, reading the kept objects only through the serialiser until
    // the end, so their member lists (and the keys they share with their
    // children) go through every compaction untouched by a tree.
    std::vector<std::pair<JsonNodeId, std::string>> kept;
    for (int d = 0; d < 30; ++d) {
        const std::string n = std::to_string(d);
        std::string member = "{\"k" + n + "\":\"v" + n + "\",\"\\u00e9" + n + "\":{\"" + std::string(40, 'q') + n +
                             "\":true},\" z" + n + "\":[]}";
        std::string text = "[" + member + ",\"" + std::string(30000, 'f') + "\"]";
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0);
        const JsonNodeId object = W_JSON_Node_GetChildByIndex(W_JSON_Node_GetRootNode(h), 1);
        W_JSON_Node_RemoveChild(W_JSON_Node_GetRootNode(h), object);
        W_JSON_FreeHandle(h);
        kept.emplace_back(object, N(W_JSON_Node_ToString(object, 0, 0)));
        for (const auto& [id, compact] : kept) ASSERT_EQ(N(W_JSON_Node_ToString(id, 0, 0)), compact) << d;
    }
    EXPECT_EQ(kept[3].second, "{\"k3\":\"v3\",\"z3\":[],\"\\u00E93\":{\"" + std::string(40, 'q') + "3\":true}}");
    EXPECT_LT(detail::Store().texts.HeldUnits(), 4u * kBlock);
    for (const auto& [id, compact] : kept) {
        EXPECT_EQ(W_JSON_Node_GetChildCount(id), 3);
        EXPECT_EQ(TreeReport(id).substr(0, 7), "count 3");
        EXPECT_EQ(N(W_JSON_Node_ToString(id, 0, 0)), compact);
        W_JSON_Node_Free(id);
    }
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}

}  // namespace
}  // namespace mardotel::json
