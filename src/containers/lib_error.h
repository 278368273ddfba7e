// The container library's error convention and handle form.
//
// Every container (text box, list, array, key tree and tree node) is reached
// through a 32-bit handle; 0 is no container. A handle names a slot in a
// registry of live records, each carrying its kind's tag, so an unknown,
// released or wrong-kind handle is refused by the operation instead of being
// dereferenced.
//
// A failing operation reports through its failure value and by setting the
// calling thread's LibError to one of the numbers below. No operation ever sets
// LibError back to 0: a caller that wants to know clears it before the call
// and reads it right after.
#pragma once

#include <cstdint>
#include <string_view>

namespace mardotel::containers {

using Handle = std::uint32_t;

// Library error numbers.
inline constexpr std::int32_t kErrBadArgument = 151;     // negative size/count, unhandled companion kind
inline constexpr std::int32_t kErrIndex = 152;           // index outside the container
inline constexpr std::int32_t kErrFile = 154;            // a container's file cannot be opened/read/written
inline constexpr std::int32_t kErrBadHandle = 155;       // null, unknown or wrong-kind handle
inline constexpr std::int32_t kErrNoMemory = 158;        // a record, node, store or buffer was refused
inline constexpr std::int32_t kErrTreeNode = 161;        // unreadable tree node / node removal without node or parent
inline constexpr std::int32_t kErrMalformed = 163;       // malformed text form or collation table
inline constexpr std::int32_t kErrTreeInconsistent = 164;  // broken parent chain, bad count, bad packed tree

// Kind tags: the first word of each kind's record; also the result of a
// successful validity test.
inline constexpr std::uint32_t kTagLnLst = 0x3c4d5e72;
inline constexpr std::uint32_t kTagWsLst = 0x3c4d5e7b;
inline constexpr std::uint32_t kTagStrLst = 0x3c4d5e7a;
inline constexpr std::uint32_t kTagInt64List = 0x4d5e6f75;
inline constexpr std::uint32_t kTagExtList = 0x4d5e6f7a;
inline constexpr std::uint32_t kTagSlotStrList = 0x4d5e6f7b;
inline constexpr std::uint32_t kTagPtrVec = 0x4d5e6f73;
inline constexpr std::uint32_t kTagStrBox = 0xe570dc61;
inline constexpr std::uint32_t kTagWsBox = 0xbd47c81b;
inline constexpr std::uint32_t kTagWsLnTre = 0xf34dedbf;
inline constexpr std::uint32_t kTagWsLnTreNode = 0x4ebae3b2;

// The calling thread's library error number (0: none). Read it, or assign 0
// to it before a call whose failure you want to detect.
std::int32_t& LibError();

// Sets the calling thread's LibError. The operation name is for diagnostics
// only; it is neither stored nor shown.
void RaiseLibError(std::string_view operation, std::int32_t number);

}  // namespace mardotel::containers
