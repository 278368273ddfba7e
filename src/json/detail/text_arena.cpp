#include "json/detail/text_arena.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

namespace mardotel::json::detail {

namespace {
// Empty shared blocks kept for reuse beyond the one being filled (32 MB):
// enough for large documents parsed one after another without going back to
// the system for every block.
constexpr std::size_t kMaxSpareBlocks = 512;
// The memory of the largest long block given back is kept for the next long
// block, so that large inputs parsed one after another reuse one buffer: a
// fresh buffer costs a page fault per 4 KB page on first touch, which for a
// 64 MB input (a 128 MB region) came to 30 000 faults and most of the parse
// time. The spare has no size limit of its own, as the node tables of the
// same document are kept too, but a spare above this many units (64 MB) is
// held only while it is used: it is given back when a long text comes that
// it does not serve (the inputs changed size) and when the store is reset,
// so one large input does not pin its buffer for the life of the process.
// Smaller spares are kept until the store is shut down.
constexpr std::uint32_t kKeptSpareOwnUnits = std::uint32_t{1} << 25;
}  // namespace

std::uint32_t TextArena::TakeSlots(std::uint32_t count) {
    assert(count >= 1);
    // The first run of `count` free slots, else new slots at the end.
    const std::size_t slots = blocks_.size();
    std::size_t runStart = 0, runLength = 0;
    for (std::size_t w = 0; w < freeSlotBits_.size() && runLength < count; ++w) {
        std::uint64_t bits = freeSlotBits_[w];
        if (bits == 0) {
            runLength = 0;
            continue;
        }
        if (count == 1) {
            runStart = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            runLength = 1;
            break;
        }
        for (std::size_t b = 0; b < 64 && runLength < count; ++b) {
            const std::size_t slot = w * 64 + b;
            if (slot >= slots) break;
            if ((bits >> b) & 1) {
                if (runLength++ == 0) runStart = slot;
            } else {
                runLength = 0;
            }
        }
    }
    if (runLength < count) {
        // New slots at the end, joined to a free run that reaches the end.
        if (runLength == 0 || runStart + runLength != slots) runStart = slots;
        const std::size_t need = runStart + count;
        if (need > kMaxSlots) throw std::bad_alloc();
        blocks_.resize(need);
        freeSlotBits_.resize((need + 63) / 64, 0);
    }
    for (std::size_t slot = runStart; slot < runStart + count; ++slot)
        freeSlotBits_[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63));
    return static_cast<std::uint32_t>(runStart);
}

void TextArena::FreeSlots(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t slot = first; slot < first + count; ++slot) {
        blocks_[slot] = Block{};
        freeSlotBits_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    }
}

char16_t* TextArena::TakeOwn(std::size_t units, std::uint32_t& at) {
    const auto count = static_cast<std::uint32_t>((units + kBlockUnits - 1) / kBlockUnits);
    std::unique_ptr<char16_t[]> memory;
    std::uint32_t capacity;
    // The spare buffer serves a text of at least half its size only, so a
    // kept text never holds much more memory than it needs.
    if (spareOwn_ != nullptr && spareOwnUnits_ >= units && spareOwnUnits_ / 2 <= units) {
        capacity = spareOwnUnits_;
    } else {
        if (spareOwnUnits_ > kKeptSpareOwnUnits) DropSpareOwn();
        memory.reset(new char16_t[units]);
        capacity = static_cast<std::uint32_t>(units);
    }
    spareSlots_.reserve(kMaxSpareBlocks + 1);  // so that Emptied never allocates
    const std::uint32_t first = TakeSlots(count);
    if (memory == nullptr) {
        memory = std::move(spareOwn_);
        spareOwnUnits_ = 0;
    }
    char16_t* base = memory.get();
    for (std::uint32_t k = 0; k < count; ++k) {
        Block& b = blocks_[first + k];
        b.base = base + std::size_t{k} * kBlockUnits;
        b.owner = first;
    }
    Block& owner = blocks_[first];
    owner.memory = std::move(memory);
    owner.span = count;
    owner.capacity = capacity;
    owner.used = static_cast<std::uint32_t>(units);  // a reused buffer may be larger
    owner.live = units;
    owner.own = true;
    held_ += capacity;
    live_ += units;
    at = first << kOffsetBits;
    return base;
}

