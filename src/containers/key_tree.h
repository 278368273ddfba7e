// WsLnTre: a sorted map from a UTF-16 key to a signed 32-bit value, kept as a
// height-balanced (AVL) tree whose nodes are iteration handles.
//
// Keys compare ordinally (the default), case-insensitively or by a collation
// table of 65536 weights; choose the mode while the tree is empty. A node
// handle stays valid until its node is released, but removing a key may move
// another key and value into a node a caller holds (the removed key's node
// takes its in-order neighbour's pair and the neighbour's node goes).
//
// Bad trees (null, unknown, another kind) raise 155 in Set, Get (0), Got (0),
// Del, First/Last (0), Clone (0), Clear and SetCompareMode; Count gives 0
// silently. Key, Value and SetValue raise 155 on a bad node (null too); Next
// and Prev give 0 for a null node silently and raise 155 for another value.
// A refused node raises 158 and leaves the tree as it was. Single-threaded
// per tree; see lib_error.h for the error convention.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

Handle WsLnTreNew();                 // ordinal, empty; 158 and 0 when refused
Handle WsLnTreFree(Handle tree);     // always 0; bad non-null: 155
std::uint32_t WsLnTreIsValid(Handle value);  // kTagWsLnTre or 0; never raises
// A table of exactly 65536 units selects the table comparison (a table of
// another non-zero length: 163, ordinal); else a non-zero case flag selects
// the case-insensitive comparison; else ordinal. The tree is not re-sorted.
void WsLnTreSetCompareMode(Handle tree, std::int32_t noCase, std::u16string_view table);
void WsLnTreClear(Handle tree);
std::int32_t WsLnTreCount(Handle tree);

// Inserts, or replaces an existing key's value unless `keep` is not 0.
void WsLnTreSet(Handle tree, std::u16string_view key, std::int32_t value, std::int32_t keep);
std::int32_t WsLnTreGet(Handle tree, std::u16string_view key);  // absent: 0
Handle WsLnTreGot(Handle tree, std::u16string_view key);        // absent: 0
void WsLnTreDel(Handle tree, std::u16string_view key);          // absent: nothing

Handle WsLnTreFirst(Handle tree);
Handle WsLnTreLast(Handle tree);
Handle WsLnTreNext(Handle node);
Handle WsLnTrePrev(Handle node);
std::u16string WsLnTreKey(Handle node);
std::int32_t WsLnTreValue(Handle node);
void WsLnTreSetValue(Handle node, std::int32_t value);

// A new tree with the same comparison mode and pairs.
Handle WsLnTreClone(Handle tree);

inline void WsLnTreAdd(Handle t, std::u16string_view k, std::int32_t v) { WsLnTreSet(t, k, v, 0); }
inline std::int32_t WsLnTreLookup(Handle t, std::u16string_view k) { return WsLnTreGet(t, k); }
inline std::int32_t WsLnTreHas(Handle t, std::u16string_view k) { return WsLnTreGot(t, k) != 0 ? 1 : 0; }
inline void WsLnTreRemove(Handle t, std::u16string_view k) { WsLnTreDel(t, k); }

}  // namespace mardotel::containers
