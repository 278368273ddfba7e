/*
 * Maps UTF-16 keys to 32-bit integer values in a height-balanced binary search tree, with one
 * pooled record per tree and one pooled node per pair. Lookups and insertions descend from the
 * root using the comparison that the tree's mode selects (ordinal, case-blind or by a collation
 * table). After a node is added or removed, WsLnTreRebalance runs from the parent of the changed
 * spot, fixing heights and rotating on the way up. Node handles support walking in key order
 * through parent links, and the detail functions at the end expose roots, links, swapped contents,
 * in-order dumps and prefetch hints to the containers' internal helpers.
 */
#include "containers/key_tree.h"

#include <cstring>
#include <new>
#include <utility>

#include "containers/detail/handle_pool.h"
#include "containers/detail/key_compare.h"
#include "containers/detail/key_tree_inspect.h"
#include "containers/detail/key_tree_swap.h"
#include "containers/detail/key_tree_walk.h"

namespace mardotel::containers {
namespace {

// Selects the comparison that WithComparison hands to descents; Table uses the record's collation
// text.
enum class CompareMode { Ordinal, NoCase, Table };

// A node's key: up to kInline units inside the node (most keys are short),
// longer ones in a block of their own whose address is kept in the same
// bytes. Move-only; a moved-from key is empty.
class NodeKey {
public:
    // Fourteen units take 28 bytes, which leaves room to hold a heap block's address in the same
    // array. `size_` alone tells which form is in use: any size above kInline means the block.
    static constexpr std::uint32_t kInline = 14;

    NodeKey() = default;
    NodeKey(const NodeKey&) = delete;
    NodeKey& operator=(const NodeKey&) = delete;
    NodeKey(NodeKey&& o) noexcept { Take(o); }
    NodeKey& operator=(NodeKey&& o) noexcept {
        if (this != &o) {
            Release();
            Take(o);
        }
        return *this;
    }
    ~NodeKey() { Release(); }

    // Throws std::bad_alloc (the key is then empty).
    void assign(const char16_t* d, std::size_t n) {
        // Releasing first sets the size to 0, so when `new` throws, the key is left empty and owns
        // nothing.
        Release();
        char16_t* to = units_;
        if (n > kInline) {
            to = new char16_t[n];
            // Stores the block's address in the first bytes of `units_`; HeapBlock reads it back
            // the same way.
            std::memcpy(units_, &to, sizeof to);
        }
        if (n > 0) std::memcpy(to, d, n * sizeof(char16_t));
        // Set last: until this point, a `size_` of 0 keeps Release from reading the units as an
        // address.
        size_ = static_cast<std::uint32_t>(n);
    }
    const char16_t* data() const { return size_ > kInline ? HeapBlock() : units_; }
    std::size_t size() const { return size_; }
    operator std::u16string_view() const { return {data(), size_}; }
    // Done with three moves, so a heap block's address passes between keys and no units are copied
    // beyond the inline array.
    friend void swap(NodeKey& a, NodeKey& b) noexcept {
        NodeKey t(std::move(a));
        a = std::move(b);
        b = std::move(t);
    }

private:
    char16_t* HeapBlock() const {
        char16_t* p;
        std::memcpy(&p, units_, sizeof p);
        return p;
    }
    void Release() {
        if (size_ > kInline) delete[] HeapBlock();
        size_ = 0;
    }
    // Copies the raw bytes, which carry either the inline units or the block address, then zeroes
    // the source's size so its Release frees nothing. The block changes owner without being
    // copied.
    void Take(NodeKey& o) {
        std::memcpy(units_, o.units_, sizeof units_);
        size_ = o.size_;
        o.size_ = 0;
    }

