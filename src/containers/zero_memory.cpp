/*
 * Both allocator families share three helpers over calloc, realloc and free. Each block sits
 * behind a max-aligned header that records its byte count, and callers get the address just past
 * that header. Resize reads the recorded count to zero exactly the bytes that growth adds, because
 * realloc leaves them undefined.
 */
#include "containers/zero_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "containers/detail/handle_pool.h"

namespace mardotel::containers {
namespace {

// Each block carries its size in a header in front of it, so a resize knows
// which bytes are new and must read 0.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t bytes;
};

// Only valid for pointers returned by Allocate or Resize, which always sit one header past the
// start of the real allocation.
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* Allocate(std::size_t bytes) {
    if (detail::AllocationRefused()) return nullptr;
    // Keeps the header plus the payload from overflowing size_t.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
    if (header == nullptr) return nullptr;
    header->bytes = bytes;
    return header + 1;
}

void* Resize(void* block, std::size_t bytes) {
    if (block == nullptr) return Allocate(bytes);
    if (detail::AllocationRefused()) return nullptr;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* old = HeaderOf(block);
    std::size_t oldBytes = old->bytes;
    // If realloc fails, the old allocation is not touched, so the caller's block stays usable.
    auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + bytes));
    if (header == nullptr) return nullptr;
    // Growing from 10 to 16 bytes zeroes bytes 10 to 15. Shrinking zeroes nothing.
    if (bytes > oldBytes) std::memset(reinterpret_cast<char*>(header + 1) + oldBytes, 0, bytes - oldBytes);
    header->bytes = bytes;
    return header + 1;
}

void* Release(void* block) {
    if (block != nullptr) std::free(HeaderOf(block));
    return nullptr;
}

}  // namespace

// Zero bytes give null only here; Resize of a null block with 0 bytes still allocates a
// header-only block.
void* MemAllocZero(std::size_t bytes) { return bytes == 0 ? nullptr : Allocate(bytes); }
void* MemReAllocZero(void* block, std::size_t bytes) { return Resize(block, bytes); }
void* MemFree(void* block) { return Release(block); }

void* GMemAllocZero(std::size_t bytes) { return bytes == 0 ? nullptr : Allocate(bytes); }
void* GMemReAllocZero(void* block, std::size_t bytes) { return Resize(block, bytes); }
void* GMemFree(void* block) { return Release(block); }

}  // namespace mardotel::containers
