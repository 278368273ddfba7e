// SlotStrList: a growable list of short byte texts, each kept in a fixed slot
// of 256 bytes (at most 255 bytes of text and a 0 byte; longer texts are cut,
// and a text reads back up to its first 0 byte). Items compare under the
// list's mode: 0 binary, 1 ASCII case-insensitive, 2 a 256-byte collation
// table (see SlotStrCompare).
//
// Indexes count from 0; the ...Pos operations take 1-based positions, and
// BinSearch gives a 1-based position (0: absent) while Find gives an index
// (-1: absent). Capacities grow 8, 14, 23, 36, 56, ...
//
// Errors (lib_error.h): a null, unknown or foreign handle raises 155 and gives
// the failure value; the reading and removing aliases give "" silently. 151:
// negative size; 152: index out of range; 158: memory refused (list
// unchanged); 163: malformed text form or table of the wrong length; 154: a
// file operation failed. Single-threaded per list.
//
// Text form (32-bit signed little-endian numbers): count, then per item its
// length and bytes; an empty list gives the empty text. FromText is exact and
// all or nothing. Paths are UTF-8 with '/'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

Handle SlotStrListNew();
Handle SlotStrListFree(Handle list);  // always 0
std::uint32_t SlotStrListIsValid(Handle value);  // kTagSlotStrList or 0; never raises
void SlotStrListClear(Handle list);   // releases the slots; mode and table stay
std::int32_t SlotStrListCount(Handle list);
std::int32_t SlotStrListCapacity(Handle list);
std::int32_t SlotStrListReserve(Handle list, std::int32_t n);  // 1 or 0
void SlotStrListSetCount(Handle list, std::int32_t n);        // new items empty
void SlotStrListAdd(Handle list, std::string_view text);
void SlotStrListSet(Handle list, std::int32_t index, std::string_view text);
std::string SlotStrListGet(Handle list, std::int32_t index);
void SlotStrListInsert(Handle list, std::int32_t index, std::string_view text);  // index == count appends
std::string SlotStrListRemoveAt(Handle list, std::int32_t index);
std::int32_t SlotStrListFind(Handle list, std::string_view text);
// A table of exactly 256 bytes selects mode 2; an empty table and a non-zero
// case flag select mode 1; else mode 0. Another table length: 163, mode 0.
void SlotStrListSetCompare(Handle list, std::int32_t noCase, std::string_view table);

void SlotStrListSetPos(Handle list, std::int32_t position, std::string_view text);  // grows to the position
void SlotStrListDeletePos(Handle list, std::int32_t position);
void SlotStrListInsertPos(Handle list, std::int32_t position, std::string_view text);

void SlotStrListReverse(Handle list);
void SlotStrListSort(Handle list);          // ascending under the mode, not stable
void SlotStrListSortDistinct(Handle list);  // drops items equal to their predecessor
std::int32_t SlotStrListBinSearch(Handle list, std::string_view text);
void SlotStrListSortedInsert(Handle list, std::string_view text);
// Sorts the list and applies every exchange to the Int64List companion too. A
// companion of another count is first refilled with the positions 1..count.
void SlotStrListSortPaired(Handle list, Handle companion);
Handle SlotStrListClone(Handle list);

std::string SlotStrListToText(Handle list);
void SlotStrListFromText(Handle list, std::string_view text);
void SlotStrListSave(Handle list, const std::string& path);
// A missing file is created empty and empties the list.
void SlotStrListLoad(Handle list, const std::string& path);
std::string SlotStrListJoin(Handle list);
std::string SlotStrListJoinLines(Handle list);  // every item followed by CR LF
// The text's CR LF separated parts; a trailing CR LF adds no empty item.
void SlotStrListSplitLines(Handle list, std::string_view text);
// The lines of an existing file: a line ends at CR (with an LF behind it) or
// at a lone LF; a byte 26 ends the text. The list is emptied first.
void SlotStrListLoadLines(Handle list, const std::string& path);
void SlotStrListSaveLines(Handle list, const std::string& path);
// The plain, non-hidden files of a folder whose names match the pattern ('*'
// and '?', letters in either case; empty: all), in name order; as bare names
// or as the folder, '/' and the name. The list is emptied first.
void SlotStrListFromFolder(Handle list, const std::string& folder, std::string_view pattern);
void SlotStrListFromFolderPaths(Handle list, const std::string& folder, std::string_view pattern);

// Compares two texts under the list's mode, each read as a field of 255 bytes
// padded with 0 bytes: the first differing mapped byte decides (first minus
// second, -255 to 255); equal mapped 0 bytes end the comparison with 0. A bad
// handle raises 155 and gives 0.
std::int32_t SlotStrCompare(Handle list, std::string_view first, std::string_view second);

std::string SlotStrListPeek(Handle list);
std::string SlotStrListPop(Handle list);
std::string SlotStrListFront(Handle list);
std::string SlotStrListDequeue(Handle list);
inline void SlotStrListPush(Handle l, std::string_view t) { SlotStrListAdd(l, t); }
inline void SlotStrListEnqueue(Handle l, std::string_view t) { SlotStrListAdd(l, t); }
inline void SlotStrListAddFirst(Handle l, std::string_view t) { SlotStrListInsert(l, 0, t); }
inline void SlotStrListAddLast(Handle l, std::string_view t) { SlotStrListAdd(l, t); }
inline std::string SlotStrListFirstValue(Handle l) { return SlotStrListFront(l); }
inline std::string SlotStrListLastValue(Handle l) { return SlotStrListPeek(l); }
inline std::string SlotStrListTakeFirst(Handle l) { return SlotStrListDequeue(l); }
inline std::string SlotStrListTakeLast(Handle l) { return SlotStrListPop(l); }

}  // namespace mardotel::containers
