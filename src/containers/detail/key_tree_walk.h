// Direct reading of a key tree's pairs for the JSON store, whose serialiser
// and release walk visit every member of every object: one call gives all
// pairs in key order, instead of a handle lookup per step. Internal to the
// libraries; never raises.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "containers/lib_error.h"

namespace mardotel::containers::detail {

struct TreePair {
    std::u16string_view key;  // valid until the tree changes
    std::int32_t value = 0;
};

// Appends the pairs of a live tree to `out` in key order (First/Next order).
// False, with nothing appended, when `tree` is not a live tree.
bool AppendTreePairs(Handle tree, std::vector<TreePair>& out);

// Appends only the values, in the same order; false as above.
bool AppendTreeValues(Handle tree, std::vector<std::int32_t>& out);

// The key of a tree member, viewed where the tree keeps it: no copy, good
// until the tree changes. Empty for anything but a live member.
std::u16string_view TreeKeyView(Handle member);

// Cache hints for a walk that will read `tree` soon: the tree's record, and
// (once the record is at hand) its root node. Harmless for any value.
void PrefetchTreeRecord(Handle tree);
void PrefetchTreeRoot(Handle tree);
// ... and (once the root is at hand) the root's two children.
void PrefetchTreeRootChildren(Handle tree);

}  // namespace mardotel::containers::detail
