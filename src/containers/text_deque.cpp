/*
 * Two double-ended text lists, WsLst over UTF-16 units and StrLst over bytes, share one set of
 * templates parameterised by a kind struct that supplies the tag, the box operations and the item
 * format. Each list record lives in its kind's pool and heads a doubly linked chain of nodes from
 * MemAllocZero. Each node owns a text box, so a push creates a box and a pop reads its text and
 * frees it. Every operation on an existing list first finds its record by handle and tag. The text
 * form is a 32-bit count followed by the items, and FromText builds a scratch chain before
 * adopting it.
 */
#include "containers/text_deque.h"

#include <new>

#include "containers/detail/error_probe.h"
#include "containers/detail/handle_pool.h"
#include "containers/detail/le_bytes.h"
#include "containers/text_box.h"
#include "containers/zero_memory.h"

namespace mardotel::containers {
namespace {

// One link of the chain. prev is null on the first node and next is null on the last; the node's
// box is freed whenever the node is.
struct DequeNode {
    DequeNode* prev;
    DequeNode* next;
    Handle box;
};

// Kept by Push, Pop and ClearRecord: count equals the number of linked nodes, and first and last
// are both null exactly when count is 0.
struct DequeRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    std::int32_t count = 0;
    DequeNode* first = nullptr;
    DequeNode* last = nullptr;
};

// What differs between the two kinds: the text type, the box operations and
// how an item is written in the text form.
struct WideKind {
    using Text = std::u16string;
    using View = std::u16string_view;
    static constexpr std::uint32_t kTag = kTagWsLst;
    static Handle BoxNew(View t) { return WsBoxNew(t); }
    static Text BoxGet(Handle b) { return WsBoxGet(b); }
    static void BoxFree(Handle b) { WsBoxFree(b); }
    // Writes the length, then each unit as its own 32-bit number, so "hi" takes 4 + 2 * 4 = 12
    // bytes.
    static void PutItem(std::string& out, const Text& t) {
        detail::PutInt32(out, static_cast<std::int32_t>(t.size()));
        for (char16_t u : t) detail::PutInt32(out, static_cast<std::int32_t>(u));
    }
    // Reads an item of n units at `o`; false when malformed.
    static bool GetItem(std::string_view text, std::size_t& o, std::int32_t n, Text& item) {
        // The product is taken in 64 bits so a huge n cannot wrap; for example, 3 units need 12
        // bytes left after o.
        if (static_cast<std::uint64_t>(n) * 4 > text.size() - o) return false;
        item.resize(static_cast<std::size_t>(n));
        for (std::int32_t k = 0; k < n; ++k, o += 4) {
            std::int32_t unit = detail::GetInt32(text.data() + o);
            // A value outside 0 to 0xffff is malformed, and the caller then discards the partly
            // filled item.
            if (unit < 0 || unit > 0xffff) return false;
            item[static_cast<std::size_t>(k)] = static_cast<char16_t>(unit);
        }
        return true;
    }
};

struct ByteKind {
    using Text = std::string;
    using View = std::string_view;
    static constexpr std::uint32_t kTag = kTagStrLst;
    static Handle BoxNew(View t) { return StrBoxNew(t); }
    static Text BoxGet(Handle b) { return StrBoxGet(b); }
    static void BoxFree(Handle b) { StrBoxFree(b); }
    static void PutItem(std::string& out, const Text& t) {
        detail::PutInt32(out, static_cast<std::int32_t>(t.size()));
        out += t;
    }
    static bool GetItem(std::string_view text, std::size_t& o, std::int32_t n, Text& item) {
        // A length beyond the remaining bytes is malformed. Otherwise the bytes are copied and o
        // moves past them.
        if (static_cast<std::size_t>(n) > text.size() - o) return false;
        item.assign(text.data() + o, static_cast<std::size_t>(n));
        o += static_cast<std::size_t>(n);
        return true;
    }
};

constinit detail::Pool<DequeRecord, detail::Kind::WsLst> g_wide;
constinit detail::Pool<DequeRecord, detail::Kind::StrLst> g_bytes;

template <class K>
auto& PoolOf() {
    // The pool is chosen at compile time from the kind's tag.
    if constexpr (K::kTag == kTagWsLst) {
        return g_wide;
    } else {
        return g_bytes;
    }
}

template <class K>
DequeRecord* Get(Handle h) {
    return PoolOf<K>().Get(h, K::kTag);
}

// Frees every node and its box but leaves the record in its pool, so the handle stays valid.
template <class K>
void ClearRecord(DequeRecord& list) {
    DequeNode* node = list.first;
    while (node != nullptr) {
        DequeNode* next = node->next;
        K::BoxFree(node->box);
        MemFree(node);
        node = next;
    }
    list.first = nullptr;
    list.last = nullptr;
    list.count = 0;
}

// Links a new item at one end; false (158 raised) when the node or its box is
// refused, the list unchanged.
template <class K>
bool Push(DequeRecord& list, typename K::View text, bool atFront, const char* op) {
    // The node is allocated before the box, so either refusal can be undone without touching the
    // list.
    void* block = MemAllocZero(sizeof(DequeNode));
    if (block == nullptr) {
        RaiseLibError(op, kErrNoMemory);
        return false;
    }
    auto* node = new (block) DequeNode{nullptr, nullptr, 0};
    Handle box = 0;
    // BoxNew can return a box with 158 raised when only its text buffer was refused. A raise
    // therefore counts as failure even with a non-zero box, and that box is freed.
    std::int32_t raised = detail::RaisedBy([&] { box = K::BoxNew(text); });
    if (box == 0 || raised != 0) {
        if (box != 0) K::BoxFree(box);
        MemFree(node);
        RaiseLibError(op, kErrNoMemory);
        return false;
    }
    node->box = box;
    // On a front push, the old first node, if any, points back to the new one. On an empty list
    // the new node also becomes last.
    if (atFront) {
        node->next = list.first;
        if (list.first != nullptr) {
            list.first->prev = node;
        } else {
            list.last = node;
        }
        list.first = node;
    } else {
        node->prev = list.last;
        if (list.last != nullptr) {
            list.last->next = node;
        } else {
            list.first = node;
        }
        list.last = node;
    }
    ++list.count;
    return true;
}

template <class K>
void PushChecked(Handle h, typename K::View text, bool atFront, const char* op) {
    DequeRecord* list = Get<K>(h);
    if (list == nullptr) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    Push<K>(*list, text, atFront, op);
}

template <class K>
typename K::Text Pop(Handle h, bool fromFront) {
    DequeRecord* list = Get<K>(h);
    // A bad handle or an empty list gives the empty text without raising. The text is read before
    // its box is freed.
    if (list == nullptr || list->count == 0 || list->first == nullptr) return {};
    DequeNode* node = fromFront ? list->first : list->last;
    typename K::Text text = K::BoxGet(node->box);
    // Unlinking the only node empties both ends.
    if (fromFront) {
        list->first = node->next;
        if (list->first != nullptr) {
            list->first->prev = nullptr;
        } else {
            list->last = nullptr;
        }
    } else {
        list->last = node->prev;
        if (list->last != nullptr) {
            list->last->next = nullptr;
        } else {
            list->first = nullptr;
        }
    }
    K::BoxFree(node->box);
    MemFree(node);
    --list->count;
    return text;
}

template <class K>
typename K::Text Peek(Handle h, bool atFront) {
    const DequeRecord* list = Get<K>(h);
    // Peeking never raises; a bad handle or an empty list gives the empty text.
    if (list == nullptr) return {};
    const DequeNode* node = atFront ? list->first : list->last;
    return node != nullptr ? K::BoxGet(node->box) : typename K::Text();
}

template <class K>
Handle New(const char* op) {
    DequeRecord* list = PoolOf<K>().Acquire();
    if (list == nullptr) {
        RaiseLibError(op, kErrNoMemory);
        return 0;
    }
    list->tag = K::kTag;
    return list->self;
}

template <class K>
Handle Free(Handle h, const char* op) {
    // The null handle is ignored silently. A bad handle raises 155 and is handed back unchanged,
    // while success gives 0.
    if (h == 0) return 0;
    DequeRecord* list = Get<K>(h);
    if (list == nullptr) {
        RaiseLibError(op, kErrBadHandle);
        return h;
    }
    ClearRecord<K>(*list);
    PoolOf<K>().Release(list);
    return 0;
}

template <class K>
Handle Clone(Handle h, const char* op) {
    const DequeRecord* src = Get<K>(h);
    if (src == nullptr) return 0;
    Handle copy = New<K>(op);
    if (copy == 0) return 0;
    DequeRecord* dst = Get<K>(copy);
    // Items are pushed at the back in chain order, so the copy keeps the order. The first refusal
    // frees the partial copy and gives 0; a bad source gives 0 without raising.
    for (const DequeNode* n = src->first; n != nullptr; n = n->next) {
        if (!Push<K>(*dst, K::BoxGet(n->box), false, op)) {
            Free<K>(copy, op);
            return 0;
        }
    }
    return copy;
}

template <class K>
std::string ToText(Handle h) {
    const DequeRecord* list = Get<K>(h);
    if (list == nullptr) return {};
    std::string out;
    // Even an empty list writes a count of 0 as four bytes, and FromText reads those back as an
    // empty list.
    detail::PutInt32(out, list->count);
    for (const DequeNode* n = list->first; n != nullptr; n = n->next) K::PutItem(out, K::BoxGet(n->box));
    return out;
}

// All or nothing: the items are built in a scratch list and moved in only
// when the whole text has been read.
template <class K>
void FromText(Handle h, std::string_view text, const char* op) {
    DequeRecord* list = Get<K>(h);
    // A bad handle is ignored without raising, and the empty text clears the list.
    if (list == nullptr) return;
    if (text.empty()) {
        ClearRecord<K>(*list);
        return;
    }
    if (text.size() < 4) {
        RaiseLibError(op, kErrMalformed);
        return;
    }
    Handle scratchHandle = New<K>(op);
    if (scratchHandle == 0) return;
    DequeRecord* scratch = Get<K>(scratchHandle);
    // Raises 163 and frees the scratch list along with every item pushed into it so far.
    auto malformed = [&] {
        RaiseLibError(op, kErrMalformed);
        Free<K>(scratchHandle, op);
    };
    std::int32_t count = detail::GetInt32(text.data());
    std::size_t o = 4;
    if (count < 0) return malformed();
    typename K::Text item;
    for (std::int32_t i = 0; i < count; ++i) {
        // Each item needs a 4-byte length; o never exceeds the size, so the subtraction cannot
        // wrap.
        if (text.size() - o < 4) return malformed();
        std::int32_t n = detail::GetInt32(text.data() + o);
        o += 4;
        if (n < 0) return malformed();
        if (!K::GetItem(text, o, n, item)) return malformed();
        // Push has already raised 158, so only the scratch list is freed and the target keeps its
        // items.
        if (!Push<K>(*scratch, item, false, op)) {
            Free<K>(scratchHandle, op);
            return;
        }
    }
    // Bytes left over after the last item make the whole text malformed.
    if (o != text.size()) return malformed();
    ClearRecord<K>(*list);
    list->count = scratch->count;
    list->first = scratch->first;
    list->last = scratch->last;
    // The scratch record is emptied before it is freed, so the adopted nodes are not freed with
    // it.
    scratch->count = 0;
    scratch->first = nullptr;
    scratch->last = nullptr;
    Free<K>(scratchHandle, op);
}

}  // namespace

