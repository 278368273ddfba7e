// Storage for the texts of the JSON store (keys, values, member keys).
//
// Texts are copied into large blocks one after another, so creating or
// releasing a text costs no allocation of its own. A parse of UTF-16 input
// goes further: the whole input text is put in one region of the arena, and
// the keys and values it reads are parts of that region, so most texts are
// never copied (UTF-8 input is read where it lies, and only what the
// document keeps is converted into the arena).
// Every block (a region is one block, however long) counts the units of the
// texts that refer into it; when the count falls to zero the block is
// emptied for reuse or given back. Texts never move while they live, so a
// view of a text stays good until that text is released or the arena is
// compacted (the store copies the live texts into a fresh arena only where no
// view is held). Texts longer than a quarter block get a block of their own.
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

// A text in the arena: where it starts (slot << kOffsetBits | unit offset)
// and its length. A long block spans several consecutive slots, so a text's
// start always has a slot of its own. The default value is the empty text,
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
    static constexpr std::uint32_t kMaxSlots = std::uint32_t{1} << (32 - kOffsetBits);

    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    // A copy of `text`; `text` may view a live text of this arena.
    TextRef Store(std::u16string_view text);

    // Room for `units` units to be written directly (`Data`); `Finish`
    // gives back what was not written (nothing may be stored in between).
    // A region is the same, for a text whose parts will be referred to.
    TextRef Begin(std::size_t units) {
        TextRef ref;
        BeginWrite(units, ref);
        return ref;
    }
    // The same, handing back where to write too.
    char16_t* BeginWrite(std::size_t units, TextRef& ref) {
        // Most texts are short and fit the shared block being filled.
        if (current_ != 0 && units - 1 < kOwnBlockUnits &&
            blocks_[current_ - 1].capacity - blocks_[current_ - 1].used >= units) {
            ref.size = static_cast<std::uint32_t>(units);
            return TakeFromCurrent(units, ref.at);
        }
        ref = BeginElsewhere(units);
        return ref.size == 0 ? nullptr : Data(ref);
    }
    void Finish(TextRef& ref, std::size_t written);

    // A text that is `size` units of a live text, from `offset`; released on
    // its own like any text.
    TextRef Part(TextRef whole, std::size_t offset, std::size_t size) {
        if (size == 0) return TextRef{};
        CountUnits(OwnerOf(whole), size);
        return PartUncounted(whole, offset, size);
    }

    // A second reference to a live text, released on its own.
    TextRef Share(TextRef ref) { return Part(ref, 0, ref.size); }

    // Counting in bulk, for walks that make or release many texts of one
    // block: the block a text counts in, and a change of that block's count
    // by many texts at once. A part made uncounted must be counted before
    // any text of its block is released.
    std::uint32_t OwnerOf(TextRef ref) const { return blocks_[ref.at >> kOffsetBits].owner; }
    static TextRef PartUncounted(TextRef whole, std::size_t offset, std::size_t size) {
        if (size == 0) return TextRef{};
        return TextRef{whole.at + static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
    }
    void CountUnits(std::uint32_t owner, std::uint64_t units) {
        blocks_[owner].live += units;
        live_ += units;
    }
    void ReleaseUnits(std::uint32_t owner, std::uint64_t units) {
        Block& b = blocks_[owner];
        b.live -= units;
        live_ -= units;
        if (b.live == 0) Emptied(owner);
    }

    // Gives the text's space back; `ref` becomes the empty text.
    void Release(TextRef& ref) {
        if (ref.size == 0) return;
        ReleaseUnits(OwnerOf(ref), ref.size);
        ref = TextRef{};
    }

    char16_t* Data(TextRef ref) const {
        return blocks_[ref.at >> kOffsetBits].base + (ref.at & (kBlockUnits - 1));
    }
    std::u16string_view View(TextRef ref) const {
        if (ref.size == 0) return {};
        return {Data(ref), ref.size};
    }

    // Every text is gone; some memory is kept for reuse (no more than 64 MB
    // of long-text memory).
    void Clear();

    // Units of live texts, and units held in blocks.
    std::uint64_t LiveUnits() const { return live_; }
    std::uint64_t HeldUnits() const { return held_; }
    // Units of long-text memory kept, with no text in it, for the next long text.
    std::uint64_t SpareUnits() const { return spareOwnUnits_; }

    // True when the blocks that hold live texts are mostly dead space, so
    // that copying the live texts into a fresh arena is worth it.
    bool Fragmented() const;

private:
    struct Block {
        char16_t* base = nullptr;  // this slot's first unit
        std::unique_ptr<char16_t[]> memory;  // owners only
        std::uint32_t owner = 0;   // the slot that owns the memory (itself for an owner)
        std::uint32_t span = 0;    // owners: slots the block covers; 0: a free slot
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;    // units handed out (own blocks: the text's or region's length)
        std::uint64_t live = 0;    // owners: units of the texts referring into the block
        bool own = false;          // holds one text or region, not texts one after another
    };

    TextRef BeginElsewhere(std::size_t units);
    // `units` units from the shared block being filled, which has room.
    char16_t* TakeFromCurrent(std::size_t units, std::uint32_t& at) {
        Block& b = blocks_[current_ - 1];
        char16_t* start = b.base + b.used;
        at = ((current_ - 1) << kOffsetBits) | b.used;
        b.used += static_cast<std::uint32_t>(units);
        b.live += units;
        live_ += units;
        return start;
    }
    std::uint32_t TakeSlots(std::uint32_t count);
    char16_t* Take(std::size_t units, std::uint32_t& at);
    char16_t* TakeOwn(std::size_t units, std::uint32_t& at);
    void Emptied(std::uint32_t owner);
    void FreeSlots(std::uint32_t first, std::uint32_t count);
    void DropSpareOwn();

    std::vector<Block> blocks_;
    std::vector<std::uint64_t> freeSlotBits_;  // 1: slot free
    std::vector<std::uint32_t> spareSlots_;    // empty shared blocks with memory
    std::unique_ptr<char16_t[]> spareOwn_;     // the memory of the largest long block given back
    std::uint32_t spareOwnUnits_ = 0;
    std::uint32_t current_ = 0;                // slot + 1 of the shared block being filled, 0: none
    std::uint64_t live_ = 0;
    std::uint64_t held_ = 0;
};

}  // namespace mardotel::json::detail
