// Random documents parsed, built, changed and freed, checked node by node
// against a model of the store's ID rules and the parser's creation order.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/convenience.h"
#include "json/getters.h"
#include "json/text_rules.h"
#include "json_test_util.h"
#include "store_layout_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::LiveNodes;
using testing::W;

using StoreModelTest = JsonTest;

// What a document should be, with the IDs the store should give its nodes:
// a model of the store's ID rules (last freed first, post-order freeing with
// members in key order) and of the parser's (containers before their
// children, a displaced value released right after its successor is made).
struct ModelNode {
    std::int32_t type = 0;
    // Holds the decoded text for strings, the literal as written for numbers and "true" or "false"
    // for booleans; it stays empty for null, objects and arrays.
    std::u16string value;
    std::map<std::u16string, ModelNode> members;  // std::map orders by UTF-16 units
    std::vector<ModelNode> elements;
    // The ID the store is expected to give this node, taken from IdModel::Take at the moment the
    // parser would create it.
    JsonNodeId id = 0;
};

// Mirrors the store's free stack and node count. Take reuses the most recently freed ID and grows
// the count only when the stack is empty: with freeIds {4, 7}, Take returns 7, then 4, then count
// + 1.
struct IdModel {
    std::vector<JsonNodeId> freeIds;
    JsonNodeId count = 0;
    JsonNodeId Take() {
        if (freeIds.empty()) return ++count;
        const JsonNodeId id = freeIds.back();
        freeIds.pop_back();
        return id;
    }
    // Pushes every child before the node itself, with members in key order and then elements. For
    // object 1 with members a=2 and b=3, freeIds gains 2, 3, 1, so the next Take reuses the
    // parent's ID 1.
    void Free(const ModelNode& n) {
        for (const auto& [key, child] : n.members) Free(child);
        for (const ModelNode& child : n.elements) Free(child);
        freeIds.push_back(n.id);
    }
};

// Writes JSON text and its model together from one seeded generator, taking IDs in the order the
// text is written, so each container takes its ID before any of its children.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : rng_(seed) {}

    // The root is an object or an array with even odds, at depth 0.
    ModelNode Container(std::string& text, IdModel& ids) { return Pick(2) ? Object(text, ids, 0) : Array(text, ids, 0); }

private:
    // Uniform in [0, n - 1], so n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // n letters drawn from the first `alphabet` lowercase letters, returned both as written and
    // widened.
    std::pair<std::string, std::u16string> Letters(int n, int alphabet) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('a' + Pick(alphabet));
        return {s, W(s)};
    }

    // A member key as written and as the object keeps it (decoded, trimmed).
    std::pair<std::string, std::u16string> Key(bool wide) {
        static const std::pair<const char*, const char16_t*> keys[] = {
            {"a", u"a"},           {"b", u"b"},           {"A", u"A"},
            {" a", u"a"},          {"a ", u"a"},          {"k\\u0062", u"kb"},
            {"\\\"q", u"\"q"},     {"\\u00e9", u"\u00e9"}, {"\\ud83d\\ude00", u"\U0001F600"},
            {"\\uff01", u"\uff01"}, {"x y", u"x y"},       {"t\\n", u"t\n"},
        };
        if (wide) return Letters(2, 6);  // 36 keys: repeats among 33 or more members
        // One key in six is a run of 1 to 30 letters. Otherwise one of the twelve fixed keys is
        // used, where " a" and "a " both decode to "a" and so collide with the plain "a".
        if (Pick(6) == 0) return Letters(1 + Pick(30), 26);
        const auto& k = keys[Pick(12)];
        return {k.first, k.second};
    }

    std::pair<std::string, std::u16string> Str() {
        switch (Pick(10)) {
            case 0: {  // longer than a quarter block
                // One letter repeated 8193 to 13192 times.
                const std::string t(8193 + Pick(5000), static_cast<char>('a' + Pick(26)));
                return {t, W(t)};
            }
            case 1: {  // escapes that shrink a long text to a short one
                std::string t;
                // 2000 to 3999 escapes of six characters each, every one decoding to a single
                // unit, so the written text is six times the length of the value.
                const int n = 2000 + Pick(2000);
                for (int i = 0; i < n; ++i) t += "\\u00e9";
                return {t, std::u16string(static_cast<std::size_t>(n), u'\u00e9')};
            }
            case 2: return {"", u""};
            case 3: return {"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\\"", u"\\/\b\f\n\r\tA\""};
            default: return Letters(Pick(20), 26);
        }
    }

    ModelNode Object(std::string& text, IdModel& ids, int depth) {
        ModelNode n;
        n.type = kJsonObject;
        n.id = ids.Take();
        // One object in five is wide, with 33 to 72 members; the rest have 0 to 5.
        const bool wide = Pick(5) == 0;
        const int count = wide ? 33 + Pick(40) : Pick(6);
        text += "{";
        for (int i = 0; i < count; ++i) {
            const auto [raw, key] = Key(wide);
            text += (i ? ",\"" : "\"") + raw + "\":";
            // The new value takes its IDs before the duplicate check, as the parser makes the
            // successor before it releases the displaced value.
            ModelNode child = Value(text, ids, depth + 1);
            auto it = n.members.find(key);
            if (it == n.members.end()) {
                n.members.emplace(key, std::move(child));
            } else {
                // A repeated key puts the earlier value's whole subtree on the free stack, so
                // those IDs are the next ones taken. The key keeps its map slot and now holds the
                // last value.
                ids.Free(it->second);
                it->second = std::move(child);
            }
        }
        // One non-empty object in eight gets a trailing comma, which the parse below must accept.
        if (count > 0 && Pick(8) == 0) text += ",";
        text += "}";
        return n;
    }

    ModelNode Array(std::string& text, IdModel& ids, int depth) {
        ModelNode n;
        n.type = kJsonArray;
        n.id = ids.Take();
        const int count = Pick(6);
        text += "[";
        for (int i = 0; i < count; ++i) {
            if (i) text += ",";
            n.elements.push_back(Value(text, ids, depth + 1));
        }
        text += "]";
        return n;
    }

    ModelNode Value(std::string& text, IdModel& ids, int depth) {
        // Below depth 3 there are nine kinds, of which 6 and 7 make objects and 8 makes arrays;
        // deeper, only the six scalar kinds remain, so nesting stops.
        const int kind = Pick(depth > 3 ? 6 : 9);
        // Containers take their own ID inside Object and Array, so no ID is taken here.
        if (kind >= 6) return kind == 8 ? Array(text, ids, depth) : Object(text, ids, depth);
        ModelNode n;
        n.id = ids.Take();
        switch (kind) {
            case 0:
            case 1: {
                const auto [raw, decoded] = Str();
                n.type = kJsonString;
                n.value = decoded;
                text += "\"" + raw + "\"";
                break;
            }
            case 2: {
                // An integer from -1000 to 999, half of them with ".25e-3" appended; the model
                // keeps the literal exactly as written.
                const std::string literal = std::to_string(Pick(2000) - 1000) + (Pick(2) ? ".25e-3" : "");
                n.type = kJsonNumber;
                n.value = W(literal);
                text += literal;
                break;
            }
            case 3:
            case 4: {
                const bool yes = Pick(2) != 0;
                n.type = kJsonBoolean;
                n.value = yes ? u"true" : u"false";
                // False is written "fALSE", while the model records "false", so both the node
                // value and the serialised text are expected to read "false".
                text += yes ? "true" : "fALSE";
                break;
            }
            // Kind 5 gives null, whose value stays empty.
            default:
                n.type = kJsonNull;
                text += "null";
        }
        return n;
    }

    std::mt19937 rng_;
};

