// The node table of the JSON store: node ID -> node record.
//
// Node IDs are handed out last-freed-first, so after a few documents have
// come and gone the IDs of one document lie all over the ID range. The
// records therefore sit in slots of their own, taken in address order from
// a cursor that starts over when the store holds no node, so the records of
// a document are created (and later visited) close together whatever its IDs
// are. A free ID maps to slot 0, which holds the empty record and is never
// written: reading any free ID gives type 0, as for a never-used ID.
//
// Most nodes of a document are scalars, so a record holds only what every
// node has; an element list and a member span live in a box of their own,
// which a record gets when it first needs one (an array's first element, an
// object's member list) and which goes back to a free chain, with a small
// list's memory, when the node is released.
//
// The table's size is the store's logical node capacity + 1 (index 0 is no
// node). The slot-indexed tables grow a chunk at a time: growing moves no
// record or box (only the ID -> slot index, four bytes per ID, grows
// geometrically), and a record is first written when its slot is claimed,
// so a store that grows while a document is parsed touches only the memory
// it fills. References to records and boxes stay good until the store is
// cleared. No lock; the store's thread rule applies.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/detail/text_arena.h"
#include "json/store.h"

namespace mardotel::json::detail {

struct NodeRecord {
    std::int16_t type = 0;    // a JsonNodeType
    bool hasList = false;     // arrays: the element list exists
    bool hasMembers = false;  // objects: members are in the member list, not yet in a tree
    std::int32_t parent = 0;
    TreeHandle tree = 0;      // objects: member tree
    std::uint32_t box = 0;    // the node's list and span (NodeTable), 0: none yet
    TextRef key;
    TextRef value;
};

// An array's element IDs. Short lists (most arrays are short) are kept
// inside the table entry itself, so walking them touches no other memory;
// longer ones move to a block of their own that grows geometrically.
class IdList {
public:
    static constexpr std::uint32_t kInline = 4;

    IdList() = default;
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    IdList(IdList&& o) noexcept : size_(o.size_), cap_(o.cap_), u_(o.u_) {
        o.size_ = 0;
        o.cap_ = 0;
    }
    IdList& operator=(IdList&& o) noexcept {
        if (this != &o) {
            FreeBlock();
            size_ = o.size_;
            cap_ = o.cap_;
            u_ = o.u_;
            o.size_ = 0;
            o.cap_ = 0;
        }
        return *this;
    }
    ~IdList() { FreeBlock(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return cap_ == 0 ? kInline : cap_; }
    JsonNodeId* data() { return cap_ == 0 ? u_.units : u_.block; }
    const JsonNodeId* data() const { return cap_ == 0 ? u_.units : u_.block; }
    JsonNodeId* begin() { return data(); }
    JsonNodeId* end() { return data() + size_; }
    const JsonNodeId* begin() const { return data(); }
    const JsonNodeId* end() const { return data() + size_; }
    JsonNodeId& operator[](std::size_t i) { return data()[i]; }
    const JsonNodeId& operator[](std::size_t i) const { return data()[i]; }

    // Throws std::bad_alloc with the list unchanged.
    void push_back(JsonNodeId id) {
        if (size_ == capacity()) Grow();
        data()[size_++] = id;
    }
    // Appends when there is room without growing; false otherwise.
    bool TryAppend(JsonNodeId id) {
        if (size_ == capacity()) return false;
        data()[size_++] = id;
        return true;
    }
    void erase(JsonNodeId* at) {
        JsonNodeId* d = data();
        for (JsonNodeId* p = at; p + 1 < d + size_; ++p) *p = p[1];
        --size_;
    }
    void clear() { size_ = 0; }
    void swap(IdList& o) noexcept { std::swap(*this, o); }

private:
    void Grow() {
        const std::uint32_t cap = static_cast<std::uint32_t>(capacity()) * 2;
        auto* block = new JsonNodeId[cap];
        std::copy(data(), data() + size_, block);
        FreeBlock();
        u_.block = block;
        cap_ = cap;
    }
    void FreeBlock() {
        if (cap_ != 0) delete[] u_.block;
    }

    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;  // 0: the IDs are inline
    union Units {
        JsonNodeId units[kInline];
        JsonNodeId* block;
    } u_{};
};

// Every ID costs its slot index (4 bytes) and a record, every container a
// box too: keep them small, a large document has one per value.
static_assert(sizeof(NodeRecord) <= 32 && sizeof(IdList) <= 24);

// A member of an object that has no tree yet: its key (kept apart from the
// child's own key text, as a tree keeps it) and the child.
struct Member {
    TextRef key;
    JsonNodeId id = 0;
};

// Slot-indexed storage in chunks of `kSlots`: growing adds chunks and moves
// nothing. With `kInit` false a chunk's elements are left unwritten (the
// type must be an implicit-lifetime aggregate that needs no destruction);
// otherwise they are value-initialised.
template <class T, bool kInit>
class SlotChunks {
public:
    static constexpr unsigned kBits = 10;
    static constexpr std::size_t kSlots = std::size_t{1} << kBits;
    static_assert(kInit || (std::is_aggregate_v<T> && std::is_trivially_destructible_v<T> &&
                            std::is_trivially_copyable_v<T>));

