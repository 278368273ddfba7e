/*
 * Deep copies, merges and a value search over the shared JSON store. W_JSON_Node_DuplicateSubtree
 * walks a subtree with an explicit stack of CopyFrame records. It makes each copy with
 * INT_Duplicate_CreateShell and links it with W_JSON_Node_AddChild, and document duplication and
 * both merges copy through it. W_JSON_MergeDocuments checks that both roots are containers of the
 * same type, then hands off to INT_MergeArrays, which appends copies of the source elements, or to
 * INT_MergeObjects, which replaces destination members key by key. W_JSON_Search walks a document
 * depth first and gathers matching paths into one static string, which is both its result and the
 * last message.
 */
#include "json/copy_merge.h"

#include <utility>
#include <vector>

#include "containers/detail/key_tree_walk.h"
#include "containers/key_tree.h"
#include "json/detail/copy_merge_steps.h"
#include "json/detail/json_util.h"
#include "json/detail/last_message.h"
#include "json/detail/store_steps.h"

namespace mardotel::json {

namespace {

using detail::CodeOr;
using detail::Store;
using detail::StoreData;

// The result list of the last search, shared by all threads.
std::u16string& SearchResultText() {
    // This function-local static is built on first use; each W_JSON_Search clears it and refills
    // it.
    static std::u16string text;
    return text;
}

// Frames of the copy walk. Tables may grow while copying, so frames hold IDs
// and positions, never references into the store.
struct CopyFrame {
    JsonNodeId source;
    JsonNodeId copy;
    // A nonzero tree marks an object frame; NextChild picks how to walk by this field alone.
    TreeHandle tree;    // objects: the source's member tree
    TreeHandle member;  // objects: the member visited last
    // While false, the next step starts with the tree's first member; once true, it steps on from
    // member.
    bool started;
    // The index counts every entry in the source's list, including dead ones that are skipped.
    std::size_t next;  // arrays: next element position
};

// Starts filling a new container copy; false when an object has no tree.
bool PushContainer(std::vector<CopyFrame>& stack, JsonNodeId source, JsonNodeId copy, std::int32_t type) {
    // Scalars push no frame and return true, so the walk treats them as leaves. An object without
    // a tree fails the whole copy.
    if (type == kJsonObject) {
        TreeHandle tree = JSON_ObjTree_GetHandle(source);
        if (tree == 0) return false;
        stack.push_back(CopyFrame{source, copy, tree, 0, false, 0});
    } else if (type == kJsonArray) {
        stack.push_back(CopyFrame{source, copy, 0, 0, false, 0});
    }
    return true;
}

// The frame's next valid source child and its key; false when none is left.
bool NextChild(CopyFrame& f, JsonNodeId& child, std::u16string& key) {
    const StoreData& s = Store();
    if (f.tree != 0) {
        while (true) {
            // Members whose value is no longer live are passed over, so freed members are not
            // copied.
            f.member = f.started ? JSON_ObjTree_Next(f.member) : JSON_ObjTree_First(f.tree);
            f.started = true;
            if (f.member == 0) return false;
            child = JSON_ObjTree_NodeValue(f.member);
            if (s.IsLive(child)) {
                // The key is copied into the caller's string so that it no longer depends on tree
                // storage while the child's copy is made and linked.
                key.assign(containers::detail::TreeKeyView(f.member));
                return true;
            }
        }
    }
    // The list is fetched again on each call instead of being kept in the frame, as the header
    // comment requires while tables grow.
    if (!s.nodes[f.source].hasList) return false;  // an array without a list is empty
    const detail::IdList& list = s.nodes.List(f.source);
    while (f.next < list.size()) {
        child = list[f.next++];
        if (s.IsLive(child)) {
            // Array children are added with an empty key.
            key.clear();
            return true;
        }
    }
    return false;
}

bool ValidatePair(std::string_view context, JsonNodeId destination, JsonNodeId source, std::int32_t type,
                  std::string_view kindText) {
    const StoreData& s = Store();
    if (!s.IsLive(destination)) {
        JSON_SetError(context, "Invalid or freed destination Node ID: " + SignedField(destination), kJsonInvalidNode);
        return false;
    }
    if (s.nodes[destination].type != type) {
        JSON_SetError(context, "Destination node (ID: " + SignedField(destination) + ") " + std::string(kindText),
                      kJsonWrongType);
        return false;
    }
    if (!s.IsLive(source)) {
        JSON_SetError(context, "Invalid or freed source Node ID: " + SignedField(source), kJsonInvalidNode);
        return false;
    }
    if (s.nodes[source].type != type) {
        JSON_SetError(context, "Source node (ID: " + SignedField(source) + ") " + std::string(kindText),
                      kJsonWrongType);
        return false;
    }
    return true;
}

bool INT_MergeArr_ValidateNodes(JsonNodeId destination, JsonNodeId source) {
    return ValidatePair("INT_MergeArr_ValidateNodes", destination, source, kJsonArray, "is not an array.");
}

bool INT_MergeArr_ProcessChild(JsonNodeId element, JsonNodeId destination) {
    // A dead element fails the merge, and copies appended before it stay in the destination.
    if (!Store().IsLive(element)) {
        JSON_SetError("INT_MergeArr_ProcessChild",
                      "Source array contains invalid child reference ID: " + SignedField(element), kJsonInvalidNode);
        return false;
    }
    const JsonNodeId copy = W_JSON_Node_DuplicateSubtree(element, destination);
    if (copy == 0) return false;
    W_JSON_Node_AddChild(destination, copy, u"");
    // AddChild returns nothing, so its failure is read from the thread's error code. The copy is
    // then freed, so no unlinked subtree is left behind.
    if (W_JSON_GetLastErrorCode() != 0) {
        W_JSON_Node_Free(copy);
        return false;
    }
    return true;
}

bool INT_Merge_ValidateNodes(JsonNodeId destination, JsonNodeId source) {
    return ValidatePair("INT_Merge_ValidateNodes", destination, source, kJsonObject, "is not an object.");
}

bool INT_Merge_GetTrees(JsonNodeId destination, JsonNodeId source, TreeHandle& destinationTree,
                        TreeHandle& sourceTree) {
    // Both trees are needed. When the source has none, destinationTree is already set but false is
    // returned.
    destinationTree = JSON_ObjTree_GetHandle(destination);
    if (destinationTree == 0) return false;
    sourceTree = JSON_ObjTree_GetHandle(source);
    return sourceTree != 0;
}

std::int32_t INT_Merge_ProcessMember(TreeHandle destinationTree, std::u16string_view key, JsonNodeId sourceChild,
                                     JsonNodeId destination) {
    JsonNodeId removed = 0;
    // Any existing member of that key is removed and its subtree freed first, and not-found is
    // accepted. For example, destination {"a":1} merged with source {"a":2} frees the node for 1
    // and then adds a copy of 2 as "a".
    const std::int32_t r = JSON_ObjTree_Remove(destinationTree, key, &removed);
    if (r == 0 && removed > 0) W_JSON_Node_Free(removed);
    if (r != 0 && r != kJsonNotFound) return r;
    // The replaced member may have held the destination itself (a caller-made
    // cycle); its ID is free now, and the copies below could take it.
    if (!Store().IsLive(destination)) {
        JSON_SetError("INT_Merge_ProcessMember", "Invalid or freed destination Node ID: " + SignedField(destination),
                      kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    // The code is cleared so that the checks after copying and appending see only errors from
    // those two steps.
    detail::ClearCode("INT_Merge_ProcessMember");
    const JsonNodeId copy = W_JSON_Node_DuplicateSubtree(sourceChild, destination);
    if (copy == 0) return CodeOr(kJsonMergeCopyFailed);
    W_JSON_Node_AddChild(destination, copy, key);
    if (std::int32_t code = W_JSON_GetLastErrorCode(); code != 0) {
        W_JSON_Node_Free(copy);
        return code;
    }
    return 0;
}

void INT_Search_MatchNode(JsonNodeId node, std::int32_t type, std::u16string_view keyFilter, std::u16string_view term,
                          const std::u16string& path, bool isRoot) {
    const StoreData& s = Store();
    // With a key filter, the root never matches because it has no member key, and every other node
    // needs exactly that key.
    if (!keyFilter.empty() && (isRoot || s.Key(node) != keyFilter)) return;
    bool match = false;
    switch (type) {
        case kJsonString:
        case kJsonNumber:
        case kJsonBoolean:
            // Scalars match on their stored text exactly and with case, so a number stored as
            // "1.0" does not match "1". Objects and arrays never match.
            match = s.Value(node) == term;
            break;
        case kJsonNull:
            // Null matches the term "null" in any ASCII letter case.
            match = detail::LowerAscii(term) == u"null";
            break;
        default:
            break;
    }
    if (!match) return;
    std::u16string& result = SearchResultText();
    if (!result.empty()) result += u',';
    result += path;
}

}  // namespace

// ---------------------------------------------------------------- copies

bool INT_Duplicate_CreateShell(JsonNodeId sourceId, JsonNodeId parentId, JsonNodeId& newId, std::int32_t& sourceType) {
    // Both outputs are zeroed first, so a failed call leaves 0 in each.
    newId = 0;
    sourceType = 0;
    const StoreData& s = Store();
    if (!s.IsLive(sourceId)) {
        JSON_SetError("INT_Duplicate_CreateShell", "Invalid or freed source Node ID provided: " + SignedField(sourceId),
                      kJsonInvalidNode);
        return false;
    }
    sourceType = s.nodes[sourceId].type;
    // The copy takes the source's type, key and value text, and the type decides whether the walk
    // descends into it.
    newId = W_JSON_Node_Create(sourceType, parentId, std::u16string(s.Key(sourceId)), std::u16string(s.Value(sourceId)));
    return newId != 0;
}

JsonNodeId W_JSON_Node_DuplicateSubtree(JsonNodeId sourceId, JsonNodeId parentId) {
    // The code is cleared so that each error check after AddChild sees only failures from this
    // copy.
    detail::ClearCode("W_JSON_Node_DuplicateSubtree");
    JsonNodeId root = 0;
    std::int32_t type = 0;
    if (!INT_Duplicate_CreateShell(sourceId, parentId, root, type)) return 0;

    // Each copy is made, linked under its parent copy, and then filled, in
    // the same pre-order in which a recursive copy would create the nodes.
    std::vector<CopyFrame> stack;
    // A scalar source pushes nothing, so the loop is skipped and the single node is returned.
    bool ok = PushContainer(stack, sourceId, root, type);
    JsonNodeId child = 0;
    std::u16string key;
    while (ok && !stack.empty()) {
        // A frame with no children left is popped, and the walk resumes in its parent's frame.
        if (!NextChild(stack.back(), child, key)) {
            stack.pop_back();
            continue;
        }
        // The parent copy's ID is read out of the frame, because the push below can reallocate the
        // stack.
        const JsonNodeId parentCopy = stack.back().copy;
        JsonNodeId copy = 0;
        std::int32_t childType = 0;
        if (!INT_Duplicate_CreateShell(child, parentCopy, copy, childType)) {
            ok = false;
            break;
        }
        W_JSON_Node_AddChild(parentCopy, copy, key);
        if (W_JSON_GetLastErrorCode() != 0) {
            W_JSON_Node_Free(copy);
            ok = false;
            break;
        }
        ok = PushContainer(stack, child, copy, childType);
    }
    // Freeing the root releases every copy already linked under it, and a copy that failed to link
    // was freed just above.
    if (!ok) {
        W_JSON_Node_Free(root);
        return 0;
    }
    return root;
}

JsonDocHandle W_JSON_DuplicateHandle(JsonDocHandle source) {
    static constexpr std::string_view kCtx = "W_JSON_DuplicateHandle";
    const StoreData& s = Store();
    // Here the handle is checked against docCapacity, and it must also be marked in use.
    if (source < 1 || source > s.docCapacity || s.docInUse[source] == 0) {
        JSON_SetError(kCtx, "Invalid or inactive source document handle provided: " + SignedField(source),
                      kJsonBadArgument);
        return 0;
    }
    const JsonNodeId root = s.docRoots[source];
    if (!s.IsLive(root)) {
        JSON_SetError(kCtx,
                      "Source handle " + SignedField(source) + " references an invalid or freed root node ID (" +
                          SignedField(root) + ").",
                      kJsonInvalidNode);
        return 0;
    }
    // The root copy is made with parent -1 and then wrapped in a new document handle.
    const JsonNodeId copy = W_JSON_Node_DuplicateSubtree(root, -1);
    if (copy == 0) return 0;
    return INT_NewDocumentHandle(copy);
}

// This makes a shallow copy: a new node with the source's type, key and value and its own empty
// tree or list. Only its parent field is set; it is not added to the parent's members. On success
// it still records kJsonInternal with a deprecation message, so a caller testing the last error
// code sees nonzero.
JsonNodeId W_JSON_CloneNode(JsonNodeId sourceId, JsonNodeId parentId) {
    static constexpr std::string_view kCtx = "W_JSON_CloneNode";
    StoreData& s = Store();
    if (!s.IsLive(sourceId)) {
        JSON_SetError(kCtx, "Invalid or freed source Node ID provided: " + SignedField(sourceId), kJsonInvalidNode);
        return 0;
    }
    detail::ClearCode(kCtx);
    W_JSON_EnsureCapacity(s.nodeCount + 1, s.docCount);
    // When growth fails or falls short, 0 is returned before any tree is made.
    if (W_JSON_GetLastErrorCode() != 0 || s.nodeCapacity < s.nodeCount + 1) return 0;
    const std::int32_t type = s.nodes[sourceId].type;
    // A container copy gets containers of its own, empty: sharing the
    // source's tree or list would let freeing one release the other's.
    TreeHandle tree = 0;
    if (type == kJsonObject) {
        tree = containers::WsLnTreNew();
        if (tree == 0) {
            JSON_SetError(kCtx, "Failed to create collection for container node.", kJsonAllocation);
            return 0;
        }
    }
    // The new ID is always the slot after nodeCount, so freed slots are not reused here.
    const JsonNodeId id = ++s.nodeCount;
    detail::NodeRecord& r = s.nodes.Claim(id);
    r.type = static_cast<std::int16_t>(type);
    r.parent = parentId;
    r.tree = tree;
    r.hasList = type == kJsonArray;
    s.SetKey(id, s.Key(sourceId));
    s.SetValue(id, s.Value(sourceId));
    JSON_SetError("W_JSON_CloneNode (DEPRECATED)",
                  "Shallow copy performed. Use W_JSON_Node_DuplicateSubtree for deep copy.", kJsonInternal);
    return id;
}

// ---------------------------------------------------------------- merges

std::int32_t W_JSON_MergeDocuments(JsonDocHandle destination, JsonDocHandle source) {
    static constexpr std::string_view kCtx = "W_JSON_MergeDocuments";
    detail::ClearCode(kCtx);
    const JsonNodeId d = W_JSON_Node_GetRootNode(destination);
    // An unusable destination handle gives 0 from the root lookup, and the result is taken through
    // CodeOr.
    if (d == 0) return CodeOr(kJsonBadArgument);
    const std::int32_t dt = Store().nodes[d].type;
    if (dt != kJsonObject && dt != kJsonArray) {
        JSON_SetError(kCtx, "Destination document root node (ID: " + SignedField(d) + ") must be an Object or Array.",
                      kJsonWrongType);
        return kJsonWrongType;
    }
    const JsonNodeId src = W_JSON_Node_GetRootNode(source);
    if (src == 0) return CodeOr(kJsonBadArgument);
    const std::int32_t st = Store().nodes[src].type;
    if (st != kJsonObject && st != kJsonArray) {
        JSON_SetError(kCtx, "Source document root node (ID: " + SignedField(src) + ") must be an Object or Array.",
                      kJsonWrongType);
        return kJsonWrongType;
    }
    // The root types must match, so merging an object into an array fails with the wrong-type
    // code.
    if (dt != st) {
        JSON_SetError(kCtx,
                      "Root node types of destination (" + SignedField(dt) + ") and source (" + SignedField(st) +
                          ") documents do not match.",
                      kJsonWrongType);
        return kJsonWrongType;
    }
    return dt == kJsonArray ? INT_MergeArrays(d, src) : INT_MergeObjects(d, src);
}

std::int32_t INT_MergeArrays(JsonNodeId destinationId, JsonNodeId sourceId) {
    if (!INT_MergeArr_ValidateNodes(destinationId, sourceId)) return CodeOr(kJsonInternal);
    // Taken before the first append, so an array merged into itself doubles.
    std::vector<JsonNodeId> ids;
    // For example, source [1,2] merged into destination [0] gives [0,1,2].
    if (W_JSON_Node_GetChildIDs(sourceId, ids) < 0) return CodeOr(kJsonInternal);
    for (JsonNodeId element : ids)
        if (!INT_MergeArr_ProcessChild(element, destinationId)) return CodeOr(kJsonInternal);
    return 0;
}

std::int32_t INT_MergeObjects(JsonNodeId destinationId, JsonNodeId sourceId) {
    if (!INT_Merge_ValidateNodes(destinationId, sourceId)) return CodeOr(kJsonInternal);
    // Each source member replaces the destination's member of that key, so
    // an object merged into itself would free the very members it copies.
    if (destinationId == sourceId) {
        JSON_SetError("INT_MergeObjects",
                      "Cannot merge an object into itself (Node ID: " + SignedField(sourceId) + ").",
                      kJsonBadArgument);
        return kJsonBadArgument;
    }
    TreeHandle destinationTree = 0;
    TreeHandle sourceTree = 0;
    if (!INT_Merge_GetTrees(destinationId, sourceId, destinationTree, sourceTree)) return CodeOr(kJsonInternal);
    // Members are taken in tree order, and those with dead values are skipped. The merge stops at
    // the first failure, and members replaced before it stay replaced.
    for (TreeHandle m = JSON_ObjTree_First(sourceTree); m != 0; m = JSON_ObjTree_Next(m)) {
        const JsonNodeId child = JSON_ObjTree_NodeValue(m);
        if (!Store().IsLive(child)) continue;
        // The key is read where the source tree keeps it: processing changes
        // only the destination's tree, and should it free the source (the
        // replaced member held it), the source's members are freed with it
        // and the copy fails before the key is read again.
        if (std::int32_t r =
                INT_Merge_ProcessMember(destinationTree, containers::detail::TreeKeyView(m), child, destinationId);
            r != 0)
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------- search

std::u16string W_JSON_Search(JsonDocHandle handle, std::u16string_view keyFilter, std::u16string_view term) {
    std::u16string& result = SearchResultText();
    // The result is cleared first, so a bad handle or empty document returns "" and sets "" as the
    // last message.
    result.clear();
    if (!detail::DocInUse(handle)) {
        JSON_SetError("W_JSON_Search", "Invalid document handle provided.", kJsonBadArgument);
    } else if (const JsonNodeId root = W_JSON_Node_GetRootNode(handle); root != 0) {
        // Depth-first, a node before its children, members in key order:
        // children are pushed in reverse so the first is taken next.
        struct Visit {
            JsonNodeId node;
            std::u16string path;
        };
        // The root's path is "". An object child gets "parent.key" (no dot after an empty path)
        // and an array element gets "parent[i]". For example, in {"a":[{"b":1}]} the term "1"
        // finds "a[0].b".
        std::vector<Visit> stack{Visit{root, u""}};
        std::vector<JsonNodeId> ids;
        std::vector<Visit> children;
        while (!stack.empty()) {
            Visit v = std::move(stack.back());
            stack.pop_back();
            const StoreData& s = Store();
            if (!s.IsLive(v.node)) continue;
            const std::int32_t type = s.nodes[v.node].type;
            INT_Search_MatchNode(v.node, type, keyFilter, term, v.path, v.node == root);
            children.clear();
            // An object without a tree is treated as having no children.
            if (type == kJsonObject && detail::ObjectTree(v.node) != 0) {
                for (TreeHandle m = JSON_ObjTree_First(s.nodes[v.node].tree); m != 0; m = JSON_ObjTree_Next(m)) {
                    const JsonNodeId child = JSON_ObjTree_NodeValue(m);
                    if (!s.IsLive(child)) continue;
                    std::u16string path = v.path;
                    if (!path.empty()) path += u'.';
                    path += containers::detail::TreeKeyView(m);
                    children.push_back(Visit{child, std::move(path)});
                }
            } else if (type == kJsonArray && W_JSON_Node_GetChildIDs(v.node, ids) > 0) {
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (!s.IsLive(ids[i])) continue;
                    // The index counts every list entry, dead ones included, so the path position
                    // is the element's place in the raw list.
                    const std::u16string position = detail::PlainNumberW(static_cast<std::int64_t>(i));
                    children.push_back(Visit{ids[i], v.path + u"[" + position + u"]"});
                }
            }
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        }
    }
    INT_SetLastMessage(result);
    return result;
}

}  // namespace mardotel::json