Handle WsLstNew() { return New<WideKind>("WsLstNew"); }
Handle WsLstFree(Handle list) { return Free<WideKind>(list, "WsLstFree"); }
// Checks the handle and its tag without raising.
std::uint32_t WsLstIsValid(Handle value) { return Get<WideKind>(value) != nullptr ? kTagWsLst : 0; }
// A bad handle is ignored without raising.
void WsLstClear(Handle list) {
    if (DequeRecord* rec = Get<WideKind>(list)) ClearRecord<WideKind>(*rec);
}
// A bad handle counts as 0 items without raising.
std::int32_t WsLstCount(Handle list) {
    const DequeRecord* rec = Get<WideKind>(list);
    return rec != nullptr ? rec->count : 0;
}
void WsLstPushFirst(Handle list, std::u16string_view text) { PushChecked<WideKind>(list, text, true, "WsLstPushFirst"); }
void WsLstPushLast(Handle list, std::u16string_view text) { PushChecked<WideKind>(list, text, false, "WsLstPushLast"); }
std::u16string WsLstPopFirst(Handle list) { return Pop<WideKind>(list, true); }
std::u16string WsLstPopLast(Handle list) { return Pop<WideKind>(list, false); }
std::u16string WsLstPeekFirst(Handle list) { return Peek<WideKind>(list, true); }
std::u16string WsLstPeekLast(Handle list) { return Peek<WideKind>(list, false); }
Handle WsLstClone(Handle list) { return Clone<WideKind>(list, "WsLstClone"); }
std::string WsLstToText(Handle list) { return ToText<WideKind>(list); }
void WsLstFromText(Handle list, std::string_view text) { FromText<WideKind>(list, text, "WsLstFromText"); }