    std::uint32_t size_ = 0;
    char16_t units_[kInline] = {};
};

// `lessHeight` and `greaterHeight` are the heights of the two subtrees (0 for an empty side) and
// are kept by UpdateHeights. Under the tree's comparison, keys under `less` sort before `key` and
// those under `greater` sort after it.
struct TreeNode {
    std::uint32_t tag = 0;
    Handle self = 0;
    TreeNode* parent = nullptr;
    TreeNode* less = nullptr;
    TreeNode* greater = nullptr;
    std::uint16_t lessHeight = 0;
    std::uint16_t greaterHeight = 0;
    std::int32_t value = 0;
    NodeKey key;  // kept in the node: a lookup needs no temporary box
};

// WsLnTreNodeNew raises `count`, ReleaseNode lowers it, and ClearTree sets it to 0.
struct TreeRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    std::int32_t count = 0;
    TreeNode* root = nullptr;
    CompareMode mode = CompareMode::Ordinal;
    std::u16string collation;  // the table in table mode, else empty
};

constinit detail::Pool<TreeRecord, detail::Kind::WsLnTre> g_trees;
constinit detail::Pool<TreeNode, detail::Kind::WsLnTreNode> g_nodes;

TreeRecord* GetTree(Handle h) { return g_trees.Get(h, kTagWsLnTre); }
TreeNode* GetNode(Handle h) { return g_nodes.Get(h, kTagWsLnTreNode); }
bool IsNode(const TreeNode* n) { return n->tag == kTagWsLnTreNode; }

// A leaf has height 1 and a missing child 0, so a node whose subtrees are 2 and 0 tall has height
// 3.
std::uint16_t HeightOf(const TreeNode* n) {
    if (n == nullptr) return 0;
    return static_cast<std::uint16_t>((n->lessHeight > n->greaterHeight ? n->lessHeight : n->greaterHeight) + 1);
}

void UpdateHeights(TreeNode* n) {
    n->lessHeight = HeightOf(n->less);
    n->greaterHeight = HeightOf(n->greater);
}

// Calls `fn` with the tree's comparison as a callable, so the descent loop
// is compiled once per mode instead of switching at every node.
template <class Fn>
decltype(auto) WithComparison(const TreeRecord& tree, Fn&& fn) {
    // The table lambda holds a pointer into `collation`, so the mode must not be changed while
    // `fn` runs.
    switch (tree.mode) {
        case CompareMode::NoCase:
            return fn([](std::u16string_view a, std::u16string_view b) { return detail::CompareNoCase(a, b); });
        case CompareMode::Table: {
            const char16_t* table = tree.collation.data();
            return fn([table](std::u16string_view a, std::u16string_view b) {
                return detail::CompareByTable(a, b, table);
            });
        }
        case CompareMode::Ordinal:
            break;
    }
    return fn([](std::u16string_view a, std::u16string_view b) { return detail::CompareOrdinal(a, b); });
}

// A key that compares below the node's goes to the less side. Returns null when no key compares
// equal.
TreeNode* Find(const TreeRecord& tree, std::u16string_view key) {
    return WithComparison(tree, [&](auto compare) -> TreeNode* {
        TreeNode* n = tree.root;
        while (n != nullptr) {
            std::int32_t c = compare(key, n->key);
            if (c == 0) return n;
            n = c < 0 ? n->less : n->greater;
        }
        return nullptr;
    });
}

// A zero node with the node tag and the key; counted by the tree. Null (158
// raised) when the node or its key cannot be obtained; nothing is counted then.
TreeNode* WsLnTreNodeNew(TreeRecord& tree, std::u16string_view key, std::int32_t value) {
    TreeNode* node = g_nodes.Acquire();
    if (node == nullptr) {
        RaiseLibError("WsLnTreNodeNew", kErrNoMemory);
        return nullptr;
    }
    try {
        // A key longer than kInline needs its own block, and that allocation can throw. The node
        // is then given back, and the count has not yet been raised, so a refusal leaves no trace.
        node->key.assign(key.data(), key.size());
    } catch (const std::bad_alloc&) {
        g_nodes.Release(node);
        RaiseLibError("WsLnTreNodeNew", kErrNoMemory);
        return nullptr;
    }
    node->tag = kTagWsLnTreNode;
    node->value = value;
    ++tree.count;
    return node;
}

// Returns the next node in key order: the leftmost node of the greater subtree when there is one,
// otherwise the first ancestor reached from its less side. Returns null after the last node.
const TreeNode* Successor(const TreeNode* n) {
    if (n->greater != nullptr) {
        n = n->greater;
        while (n->less != nullptr) n = n->less;
        return n;
    }
    while (n->parent != nullptr && n->parent->greater == n) n = n->parent;
    return n->parent;
}

// Mirror of Successor, giving the node before `n` in key order or null before the first.
const TreeNode* Predecessor(const TreeNode* n) {
    if (n->less != nullptr) {
        n = n->less;
        while (n->greater != nullptr) n = n->greater;
        return n;
    }
    while (n->parent != nullptr && n->parent->less == n) n = n->parent;
    return n->parent;
}

// Points whichever link held `from` (the parent's child link, or the tree's root when there is no
// parent) at `to`; the caller sets `to->parent`.
void ReplaceChild(TreeRecord& tree, TreeNode* parent, TreeNode* from, TreeNode* to) {
    if (parent == nullptr) {
        tree.root = to;
    } else if (parent->less == from) {
        parent->less = to;
    } else {
        parent->greater = to;
    }
}

// Rotation at a node whose less side is too tall; a greater-heavy less child
// is first turned (double rotation). Returns the node now in x's place.
TreeNode* WsLnTreRotateRight(TreeRecord& tree, TreeNode* x) {
    // Example: x has less height 2 and greater height 0, and its less child l has only a greater
    // child lr. lr is first lifted above l and then above x, ending as the root of the three with
    // l and x as its leaves.
    TreeNode* l = x->less;
    if (l->lessHeight < l->greaterHeight) {
        TreeNode* lr = l->greater;
        x->less = lr;
        lr->parent = x;
        l->greater = lr->less;
        if (l->greater != nullptr) l->greater->parent = l;
        lr->less = l;
        l->parent = lr;
        UpdateHeights(l);
        l = lr;
    }
    TreeNode* parent = x->parent;
    ReplaceChild(tree, parent, x, l);
    l->parent = parent;
    x->less = l->greater;
    if (x->less != nullptr) x->less->parent = x;
    l->greater = x;
    x->parent = l;
    // x now sits below l, so its heights are fixed first and l's are then computed from them.
    UpdateHeights(x);
    UpdateHeights(l);
    return l;
}

// Mirror of WsLnTreRotateRight for a greater side that is too tall; a less-heavy greater child is
// turned first.
TreeNode* WsLnTreRotateLeft(TreeRecord& tree, TreeNode* x) {
    TreeNode* r = x->greater;
    if (r->greaterHeight < r->lessHeight) {
        TreeNode* rl = r->less;
        x->greater = rl;
        rl->parent = x;
        r->less = rl->greater;
        if (r->less != nullptr) r->less->parent = r;
        rl->greater = r;
        r->parent = rl;
        UpdateHeights(r);
        r = rl;
    }
    TreeNode* parent = x->parent;
    ReplaceChild(tree, parent, x, r);
    r->parent = parent;
    x->greater = r->less;
    if (x->greater != nullptr) x->greater->parent = x;
    r->less = x;
    x->parent = r;
    UpdateHeights(x);
    UpdateHeights(r);
    return r;
}

// Walks up towards the root, restoring heights and balance on the way. It
// stops at a balanced node whose height did not change (and that was not
// just rotated into place): every node above keeps its heights and balance.
void WsLnTreRebalance(TreeRecord& tree, TreeNode* n) {
    // After a rotation, `n` is the new subtree root. The next pass recomputes its heights and must
    // then climb rather than stop, because its height was never measured before the rotation.
    bool rotated = false;
    while (n != nullptr) {
        const std::uint16_t before = HeightOf(n);
        UpdateHeights(n);
        // A rotation happens only when one side is more than one taller than the other; a
        // difference of one is allowed.
        if (n->greaterHeight + 1 < n->lessHeight) {
            n = WsLnTreRotateRight(tree, n);
            rotated = true;
        } else if (n->lessHeight + 1 < n->greaterHeight) {
            n = WsLnTreRotateLeft(tree, n);
            rotated = true;
        } else {
            // An unchanged height means the height the parent stores for this side is still right.
            if (!rotated && HeightOf(n) == before) return;
            rotated = false;
            n = n->parent;
        }
    }
}

// Counted nodes are released through here, except in ClearTree, which zeroes the count in one
// step.
void ReleaseNode(TreeRecord& tree, TreeNode* n) {
    g_nodes.Release(n);
    --tree.count;
}

// Releases a detached leaf after checking that its parent chain is sound;
// a failed check releases nothing.
void WsLnTreNodeFree(TreeRecord& tree, TreeNode* node) {
    if (node == nullptr) return;
    if (!IsNode(node)) {
        RaiseLibError("WsLnTreNodeFree", kErrBadHandle);
        return;
    }
    if (tree.count <= 0) {
        RaiseLibError("WsLnTreNodeFree", kErrTreeInconsistent);
        return;
    }
    // Climbs from the leaf through its parent link, which is still set because WsLnTreDelNode
    // clears only the parent's side. Each step must reach a live node, the climb may take at most
    // count + 2 steps, and it must end at the tree's root; otherwise kErrBadHandle or
    // kErrTreeInconsistent is raised and nothing is released.
    const TreeNode* top = node;
    std::int64_t links = 0;
    while (top->parent != nullptr) {
        top = top->parent;
        if (!IsNode(top)) {
            RaiseLibError("WsLnTreNodeFree", kErrBadHandle);
            return;
        }
        if (++links > static_cast<std::int64_t>(tree.count) + 2) {
            RaiseLibError("WsLnTreNodeFree", kErrTreeInconsistent);
            return;
        }
    }
    if (top != tree.root) {
        RaiseLibError("WsLnTreNodeFree", kErrTreeInconsistent);
        return;
    }
    ReleaseNode(tree, node);
}

void ClearTree(TreeRecord& tree) {
    // Post-order without a stack: detach each leaf from its parent before
    // releasing it, so no node is read after its release.
    TreeNode* n = tree.root;
    // Example: a root with one less leaf. The walk descends to the leaf, clears root->less,
    // releases the leaf and returns to the root. The root is now a leaf, so it is released too,
    // and the walk stops at its null parent.
    while (n != nullptr) {
        if (n->less != nullptr) {
            n = n->less;
        } else if (n->greater != nullptr) {
            n = n->greater;
        } else {
            TreeNode* parent = n->parent;
            if (parent != nullptr) {
                if (parent->less == n) {
                    parent->less = nullptr;
                } else {
                    parent->greater = nullptr;
                }
            }
            g_nodes.Release(n);
            n = parent;
        }
    }
    tree.root = nullptr;
    tree.count = 0;
}

// Removes the node's pair: the pair moves down into a leaf by exchanging it
// with in-order neighbours (from the taller side), and the leaf goes.
void WsLnTreDelNode(TreeRecord& tree, TreeNode* n) {
    if (n == nullptr) {
        RaiseLibError("WsLnTreDelNode", kErrTreeNode);
        return;
    }
    // Each exchange moves the pair one step down into the taller side, to its in-order neighbour,
    // so key order holds while `n` moves towards a leaf. Only keys and values move, so after a
    // deletion a surviving node's handle can show a different pair.
    while (n->less != nullptr || n->greater != nullptr) {
        TreeNode* m;
        if (n->lessHeight >= n->greaterHeight) {
            m = n->less;
            while (m->greater != nullptr) m = m->greater;
        } else {
            m = n->greater;
            while (m->less != nullptr) m = m->less;
        }
        swap(n->key, m->key);
        std::swap(n->value, m->value);
        n = m;
    }
    // A leaf that is also the root is the tree's only node.
    if (n == tree.root) {
        ClearTree(tree);
        return;
    }
    TreeNode* parent = n->parent;
    if (parent == nullptr) {
        RaiseLibError("WsLnTreDelNode", kErrTreeNode);
        return;
    }
    if (parent->less == n) {
        parent->less = nullptr;
    } else {
        parent->greater = nullptr;
    }
    std::int32_t before = tree.count;
    WsLnTreNodeFree(tree, n);
    if (tree.count == before) return;  // the check failed; its error stands
    // Only the former parent's side lost height, so the climb starts there.
    WsLnTreRebalance(tree, parent);
}

// A nonzero `keep` leaves an existing key's value as it was, and zero overwrites it. Either way,
// no node is added for a key already present.
void Insert(TreeRecord& tree, std::u16string_view key, std::int32_t value, std::int32_t keep) {
    if (tree.root == nullptr) {
        TreeNode* node = WsLnTreNodeNew(tree, key, value);
        if (node != nullptr) tree.root = node;
        return;
    }
    WithComparison(tree, [&](auto compare) {
        TreeNode* n = tree.root;
        for (;;) {
            std::int32_t c = compare(key, n->key);
            if (c == 0) {
                if (keep == 0) n->value = value;
                return;
            }
            // A reference to the link itself, so the new node is attached exactly where the
            // descent ran out.
            TreeNode*& child = c < 0 ? n->less : n->greater;
            if (child == nullptr) {
                TreeNode* node = WsLnTreNodeNew(tree, key, value);
                if (node == nullptr) return;
                node->parent = n;
                child = node;
                // Starts at the new leaf's parent, because the leaf itself is balanced with height
                // 1.
                WsLnTreRebalance(tree, n);
                return;
            }
            n = child;
        }
    });
}

}  // namespace