// The compact text the serialiser writes for a model.
void Render(const ModelNode& n, std::u16string& out) {
    // A string longer than 1024 units with no quote, backslash or control unit is expected
    // verbatim; any other string is expected as W_JSON_EscapeString(text, 0) gives it.
    auto quoted = [&out](const std::u16string& text) {
        const bool raw = text.size() > 1024 && std::none_of(text.begin(), text.end(), [](char16_t c) {
                             return c == u'"' || c == u'\\' || c < 0x20;
                         });
        out += u'"';
        out += raw ? text : W_JSON_EscapeString(text, 0);
        out += u'"';
    };
    switch (n.type) {
        case kJsonObject: {
            out += u'{';
            bool first = true;
            // Members come out in map order, that is UTF-16 unit order, with each duplicate key
            // already reduced to its last value.
            for (const auto& [key, child] : n.members) {
                if (!first) out += u',';
                first = false;
                out += u'"';
                out += W_JSON_EscapeString(key, 0);
                out += u"\":";
                Render(child, out);
            }
            out += u'}';
            break;
        }
        case kJsonArray:
            out += u'[';
            for (std::size_t i = 0; i < n.elements.size(); ++i) {
                if (i) out += u',';
                Render(n.elements[i], out);
            }
            out += u']';
            break;
        case kJsonString: quoted(n.value); break;
        case kJsonNull: out += u"null"; break;
        // Numbers and booleans render their stored value text.
        default: out += n.value;
    }
}

std::u16string Render(const ModelNode& n) {
    std::u16string out;
    Render(n, out);
    return out;
}

// Walks the document through the public calls (making every tree) and
// compares each node's ID, type, key and value with the model.
void ExpectSameNodes(const ModelNode& m, JsonNodeId id, const std::u16string& key) {
    // A failed ASSERT ends only this call, so the caller goes on to check the sibling nodes.
    ASSERT_EQ(id, m.id);
    ASSERT_EQ(W_JSON_Node_GetType(id), m.type) << id;
    // Array nodes are expected to have no name; elements and the root are passed an empty key, so
    // their names must be empty too.
    EXPECT_EQ(W_JSON_Node_GetName(id), m.type == kJsonArray ? u"" : key) << id;
    if (m.type == kJsonObject) {
        const TreeHandle tree = JSON_ObjTree_GetHandle(id);
        ASSERT_EQ(JSON_ObjTree_GetCount(tree), static_cast<std::int32_t>(m.members.size()));
        // Steps through the member tree in step with the map, so the tree's forward order must
        // match UTF-16 key order.
        TreeHandle member = JSON_ObjTree_First(tree);
        for (const auto& [k, child] : m.members) {
            ASSERT_NE(member, 0);
            EXPECT_EQ(JSON_ObjTree_NodeKey(member), k);
            ExpectSameNodes(child, JSON_ObjTree_NodeValue(member), k);
            member = JSON_ObjTree_Next(member);
        }
    } else if (m.type == kJsonArray) {
        std::vector<JsonNodeId> elements;
        ASSERT_EQ(W_JSON_Node_GetChildIDs(id, elements), static_cast<std::int32_t>(m.elements.size()));
        for (std::size_t i = 0; i < elements.size(); ++i) ExpectSameNodes(m.elements[i], elements[i], u"");
    } else {
        EXPECT_EQ(JSON_Node_GetValue(id), m.value) << id;
    }
}

