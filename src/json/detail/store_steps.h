// The store's own steps behind store.h, for the rest of the library and its
// tests: growing the node table, linking a child without the checks of
// W_JSON_Node_AddChild, freeing every member tree and element list at a
// reset, and handing out a document handle for a root that is already built.
// They follow the store's rules (no lock; failures in the calling thread's
// error state).
#pragma once

#include <cstdint>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

// Room for one more node; false (code 6 recorded) when the table cannot grow.
bool INT_EnsureNodeSlot();
// Link a live child under an object by its trimmed key (an empty key is
// refused with code 1) or at the end of an array, taking its key away; a
// free child or parent is passed over without a code.
void INT_AddChildToObject(JsonNodeId parentId, JsonNodeId childId, std::u16string_view key);
void INT_AddChildToArray(JsonNodeId parentId, JsonNodeId childId);
// The store never compacts its IDs; always 0.
std::int32_t INT_CompactNodeStoreStub();
void INT_FreeAllObjectTrees();
void INT_FreeAllArrayLists();
// A new handle naming `rootId`; 0 (code 6) when none can be made, and the
// root is then freed.
JsonDocHandle INT_NewDocumentHandle(JsonNodeId rootId);

}  // namespace mardotel::json
