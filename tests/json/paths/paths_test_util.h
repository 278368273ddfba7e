// Helpers shared by the path, getter, setter, editing and copy tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../json_test_util.h"
#include "json/detail/store_data.h"

namespace mardotel::json::testing {

// Parses UTF-8 JSON and fails the test when it does not parse.
inline JsonDocHandle Parse(const std::string& json) {
    JsonDocHandle h = JSON_ParseA(json);
    EXPECT_NE(h, 0) << json << ": " << N(W_JSON_GetLastError());
    return h;
}

inline std::string Text(JsonDocHandle h) { return N(W_JSON_ToString(h, 0, 0)); }

// Live nodes of the store: what is not freed and not on the free list.
inline int LiveNodes() {
    const detail::StoreData& s = detail::Store();
    int n = 0;
    for (JsonNodeId id = 1; id <= s.nodeCount; ++id)
        if (s.nodes[id].type != 0) ++n;
    return n;
}

inline bool OnFreeList(JsonNodeId id) {
    for (JsonNodeId f : detail::Store().freeNodeIds)
        if (f == id) return true;
    return false;
}

inline std::int32_t Code() { return W_JSON_GetLastErrorCode(); }

}  // namespace mardotel::json::testing
