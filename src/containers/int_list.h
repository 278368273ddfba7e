// LnLst: a doubly linked list of signed 32-bit integers.
//
// The list owns its nodes. A node handle (from LnLstFirstNode/LnLstNextNode)
// stays valid until that node is removed or the list is cleared, cloned from
// or converted to text (callers must not hold node handles across those).
// Node operations given a value that is not a live list node return their
// failure value. Single-threaded per list; see lib_error.h for the error
// convention. Failure values: 0 for handles, counts and values, "" for texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/detail/int_list_node.h"
#include "containers/lib_error.h"

namespace mardotel::containers {

Handle LnLstNew();               // 158 and 0 when refused
Handle LnLstFree(Handle list);   // 0; null: 0; foreign record: 155, returns `list`
std::uint32_t LnLstIsValid(Handle value);  // kTagLnLst or 0; never raises
void LnLstClear(Handle list);    // bad handle: nothing
std::int32_t LnLstCount(Handle list);  // bad handle: 0

void LnLstPushFirst(Handle list, std::int32_t value);  // bad handle: 155; node refused: 158
void LnLstPushLast(Handle list, std::int32_t value);
std::int32_t LnLstPopFirst(Handle list);   // empty or bad: 0
std::int32_t LnLstPopLast(Handle list);
std::int32_t LnLstPeekFirst(Handle list);
std::int32_t LnLstPeekLast(Handle list);

Handle LnLstClone(Handle list);  // bad: 0
// Text form: count, then each value, as 32-bit signed little-endian integers.
std::string LnLstToText(Handle list);                    // bad: ""
void LnLstFromText(Handle list, std::string_view text);  // lenient; bad: nothing

// Node iteration and editing.
Handle LnLstFirstNode(Handle list);   // empty or bad: 0
// The walk runs once per array element in the JSON library, so these two
// are inline.
inline Handle LnLstNextNode(Handle node) {  // end or bad: 0
    const detail::ListNodeRecord* n = detail::GetListNode(node);
    return (n != nullptr && n->next != nullptr) ? n->next->self : 0;
}
inline std::int32_t LnLstNodeValue(Handle node) {  // bad: 0
    const detail::ListNodeRecord* n = detail::GetListNode(node);
    return n != nullptr ? n->value : 0;
}
void LnLstSet(Handle node, std::int32_t value);  // bad: nothing
// Unlinks and releases the node; nothing when the list is bad or the node is
// not a live list node. The node must belong to the list.
void LnLstDel(Handle list, Handle node);

// Aliases of the end operations.
inline void LnLstAdd(Handle l, std::int32_t v) { LnLstPushLast(l, v); }
inline void LnLstInsert(Handle l, std::int32_t v) { LnLstPushFirst(l, v); }
inline void LnLstPush(Handle l, std::int32_t v) { LnLstPushLast(l, v); }
inline std::int32_t LnLstPeek(Handle l) { return LnLstPeekLast(l); }
inline std::int32_t LnLstPop(Handle l) { return LnLstPopLast(l); }
inline void LnLstEnqueue(Handle l, std::int32_t v) { LnLstPushLast(l, v); }
inline std::int32_t LnLstFront(Handle l) { return LnLstPeekFirst(l); }
inline std::int32_t LnLstDequeue(Handle l) { return LnLstPopFirst(l); }
inline void LnLstAddFirst(Handle l, std::int32_t v) { LnLstPushFirst(l, v); }
inline void LnLstAddLast(Handle l, std::int32_t v) { LnLstPushLast(l, v); }
inline std::int32_t LnLstFirstValue(Handle l) { return LnLstPeekFirst(l); }
inline std::int32_t LnLstLastValue(Handle l) { return LnLstPeekLast(l); }
inline std::int32_t LnLstTakeFirst(Handle l) { return LnLstPopFirst(l); }
inline std::int32_t LnLstTakeLast(Handle l) { return LnLstPopLast(l); }

}  // namespace mardotel::containers
