// Readings of the store that its layout tests share: the order in which
// freeing visits nodes, the IDs the next creations receive, the live node
// count, and what a member tree shows through its public calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/convenience.h"
#include "json/detail/store_data.h"
#include "json_test_util.h"

namespace mardotel::json::testing {

// Children of a node in the order freeing visits them: object members in key
// order, array elements in order. Makes object trees.
inline std::vector<JsonNodeId> ChildrenInFreeOrder(JsonNodeId id) {
    std::vector<JsonNodeId> out;
    const std::int32_t type = W_JSON_Node_GetType(id);
    if (type == kJsonObject) {
        TreeHandle tree = JSON_ObjTree_GetHandle(id);
        for (TreeHandle m = JSON_ObjTree_First(tree); m != 0; m = JSON_ObjTree_Next(m))
            out.push_back(JSON_ObjTree_NodeValue(m));
    } else if (type == kJsonArray) {
        W_JSON_Node_GetChildIDs(id, out);
    }
    return out;
}

inline void PostOrder(JsonNodeId id, std::vector<JsonNodeId>& out) {
    for (JsonNodeId child : ChildrenInFreeOrder(id)) PostOrder(child, out);
    out.push_back(id);
}

// Makes the member tree of every object of the document.
inline void ForceTrees(JsonDocHandle h) {
    std::vector<JsonNodeId> ignored;
    PostOrder(W_JSON_Node_GetRootNode(h), ignored);
}

// The IDs the next `n` creations receive (the nodes are freed again, in
// reverse, so the free stack ends as it was).
inline std::vector<JsonNodeId> NextIds(std::size_t n) {
    std::vector<JsonNodeId> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(W_JSON_Node_Create(kJsonNull, -1, u"", u""));
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) W_JSON_Node_Free(*it);
    return ids;
}

inline std::size_t LiveNodes() {
    std::size_t n = 0;
    for (JsonNodeId id = 1; id <= detail::Store().nodeCount; ++id) n += detail::Store().IsLive(id) ? 1 : 0;
    return n;
}

inline std::string Ids(const std::vector<JsonNodeId>& ids) {
    std::string out;
    for (JsonNodeId id : ids) out += std::to_string(id) + " ";
    return out;
}

inline std::string TreeReport(JsonNodeId object) {
    const TreeHandle tree = JSON_ObjTree_GetHandle(object);
    std::string out = "count " + std::to_string(JSON_ObjTree_GetCount(tree)) + " forward";
    for (TreeHandle m = JSON_ObjTree_First(tree); m != 0; m = JSON_ObjTree_Next(m))
        out += " " + N(JSON_ObjTree_NodeKey(m)) + "=" + std::to_string(JSON_ObjTree_NodeValue(m));
    out += " backward";
    for (TreeHandle m = JSON_ObjTree_Last(tree); m != 0; m = JSON_ObjTree_Prev(m)) out += " " + N(JSON_ObjTree_NodeKey(m));
    std::vector<std::u16string> keys;
    std::vector<JsonNodeId> ids;
    std::int32_t count = 0;
    JSON_ObjTree_GetAllKeysValues(tree, keys, ids, count);
    out += " all " + std::to_string(count) + " " + Ids(ids);
    return out;
}

}  // namespace mardotel::json::testing
