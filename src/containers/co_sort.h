// Co-sorting: sorts a key array ascending and applies every exchange of two
// keys to a companion array too, so each companion item stays with its key.
// Keys and companions are Int64List, ExtList or SlotStrList (text keys compare
// under the key list's own mode).
//
// The index co-sort (XCoSort dispatchers and their XCoSortY members) first
// rebuilds a companion whose count differs from the key's as the keys'
// starting positions 1..n (in a text companion: one blank and the digits);
// with fewer than two keys nothing changes. The carrying sort
// (Int64ListSortWith...) keeps the companion's items, growing it only when it
// is shorter. Neither sort is stable, and the order of equal keys differs
// from Int64ListSort's.
//
// Errors (lib_error.h): 155 for a null or unknown handle or one that fails its
// kind's test; 151 for a record of a kind the operation does not handle; 152
// for ArraySwap positions; 158 when the companion cannot be resized (nothing
// changes). A started sort always runs to its end. Single-threaded.
#pragma once

#include <cstdint>

#include "containers/lib_error.h"

namespace mardotel::containers {

void Int64ListCoSort(Handle key, Handle companion);
void ExtListCoSort(Handle key, Handle companion);
void SlotStrListCoSort(Handle key, Handle companion);

void Int64ListCoSortInt64(Handle key, Handle companion);
void Int64ListCoSortExt(Handle key, Handle companion);
void Int64ListCoSortSlotStr(Handle key, Handle companion);
void ExtListCoSortExt(Handle key, Handle companion);
void ExtListCoSortInt64(Handle key, Handle companion);
void ExtListCoSortSlotStr(Handle key, Handle companion);
void SlotStrListCoSortSlotStr(Handle key, Handle companion);
void SlotStrListCoSortInt64(Handle key, Handle companion);
void SlotStrListCoSortExt(Handle key, Handle companion);

void Int64ListSortWith(Handle key, Handle companion);
void Int64ListSortWithInt64(Handle key, Handle companion);
void Int64ListSortWithSlotStr(Handle key, Handle companion);

// Exchanges the items at two 1-based positions of an Int64List, ExtList or
// SlotStrList; equal positions do nothing.
void ArraySwap(Handle array, std::int32_t a, std::int32_t b);

}  // namespace mardotel::containers