char16_t* TextArena::Take(std::size_t units, std::uint32_t& at) {
    assert(units > 0);
    if (units > kOwnBlockUnits) return TakeOwn(units, at);
    if (current_ == 0 || blocks_[current_ - 1].capacity - blocks_[current_ - 1].used < units) {
        std::uint32_t slot;
        if (!spareSlots_.empty()) {
            slot = spareSlots_.back();
            spareSlots_.pop_back();
        } else {
            spareSlots_.reserve(kMaxSpareBlocks + 1);
            std::unique_ptr<char16_t[]> memory(new char16_t[kBlockUnits]);
            slot = TakeSlots(1);
            Block& b = blocks_[slot];
            b.base = memory.get();
            b.memory = std::move(memory);
            b.owner = slot;
            b.span = 1;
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
    return TakeFromCurrent(units, at);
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

TextRef TextArena::BeginElsewhere(std::size_t units) {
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
    // A shared block's text being finished is the last one handed out.
    assert(b.own || (slot + 1 == current_ && (ref.at & (kBlockUnits - 1)) + ref.size == b.used));
    b.used -= unused;
    b.live -= unused;
    live_ -= unused;
    ref.size = static_cast<std::uint32_t>(written);
    if (written == 0) {
        // Nothing was written: the text is the empty one, holding no space.
        if (b.live == 0) Emptied(slot);
        ref = TextRef{};
    }
}

void TextArena::Emptied(std::uint32_t owner) {
    Block& b = blocks_[owner];
    if (!b.own) {
        b.used = 0;
        if (owner + 1 == current_) return;  // filled again from its start
        if (spareSlots_.size() < kMaxSpareBlocks) {
            spareSlots_.push_back(owner);  // room was reserved when the block was made
            return;
        }
    }
    held_ -= b.capacity;
    if (b.own && b.capacity > spareOwnUnits_) {
        spareOwn_ = std::move(b.memory);
        spareOwnUnits_ = b.capacity;
    }
    FreeSlots(owner, b.span);
}

void TextArena::DropSpareOwn() {
    spareOwn_.reset();
    spareOwnUnits_ = 0;
}

bool TextArena::Fragmented() const {
    std::uint64_t occupied = 0;
    for (std::size_t slot = 0; slot < blocks_.size(); ++slot) {
        const Block& b = blocks_[slot];
        if (b.span != 0 && b.live > 0) occupied += b.capacity;
    }
    return occupied > 4 * live_ + 4 * std::uint64_t{kBlockUnits};
}

void TextArena::Clear() {
    // Shared blocks' memory stays for reuse (up to the spare limit), and so
    // may one long block's.
    std::vector<std::unique_ptr<char16_t[]>> keep;
    keep.reserve(std::min<std::size_t>(blocks_.size(), kMaxSpareBlocks));
    for (Block& b : blocks_) {
        if (b.span == 0 || b.memory == nullptr) continue;
        if (!b.own && keep.size() < kMaxSpareBlocks) {
            keep.push_back(std::move(b.memory));
        } else if (b.own && b.capacity > spareOwnUnits_) {
            spareOwn_ = std::move(b.memory);
            spareOwnUnits_ = b.capacity;
        }
    }
    if (spareOwnUnits_ > kKeptSpareOwnUnits) DropSpareOwn();
    blocks_.clear();
    freeSlotBits_.clear();
    spareSlots_.clear();
    current_ = 0;
    live_ = 0;
    held_ = 0;
    spareSlots_.reserve(kMaxSpareBlocks + 1);
    for (auto& memory : keep) {
        const std::uint32_t slot = TakeSlots(1);
        Block& b = blocks_[slot];
        b.base = memory.get();
        b.memory = std::move(memory);
        b.owner = slot;
        b.span = 1;
        b.capacity = kBlockUnits;
        held_ += kBlockUnits;
        spareSlots_.push_back(slot);
    }
}

}  // namespace mardotel::json::detail
