/*
 * Keeps each integer list as a pooled record holding a count and pointers to both ends of a chain
 * of nodes drawn from the shared list-node pool, so a node handle can be resolved without knowing
 * its list. Every public call first turns its handle into a record through the pool's tag check
 * and answers with its failure value when that fails; only some of them raise. Nodes come from
 * NewNode, which stamps them live and owned by their list, and leave through Unlink or ClearList,
 * which give them back to the pool. The text form is the count followed by each value, four
 * little-endian bytes apiece.
 */
#include "containers/int_list.h"

#include "containers/detail/handle_pool.h"
#include "containers/detail/int_list_node.h"

namespace mardotel::containers {
namespace {

using NodeRecord = detail::ListNodeRecord;
constexpr std::uint32_t kLiveNode = detail::kLiveListNode;

// One list: `self` is its own handle and `count` its node count. `first` and `last` are both null
// exactly when the list is empty, and the push, unlink and clear steps keep it that way.
struct ListRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    std::int32_t count = 0;
    NodeRecord* first = nullptr;
    NodeRecord* last = nullptr;
};

constinit detail::Pool<ListRecord, detail::Kind::LnLst> g_lists;
auto& g_nodes = detail::g_listNodes;

ListRecord* GetList(Handle h) { return g_lists.Get(h, kTagLnLst); }
NodeRecord* GetNode(Handle h) { return detail::GetListNode(h); }

// Draws a node from the shared pool and marks it live and owned by `list`; the caller links it in.
// On refusal it raises kErrNoMemory under `op`'s name and returns null, leaving the list
// untouched.
NodeRecord* NewNode(ListRecord& list, std::int32_t value, const char* op) {
    NodeRecord* node = g_nodes.Acquire();
    if (node == nullptr) {
        RaiseLibError(op, kErrNoMemory);
        return nullptr;
    }
    node->tag = kLiveNode;
    node->owner = list.self;
    node->value = value;
    return node;
}

// Links a new node after `last`. A refused node leaves the list as it was, and callers detect that
// by an unchanged count.
void PushLast(ListRecord& list, std::int32_t value, const char* op) {
    NodeRecord* node = NewNode(list, value, op);
    if (node == nullptr) return;
    node->prev = list.last;
    if (list.last != nullptr) {
        list.last->next = node;
    } else {
        list.first = node;
    }
    list.last = node;
    ++list.count;
}

// Repoints the node's neighbours, or the list's ends where it has none, then releases the node;
// the caller must make sure the node belongs to this list. The count never goes below zero.
void Unlink(ListRecord& list, NodeRecord* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        list.first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        list.last = node->prev;
    }
    if (list.count > 0) --list.count;
    g_nodes.Release(node);
}

// Reads `next` before each release, because a released node must not be read again.
void ClearList(ListRecord& list) {
    NodeRecord* node = list.first;
    while (node != nullptr) {
        NodeRecord* next = node->next;
        g_nodes.Release(node);
        node = next;
    }
    list.first = nullptr;
    list.last = nullptr;
    list.count = 0;
}

// Appends `v` as four bytes, lowest first; for example 258 becomes 02 01 00 00.
void PutLE(std::string& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    char bytes[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                     static_cast<char>((u >> 16) & 0xff), static_cast<char>((u >> 24) & 0xff)};
    out.append(bytes, 4);
}

// Reads back what PutLE wrote. Each byte passes through unsigned char first, so a byte such as
// 0xff is not sign-extended into the higher bits.
std::int32_t GetLE(const char* p) {
    auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return static_cast<std::int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
}

}  // namespace

// The pool hands out the record with its handle already in `self`; only the tag is set here.
Handle LnLstNew() {
    ListRecord* list = g_lists.Acquire();
    if (list == nullptr) {
        RaiseLibError("LnLstNew", kErrNoMemory);
        return 0;
    }
    list->tag = kTagLnLst;
    return list->self;
}

// A null handle is no error. A handle that is not a live list raises kErrBadHandle and is
// returned, so the caller still holds it.
Handle LnLstFree(Handle list) {
    if (list == 0) return 0;
    ListRecord* rec = GetList(list);
    if (rec == nullptr) {
        RaiseLibError("LnLstFree", kErrBadHandle);
        return list;
    }
    ClearList(*rec);
    g_lists.Release(rec);
    return 0;
}

std::uint32_t LnLstIsValid(Handle value) { return GetList(value) != nullptr ? kTagLnLst : 0; }

void LnLstClear(Handle list) {
    if (ListRecord* rec = GetList(list)) ClearList(*rec);
}

std::int32_t LnLstCount(Handle list) {
    const ListRecord* rec = GetList(list);
    return rec != nullptr ? rec->count : 0;
}