Handle WsLnTreNew() {
    TreeRecord* tree = g_trees.Acquire();
    if (tree == nullptr) {
        RaiseLibError("WsLnTreNew", kErrNoMemory);
        return 0;
    }
    tree->tag = kTagWsLnTre;
    return tree->self;
}

// A bad handle raises kErrBadHandle and still returns 0, as success does.
Handle WsLnTreFree(Handle tree) {
    if (tree == 0) return 0;
    TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreFree", kErrBadHandle);
        return 0;
    }
    ClearTree(*rec);
    g_trees.Release(rec);  // the slot goes back zeroed: a stale handle fails its tag check
    return 0;
}

std::uint32_t WsLnTreIsValid(Handle value) { return GetTree(value) != nullptr ? kTagWsLnTre : 0; }

void WsLnTreSetCompareMode(Handle tree, std::int32_t noCase, std::u16string_view table) {
    TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreSetCompareMode", kErrBadHandle);
        return;
    }
    // The mode is reset to ordinal before anything is checked, so a table of the wrong length
    // (kErrMalformed) or one that cannot be stored (kErrNoMemory) leaves the tree ordinal. A
    // nonempty table takes precedence over `noCase`. Only the mode changes; nodes already in the
    // tree keep their places.
    rec->mode = CompareMode::Ordinal;
    rec->collation = std::u16string();
    if (!table.empty()) {
        if (table.size() != detail::kCollationUnits) {
            RaiseLibError("WsLnTreSetCompareMode", kErrMalformed);
            return;
        }
        if (detail::AllocationRefused()) {
            RaiseLibError("WsLnTreSetCompareMode", kErrNoMemory);
            return;
        }
        try {
            rec->collation.assign(table.data(), table.size());
        } catch (const std::bad_alloc&) {
            RaiseLibError("WsLnTreSetCompareMode", kErrNoMemory);
            return;
        }
        rec->mode = CompareMode::Table;
    } else if (noCase != 0) {
        rec->mode = CompareMode::NoCase;
    }
}

