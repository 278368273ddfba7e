/*
 * Keeps every node and document of the process in one set of tables, gStoreData. It holds node
 * records (type, parent, key and value references into a shared text arena, plus an object's
 * member tree or member list or an array's element list), the document root and in-use tables, and
 * stacks of freed node IDs and document handles for reuse. NewNode takes a freed ID or grows the
 * tables. Objects created through detail::CreateBareNode or detail::CreateNodeFromText start with
 * a member list, which detail::ObjectTree turns into a key tree on the first keyed access.
 * W_JSON_Node_Free releases a whole subtree with an explicit stack. Nothing here takes a lock.
 */
#include "json/store.h"

#include <algorithm>
#include <new>

#include "containers/detail/key_tree_walk.h"
#include "containers/key_tree.h"
#include "json/detail/store_data.h"
#include "json/detail/store_steps.h"
#include "json/detail/utf.h"
#include "json/error_state.h"
#include "json/text_rules.h"
#include "json/detail/trim.h"

namespace mardotel::json {

namespace detail {
// Constant-initialised, so the store exists before any dynamic initialisation runs.
constinit StoreData gStoreData;
}  // namespace detail

namespace {

using detail::TrimBlanks;

using containers::LibError;
using detail::NodeRecord;
using detail::Store;
using detail::StoreData;

// Number reported after "Error: " when the system refuses memory.
constexpr std::int32_t kOutOfMemoryNumber = 7;

// Converts UTF-16 text to UTF-8 for the error messages, which are built as narrow strings.
std::string Narrow(std::u16string_view text) { return detail::Utf16ToUtf8(text); }

// An empty message with code 0 is how a clear is recorded in the thread's error state.
void ClearCode(std::string_view context) { JSON_SetError(context, "", 0); }

// Text releases gathered while many nodes are freed: consecutive texts of
// one block (the usual case: a parsed document's texts share its region) are
// counted off together instead of one at a time.
class TextReleases {
public:
    // Holds one pending owner and a running unit total; the arena is called only when the owner
    // changes or on Flush. Example: texts of 3 and 5 units in block A, then 2 units in block B,
    // give ReleaseUnits(A, 8) when B arrives, then ReleaseUnits(B, 2) on Flush.
    explicit TextReleases(detail::TextArena& arena) : arena_(arena) {}
    // Copying is refused, since two copies would each release the same pending units.
    TextReleases(const TextReleases&) = delete;
    TextReleases& operator=(const TextReleases&) = delete;
    // The destructor flushes, so units still pending are released on any way out of the caller.
    ~TextReleases() { Flush(); }