    T& operator[](std::uint32_t slot) { return chunks_[slot >> kBits][slot & (kSlots - 1)]; }
    const T& operator[](std::uint32_t slot) const { return chunks_[slot >> kBits][slot & (kSlots - 1)]; }

    std::size_t Chunks() const { return chunks_.size(); }
    // Chunks needed to hold `n` slots.
    static std::size_t ChunksFor(std::size_t n) { return (n + kSlots - 1) >> kBits; }

    struct Deleter {
        void operator()(T* p) const {
            if constexpr (kInit)
                delete[] p;
            else
                ::operator delete(p);
        }
    };
    using Chunk = std::unique_ptr<T[], Deleter>;

    // A new chunk; throws std::bad_alloc.
    static Chunk NewChunk() {
        if constexpr (kInit)
            return Chunk(new T[kSlots]());
        else
            return Chunk(static_cast<T*>(::operator new(sizeof(T) * kSlots)));
    }
    // Room for `n` chunk pointers, so that `Adopt` cannot fail.
    void Reserve(std::size_t n) { chunks_.reserve(n); }
    void Adopt(Chunk&& chunk) noexcept { chunks_.push_back(std::move(chunk)); }

    // Calls `f` on the first `n` slots, those that exist.
    template <class F>
    void ForEach(std::size_t n, F f) {
        for (std::size_t c = 0; c < std::min(ChunksFor(n), chunks_.size()); ++c) {
            T* chunk = chunks_[c].get();
            const std::size_t end = std::min(kSlots, n - c * kSlots);
            for (std::size_t i = 0; i < end; ++i) f(chunk[i]);
        }
    }

private:
    std::vector<Chunk> chunks_;
};

class NodeTable {
public:
    NodeRecord& operator[](JsonNodeId id) { return records_[slotOf_[static_cast<std::size_t>(id)]]; }
    const NodeRecord& operator[](JsonNodeId id) const { return records_[slotOf_[static_cast<std::size_t>(id)]]; }