void WsLnTreClear(Handle tree) {
    TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreClear", kErrBadHandle);
        return;
    }
    ClearTree(*rec);
}

std::int32_t WsLnTreCount(Handle tree) {
    const TreeRecord* rec = GetTree(tree);
    return rec != nullptr ? rec->count : 0;
}

void WsLnTreSet(Handle tree, std::u16string_view key, std::int32_t value, std::int32_t keep) {
    TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreSet", kErrBadHandle);
        return;
    }
    Insert(*rec, key, value, keep);
}

// A missing key gives 0, the same as a stored 0. WsLnTreGot tells the two apart by returning a
// node handle or 0.
std::int32_t WsLnTreGet(Handle tree, std::u16string_view key) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreGet", kErrBadHandle);
        return 0;
    }
    const TreeNode* n = Find(*rec, key);
    return n != nullptr ? n->value : 0;
}

Handle WsLnTreGot(Handle tree, std::u16string_view key) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreGot", kErrBadHandle);
        return 0;
    }
    const TreeNode* n = Find(*rec, key);
    return n != nullptr ? n->self : 0;
}

void WsLnTreDel(Handle tree, std::u16string_view key) {
    TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreDel", kErrBadHandle);
        return;
    }
    // A missing key is no error.
    if (TreeNode* n = Find(*rec, key)) WsLnTreDelNode(*rec, n);
}

