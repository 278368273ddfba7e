// Int64List and ExtList: growable arrays of signed 64-bit integers and of
// 80-bit x87 extended floats (long double on this platform; exactly its 10
// significant bytes are stored). The two are twins with the same operations.
//
// Indexes count from 0; the operations named ...Pos take 1-based positions.
// Adding goes through the growth rule: capacities 8, 14, 23, 36, 56, ...
// (c + c/2 + 2). Every operation checks its handle: null, unknown or foreign
// raises 155 and gives the failure value (0, -1, "", 0 handle), except Free of
// null and the peek/pop aliases, which give 0 silently. 151: negative size;
// 152: index or position out of range; 158: memory refused (array unchanged);
// 163: raw text not a whole number of items; 154: save or load failed (a
// failed load leaves the array unchanged). Single-threaded per array.
//
// Raw text form: the items in index order, 8 (or 10) little-endian bytes each.
// Save writes exactly that as the whole file; Load of a missing file creates
// it empty and empties the array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

Handle Int64ListNew();
Handle Int64ListFree(Handle list);  // always 0; foreign record: 155, freed nothing
std::uint32_t Int64ListIsValid(Handle value);  // kTagInt64List or 0; never raises
void Int64ListClear(Handle list);
std::int32_t Int64ListCount(Handle list);
std::int32_t Int64ListCapacity(Handle list);
std::int32_t Int64ListReserve(Handle list, std::int32_t n);  // 1 or 0
void Int64ListSetCount(Handle list, std::int32_t n);  // new items read 0
void Int64ListAdd(Handle list, std::int64_t value);
void Int64ListSet(Handle list, std::int32_t index, std::int64_t value);
std::int64_t Int64ListGet(Handle list, std::int32_t index);
void Int64ListInsert(Handle list, std::int32_t index, std::int64_t value);  // index == count appends
std::int64_t Int64ListRemoveAt(Handle list, std::int32_t index);
std::int32_t Int64ListFind(Handle list, std::int64_t value);  // -1 when absent
void Int64ListSetPos(Handle list, std::int32_t position, std::int64_t value);  // grows to the position
void Int64ListDeletePos(Handle list, std::int32_t position);
void Int64ListInsertPos(Handle list, std::int32_t position, std::int64_t value);
void Int64ListReverse(Handle list);
void Int64ListSort(Handle list);          // ascending, not stable
void Int64ListSortDistinct(Handle list);  // strictly ascending afterwards
std::int32_t Int64ListBinSearch(Handle list, std::int64_t value);  // position, 0 when absent
void Int64ListSortedInsert(Handle list, std::int64_t value);
Handle Int64ListClone(Handle list);
std::string Int64ListToText(Handle list);
void Int64ListFromText(Handle list, std::string_view text);
void Int64ListSave(Handle list, const std::string& path);
void Int64ListLoad(Handle list, const std::string& path);

std::int64_t Int64ListPeek(Handle list);
std::int64_t Int64ListPop(Handle list);
std::int64_t Int64ListFront(Handle list);
std::int64_t Int64ListDequeue(Handle list);
inline void Int64ListPush(Handle l, std::int64_t v) { Int64ListAdd(l, v); }
inline void Int64ListEnqueue(Handle l, std::int64_t v) { Int64ListAdd(l, v); }
inline void Int64ListAddFirst(Handle l, std::int64_t v) { Int64ListInsert(l, 0, v); }
inline void Int64ListAddLast(Handle l, std::int64_t v) { Int64ListAdd(l, v); }
inline std::int64_t Int64ListFirstValue(Handle l) { return Int64ListFront(l); }
inline std::int64_t Int64ListLastValue(Handle l) { return Int64ListPeek(l); }
inline std::int64_t Int64ListTakeFirst(Handle l) { return Int64ListDequeue(l); }
inline std::int64_t Int64ListTakeLast(Handle l) { return Int64ListPop(l); }

// ExtList: as Int64List with long double items; comparisons are floating-point
// (+0 equals -0); a vacated or grown slot and the failure value are +0.0.
Handle ExtListNew();
Handle ExtListFree(Handle list);
std::uint32_t ExtListIsValid(Handle value);  // kTagExtList or 0; never raises
void ExtListClear(Handle list);
std::int32_t ExtListCount(Handle list);
std::int32_t ExtListCapacity(Handle list);
std::int32_t ExtListReserve(Handle list, std::int32_t n);
void ExtListSetCount(Handle list, std::int32_t n);
void ExtListAdd(Handle list, long double value);
void ExtListSet(Handle list, std::int32_t index, long double value);
long double ExtListGet(Handle list, std::int32_t index);
void ExtListInsert(Handle list, std::int32_t index, long double value);
long double ExtListRemoveAt(Handle list, std::int32_t index);
std::int32_t ExtListFind(Handle list, long double value);
void ExtListSetPos(Handle list, std::int32_t position, long double value);
void ExtListDeletePos(Handle list, std::int32_t position);
void ExtListInsertPos(Handle list, std::int32_t position, long double value);
void ExtListReverse(Handle list);
void ExtListSort(Handle list);
void ExtListSortDistinct(Handle list);
std::int32_t ExtListBinSearch(Handle list, long double value);
void ExtListSortedInsert(Handle list, long double value);
Handle ExtListClone(Handle list);
std::string ExtListToText(Handle list);
void ExtListFromText(Handle list, std::string_view text);
void ExtListSave(Handle list, const std::string& path);
void ExtListLoad(Handle list, const std::string& path);

long double ExtListPeek(Handle list);
long double ExtListPop(Handle list);
long double ExtListFront(Handle list);
long double ExtListDequeue(Handle list);
inline void ExtListPush(Handle l, long double v) { ExtListAdd(l, v); }
inline void ExtListEnqueue(Handle l, long double v) { ExtListAdd(l, v); }
inline void ExtListAddFirst(Handle l, long double v) { ExtListInsert(l, 0, v); }
inline void ExtListAddLast(Handle l, long double v) { ExtListAdd(l, v); }
inline long double ExtListFirstValue(Handle l) { return ExtListFront(l); }
inline long double ExtListLastValue(Handle l) { return ExtListPeek(l); }
inline long double ExtListTakeFirst(Handle l) { return ExtListDequeue(l); }
inline long double ExtListTakeLast(Handle l) { return ExtListPop(l); }

}  // namespace mardotel::containers
