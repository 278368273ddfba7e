// WsLst and StrLst: doubly linked lists of wide (UTF-16) and byte texts used as
// double-ended queues. Each item lives in a text box of its own (WsBox or
// StrBox); texts go in and come out as copies.
//
// Pushes on a null or foreign handle raise 155; a refused node or box raises
// 158 and leaves the list unchanged. Pops and peeks on an empty list, a null
// or a foreign handle give the empty text and raise nothing; so do Count (0),
// Clear, Clone (0), ToText ("") and FromText (nothing). Free of a foreign
// record raises 155 and returns the handle it was given.
//
// Text forms (32-bit signed little-endian numbers): WsLst: count, then per
// item its length in code units and one number per unit; StrLst: count, then
// per item its length in bytes and the bytes. FromText is exact: a malformed
// text raises 163 and leaves the list as it was. Single-threaded per list;
// see lib_error.h for the error convention.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

Handle WsLstNew();
Handle WsLstFree(Handle list);
std::uint32_t WsLstIsValid(Handle value);  // kTagWsLst or 0; never raises
void WsLstClear(Handle list);
std::int32_t WsLstCount(Handle list);
void WsLstPushFirst(Handle list, std::u16string_view text);
void WsLstPushLast(Handle list, std::u16string_view text);
std::u16string WsLstPopFirst(Handle list);
std::u16string WsLstPopLast(Handle list);
std::u16string WsLstPeekFirst(Handle list);
std::u16string WsLstPeekLast(Handle list);
Handle WsLstClone(Handle list);
std::string WsLstToText(Handle list);
void WsLstFromText(Handle list, std::string_view text);

Handle StrLstNew();
Handle StrLstFree(Handle list);
std::uint32_t StrLstIsValid(Handle value);  // kTagStrLst or 0; never raises
void StrLstClear(Handle list);
std::int32_t StrLstCount(Handle list);
void StrLstPushFirst(Handle list, std::string_view text);
void StrLstPushLast(Handle list, std::string_view text);
std::string StrLstPopFirst(Handle list);
std::string StrLstPopLast(Handle list);
std::string StrLstPeekFirst(Handle list);
std::string StrLstPeekLast(Handle list);
Handle StrLstClone(Handle list);
std::string StrLstToText(Handle list);
void StrLstFromText(Handle list, std::string_view text);

// Aliases: a stack works at the last end; a queue adds at the last end and
// takes from the first.
inline void WsLstAdd(Handle l, std::u16string_view t) { WsLstPushLast(l, t); }
inline void WsLstInsert(Handle l, std::u16string_view t) { WsLstPushFirst(l, t); }
inline void WsLstPush(Handle l, std::u16string_view t) { WsLstPushLast(l, t); }
inline std::u16string WsLstPeek(Handle l) { return WsLstPeekLast(l); }
inline std::u16string WsLstPop(Handle l) { return WsLstPopLast(l); }
inline void WsLstEnqueue(Handle l, std::u16string_view t) { WsLstPushLast(l, t); }
inline std::u16string WsLstFront(Handle l) { return WsLstPeekFirst(l); }
inline std::u16string WsLstDequeue(Handle l) { return WsLstPopFirst(l); }
inline void WsLstAddFirst(Handle l, std::u16string_view t) { WsLstPushFirst(l, t); }
inline void WsLstAddLast(Handle l, std::u16string_view t) { WsLstPushLast(l, t); }
inline std::u16string WsLstFirstValue(Handle l) { return WsLstPeekFirst(l); }
inline std::u16string WsLstLastValue(Handle l) { return WsLstPeekLast(l); }
inline std::u16string WsLstTakeFirst(Handle l) { return WsLstPopFirst(l); }
inline std::u16string WsLstTakeLast(Handle l) { return WsLstPopLast(l); }

inline void StrLstAdd(Handle l, std::string_view t) { StrLstPushLast(l, t); }
inline void StrLstInsert(Handle l, std::string_view t) { StrLstPushFirst(l, t); }
inline void StrLstPush(Handle l, std::string_view t) { StrLstPushLast(l, t); }
inline std::string StrLstPeek(Handle l) { return StrLstPeekLast(l); }
inline std::string StrLstPop(Handle l) { return StrLstPopLast(l); }
inline void StrLstEnqueue(Handle l, std::string_view t) { StrLstPushLast(l, t); }
inline std::string StrLstFront(Handle l) { return StrLstPeekFirst(l); }
inline std::string StrLstDequeue(Handle l) { return StrLstPopFirst(l); }
inline void StrLstAddFirst(Handle l, std::string_view t) { StrLstPushFirst(l, t); }
inline void StrLstAddLast(Handle l, std::string_view t) { StrLstPushLast(l, t); }
inline std::string StrLstFirstValue(Handle l) { return StrLstPeekFirst(l); }
inline std::string StrLstLastValue(Handle l) { return StrLstPeekLast(l); }
inline std::string StrLstTakeFirst(Handle l) { return StrLstPopFirst(l); }
inline std::string StrLstTakeLast(Handle l) { return StrLstPopLast(l); }

}  // namespace mardotel::containers
