// Copying, merging and searching documents.
//
// A deep copy makes new nodes for a whole subtree (reusing freed IDs first)
// and leaves the copy unlinked, its parent field naming the parent given.
// Merging appends copies of a source array's elements to a destination
// array, or puts copies of a source object's members into a destination
// object, the source winning whole values key by key; the source never
// changes, and merging an object document into itself is refused (1). The
// search returns the dot/bracket paths of the scalars whose text equals a
// term, depth-first, members in key order, joined by ",".
//
// The walks use explicit stacks, so any depth the store holds is handled.
// Failures leave their code in the calling thread's error state; a failed
// copy frees what it made, a failed merge keeps what it merged before. The
// store has no lock (store.h), and the search's result text is one
// process-wide text: two threads must not search at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

JsonNodeId W_JSON_Node_DuplicateSubtree(JsonNodeId sourceId, JsonNodeId parentId);
JsonDocHandle W_JSON_DuplicateHandle(JsonDocHandle source);

// Deprecated: a copy of the node alone under a new ID; a container copy is
// empty (its own empty member tree or element list). Always records the
// warning code 7, also on success (a non-zero result).
JsonNodeId W_JSON_CloneNode(JsonNodeId sourceId, JsonNodeId parentId);

std::int32_t W_JSON_MergeDocuments(JsonDocHandle destination, JsonDocHandle source);

// Paths of the matching nodes; keyFilter, when not empty, must equal the
// node's own key. Also stored as the thread's last message.
std::u16string W_JSON_Search(JsonDocHandle handle, std::u16string_view keyFilter, std::u16string_view term);

}  // namespace mardotel::json
