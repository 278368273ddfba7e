// The store's tables, for the library's own code, which reads node records
// directly on its hot paths. Nothing outside src/json includes this header.
//
// Each node is one record (node_table.h): its small fields and its key and
// value texts, which live in the store's text arena (text_arena.h), beside
// an array's element list. An object either has its member tree (`tree`),
// or, as the parser leaves it, a member list in key order that becomes a
// tree the first time anything asks for the tree (`ObjectTree`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/detail/node_table.h"
#include "json/detail/text_arena.h"
#include "json/store.h"

namespace mardotel::json::detail {

struct StoreData {
    // Indexed by node ID 1..nodeCapacity; entry 0 is unused.
    NodeTable nodes;
    TextArena texts;

    std::int32_t nodeCapacity = -1;  // -1: never sized
    std::int32_t nodeCount = 0;      // gNodeCount
    std::vector<JsonNodeId> freeNodeIds;

    std::vector<std::int32_t> docRoots;  // index 1..docCapacity
    std::vector<std::int32_t> docInUse;
    std::int32_t docCapacity = -1;
    std::int32_t docCount = 0;
    std::vector<JsonDocHandle> freeDocHandles;

    bool IsLive(JsonNodeId id) const { return id >= 1 && id <= nodeCount && nodes[id].type != 0; }

    // The texts of a slot; views stay good until the text is replaced or
    // the node freed.
    std::u16string_view Key(JsonNodeId id) const { return texts.View(nodes[id].key); }
    std::u16string_view Value(JsonNodeId id) const { return texts.View(nodes[id].value); }
    // Replace a text; `text` may view any live text of the store.
    void SetKey(JsonNodeId id, std::u16string_view text) { Replace(nodes[id].key, text); }
    void SetValue(JsonNodeId id, std::u16string_view text) { Replace(nodes[id].value, text); }
    void ClearKey(JsonNodeId id) { texts.Release(nodes[id].key); }
    void ClearValue(JsonNodeId id) { texts.Release(nodes[id].value); }

private:
    void Replace(TextRef& slot, std::u16string_view text) {
        TextRef fresh = texts.Store(text);  // copied before the old text goes
        texts.Release(slot);
        slot = fresh;
    }
};

// Constant-initialised, so it is usable from any static initialiser.
extern StoreData gStoreData;
inline StoreData& Store() { return gStoreData; }

// W_JSON_Node_Create for the parser: writes the value text straight into the
// arena (decoding escapes when `unescape`). An object is made with an empty
// member list instead of a tree. Same results and failures as
// W_JSON_Node_Create.
JsonNodeId CreateNodeFromText(std::int32_t type, JsonNodeId parentId, std::u16string_view text, bool unescape);

// CreateNodeFromText without a text, for the parser, which fills in the
// node's record (`record`, good until the store is cleared) itself.
JsonNodeId CreateBareNode(std::int32_t type, JsonNodeId parentId, NodeRecord*& record);

// The member tree of a live object, made from its member list when it has
// none yet; 0, with the error set, when the tree cannot be made.
TreeHandle ObjectTree(JsonNodeId objectId);

// W_JSON_Node_AddChild for the parser, which has the array's record at hand
// and an element made just now (live, without a key): appends the element.
// False, with the error set as W_JSON_Node_AddChild sets it, when memory is
// refused. `AppendGrowing` is its step for an element that needs memory.
bool AppendGrowing(NodeRecord& array, JsonNodeId arrayId, JsonNodeId childId);
inline bool AppendFreshElement(NodeRecord& array, JsonNodeId arrayId, JsonNodeId childId) {
    return Store().nodes.AppendInPlace(array, childId) || AppendGrowing(array, arrayId, childId);
}

// If the store's texts are mostly dead space, moves the live ones together.
// Invalidates every view of a store text: only for points where none is held.
void CompactTextsIfFragmented();

}  // namespace mardotel::json::detail
