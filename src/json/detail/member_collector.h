// The members of the objects a parse has open, gathered until each object
// closes and then handed to its member list in key order (the parser builds
// no member tree; the store makes one the first time it is asked for).
//
// The open objects nest, so their members lie one after another, innermost
// last; an object is named by where its members begin (`Open`). A repeated
// key replaces the earlier member in place (the last value wins). Small
// objects find a repeated key by a scan that compares length and first unit
// first; an object with more than kIndexedMembers members gets an index of
// key hashes, kept only while it is the innermost open object (a key can
// only be added to the innermost one).
//
// The lists are kept by the calling thread from one parse to the next, so a
// parse does not grow them from nothing again; one collector per thread may
// be alive at a time. Each key is an arena text the caller holds a reference
// for, which `Settle` hands on to the object's member list; the collector
// takes no reference of its own. Growth throws std::bad_alloc; the parse that
// meets it ends, and the next collector of the thread starts empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "json/detail/text_arena.h"
#include "json/store.h"

namespace mardotel::json::detail {

class MemberCollector {
public:
    // Objects with more members than this find repeated keys through an
    // index instead of a scan.
    static constexpr std::size_t kIndexedMembers = 32;

    MemberCollector();
    MemberCollector(const MemberCollector&) = delete;
    MemberCollector& operator=(const MemberCollector&) = delete;

    // Where the members of an object opened now begin.
    std::size_t Open() const { return pending_.size(); }

    // `Find` and `Add` run once per member parsed; they are forced inline so
    // that the parser's member loop makes no call for them.
    //
    // The child slot of the innermost object's member with `key` (never
    // empty), or null when the key is new; `hash` receives what `Add` needs
    // for a new key. The slot is good until the next `Add` or `Settle`.
    [[gnu::always_inline]] JsonNodeId* Find(std::size_t memberStart, std::u16string_view key, std::uint32_t& hash) {
        const bool indexed = !indexes_.empty() && indexes_.back().memberStart == memberStart;
        hash = indexed ? KeyHash(key) : 0;
        const std::size_t at = indexed ? FindIndexed(key, hash) : FindByScan(memberStart, key);
        return at == kNone ? nullptr : &pending_[at].id;
    }

    // Adds a member with a new key to the innermost object; `units` are the
    // units of `key`, `hash` comes from the `Find` that missed it.
    [[gnu::always_inline]] void Add(std::size_t memberStart, TextRef key, const char16_t* units, JsonNodeId child,
                                    std::uint32_t hash) {
        pending_.push_back(PendingMember{key, units, child, hash});
        if (pending_.size() - memberStart > kIndexedMembers) IndexMember(memberStart, pending_.size() - 1);
    }

    // Hands the innermost object's members, in key order, to its member
    // list in the store, and closes the object.
    void Settle(JsonNodeId object, std::size_t memberStart);

private:
    struct PendingMember {
        TextRef key;
        const char16_t* data;  // the key's units
        JsonNodeId id;
        std::uint32_t hash;

        std::u16string_view Key() const { return {data, key.size}; }
    };

    // An open-addressing index of a large object's members (positions in
    // `pending_` + 1, 0 for an empty cell).
    struct MemberIndex {
        std::size_t memberStart = 0;
        std::size_t count = 0;
        std::vector<std::uint32_t> cells;
    };

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // A hash of every unit, four at a time: keys that share long prefixes
    // and suffixes (dates, numbered names) must still spread over the index.
    static std::uint32_t KeyHash(std::u16string_view k) {
        std::uint64_t h = (k.size() + 1) * 0x9E3779B97F4A7C15ull;
        const char16_t* p = k.data();
        std::size_t n = k.size();
        for (; n >= 4; n -= 4, p += 4) {
            std::uint64_t a;
            std::memcpy(&a, p, 8);
            h = (h ^ a) * 0xC2B2AE3D27D4EB4Full;
            h ^= h >> 29;
        }
        for (; n > 0; --n, ++p) h = (h ^ *p) * 0x100000001B3ull;
        h ^= h >> 32;
        return static_cast<std::uint32_t>(h);
    }

    std::size_t FindIndexed(std::u16string_view k, std::uint32_t hash) const {
        const MemberIndex& index = indexes_.back();
        const std::size_t mask = index.cells.size() - 1;
        for (std::size_t c = hash & mask; index.cells[c] != 0; c = (c + 1) & mask) {
            const PendingMember& m = pending_[index.cells[c] - 1];
            if (m.hash == hash && m.Key() == k) return index.cells[c] - 1;
        }
        return kNone;
    }

    // Length and first unit tell most keys apart before any comparison.
    std::size_t FindByScan(std::size_t memberStart, std::u16string_view k) const {
        const char16_t first = k[0];
        for (std::size_t i = memberStart; i < pending_.size(); ++i) {
            const PendingMember& m = pending_[i];
            if (m.key.size == k.size() && m.data[0] == first && m.Key() == k) return i;
        }
        return kNone;
    }

    void IndexMember(std::size_t memberStart, std::size_t at);
    void IndexInsert(MemberIndex& index, std::size_t at);

    std::vector<PendingMember>& pending_;  // of the open objects, innermost last
    std::vector<MemberIndex>& indexes_;    // of the open objects that have one, innermost last
};

}  // namespace mardotel::json::detail