    // Arrays: element IDs in order. A node without a box (and every free ID)
    // reads the one empty list: through the writable form a list may be
    // shrunk, reordered or swapped with an empty one, never appended to;
    // appending takes `ListToFill`.
    IdList& List(JsonNodeId id) {
        const std::uint32_t box = BoxOf(id);
        return box == 0 ? none_.list : boxes_[box].list;
    }
    const IdList& List(JsonNodeId id) const {
        const std::uint32_t box = BoxOf(id);
        return box == 0 ? none_.list : boxes_[box].list;
    }
    std::int32_t ElementCount(JsonNodeId id) const { return static_cast<std::int32_t>(List(id).size()); }
    // The list of a live ID, to append to: the node gets its box first if
    // it has none. Throws std::bad_alloc with nothing changed.
    IdList& ListToFill(JsonNodeId id) { return ListToFill((*this)[id]); }
    // Appends to the list of a live record that has its box and room in
    // it; false, with nothing changed, otherwise (then `ListToFill`).
    bool AppendInPlace(NodeRecord& r, JsonNodeId element) {
        return r.box != 0 && boxes_[r.box].list.TryAppend(element);
    }
    // The same, for the record of a live ID at hand.
    IdList& ListToFill(NodeRecord& r) {
        assert(&r != &records_[0] && none_.list.empty() && none_.span.count == 0);
        return boxes_[r.box != 0 ? r.box : GiveBox(r)].list;
    }
    // The member list of an object without a tree. Member lists are written
    // once (`SetMembers`) and dropped whole (`DropMembers`), so they are kept
    // one after another in one pool, in the order they were made; a view is
    // good until the next `SetMembers` or `CompactMembers`.
    std::span<Member> Members(JsonNodeId id) { return View(SpanOf(id)); }
    std::span<const Member> Members(JsonNodeId id) const { return View(SpanOf(id)); }
    // Room for the `count` members of a live ID that has none, to be filled
    // in key order. Throws std::bad_alloc with nothing changed.
    Member* SetMembers(JsonNodeId id, std::size_t count) {
        assert(slotOf_[static_cast<std::size_t>(id)] != 0 && SpanOf(id).count == 0);
        const std::size_t at = pool_.size();
        if (count == 0) return pool_.data() + at;  // an empty list needs no box
        NodeRecord& r = (*this)[id];
        Span& span = boxes_[r.box != 0 ? r.box : GiveBox(r)].span;
        pool_.resize(at + count);
        span = Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(count)};
        poolLive_ += count;
        return pool_.data() + at;
    }
    // Forgets an ID's members (their key texts are the caller's to release).
    void DropMembers(JsonNodeId id) {
        const std::uint32_t box = BoxOf(id);
        if (box == 0) return;
        Span& span = boxes_[box].span;
        poolLive_ -= span.count;
        span = Span{};
        if (poolLive_ == 0) pool_.clear();  // the next lists start at the front again
    }
    // Moves the live member lists together when the pool is mostly holes.
    void CompactMembers() {
        if (pool_.size() <= 2 * poolLive_ + 65536) return;
        std::vector<Member> packed;
        packed.reserve(poolLive_);
        boxes_.ForEach(boxCount_, [&](Box& box) {
            Span& span = box.span;
            if (span.count == 0) return;  // a free box's `at` links the free chain
            const auto at = static_cast<std::uint32_t>(packed.size());
            packed.insert(packed.end(), pool_.begin() + span.at, pool_.begin() + span.at + span.count);
            span.at = at;
        });
        pool_.swap(packed);
    }

    // Gives a free ID a slot of its own, holding the empty record (no box).
    NodeRecord& Claim(JsonNodeId id) {
        assert(slotOf_[static_cast<std::size_t>(id)] == 0);
        // Slot 0 stands for every free ID and must never have been written.
        assert(records_[0].type == 0 && records_[0].tree == 0 && records_[0].key.size == 0 &&
               records_[0].value.size == 0 && !records_[0].hasList && !records_[0].hasMembers &&
               records_[0].box == 0);
        if (inUse_ == 0) cursor_ = 1;  // an empty store fills from the start
        const std::uint32_t slot = TakeSlot();
        slotOf_[static_cast<std::size_t>(id)] = slot;
        ++inUse_;
        records_[slot] = NodeRecord{};
        return records_[slot];
    }

    // Hands the ID's slot back (its record is reset when the slot is next
    // claimed) and its box, whose list is emptied here (a small list keeps
    // its memory for the next container); the caller has dropped its members.
    void Release(JsonNodeId id) {
        std::uint32_t& slot = slotOf_[static_cast<std::size_t>(id)];
        if (slot == 0) return;
        if (NodeRecord& r = records_[slot]; r.box != 0) FreeBox(r);
        MarkFree(slot);
        slot = 0;
        --inUse_;
    }

