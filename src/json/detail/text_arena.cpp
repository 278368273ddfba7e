#include "json/detail/text_arena.h"

#include <cassert>
#include <cstring>
#include <new>

namespace mardotel::json::detail {

namespace {
// Empty shared blocks kept for reuse beyond the one being filled (32 MB):
// enough for large documents parsed one after another without going back to
// the system for every block.
constexpr std::size_t kMaxSpareBlocks = 512;
}  // namespace

std::uint32_t TextArena::NewSlot() {
    if (!freeSlots_.empty()) {
        std::uint32_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    if (blocks_.size() >= kMaxBlocks) throw std::bad_alloc();
    blocks_.emplace_back();
    return static_cast<std::uint32_t>(blocks_.size() - 1);
}

char16_t* TextArena::Take(std::size_t units, std::uint32_t& at) {
    assert(units > 0);
    if (units > kOwnBlockUnits) {
        freeSlots_.reserve(blocks_.size() + 1);  // so Emptied never allocates
        std::unique_ptr<char16_t[]> memory(new char16_t[units]);
        std::uint32_t slot = NewSlot();
        Block& b = blocks_[slot];
        b.units = std::move(memory);
        b.capacity = static_cast<std::uint32_t>(units);
        b.used = b.capacity;
        b.own = true;
        b.live = units;
        held_ += units;
        live_ += units;
        at = slot << kOffsetBits;
        return b.units.get();
    }
    if (current_ == 0 || blocks_[current_ - 1].capacity - blocks_[current_ - 1].used < units) {
        std::uint32_t slot;
        if (!spareSlots_.empty()) {
            slot = spareSlots_.back();
            spareSlots_.pop_back();
        } else {
            freeSlots_.reserve(blocks_.size() + 1);
            spareSlots_.reserve(kMaxSpareBlocks + 1);
            std::unique_ptr<char16_t[]> memory(new char16_t[kBlockUnits]);
            slot = NewSlot();
            Block& b = blocks_[slot];
            b.units = std::move(memory);
            b.capacity = kBlockUnits;
            b.used = 0;
            b.live = 0;
            b.own = false;
            held_ += kBlockUnits;
        }
        // The block left behind is emptied by its last release.
        if (current_ != 0 && blocks_[current_ - 1].live == 0) {
            std::uint32_t old = current_ - 1;
            current_ = slot + 1;
            Emptied(old);
        }
        current_ = slot + 1;
    }
    Block& b = blocks_[current_ - 1];
    char16_t* start = b.units.get() + b.used;
    at = ((current_ - 1) << kOffsetBits) | b.used;
    b.used += static_cast<std::uint32_t>(units);
    b.live += units;
    live_ += units;
    return start;
}

TextRef TextArena::Store(std::u16string_view text) {
    TextRef ref;
    if (text.empty()) return ref;
    char16_t* to = Take(text.size(), ref.at);
    const std::size_t bytes = text.size() * sizeof(char16_t);
    const char* from = reinterpret_cast<const char*>(text.data());
    char* dest = reinterpret_cast<char*>(to);
    // Most texts are short: two overlapping fixed-size copies cost less than
    // a call.
    if (bytes >= 16 && bytes <= 32) {
        std::memcpy(dest, from, 16);
        std::memcpy(dest + bytes - 16, from + bytes - 16, 16);
    } else if (bytes >= 8 && bytes < 16) {
        std::memcpy(dest, from, 8);
        std::memcpy(dest + bytes - 8, from + bytes - 8, 8);
    } else if (bytes >= 4 && bytes < 8) {
        std::memcpy(dest, from, 4);
        std::memcpy(dest + bytes - 4, from + bytes - 4, 4);
    } else {
        std::memcpy(dest, from, bytes);
    }
    ref.size = static_cast<std::uint32_t>(text.size());
    return ref;
}

TextRef TextArena::Begin(std::size_t units) {
    TextRef ref;
    if (units == 0) return ref;
    Take(units, ref.at);
    ref.size = static_cast<std::uint32_t>(units);
    return ref;
}

void TextArena::Finish(TextRef& ref, std::size_t written) {
    if (ref.size == 0) return;
    assert(written <= ref.size);
    const std::uint32_t unused = ref.size - static_cast<std::uint32_t>(written);
    const std::uint32_t slot = ref.at >> kOffsetBits;
    Block& b = blocks_[slot];
    if (!b.own) {
        assert(slot + 1 == current_ && (ref.at & (kBlockUnits - 1)) + ref.size == b.used);
        b.used -= unused;
    }
    b.live -= unused;
    live_ -= unused;
    ref.size = static_cast<std::uint32_t>(written);
    if (written == 0) {
        // Nothing was written: the text is the empty one, holding no space.
        if (b.live == 0) Emptied(slot);
        ref = TextRef{};
    }
}

void TextArena::Emptied(std::uint32_t slot) {
    Block& b = blocks_[slot];
    if (!b.own) {
        b.used = 0;
        if (slot + 1 == current_) return;  // filled again from its start
        if (spareSlots_.size() < kMaxSpareBlocks) {
            spareSlots_.push_back(slot);
            return;
        }
    }
    held_ -= b.capacity;
    b = Block{};
    freeSlots_.push_back(slot);  // room was reserved when the block was made
}

bool TextArena::Fragmented() const {
    std::uint64_t occupied = 0;
    for (const Block& b : blocks_)
        if (b.live > 0) occupied += b.capacity;
    return occupied > 4 * live_ + 4 * std::uint64_t{kBlockUnits};
}

void TextArena::Clear() {
    spareSlots_.clear();
    freeSlots_.clear();
    current_ = 0;
    live_ = 0;
    held_ = 0;
    // Shared blocks stay as spares (up to the limit); own blocks go.
    for (std::uint32_t slot = 0; slot < blocks_.size(); ++slot) {
        Block& b = blocks_[slot];
        if (b.units != nullptr && !b.own && spareSlots_.size() < kMaxSpareBlocks) {
            b.used = 0;
            b.live = 0;
            held_ += b.capacity;
            spareSlots_.push_back(slot);
        } else {
            b = Block{};
            freeSlots_.push_back(slot);
        }
    }
}

}  // namespace mardotel::json::detail