Handle StrLstNew() { return New<ByteKind>("StrLstNew"); }
Handle StrLstFree(Handle list) { return Free<ByteKind>(list, "StrLstFree"); }
std::uint32_t StrLstIsValid(Handle value) { return Get<ByteKind>(value) != nullptr ? kTagStrLst : 0; }
void StrLstClear(Handle list) {
    if (DequeRecord* rec = Get<ByteKind>(list)) ClearRecord<ByteKind>(*rec);
}
std::int32_t StrLstCount(Handle list) {
    const DequeRecord* rec = Get<ByteKind>(list);
    return rec != nullptr ? rec->count : 0;
}
void StrLstPushFirst(Handle list, std::string_view text) { PushChecked<ByteKind>(list, text, true, "StrLstPushFirst"); }
void StrLstPushLast(Handle list, std::string_view text) { PushChecked<ByteKind>(list, text, false, "StrLstPushLast"); }
std::string StrLstPopFirst(Handle list) { return Pop<ByteKind>(list, true); }
std::string StrLstPopLast(Handle list) { return Pop<ByteKind>(list, false); }
std::string StrLstPeekFirst(Handle list) { return Peek<ByteKind>(list, true); }
std::string StrLstPeekLast(Handle list) { return Peek<ByteKind>(list, false); }
Handle StrLstClone(Handle list) { return Clone<ByteKind>(list, "StrLstClone"); }
std::string StrLstToText(Handle list) { return ToText<ByteKind>(list); }
void StrLstFromText(Handle list, std::string_view text) { FromText<ByteKind>(list, text, "StrLstFromText"); }

}  // namespace mardotel::containers