TEST_F(StoreModelTest, RandomDocumentsMatchTheModel) {
    // Fixed seeds make every run build the same documents and make the same choices.
    DocumentMaker maker(20240611);
    std::mt19937 choose(7);
    auto pick = [&choose](int n) { return std::uniform_int_distribution<int>(0, n - 1)(choose); };
    IdModel ids;
    struct Live {
        JsonDocHandle handle;
        ModelNode model;
        std::u16string compact;
    };
    std::vector<Live> kept;
    // The store's free stack must equal the model's element by element, and the live count must
    // equal the node count minus the free IDs.
    auto expectStoreMatchesModel = [&ids](const char* when) {
        EXPECT_EQ(detail::Store().freeNodeIds, ids.freeIds) << when;
        EXPECT_EQ(W_JSON_GetNodeCount(), ids.count) << when;
        EXPECT_EQ(LiveNodes(), static_cast<std::size_t>(ids.count) - ids.freeIds.size()) << when;
    };
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string text;
        ModelNode model = maker.Container(text, ids);
        // In one round of six the text is cut short, dropping at least its last character and at
        // most all of it.
        if (pick(6) == 0) {
            // Cut short: the parse fails and leaves nothing allocated; which
            // IDs it gave back in what order the other tests pin down.
            const std::size_t live = LiveNodes();
            const std::uint64_t liveUnits = detail::Store().texts.LiveUnits();
            EXPECT_EQ(JSON_ParseA(text.substr(0, text.size() - 1 - static_cast<std::size_t>(pick(static_cast<int>(text.size()))))), 0);
            EXPECT_EQ(LiveNodes(), live);
            EXPECT_EQ(detail::Store().texts.LiveUnits(), liveUnits);
            // The model's IDs for the abandoned document are dropped, and the model takes on the
            // store's state so that later rounds stay comparable.
            ids.freeIds = detail::Store().freeNodeIds;
            ids.count = W_JSON_GetNodeCount();
            ++failures;
            continue;
        }
        const JsonDocHandle h = JSON_ParseA(text);
        ASSERT_NE(h, 0) << LineWithoutStamp() << "\n" << text.substr(0, 200);
        // The root's ID is the first one this round's model took.
        ASSERT_EQ(W_JSON_Node_GetRootNode(h), model.id);
        const std::u16string compact = Render(model);
        ASSERT_EQ(W_JSON_ToString(h, 0, 0), compact);
        expectStoreMatchesModel("after the parse");
        // Half the time every node is walked through the public calls, which makes each member
        // tree, and the text is then serialised again to show that the walk changed nothing.
        if (pick(2) == 0) {
            ExpectSameNodes(model, model.id, u"");
            EXPECT_EQ(W_JSON_ToString(h, 0, 0), compact);
        }
        // One document in three stays alive, so later rounds parse while it still holds IDs.
        if (pick(3) == 0) {
            kept.push_back(Live{h, std::move(model), compact});
        } else {
            // The model frees in the same post-order as the store, so both free stacks gain the
            // same IDs in the same order.
            ids.Free(model);
            W_JSON_FreeHandle(h);
            expectStoreMatchesModel("after freeing");
        }
        // In one round of four, a randomly chosen kept document is checked for unchanged text
        // after the later rounds and then freed.
        if (!kept.empty() && pick(4) == 0) {
            const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(kept.size())));
            EXPECT_EQ(W_JSON_ToString(kept[i].handle, 0, 0), kept[i].compact);
            ids.Free(kept[i].model);
            W_JSON_FreeHandle(kept[i].handle);
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            expectStoreMatchesModel("after freeing a kept document");
        }
    }
    // With one cut in six over 300 rounds, about 50 parse failures are expected; more than 20
    // shows that the failure path was exercised.
    EXPECT_GT(failures, 20);
    // Every remaining kept document is checked again and freed, after which no node and no text
    // unit may remain live.
    for (const Live& l : kept) {
        EXPECT_EQ(W_JSON_ToString(l.handle, 0, 0), l.compact);
        ExpectSameNodes(l.model, l.model.id, u"");
        W_JSON_FreeHandle(l.handle);
    }
    EXPECT_EQ(LiveNodes(), 0u);
    EXPECT_EQ(detail::Store().texts.LiveUnits(), 0u);
}

}  // namespace
}  // namespace mardotel::json
