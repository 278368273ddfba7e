// Storage for the texts of the JSON store (keys, values, member keys).
//
// Texts are copied into large blocks one after another, so a parsed document
// keeps its texts together in document order and creating or releasing a text
// costs no allocation of its own. A block counts the units of its live texts;
// when the count falls to zero the block is emptied for reuse (or given back
// when enough empty blocks are kept). Texts never move while they live, so a
// view of a text stays good until that text is released or the arena is
// compacted (`CompactInto`, which callers run only where no view is held).
// Texts longer than a quarter block get a block of their own.
//
// No lock: the arena belongs to the store, which one thread uses at a time.
// Allocation failures throw std::bad_alloc with the arena unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace mardotel::json::detail {

// A text in the arena: where it starts (block slot << kOffsetBits | unit
// offset in the block) and its length. The default value is the empty text,
// which holds no space; only the arena can turn a reference into units.
struct TextRef {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

class TextArena {
public:
    static constexpr unsigned kOffsetBits = 15;
    static constexpr std::uint32_t kBlockUnits = std::uint32_t{1} << kOffsetBits;
    static constexpr std::uint32_t kOwnBlockUnits = kBlockUnits / 4;
    static constexpr std::uint32_t kMaxBlocks = std::uint32_t{1} << (32 - kOffsetBits);

    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    // A copy of `text`; `text` may view a live text of this arena.
    TextRef Store(std::u16string_view text);

    // A second reference to a live text, released on its own: the units
    // stay until every reference is released.
    TextRef Share(TextRef ref) {
        if (ref.size != 0) {
            blocks_[ref.at >> kOffsetBits].live += ref.size;
            live_ += ref.size;
        }
        return ref;
    }

    // Room for up to `units` units to be written directly, then `Finish`ed
    // with the count actually written (<= units); nothing else may be stored
    // in between.
    TextRef Begin(std::size_t units);
    void Finish(TextRef& ref, std::size_t written);

    // Gives the text's space back; `ref` becomes the empty text.
    void Release(TextRef& ref) {
        if (ref.size == 0) return;
        Block& b = blocks_[ref.at >> kOffsetBits];
        b.live -= ref.size;
        live_ -= ref.size;
        if (b.live == 0) Emptied(ref.at >> kOffsetBits);
        ref = TextRef{};
    }

    char16_t* Data(TextRef ref) const {
        return blocks_[ref.at >> kOffsetBits].units.get() + (ref.at & (kBlockUnits - 1));
    }
    std::u16string_view View(TextRef ref) const {
        if (ref.size == 0) return {};
        return {Data(ref), ref.size};
    }

    // Every text is gone; memory is kept for reuse.
    void Clear();

    // Units of live texts, and units held in blocks.
    std::uint64_t LiveUnits() const { return live_; }
    std::uint64_t HeldUnits() const { return held_; }

    // True when the blocks that hold live texts are mostly dead space, so
    // that copying the live texts into a fresh arena is worth it.
    bool Fragmented() const;

private:
    struct Block {
        std::unique_ptr<char16_t[]> units;
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::uint64_t live = 0;
        bool own = false;  // holds one long text
    };

    std::uint32_t NewSlot();
    char16_t* Take(std::size_t units, std::uint32_t& at);
    void Emptied(std::uint32_t slot);

    std::vector<Block> blocks_;
    std::vector<std::uint32_t> freeSlots_;   // slots without memory
    std::vector<std::uint32_t> spareSlots_;  // empty shared blocks with memory
    std::uint32_t current_ = 0;              // slot + 1 of the block being filled, 0: none
    std::uint64_t live_ = 0;
    std::uint64_t held_ = 0;
};

}  // namespace mardotel::json::detail