// The leftmost node holds the smallest key. An empty tree gives 0 without raising.
Handle WsLnTreFirst(Handle tree) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreFirst", kErrBadHandle);
        return 0;
    }
    const TreeNode* n = rec->root;
    if (n == nullptr) return 0;
    while (n->less != nullptr) n = n->less;
    return n->self;
}

Handle WsLnTreLast(Handle tree) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) {
        RaiseLibError("WsLnTreLast", kErrBadHandle);
        return 0;
    }
    const TreeNode* n = rec->root;
    if (n == nullptr) return 0;
    while (n->greater != nullptr) n = n->greater;
    return n->self;
}

// A null handle ends a walk quietly; a handle that is not a live node raises kErrBadHandle.
Handle WsLnTreNext(Handle node) {
    if (node == 0) return 0;
    const TreeNode* n = GetNode(node);
    if (n == nullptr) {
        RaiseLibError("WsLnTreNext", kErrBadHandle);
        return 0;
    }
    const TreeNode* next = Successor(n);
    return next != nullptr ? next->self : 0;
}

Handle WsLnTrePrev(Handle node) {
    if (node == 0) return 0;
    const TreeNode* n = GetNode(node);
    if (n == nullptr) {
        RaiseLibError("WsLnTrePrev", kErrBadHandle);
        return 0;
    }
    const TreeNode* prev = Predecessor(n);
    return prev != nullptr ? prev->self : 0;
}

