// Zero-filled raw memory blocks, in two families that behave alike: the heap
// family (MemAllocZero ...) and the global family (GMemAllocZero ...).
// A block remembers its size, so a grown block reads 0 in its added bytes.
// Thread-safe; never raises a library error; a refused request gives null.
#pragma once

#include <cstddef>

namespace mardotel::containers {

// 0 bytes: null without allocating. Otherwise a zero-filled block, or null.
void* MemAllocZero(std::size_t bytes);
// A null block is allocated (0 bytes too: a usable empty block). Otherwise the
// block is resized; added bytes read 0. Null when refused; the old block then
// stays valid and unchanged.
void* MemReAllocZero(void* block, std::size_t bytes);
// Releases a non-null block; always returns null (store it back).
void* MemFree(void* block);

// 0 bytes: null. Otherwise a zero-filled block, or null.
void* GMemAllocZero(std::size_t bytes);
// A null block is allocated zero-filled; otherwise resized (it may move),
// added bytes read 0. Null when refused, the old block staying valid.
void* GMemReAllocZero(void* block, std::size_t bytes);
// Releases a non-null block; always returns null.
void* GMemFree(void* block);

}  // namespace mardotel::containers
