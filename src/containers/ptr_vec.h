// PtrVec: a growable array of 32-bit values with 0-based indexes. Capacity
// starts at 8 and doubles; it never shrinks except through PtrVecClear and
// PtrVecFree. The items are plain values the vector never interprets.
// Single-threaded per vector; see lib_error.h for the error convention.
#pragma once

#include <cstdint>

#include "containers/lib_error.h"

namespace mardotel::containers {

Handle PtrVecNew();                  // 158 and 0 when refused
Handle PtrVecFree(Handle vec);       // 0; null: 0; foreign record: 155, returns `vec`
std::uint32_t PtrVecIsValid(Handle value);  // kTagPtrVec or 0; never raises
void PtrVecClear(Handle vec);        // bad: nothing
std::int32_t PtrVecCount(Handle vec);     // bad: 0
std::int32_t PtrVecCapacity(Handle vec);  // bad: 0
std::int32_t PtrVecReserve(Handle vec, std::int32_t n);  // 1 or 0 (bad, refused)
void PtrVecAdd(Handle vec, std::uint32_t value);          // 155 / 158
void PtrVecSet(Handle vec, std::int32_t index, std::uint32_t value);     // 155 / 152
std::uint32_t PtrVecGet(Handle vec, std::int32_t index);                 // bad or out of range: 0
void PtrVecInsert(Handle vec, std::int32_t index, std::uint32_t value);  // 155 / 152 / 158
std::uint32_t PtrVecRemoveAt(Handle vec, std::int32_t index);            // bad or out of range: 0
std::int32_t PtrVecFind(Handle vec, std::uint32_t value);                // none or bad: -1

}  // namespace mardotel::containers