    bool HasSlot(JsonNodeId id) const { return slotOf_[static_cast<std::size_t>(id)] != 0; }
    std::uint32_t SlotOf(JsonNodeId id) const { return slotOf_[static_cast<std::size_t>(id)]; }

    // Cache hints: the ID's table entry, and (once that is at hand) its record.
    void PrefetchEntry(JsonNodeId id) const { __builtin_prefetch(&slotOf_[static_cast<std::size_t>(id)], 1); }
    void PrefetchRecord(JsonNodeId id) const { __builtin_prefetch(&records_[slotOf_[static_cast<std::size_t>(id)]], 1); }

    // Logical size (capacity + 1); growing keeps every ID's record.
    std::size_t size() const { return slotOf_.size(); }
    std::size_t capacity() const { return slotOf_.capacity(); }
    // Room in the ID index and the free-slot bits for `n` IDs; the records
    // get their chunks as `resize` needs them, the boxes as nodes need them.
    void reserve(std::size_t n) {
        slotOf_.reserve(n);
        freeBits_.reserve((n + 63) / 64);
        summary_.reserve(((n + 63) / 64 + 63) / 64);
    }
    // Throws std::bad_alloc with nothing changed.
    void resize(std::size_t n) {
        assert(n >= slotOf_.size());
        const std::size_t old = slotOf_.size();
        // Everything that can fail comes first.
        const std::size_t have = records_.Chunks(), need = std::max(Records::ChunksFor(n), have);
        std::vector<Records::Chunk> records;
        for (std::size_t c = have; c < need; ++c) records.push_back(Records::NewChunk());
        records_.Reserve(need);
        reserve(n);
        // Nothing below allocates.
        if (have == 0 && need > 0) new (&records[0][0]) NodeRecord{};  // slot 0: the empty record
        for (Records::Chunk& chunk : records) records_.Adopt(std::move(chunk));
        slotOf_.resize(n, 0);
        freeBits_.resize((n + 63) / 64, 0);
        summary_.resize((freeBits_.size() + 63) / 64, 0);
        // Slot 0 is never free; the new slots are.
        MarkFreeRange(old == 0 ? 1 : old, n);
    }
    // Every ID free, no slot or box in use; memory is kept, but for lists'.
    void clear() {
        boxes_.ForEach(boxCount_, [](Box& box) { box = Box{}; });
        boxCount_ = 1;
        freeBox_ = 0;
        slotOf_.clear();
        pool_.clear();
        poolLive_ = 0;
        freeBits_.clear();
        summary_.clear();
        inUse_ = 0;
        cursor_ = 1;
    }
private:
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t count = 0;
    };
    // A container's element list and member span. A free box has an empty
    // list and span; its `span.at` is the next free box (0: none).
    struct Box {
        IdList list;
        Span span;
    };

    std::uint32_t BoxOf(JsonNodeId id) const { return records_[slotOf_[static_cast<std::size_t>(id)]].box; }
    Span SpanOf(JsonNodeId id) const {
        const std::uint32_t box = BoxOf(id);
        return box == 0 ? Span{} : boxes_[box].span;
    }

    // Gives a claimed record without a box one, from the free chain (or a
    // fresh chunk). Throws std::bad_alloc with nothing changed. Out of line,
    // as is `FreeBox`: most nodes never have a box, most appends find it.
    [[gnu::noinline]] std::uint32_t GiveBox(NodeRecord& r) {
        assert(r.box == 0);
        if (freeBox_ != 0) {
            r.box = freeBox_;
            freeBox_ = boxes_[r.box].span.at;
            boxes_[r.box].span.at = 0;
            return r.box;
        }
        if (boxCount_ >= boxes_.Chunks() * Boxes::kSlots) {
            Boxes::Chunk chunk = Boxes::NewChunk();
            boxes_.Reserve(boxes_.Chunks() + 1);
            boxes_.Adopt(std::move(chunk));
        }
        r.box = static_cast<std::uint32_t>(boxCount_++);
        return r.box;
    }
    // Takes the record's box back, its list emptied (a small list's memory
    // kept for the next container).
    [[gnu::noinline]] void FreeBox(NodeRecord& r) {
        const std::uint32_t index = r.box;
        r.box = 0;
        Box& box = boxes_[index];
        assert(box.span.count == 0);
        if (box.list.capacity() > 256)
            IdList().swap(box.list);
        else
            box.list.clear();
        box.span.at = freeBox_;
        freeBox_ = index;
    }

