// The store's tables, for the library's own parser and serialiser, which read
// node records directly on their hot paths. Nothing outside src/json includes
// this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/store.h"

namespace mardotel::json::detail {

// The small fields every walk reads; texts and element lists live in tables
// of their own so that walks touch as little memory as possible.
struct NodeRecord {
    std::int32_t type = 0;
    std::int32_t parent = 0;
    std::int32_t childCount = 0;  // arrays: element count after the last change
    TreeHandle tree = 0;          // objects: member tree
    bool hasList = false;         // arrays: the element list exists
};

struct StoreData {
    // Indexed by node ID 1..nodeCapacity; entry 0 is unused. All four tables
    // always have the same size.
    std::vector<NodeRecord> nodes;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    std::vector<std::vector<JsonNodeId>> lists;  // arrays: child IDs in element order


    std::int32_t nodeCapacity = -1;  // -1: never sized
    std::int32_t nodeCount = 0;      // gNodeCount
    std::vector<JsonNodeId> freeNodeIds;

    std::vector<std::int32_t> docRoots;  // index 1..docCapacity
    std::vector<std::int32_t> docInUse;
    std::int32_t docCapacity = -1;
    std::int32_t docCount = 0;
    std::vector<JsonDocHandle> freeDocHandles;

    bool IsLive(JsonNodeId id) const { return id >= 1 && id <= nodeCount && nodes[id].type != 0; }
};

// Constant-initialised, so it is usable from any static initialiser.
extern StoreData gStoreData;
inline StoreData& Store() { return gStoreData; }

// W_JSON_Node_Create for the parser: writes the value text straight into the
// slot's buffer (decoding escapes when `unescape`), so a reused slot needs no
// new allocation. Same results and failures as W_JSON_Node_Create.
JsonNodeId CreateNodeFromText(std::int32_t type, JsonNodeId parentId, std::u16string_view text, bool unescape);

// W_JSON_Node_AddChild for the parser, whose object (with its member tree)
// and member are both live: the same results and errors.
void AddObjectMember(JsonNodeId objectId, JsonNodeId childId, std::u16string_view key);

// W_JSON_Node_AddChild for the parser, whose array and element are both live:
// appends the element. False, with the error set as W_JSON_Node_AddChild
// sets it, when memory is refused.
bool AppendArrayElement(JsonNodeId arrayId, JsonNodeId childId);

}  // namespace mardotel::json::detail