std::u16string WsLnTreKey(Handle node) {
    const TreeNode* n = GetNode(node);
    if (n == nullptr) {
        RaiseLibError("WsLnTreKey", kErrBadHandle);
        return {};
    }
    // Copies the key out; the node keeps its own copy.
    return std::u16string(n->key);
}

std::int32_t WsLnTreValue(Handle node) {
    const TreeNode* n = GetNode(node);
    if (n == nullptr) {
        RaiseLibError("WsLnTreValue", kErrBadHandle);
        return 0;
    }
    return n->value;
}

void WsLnTreSetValue(Handle node, std::int32_t value) {
    TreeNode* n = GetNode(node);
    if (n == nullptr) {
        RaiseLibError("WsLnTreSetValue", kErrBadHandle);
        return;
    }
    n->value = value;
}

Handle WsLnTreClone(Handle tree) {
    const TreeRecord* src = GetTree(tree);
    if (src == nullptr) {
        RaiseLibError("WsLnTreClone", kErrBadHandle);
        return 0;
    }
    Handle copy = WsLnTreNew();
    if (copy == 0) return 0;
    // The copy takes the source's mode before any pair is added, so its inserts follow the same
    // comparison.
    if (src->mode == CompareMode::Table) {
        WsLnTreSetCompareMode(copy, 0, src->collation);
    } else if (src->mode == CompareMode::NoCase) {
        WsLnTreSetCompareMode(copy, 1, std::u16string_view());
    }
    TreeRecord* dst = GetTree(copy);
    if (dst->mode != src->mode) {  // the table could not be stored; 158 stands
        WsLnTreFree(copy);
        return 0;
    }
    const TreeNode* n = src->root;
    if (n != nullptr) {
        while (n->less != nullptr) n = n->less;
    }
    // Walks the source in key order and inserts each pair. Source keys are distinct under that
    // comparison, so each Insert must add one node, and an unchanged count means the node was
    // refused.
    for (; n != nullptr; n = Successor(n)) {
        std::int32_t before = dst->count;
        Insert(*dst, n->key, n->value, 0);
        if (dst->count == before) {  // node refused; 158 stands
            WsLnTreFree(copy);
            return 0;
        }
    }
    return copy;
}

}  // namespace mardotel::containers

namespace mardotel::containers::detail {

// Returns the root node's handle, or 0 for an empty tree or a bad handle; raises nothing.
Handle TreeRootNode(Handle tree) {
    const TreeRecord* rec = GetTree(tree);
    return (rec != nullptr && rec->root != nullptr) ? rec->root->self : 0;
}

// Fills `out` with the handles of the node's neighbours (0 where a link is null) and its two
// subtree heights. Returns false, leaving `out` untouched, for a handle that is not a live node.
bool TreeNodeLinksOf(Handle node, TreeNodeLinks& out) {
    const TreeNode* n = GetNode(node);
    if (n == nullptr) return false;
    auto self = [](const TreeNode* x) { return x != nullptr ? x->self : Handle{0}; };
    out.parent = self(n->parent);
    out.less = self(n->less);
    out.greater = self(n->greater);
    out.lessHeight = n->lessHeight;
    out.greaterHeight = n->greaterHeight;
    return true;
}

}  // namespace mardotel::containers::detail