    void Add(detail::TextRef ref) {
        // Empty references are skipped, so the arena is never asked for the owner of an empty
        // text.
        if (ref.size == 0) return;
        const std::uint32_t owner = arena_.OwnerOf(ref);
        // The owner is also taken afresh when nothing is pending, so the starting owner value of 0
        // never receives units.
        if (owner != owner_ || units_ == 0) {
            Flush();
            owner_ = owner;
        }
        units_ += ref.size;
    }
    void Flush() {
        if (units_ != 0) arena_.ReleaseUnits(owner_, units_);
        units_ = 0;
    }

private:
    detail::TextArena& arena_;
    std::uint32_t owner_ = 0;
    std::uint64_t units_ = 0;
};

// Releases a node's texts, lists and slot; its record is reset when the slot
// is next claimed.
void ClearRecord(StoreData& s, JsonNodeId id, NodeRecord& r, TextReleases& texts) {
    // Member-list keys are released before the list is dropped, since the list holds the only
    // references to them. Setting the type to 0 marks the ID free; the caller pushes it for reuse.
    if (r.hasMembers) {
        for (const detail::Member& m : s.nodes.Members(id)) texts.Add(m.key);
        s.nodes.DropMembers(id);
    }
    texts.Add(r.key);
    texts.Add(r.value);
    r.type = 0;
    s.nodes.Release(id);
}

// The logical capacity grows by the fixed steps callers see; the tables'
// memory grows geometrically under it, so growing to N nodes moves each
// record a bounded number of times.
void ResizeNodeTables(StoreData& s, std::size_t size) {
    // Example: a capacity of 5001 records and a request for 5502 reserves max(5502, 10002) =
    // 10002. Growing one node at a time therefore reallocates only when the reserve doubles.
    if (s.nodes.capacity() < size) {
        const std::size_t room = std::max(size, s.nodes.capacity() * 2);
        s.nodes.reserve(room);
    }
    // The logical size is always set exactly, because nodeCapacity is checked against it.
    s.nodes.resize(size);
}

// `keepMemory`: the tables keep their allocations (a reset store usually
// grows back to its former size, and fresh large blocks cost a page fault
// per page on first touch); otherwise they are released.
void CreateTables(StoreData& s, std::int32_t nodeCapacity, std::int32_t docCapacity, bool keepMemory) {
    // One entry more than the capacity, because IDs and handles start at 1 and entry 0 is never
    // used.
    const auto size = static_cast<std::size_t>(nodeCapacity) + 1;
    if (keepMemory) {
        s.nodes.clear();
        s.texts.Clear();
    } else {
        s.nodes = detail::NodeTable{};
        s.texts = detail::TextArena{};
    }
    ResizeNodeTables(s, size);
    s.nodeCapacity = nodeCapacity;
    s.nodeCount = 0;
    // Building a new vector and swapping it in releases the old memory as well as zeroing every
    // entry.
    std::vector<std::int32_t>(static_cast<std::size_t>(docCapacity) + 1, 0).swap(s.docRoots);
    std::vector<std::int32_t>(static_cast<std::size_t>(docCapacity) + 1, 0).swap(s.docInUse);
    s.docCapacity = docCapacity;
    s.docCount = 0;
    // The free stacks are emptied, since every ID and handle is fresh again after a rebuild.
    std::vector<JsonNodeId>().swap(s.freeNodeIds);
    std::vector<JsonDocHandle>().swap(s.freeDocHandles);
}

}  // namespace

// ---------------------------------------------------------------- store

void W_JSON_EnsureCapacity(std::int32_t nodes, std::int32_t documents) {
    // Grows nodes by at least 500 and documents by at least 10. Example: a node capacity of 5000
    // asked for 5001 becomes 5500. A refused allocation records kJsonAllocation and returns with
    // that capacity unchanged; callers check the capacity afterwards rather than a return value.
    static constexpr std::string_view kCtx = "W_JSON_EnsureCapacity";
    StoreData& s = Store();
    if (s.nodeCapacity < nodes) {
        std::int32_t newCap = std::max(nodes, s.nodeCapacity + 500);
        try {
            ResizeNodeTables(s, static_cast<std::size_t>(newCap) + 1);
        } catch (const std::bad_alloc&) {
            JSON_SetError(kCtx, "REDIM PRESERVE failed. Error: " + PlainNumber(kOutOfMemoryNumber), kJsonAllocation);
            return;
        }
        s.nodeCapacity = newCap;
        // The capacity is stored before this check, so a mismatch leaves the new capacity recorded
        // along with the error.
        if (static_cast<std::int32_t>(s.nodes.size()) - 1 != newCap) {
            JSON_SetError(kCtx, "Node array resize verification failed.", kJsonAllocation);
            return;
        }
    }
    if (s.docCapacity < documents) {
        std::int32_t newCap = std::max(documents, s.docCapacity + 10);
        try {
            s.docRoots.resize(static_cast<std::size_t>(newCap) + 1, 0);
            s.docInUse.resize(static_cast<std::size_t>(newCap) + 1, 0);
        } catch (const std::bad_alloc&) {
            JSON_SetError(kCtx, "REDIM PRESERVE failed. Error: " + PlainNumber(kOutOfMemoryNumber), kJsonAllocation);
            return;
        }
        s.docCapacity = newCap;
        if (static_cast<std::int32_t>(s.docInUse.size()) - 1 != newCap) {
            JSON_SetError(kCtx, "Doc array resize failed.", kJsonAllocation);
        }
    }
}

// Only live nodes (type not 0) have their trees released here; trees of freed nodes were released
// when those nodes were freed.
void W_JSON_ResetStore() {
    StoreData& s = Store();
    for (std::int32_t id = 1; id <= s.nodeCount && id <= s.nodeCapacity; ++id) {
        NodeRecord& r = s.nodes[id];
        if (r.type != 0 && r.tree != 0) r.tree = containers::WsLnTreFree(r.tree);
    }
    // The tables keep their memory and are rebuilt for 5000 nodes and 50 documents; every earlier
    // ID and handle becomes invalid.
    CreateTables(s, 5000, 50, true);
    s.freeNodeIds.reserve(100);
    s.freeDocHandles.reserve(20);
    ResetThreadState();
}

// Node types are left as they are, so objects are left without a tree or member list afterwards;
// this is meant for a shutdown that rebuilds the tables next.
void INT_FreeAllObjectTrees() {
    StoreData& s = Store();
    for (std::int32_t id = 1; id <= s.nodeCount && id <= s.nodeCapacity; ++id) {
        NodeRecord& r = s.nodes[id];
        if (r.type == kJsonObject && r.tree != 0) r.tree = containers::WsLnTreFree(r.tree);
        if (r.hasMembers) {
            for (detail::Member& m : s.nodes.Members(id)) s.texts.Release(m.key);
            s.nodes.DropMembers(id);
            r.hasMembers = false;
        }
    }
}

void INT_FreeAllArrayLists() {
    StoreData& s = Store();
    for (std::int32_t id = 1; id <= s.nodeCount && id <= s.nodeCapacity; ++id) {
        NodeRecord& r = s.nodes[id];
        if (r.type == kJsonArray && r.hasList) {
            // Swapping with an empty list releases the list's memory, which clear would keep.
            detail::IdList().swap(s.nodes.List(id));
            r.hasList = false;
        }
    }
}

void W_JSON_ShutdownStore() {
    StoreData& s = Store();
    // The object trees and member lists go first, then the array lists, then any tree still held
    // by a node of another type.
    INT_FreeAllObjectTrees();
    INT_FreeAllArrayLists();
    // Trees of nodes whose type was changed away from object are released too,
    // so a shutdown never leaves a container behind.
    for (std::int32_t id = 1; id <= s.nodeCount && id <= s.nodeCapacity; ++id) {
        NodeRecord& r = s.nodes[id];
        if (r.tree != 0) r.tree = containers::WsLnTreFree(r.tree);
    }
    // Unlike a reset, the memory is released and the tables shrink to 10 nodes and 5 documents.
    CreateTables(s, 10, 5, false);
    ResetThreadState();
}

// ---------------------------------------------------------------- nodes

std::int32_t INT_CompactNodeStoreStub() { return 0; }

// Asks for 100 more IDs than are in use; W_JSON_EnsureCapacity grows by at least 500 anyway. The
// result says whether a new ID fits after the attempt.
bool INT_EnsureNodeSlot() {
    StoreData& s = Store();
    if (s.nodeCapacity < s.nodeCount + 1) {
        W_JSON_EnsureCapacity(s.nodeCount + 100, s.docCount);
        return s.nodeCapacity >= s.nodeCount + 1;
    }
    return true;
}

namespace {

// NewNode's failures, kept out of its way: most calls make a node.
[[gnu::cold, gnu::noinline]] JsonNodeId NodeOutOfBounds(JsonNodeId id) {
    JSON_SetError("W_JSON_Node_Create",
                  "Internal Error: New node index (" + PlainNumber(id) + ") is out of bounds (1 TO " +
                      PlainNumber(Store().nodeCapacity) + ").",
                  kJsonInternal);
    return 0;
}
// The claimed slot is released and its ID pushed for reuse, since nodeCount was already raised for
// it.
[[gnu::cold, gnu::noinline]] JsonNodeId NoTreeForNode(JsonNodeId id) {
    JSON_SetError("W_JSON_Node_Create", "Failed to create collection for container node.", kJsonAllocation);
    Store().nodes.Release(id);
    Store().freeNodeIds.push_back(id);
    return 0;
}

// Takes a slot and fills its small fields; the caller sets the texts.
JsonNodeId NewNode(std::int32_t type, JsonNodeId parentId, bool memberList, NodeRecord** record = nullptr) {
    StoreData& s = Store();
    if (s.freeNodeIds.size() >= 1000 && INT_CompactNodeStoreStub() != 0) return 0;
    JsonNodeId id;
    // Freed IDs are reused last-freed first; only when none are free does nodeCount grow.
    if (!s.freeNodeIds.empty()) {
        id = s.freeNodeIds.back();
        s.freeNodeIds.pop_back();
        // Reused IDs come in no particular memory order: fetch the table
        // entries of the next few creations ahead of time.
        if (s.freeNodeIds.size() >= 8) s.nodes.PrefetchEntry(s.freeNodeIds[s.freeNodeIds.size() - 8]);
    } else {
        if (!INT_EnsureNodeSlot()) return 0;
        // Pre-increment makes the first ID 1, keeping 0 free to mean failure.
        id = ++s.nodeCount;
    }
    if (id < 1 || id > s.nodeCapacity) return NodeOutOfBounds(id);
    NodeRecord& r = s.nodes.Claim(id);
    // A member-list object gets no tree until detail::ObjectTree builds one; any other object gets
    // its tree at once, and a failure gives back the slot.
    if (type == kJsonObject && memberList) {
        r.tree = 0;
        r.hasMembers = true;
    } else if (type == kJsonObject) {
        TreeHandle tree = containers::WsLnTreNew();
        if (tree == 0) return NoTreeForNode(id);
        r.tree = tree;
    } else {
        r.tree = 0;
    }
    r.hasList = type == kJsonArray;  // filled (and given its box) by the first element
    r.type = static_cast<std::int16_t>(type);
    r.parent = parentId;
    // The pointer refers into the node table and stays valid only until the tables next grow.
    if (record != nullptr) *record = &r;
    return id;
}

}  // namespace

// The key is stored as given, without trimming; linking under a parent trims separately.
JsonNodeId W_JSON_Node_Create(std::int32_t type, JsonNodeId parentId, std::u16string key, std::u16string value) {
    JsonNodeId id = NewNode(type, parentId, false);
    if (id == 0) return 0;
    StoreData& s = Store();
    // A freed slot holds empty texts, so empty ones need no write.
    if (!key.empty()) s.SetKey(id, key);
    if (!value.empty()) s.SetValue(id, value);
    return id;
}

namespace detail {
// Makes a member-list object or other node and hands back its record, so the caller can fill the
// fields directly.
JsonNodeId CreateBareNode(std::int32_t type, JsonNodeId parentId, NodeRecord*& record) {
    return NewNode(type, parentId, true, &record);
}

JsonNodeId CreateNodeFromText(std::int32_t type, JsonNodeId parentId, std::u16string_view text, bool unescape) {
    JsonNodeId id = NewNode(type, parentId, true);
    if (id == 0 || text.empty()) return id;
    StoreData& s = Store();
    TextRef& value = s.nodes[id].value;
    // Space for as many units as the escaped text has is reserved, and Finish trims it to the
    // count that UnescapeInto returns.
    if (unescape) {
        value = s.texts.Begin(text.size());
        s.texts.Finish(value, UnescapeInto(text, s.texts.Data(value)));
    } else {
        value = s.texts.Store(text);
    }
    return id;
}
}  // namespace detail

void W_JSON_Node_AddChild(JsonNodeId parentId, JsonNodeId childId, std::u16string_view key) {
    static constexpr std::string_view kCtx = "W_JSON_Node_AddChild";
    StoreData& s = Store();
    // IDs are range-checked against nodeCount, the highest ID handed out, before the record is
    // read.
    if (parentId < 1 || parentId > s.nodeCount) {
        JSON_SetError(kCtx, "Invalid parent ID: " + SignedField(parentId), kJsonInvalidNode);
        return;
    }
    const std::int32_t ptype = s.nodes[parentId].type;
    if (ptype == 0) {
        JSON_SetError(kCtx, "Parent node ID Freed: " + SignedField(parentId), kJsonInvalidNode);
        return;
    }
    if (ptype != kJsonObject && ptype != kJsonArray) {
        JSON_SetError(kCtx, "Parent node " + SignedField(parentId) + " is not Object/Array.", kJsonWrongType);
        return;
    }
    if (childId < 1 || childId > s.nodeCount) {
        JSON_SetError(kCtx, "Invalid child ID: " + SignedField(childId), kJsonInvalidNode);
        return;
    }
    if (s.nodes[childId].type == 0) {
        JSON_SetError(kCtx, "Child node ID Freed: " + SignedField(childId), kJsonInvalidNode);
        return;
    }
    // An object parent needs a non-blank key; for an array parent the key is ignored. Failures
    // show only in the thread's error code.
    if (ptype == kJsonObject)
        INT_AddChildToObject(parentId, childId, key);
    else
        INT_AddChildToArray(parentId, childId);
}

// Links the child under its trimmed key. The key is written to the child's record before the link,
// so the record and the tree agree.
void INT_AddChildToObject(JsonNodeId parentId, JsonNodeId childId, std::u16string_view key) {
    // A free child has no record to hold its key (every free ID reads one
    // shared empty record, which must stay empty).
    if (!Store().IsLive(childId)) return;
    std::u16string_view k = TrimBlanks(key);
    if (k.empty()) {
        JSON_SetError("INT_AddChildToObject", "Missing key for Object parent " + SignedField(parentId) + ".",
                      kJsonBadArgument);
        return;
    }
    // JSON_ObjTree_GetHandle turns a member list into a tree on first use, so this call may change
    // the parent's representation.
    TreeHandle tree = JSON_ObjTree_GetHandle(parentId);
    if (tree == 0) return;
    Store().SetKey(childId, k);
    // An existing member under the same key has its tree entry replaced by this child. The result
    // of the set is not returned, but a failure stays in the thread's code.
    JSON_ObjTree_AddOrUpdate(tree, k, childId);
}

namespace detail {
// An element that needs memory: the array's first (its box) or one past the
// list's room. Out of line, so the common append stays small.
[[gnu::noinline]] bool AppendGrowing(NodeRecord& array, JsonNodeId arrayId, JsonNodeId childId) {
    // On a refusal, INT_AddChildToArray tries once more and records the error if memory is refused
    // again. The result is whether that retry left no code.
    try {
        Store().nodes.ListToFill(array).push_back(childId);
        return true;
    } catch (const std::bad_alloc&) {
        INT_AddChildToArray(arrayId, childId);  // reports the refusal
        return W_JSON_GetLastErrorCode() == 0;
    }
}

}  // namespace detail

void INT_AddChildToArray(JsonNodeId parentId, JsonNodeId childId) {
    StoreData& s = Store();
    // Free IDs have no record or list to write to (see INT_AddChildToObject).
    if (!s.IsLive(parentId) || !s.IsLive(childId)) return;
    // Array elements carry no key, so any key from an earlier object parent is cleared.
    s.ClearKey(childId);
    s.nodes[parentId].hasList = true;  // an array without a list receives one here
    try {
        // A refused allocation is reported as kJsonInternal, and the child stays unlinked.
        s.nodes.ListToFill(parentId).push_back(childId);
    } catch (const std::bad_alloc&) {
        JSON_SetError("INT_AddChildToArray",
                      "LnLstAdd failed for ChildID=" + SignedField(childId) + " to Parent Array ID=" +
                          SignedField(parentId),
                      kJsonInternal);
    }
}

// Removes only the first occurrence of the child ID from an array's list. The child is not freed,
// and its parent field is not changed. A parent out of range, a child ID of 0 or below, a missing
// list or an absent child all return silently.
void W_JSON_Node_RemoveChild(JsonNodeId parentId, JsonNodeId childId) {
    StoreData& s = Store();
    if (parentId < 1 || parentId > s.nodeCount) return;
    NodeRecord& p = s.nodes[parentId];
    if (p.type != kJsonArray) {
        JSON_SetError("W_JSON_Node_RemoveChild", "Parent node is not an Array.", kJsonWrongType);
        return;
    }
    if (childId <= 0 || !p.hasList) return;
    detail::IdList& elements = s.nodes.List(parentId);
    auto it = std::find(elements.begin(), elements.end(), childId);
    if (it == elements.end()) return;
    elements.erase(it);
}

void W_JSON_Node_Free(JsonNodeId nodeId) {
    StoreData& s = Store();
    // IDs outside 1 to nodeCapacity and free IDs are ignored, so freeing twice does nothing.
    if (nodeId < 1 || nodeId > s.nodeCapacity || s.nodes[nodeId].type == 0) return;

    // Post-order walk with an explicit stack: children are released (and
    // their IDs pushed for reuse) before their container, objects in key
    // order, arrays in element order. A node is marked free on entry, so a
    // node reachable twice is released once. The children of an object with
    // a member tree are read from the tree in one step when it is entered;
    // other containers are read from their lists, which stay as they are
    // until the container itself is released. A node without children is
    // released on the spot instead of being entered.
    struct Frame {
        JsonNodeId id;
        TreeHandle tree;    // objects with a member tree
        std::size_t next;   // next position in the list, or in `treeMembers` for a tree
        std::size_t end;    // end of the list, or of this object's part of `treeMembers`
        std::size_t first;  // trees: start of this object's part of `treeMembers`
        // Member lists and element lists, which nothing moves during the walk.
        const detail::Member* members;
        const JsonNodeId* elements;
    };
    // Thread-local buffers are reused between calls and allocate only when a walk is deeper or
    // wider than any before on this thread.
    thread_local std::vector<Frame> stack;
    thread_local std::vector<std::int32_t> treeMembers;
    stack.clear();
    treeMembers.clear();
    // Reused IDs come in no particular memory order: the table entries of
    // children about to be visited are fetched well ahead, their records a
    // few steps ahead.
    auto prefetch = [&s](JsonNodeId id) {
        if (id >= 1 && id <= s.nodeCapacity) s.nodes.PrefetchEntry(id);
    };
    auto prefetchRecord = [&s](JsonNodeId id) {
        if (id >= 1 && id <= s.nodeCapacity) s.nodes.PrefetchRecord(id);
    };
    // Text releases are batched for the whole walk and flushed once at the end.
    TextReleases releases(s.texts);
    // The child at position k of a frame's container (k counts in
    // `treeMembers` for a tree, in the list otherwise).
    auto childAt = [](const Frame& f, std::size_t k) -> JsonNodeId {
        // A tree's children are read from the snapshot in `treeMembers`, not from the tree, which
        // is freed when its frame ends.
        if (f.tree != 0) return treeMembers[k];
        if (f.members != nullptr) return f.members[k].id;
        return f.elements[k];
    };
    // Enters a live node: a container gets a frame; a leaf is released.
    auto visit = [&](JsonNodeId id, NodeRecord& r) {
        Frame f{id, 0, 0, 0, 0, nullptr, nullptr};
        if (r.type == kJsonObject && r.tree != 0) {
            f.tree = r.tree;
            f.first = f.next = treeMembers.size();
            // The tree's values are appended in key order. If they cannot be read, WsLnTreFirst is
            // called only to record the reason, and whatever was appended is still walked.
            if (!containers::detail::AppendTreeValues(f.tree, treeMembers))
                containers::WsLnTreFirst(f.tree);  // records why the tree cannot be read
            f.end = treeMembers.size();
        } else if (r.hasMembers) {
            const std::span<const detail::Member> members = s.nodes.Members(id);
            f.members = members.data();
            f.end = members.size();
        } else if (r.type == kJsonArray && r.hasList) {
            const detail::IdList& elements = s.nodes.List(id);
            f.elements = elements.data();
            f.end = elements.size();
        } else {
            ClearRecord(s, id, r, releases);
            s.freeNodeIds.push_back(id);
            return;
        }
        // The first eight children are prefetched when the frame is made; the loop below keeps
        // eight ahead.
        for (std::size_t k = f.next; k < f.end && k < f.next + 8; ++k) prefetch(childAt(f, k));
        // The node reads as free from here on, so a child that links back to it is skipped instead
        // of entered again.
        r.type = 0;
        stack.push_back(f);
    };
    visit(nodeId, s.nodes[nodeId]);
    while (!stack.empty()) {
        // `f` refers into `stack`, which visit may grow and move; each step therefore ends with
        // `continue` before `f` is used again.
        Frame& f = stack.back();
        if (f.next < f.end) {
            const std::size_t at = f.next++;
            if (at + 8 < f.end) prefetch(childAt(f, at + 8));
            if (at + 3 < f.end) prefetchRecord(childAt(f, at + 3));
            const JsonNodeId child = childAt(f, at);
            // Children outside the table or already free are skipped; this is how a node reachable
            // twice is released only once.
            if (child >= 1 && child <= s.nodeCapacity) {
                NodeRecord& r = s.nodes[child];
                if (r.type != 0) visit(child, r);  // may push: `f` is not used after this
            }
            continue;
        }
        JsonNodeId id = f.id;
        if (f.tree != 0) {
            // Frames entered after this one have been popped, so their snapshot parts lie past
            // `first` and can be cut off with this object's own part.
            treeMembers.resize(f.first);
            // The tree is freed here, after all its children have been released.
            containers::WsLnTreFree(f.tree);
        }
        stack.pop_back();
        ClearRecord(s, id, s.nodes[id], releases);
        s.freeNodeIds.push_back(id);
    }
    // Flushing here releases the texts before return; the destructor then has nothing left to do.
    releases.Flush();
}

std::int32_t W_JSON_Node_GetChildCount(JsonNodeId nodeId) {
    StoreData& s = Store();
    // Checked against nodeCapacity, not nodeCount. A free or scalar node inside that range counts
    // 0 children.
    if (nodeId < 1 || nodeId > s.nodeCapacity) return 0;
    const NodeRecord& r = s.nodes[nodeId];
    std::int32_t n = 0;
    if (r.type == kJsonObject) {
        // A member list is counted directly, without turning it into a tree.
        if (r.hasMembers) return static_cast<std::int32_t>(s.nodes.Members(nodeId).size());
        if (r.tree == 0) return 0;
        n = JSON_ObjTree_GetCount(r.tree);
    } else if (r.type == kJsonArray) {
        n = s.nodes.ElementCount(nodeId);
    }
    // JSON_ObjTree_GetCount gives -1 for an invalid handle, which is reported here as 0.
    return n < 0 ? 0 : n;
}

std::int32_t W_JSON_Node_GetChildIDs(JsonNodeId nodeId, std::vector<JsonNodeId>& ids) {
    static constexpr std::string_view kCtx = "W_JSON_Node_GetChildIDs";
    // The output is emptied first, so every failure (returning -1) leaves it empty; success
    // returns the element count.
    ids.clear();
    StoreData& s = Store();
    if (!s.IsLive(nodeId)) {
        JSON_SetError(kCtx, "Invalid or freed node ID: " + SignedField(nodeId), kJsonInvalidNode);
        return -1;
    }
    const NodeRecord& r = s.nodes[nodeId];
    if (r.type != kJsonArray) {
        JSON_SetError(kCtx, "Node " + PlainNumber(nodeId) + " is not an Array.", kJsonWrongType);
        return -1;
    }
    if (!r.hasList) {
        JSON_SetError(kCtx, "Array node " + PlainNumber(nodeId) + " has a null child list handle.", kJsonInternal);
        return -1;
    }
    try {
        ids.assign(s.nodes.List(nodeId).begin(), s.nodes.List(nodeId).end());
    } catch (const std::bad_alloc&) {
        ids.clear();
        JSON_SetError(kCtx, "Failed to REDIM output array.", kJsonAllocation);
        return -1;
    }
    return static_cast<std::int32_t>(ids.size());
}

// ---------------------------------------------------------------- member trees

TreeHandle JSON_ObjTree_GetHandle(JsonNodeId nodeId) {
    // Each failure records why and returns 0: ID out of range, free node, not an object, or an
    // object with neither member list nor tree.
    static constexpr std::string_view kCtx = "JSON_ObjTree_GetHandle";
    StoreData& s = Store();
    if (nodeId < 1 || nodeId > s.nodeCount) {
        JSON_SetError(kCtx,
                      "Invalid node ID range: " + SignedField(nodeId) + ". Max is " + SignedField(s.nodeCount) + ".",
                      kJsonInvalidNode);
        return 0;
    }
    const NodeRecord& r = s.nodes[nodeId];
    if (r.type == 0) {
        JSON_SetError(kCtx, "Node ID " + SignedField(nodeId) + " is freed or invalid (NodeType=0).", kJsonInvalidNode);
        return 0;
    }
    if (r.type != kJsonObject) {
        JSON_SetError(kCtx, "Node ID " + SignedField(nodeId) + " is not a JSON Object (Type=" + SignedField(r.type) + ").",
                      kJsonWrongType);
        return 0;
    }
    // A member list is turned into a tree here, so a read-only query through this call still
    // changes the object's form.
    if (r.hasMembers) return detail::ObjectTree(nodeId);
    if (r.tree == 0) {
        JSON_SetError(kCtx, "Node ID " + SignedField(nodeId) + " is an Object but its tree handle is missing (0).",
                      kJsonInternal);
        return 0;
    }
    return r.tree;
}

namespace detail {

// Does not check the ID or type; callers pass a live object. It builds the whole tree before
// touching the node. Any insert error frees the new tree and leaves the member list in place, so
// the object is never left half-converted.
TreeHandle ObjectTree(JsonNodeId objectId) {
    static constexpr std::string_view kCtx = "JSON_ObjTree_GetHandle";
    StoreData& s = Store();
    NodeRecord& r = s.nodes[objectId];
    if (!r.hasMembers) return r.tree;
    TreeHandle tree = containers::WsLnTreNew();
    if (tree == 0) {
        JSON_SetError(kCtx, "Failed to create collection for container node.", kJsonAllocation);
        return 0;
    }
    const std::span<Member> list = s.nodes.Members(objectId);
    for (const Member& m : list) {
        // The library error is reset before each insert, so a non-zero value belongs to this key.
        LibError() = 0;
        // As with JSON_ObjTree_AddOrUpdate, a later member with a key already inserted replaces
        // the earlier one's value in the tree.
        containers::WsLnTreSet(tree, s.texts.View(m.key), m.id, 0);
        if (std::int32_t e = LibError(); e != 0) {
            containers::WsLnTreFree(tree);
            JSON_SetError(kCtx,
                          "WsLnTreSet failed for key '" + Narrow(s.texts.View(m.key)) + "', NodeID " + PlainNumber(m.id) +
                              ". Tree Lib Error: " + PlainNumber(e),
                          kJsonContainer);
            return 0;
        }
    }
    // Keys are released only after every insert has succeeded, since a failure above still needs
    // them.
    for (Member& m : list) s.texts.Release(m.key);
    s.nodes.DropMembers(objectId);
    r.hasMembers = false;
    r.tree = tree;
    return tree;
}

// The same walk runs twice in the same order: once to copy every text into a fresh arena, once to
// point each reference at its copy. So `copies[next]` always matches the reference being
// rewritten.
void CompactTextsIfFragmented() {
    StoreData& s = Store();
    if (!s.texts.Fragmented()) return;
    // The copies are made first and put in place only when all of them
    // exist: compaction is optional, and memory refused part-way leaves the
    // store as it was.
    TextArena fresh;
    std::vector<TextRef> copies;
    auto forEachText = [&s](auto&& visit) {
        for (JsonNodeId id = 1; id <= s.nodeCount; ++id) {
            NodeRecord& r = s.nodes[id];
            // Freed slots hold empty texts, so walking every ID up to nodeCount adds nothing for
            // them.
            if (r.key.size != 0) visit(r.key);
            if (r.value.size != 0) visit(r.value);
            if (r.hasMembers)
                for (Member& m : s.nodes.Members(id)) visit(m.key);
        }
    };
    try {
        forEachText([&](TextRef& ref) { copies.push_back(fresh.Store(s.texts.View(ref))); });
    } catch (const std::bad_alloc&) {
        return;
    }
    std::size_t next = 0;
    forEachText([&](TextRef& ref) { ref = copies[next++]; });
    // The old arena, with its gaps, is released when `fresh` replaces it.
    s.texts = std::move(fresh);
}

}  // namespace detail

// Returns 0, or kJsonContainer with a message naming the key and node when the tree library
// reports an error.
std::int32_t JSON_ObjTree_AddOrUpdate(TreeHandle tree, std::u16string_view key, JsonNodeId childId) {
    static constexpr std::string_view kCtx = "JSON_ObjTree_AddOrUpdate";
    LibError() = 0;
    containers::WsLnTreSet(tree, key, childId, 0);
    if (std::int32_t e = LibError(); e != 0) {
        JSON_SetError(kCtx,
                      "WsLnTreSet failed for key '" + Narrow(key) + "', NodeID " + PlainNumber(childId) +
                          ". Tree Lib Error: " + PlainNumber(e),
                      kJsonContainer);
        return kJsonContainer;
    }
    // A set that raised nothing has stored childId under the key (an
    // existing key's value is replaced), so no read-back is needed.
    return 0;
}

std::int32_t JSON_ObjTree_Remove(TreeHandle tree, std::u16string_view key, JsonNodeId* removedId) {
    static constexpr std::string_view kCtx = "JSON_ObjTree_Remove";
    // The output is zeroed first, so every failure leaves it 0.
    if (removedId) *removedId = 0;
    LibError() = 0;
    TreeHandle member = containers::WsLnTreGot(tree, key);
    if (std::int32_t e = LibError(); e != 0) {
        JSON_SetError(kCtx,
                      "WsLnTreGot failed while searching for key '" + Narrow(key) + "'. Tree Lib Error: " +
                          PlainNumber(e),
                      kJsonContainer);
        return kJsonContainer;
    }
    if (member == 0) {
        JSON_SetError(kCtx, "Key '" + Narrow(key) + "' not found in the object's tree.", kJsonNotFound);
        return kJsonNotFound;
    }
    // The value is read before the delete, while the member handle is still valid.
    if (removedId) *removedId = containers::WsLnTreValue(member);
    // The library error is still 0 from the successful lookup, so a non-zero value after the
    // delete belongs to the delete.
    containers::WsLnTreDel(tree, key);
    if (std::int32_t e = LibError(); e != 0) {
        JSON_SetError(kCtx,
                      "WsLnTreDel failed while removing key '" + Narrow(key) + "'. Tree Lib Error: " + PlainNumber(e),
                      kJsonContainer);
        return kJsonContainer;
    }
    return 0;
}

// Returns the stored ID, or 0. A 0 from WsLnTreGet can mean a missing key or a stored 0, so
// WsLnTreGot tells them apart. Only a missing key records kJsonNotFound; a present key holding 0
// returns 0 with no code.
JsonNodeId JSON_ObjTree_FindNodeID(TreeHandle tree, std::u16string_view key) {
    static constexpr std::string_view kCtx = "JSON_ObjTree_FindNodeID";
    LibError() = 0;
    std::int32_t value = containers::WsLnTreGet(tree, key);
    if (std::int32_t e = LibError(); e != 0) {
        JSON_SetError(kCtx, "WsLnTreGet failed for key '" + Narrow(key) + "'. Tree Lib Error: " + PlainNumber(e),
                      kJsonContainer);
        return 0;
    }
    if (value == 0) {
        TreeHandle member = containers::WsLnTreGot(tree, key);
        if (std::int32_t e = LibError(); e != 0) {
            JSON_SetError(kCtx,
                          "WsLnTreGot check failed for key '" + Narrow(key) + "' after Get returned 0. Tree Lib Error: " +
                              PlainNumber(e),
                          kJsonContainer);
            return 0;
        }
        if (member == 0) {
            JSON_SetError(kCtx, "Key '" + Narrow(key) + "' not found in the object's tree.", kJsonNotFound);
            return 0;
        }
    }
    // Any not-found code already in the thread's state, from whatever call left it, is cleared
    // once the key is known to exist.
    if (W_JSON_GetLastErrorCode() == kJsonNotFound) ClearCode(kCtx);
    return value;
}

// Returns 0 for handle 0 and -1 for a handle the library rejects. A library error during counting
// records kJsonContainer and gives 0.
std::int32_t JSON_ObjTree_GetCount(TreeHandle tree) {
    static constexpr std::string_view kCtx = "JSON_ObjTree_GetCount";
    if (tree == 0) return 0;
    if (containers::WsLnTreIsValid(tree) == 0) {
        JSON_SetError(kCtx, "Invalid WsLnTre handle provided: " + SignedField(static_cast<std::int64_t>(tree)),
                      kJsonInvalidNode);
        return -1;
    }
    LibError() = 0;
    std::int32_t n = containers::WsLnTreCount(tree);
    if (std::int32_t e = LibError(); e != 0) {
        JSON_SetError(kCtx,
                      "WsLnTreCount failed for handle " + SignedField(static_cast<std::int64_t>(tree)) +
                          ". Tree Lib Error: " + PlainNumber(e),
                      kJsonContainer);
        return 0;
    }
    return n < 0 ? 0 : n;
}

// Thin wrappers over the tree library; as the loops in this code show, First and Next give 0 past
// the last member.
TreeHandle JSON_ObjTree_First(TreeHandle tree) { return containers::WsLnTreFirst(tree); }
TreeHandle JSON_ObjTree_Last(TreeHandle tree) { return containers::WsLnTreLast(tree); }
TreeHandle JSON_ObjTree_Next(TreeHandle member) { return containers::WsLnTreNext(member); }
TreeHandle JSON_ObjTree_Prev(TreeHandle member) { return containers::WsLnTrePrev(member); }
std::u16string JSON_ObjTree_NodeKey(TreeHandle member) { return containers::WsLnTreKey(member); }
JsonNodeId JSON_ObjTree_NodeValue(TreeHandle member) { return containers::WsLnTreValue(member); }

// Room for at least 10 entries is reserved. On a refused allocation both outputs are emptied and
// `count` stays 0; otherwise `count` equals the number of IDs collected.
void JSON_ObjTree_GetAllKeysValues(TreeHandle tree, std::vector<std::u16string>& keys, std::vector<JsonNodeId>& ids,
                                   std::int32_t& count) {
    count = 0;
    keys.clear();
    ids.clear();
    std::int32_t n = containers::WsLnTreCount(tree);
    if (n <= 0) return;
    try {
        keys.reserve(static_cast<std::size_t>(std::max(n, 10)));
        ids.reserve(static_cast<std::size_t>(std::max(n, 10)));
        for (TreeHandle m = containers::WsLnTreFirst(tree); m != 0; m = containers::WsLnTreNext(m)) {
            keys.push_back(containers::WsLnTreKey(m));
            ids.push_back(containers::WsLnTreValue(m));
        }
    } catch (const std::bad_alloc&) {
        keys.clear();
        ids.clear();
        JSON_SetError("JSON_ObjTree_GetAllKeysValues",
                      "REDIM PRESERVE failed for output arrays. Error: " + PlainNumber(kOutOfMemoryNumber),
                      kJsonAllocation);
        return;
    }
    count = static_cast<std::int32_t>(ids.size());
}

// ---------------------------------------------------------------- documents

JsonDocHandle INT_NewDocumentHandle(JsonNodeId rootId) {
    // Freed handles are reused last-freed first. A new handle grows docCount, and if the tables
    // cannot hold it the count is put back. In that case the root is freed, so the root is never
    // left without an owner even when this returns 0.
    StoreData& s = Store();
    JsonDocHandle h;
    if (!s.freeDocHandles.empty()) {
        h = s.freeDocHandles.back();
        s.freeDocHandles.pop_back();
    } else {
        h = ++s.docCount;
        // Passing nodeCount as the node request never grows the node table, since its capacity is
        // already at least that; only the document tables may grow.
        W_JSON_EnsureCapacity(s.nodeCount, s.docCount);
        if (s.docCapacity < h) {
            --s.docCount;
            if (rootId > 0) W_JSON_Node_Free(rootId);
            return 0;
        }
    }
    s.docRoots[h] = rootId;
    s.docInUse[h] = 1;
    return h;
}

void W_JSON_FreeHandle(JsonDocHandle handle) {
    static constexpr std::string_view kCtx = "W_JSON_FreeHandle";
    StoreData& s = Store();
    if (handle < 1 || handle > s.docCapacity) {
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is out of valid range.", kJsonBadArgument);
        return;
    }
    // The code is cleared only after both checks pass, so a refused handle leaves its own error.
    if (s.docInUse[handle] == 0) {
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is not currently in use.", kJsonBadArgument);
        return;
    }
    ClearCode(kCtx);
    JsonNodeId root = s.docRoots[handle];
    // The handle is marked unused before its root is freed. A detached root (0) is not live, so
    // nothing is freed for it.
    s.docInUse[handle] = 0;
    s.docRoots[handle] = 0;
    if (s.IsLive(root)) W_JSON_Node_Free(root);
    s.freeDocHandles.push_back(handle);
}

void W_JSON_FreeAllHandles() {
    StoreData& s = Store();
    // Only handles below docCount can have been issued, so the loop stops there.
    for (JsonDocHandle h = 1; h <= s.docCount && h <= s.docCapacity; ++h)
        if (s.docInUse[h] == 1) W_JSON_FreeHandle(h);
    // With the count reset and the free stack emptied, the next handle issued is 1 again.
    s.docCount = 0;
    s.freeDocHandles.clear();
    ClearCode("W_JSON_FreeAllHandles");
}

JsonNodeId W_JSON_Node_GetRootNode(JsonDocHandle handle) {
    static constexpr std::string_view kCtx = "W_JSON_Node_GetRootNode";
    StoreData& s = Store();
    if (handle < 1 || handle > s.docCapacity) {
        JSON_SetError(kCtx,
                      "Invalid document handle range: " + SignedField(handle) + ". Max handle is " +
                          SignedField(s.docCapacity) + ".",
                      kJsonBadArgument);
        return 0;
    }
    if (s.docInUse[handle] == 0) {
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is not currently in use.", kJsonBadArgument);
        return 0;
    }
    JsonNodeId root = s.docRoots[handle];
    // A detached root (0) is reported as an invalid root ID.
    if (root < 1) {
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " contains an invalid root node ID (" +
                          SignedField(root) + ").",
                      kJsonInvalidNode);
        return 0;
    }
    // IDs above nodeCount have never been handed out, so their records are not read.
    if (root > s.nodeCount) {
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " points to a root node ID (" + SignedField(root) +
                          ") greater than current gNodeCount (" + SignedField(s.nodeCount) + ").",
                      kJsonInvalidNode);
        return 0;
    }
    if (s.nodes[root].type == 0) {
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " points to a root node ID (" + SignedField(root) +
                          ") which appears to be freed (NodeType=0).",
                      kJsonInvalidNode);
        return 0;
    }
    return root;
}

void W_JSON_DetachRootNode(JsonDocHandle handle) {
    static constexpr std::string_view kCtx = "W_JSON_DetachRootNode";
    StoreData& s = Store();
    if (handle < 1 || handle > s.docCapacity) {
        JSON_SetError(kCtx, "Document handle out of range: " + SignedField(handle), kJsonBadArgument);
        return;
    }
    if (s.docInUse[handle] == 0) {
        JSON_SetError(kCtx, "Document handle not in use: " + SignedField(handle), kJsonBadArgument);
        return;
    }
    // The handle stays in use with no root. The node is not freed, and its ownership passes to the
    // caller; a later W_JSON_FreeHandle frees nothing from the tree.
    s.docRoots[handle] = 0;
    ClearCode(kCtx);
}

}  // namespace mardotel::json