void LnLstPushFirst(Handle list, std::int32_t value) {
    ListRecord* rec = GetList(list);
    if (rec == nullptr) {
        RaiseLibError("LnLstPushFirst", kErrBadHandle);
        return;
    }
    NodeRecord* node = NewNode(*rec, value, "LnLstPushFirst");
    if (node == nullptr) return;
    node->next = rec->first;
    if (rec->first != nullptr) {
        rec->first->prev = node;
    } else {
        rec->last = node;
    }
    rec->first = node;
    ++rec->count;
}

void LnLstPushLast(Handle list, std::int32_t value) {
    ListRecord* rec = GetList(list);
    if (rec == nullptr) {
        RaiseLibError("LnLstPushLast", kErrBadHandle);
        return;
    }
    PushLast(*rec, value, "LnLstPushLast");
}

// Returns the first value and removes its node. An empty list or a bad handle gives 0, which a
// stored 0 also gives.
std::int32_t LnLstPopFirst(Handle list) {
    ListRecord* rec = GetList(list);
    if (rec == nullptr || rec->count == 0 || rec->first == nullptr) return 0;
    std::int32_t value = rec->first->value;
    Unlink(*rec, rec->first);
    return value;
}

std::int32_t LnLstPopLast(Handle list) {
    ListRecord* rec = GetList(list);
    if (rec == nullptr || rec->count == 0 || rec->last == nullptr) return 0;
    std::int32_t value = rec->last->value;
    Unlink(*rec, rec->last);
    return value;
}

std::int32_t LnLstPeekFirst(Handle list) {
    const ListRecord* rec = GetList(list);
    return (rec != nullptr && rec->first != nullptr) ? rec->first->value : 0;
}

std::int32_t LnLstPeekLast(Handle list) {
    const ListRecord* rec = GetList(list);
    return (rec != nullptr && rec->last != nullptr) ? rec->last->value : 0;
}

Handle LnLstClone(Handle list) {
    const ListRecord* src = GetList(list);
    if (src == nullptr) return 0;
    Handle copy = LnLstNew();
    if (copy == 0) return 0;
    ListRecord* dst = GetList(copy);
    for (const NodeRecord* n = src->first; n != nullptr; n = n->next) {
        // Stops once the copy holds as many nodes as the source's count states, even if the chain
        // runs on.
        if (dst->count == src->count) break;
        std::int32_t before = dst->count;
        PushLast(*dst, n->value, "LnLstClone");
        if (dst->count == before) {  // node refused; 158 stays set
            LnLstFree(copy);
            return 0;
        }
    }
    return copy;
}

// Example: the list 1, -1 gives 12 bytes: 02 00 00 00, then 01 00 00 00, then ff ff ff ff.
std::string LnLstToText(Handle list) {
    const ListRecord* rec = GetList(list);
    if (rec == nullptr) return {};
    std::string out;
    out.reserve(4 + 4 * static_cast<std::size_t>(rec->count));
    PutLE(out, rec->count);
    for (const NodeRecord* n = rec->first; n != nullptr; n = n->next) PutLE(out, n->value);
    return out;
}

// Clears the list first, so even a text too short for a count leaves it empty. Values are read
// while both the stated count and the remaining bytes allow: a 12-byte text stating 5 yields only
// 2 values, and a zero or negative count yields none. Bytes after the last whole value are
// ignored.
void LnLstFromText(Handle list, std::string_view text) {
    ListRecord* rec = GetList(list);
    if (rec == nullptr) return;
    ClearList(*rec);
    if (text.size() < 4) return;
    std::int32_t count = GetLE(text.data());
    std::size_t pos = 4;
    for (std::int32_t i = 0; i < count && text.size() - pos >= 4; ++i, pos += 4) {
        std::int32_t before = rec->count;
        PushLast(*rec, GetLE(text.data() + pos), "LnLstFromText");
        if (rec->count == before) return;  // node refused; 158 stays set
    }
}

Handle LnLstFirstNode(Handle list) {
    const ListRecord* rec = GetList(list);
    return (rec != nullptr && rec->first != nullptr) ? rec->first->self : 0;
}

// Changes the value in place; the node keeps its position and its owner.
void LnLstSet(Handle node, std::int32_t value) {
    if (NodeRecord* rec = GetNode(node)) rec->value = value;
}

void LnLstDel(Handle list, Handle node) {
    ListRecord* rec = GetList(list);
    NodeRecord* n = GetNode(node);
    // A node of another list is refused: unlinking it here would leave that
    // list pointing at a released node.
    if (rec == nullptr || n == nullptr || n->owner != list) return;
    Unlink(*rec, n);
}

}  // namespace mardotel::containers