namespace mardotel::containers::detail {

// Exchanges only the node sets (root and count); each tree keeps its own handle, mode and table.
// Nodes hold no link to their tree, so nothing else needs repointing.
bool SwapTreeContents(Handle a, Handle b) {
    TreeRecord* ta = GetTree(a);
    TreeRecord* tb = GetTree(b);
    if (ta == nullptr || tb == nullptr) return false;
    std::swap(ta->root, tb->root);
    std::swap(ta->count, tb->count);
    return true;
}

}  // namespace mardotel::containers::detail

namespace mardotel::containers::detail {

namespace {
// In-order walk over node pointers; `fn` receives each node.
template <class Fn>
void WalkInOrder(const TreeNode* n, Fn&& fn) {
    // The first loop reaches the smallest key, and Successor then visits the rest through parent
    // links, so no stack is needed.
    if (n == nullptr) return;
    // The greater side of each node on the way is fetched ahead: the walk
    // comes back to it after the less side.
    while (n->less != nullptr) {
        if (n->greater != nullptr) __builtin_prefetch(n->greater);
        n = n->less;
    }
    for (; n != nullptr; n = Successor(n)) {
        if (n->greater != nullptr) __builtin_prefetch(n->greater);
        fn(n);
    }
}

// Room for `more` items, growing geometrically: callers use `out` as a stack.
template <class T>
void GrowFor(std::vector<T>& out, std::size_t more) {
    // Example: with size 10, capacity 16 and 20 more items, 30 are needed; doubling gives 32, so
    // 32 are reserved.
    const std::size_t need = out.size() + more;
    if (out.capacity() < need) out.reserve(need > 2 * out.capacity() ? need : 2 * out.capacity());
}
}  // namespace

// Appends every pair in key order after what `out` already holds. Returns false for a bad handle,
// with `out` unchanged.
bool AppendTreePairs(Handle tree, std::vector<TreePair>& out) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) return false;
    GrowFor(out, static_cast<std::size_t>(rec->count));
    WalkInOrder(rec->root, [&out](const TreeNode* n) { out.push_back(TreePair{n->key, n->value}); });
    return true;
}

// Hints only: these prefetches change no state and do nothing for a handle the pool does not find.
void PrefetchTreeRecord(Handle tree) {
    if (const TreeRecord* rec = g_trees.Find(tree)) __builtin_prefetch(rec);
}

void PrefetchTreeRoot(Handle tree) {
    const TreeRecord* rec = g_trees.Find(tree);
    if (rec != nullptr && rec->root != nullptr) __builtin_prefetch(rec->root);
}

void PrefetchTreeRootChildren(Handle tree) {
    const TreeRecord* rec = g_trees.Find(tree);
    if (rec == nullptr || rec->root == nullptr) return;
    if (rec->root->less != nullptr) __builtin_prefetch(rec->root->less);
    if (rec->root->greater != nullptr) __builtin_prefetch(rec->root->greater);
}

// The view points into the node's key storage, so it lasts only while the node lives and keeps
// that key. A deletion elsewhere in the tree can exchange keys into or out of this node.
std::u16string_view TreeKeyView(Handle member) {
    const TreeNode* n = GetNode(member);
    return n == nullptr ? std::u16string_view{} : std::u16string_view(n->key);
}

// Works like AppendTreePairs but appends only the values, in key order.
bool AppendTreeValues(Handle tree, std::vector<std::int32_t>& out) {
    const TreeRecord* rec = GetTree(tree);
    if (rec == nullptr) return false;
    GrowFor(out, static_cast<std::size_t>(rec->count));
    WalkInOrder(rec->root, [&out](const TreeNode* n) { out.push_back(n->value); });
    return true;
}

}  // namespace mardotel::containers::detail