    static std::uint64_t From(std::size_t bit) { return ~std::uint64_t{0} << (bit & 63); }

    void MarkFree(std::uint32_t slot) {
        freeBits_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
        summary_[slot >> 12] |= std::uint64_t{1} << ((slot >> 6) & 63);
    }
    // Slots [from, to) become free, a word at a time.
    void MarkFreeRange(std::size_t from, std::size_t to) {
        while (from < to && (from & 63) != 0) MarkFree(static_cast<std::uint32_t>(from++));
        for (; from + 64 <= to; from += 64) {
            freeBits_[from >> 6] = ~std::uint64_t{0};
            summary_[from >> 12] |= std::uint64_t{1} << ((from >> 6) & 63);
        }
        while (from < to) MarkFree(static_cast<std::uint32_t>(from++));
    }

    // The first word at or after `start` with a free slot, wrapping once
    // (a summary bit per word keeps the search short in a full table).
    std::size_t NextFreeWord(std::size_t start) const {
        const std::size_t sWords = summary_.size();
        if (start >= freeBits_.size()) start = 0;
        std::size_t sw = start >> 6;
        std::uint64_t bits = summary_[sw] & From(start);
        for (std::size_t scanned = 0; bits == 0; ++scanned) {
            assert(scanned <= sWords);
            sw = sw + 1 == sWords ? 0 : sw + 1;
            bits = summary_[sw];
        }
        return sw * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }

    // The first free slot at or after the cursor, wrapping once. A free slot
    // always exists when a free ID does: the table has a slot per ID.
    std::uint32_t TakeSlot() {
        std::size_t w = cursor_ >> 6;
        std::uint64_t bits = freeBits_[w] & From(cursor_);
        if (bits == 0) {
            w = NextFreeWord(w + 1);
            bits = freeBits_[w];
        }
        const auto slot = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        freeBits_[w] &= ~(std::uint64_t{1} << (slot & 63));
        if (freeBits_[w] == 0) summary_[w >> 6] &= ~(std::uint64_t{1} << (w & 63));
        cursor_ = slot + 1 < slotOf_.size() ? slot + 1 : 1;
        return slot;
    }

    std::span<Member> View(Span span) { return {pool_.data() + span.at, span.count}; }
    std::span<const Member> View(Span span) const { return {pool_.data() + span.at, span.count}; }

    // Records by slot, written when their slot is claimed (slot 0 when the
    // first chunk comes). Boxes by index, index 0 unused; boxes below
    // `boxCount_` are valid, those above were never handed out.
    using Records = SlotChunks<NodeRecord, false>;
    using Boxes = SlotChunks<Box, true>;

    std::vector<std::uint32_t> slotOf_;   // by ID; 0: free
    Records records_;
    Boxes boxes_;
    std::size_t boxCount_ = 1;
    std::uint32_t freeBox_ = 0;  // head of the free chain, 0: empty
    Box none_;                   // what a node without a box reads; stays empty
    std::vector<Member> pool_;   // member lists one after another
    std::size_t poolLive_ = 0;   // members in live lists
    std::vector<std::uint64_t> freeBits_;  // by slot: 1 = free
    std::vector<std::uint64_t> summary_;   // by word of freeBits_: 1 = has a free slot
    std::size_t inUse_ = 0;
    std::uint32_t cursor_ = 1;
};

}  // namespace mardotel::json::detail
