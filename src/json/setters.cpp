/*
 * Builds and changes documents by path on the process-wide store. W_JSON_EnsurePath parses the
 * path into the thread's segment cache and reads the segments back. It hands them, with the
 * document's starting node, to W_JSON_TraverseAndEnsurePath. For each segment, that walk first
 * makes the current node the container kind the segment needs (W_JSON_ConvertNodeToType), then
 * reaches or creates the child: W_JSON_EnsureArrayIndex pads with nulls, INT_EnsureObjectMember
 * adds a null member. The value setters ensure the path and then overwrite the reached node's type
 * and text. Raw JSON is parsed into a document of its own; W_JSON_ReplaceNode links its detached
 * root in place of the node at the path and then frees that node.
 */
#include "json/setters.h"

#include <cmath>
#include <utility>
#include <vector>

#include "containers/key_tree.h"
#include "json/detail/json_util.h"
#include "json/detail/number_text.h"
#include "json/detail/setter_steps.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "json/text_rules.h"

namespace mardotel::json {

namespace {

using detail::CodeOr;
using detail::Narrow;
using detail::Store;
using detail::StoreData;
using detail::TrimBlanks;

// True when `target` is `root` or lies in its subtree, so that freeing the
// root would free it too. Caller-made cycles are walked once.
bool InSubtree(JsonNodeId root, JsonNodeId target) {
    const StoreData& s = Store();
    std::vector<JsonNodeId> pending{root};
    // Indexed by node ID, so it holds nodeCount + 1 flags, one for each ID from 1 to nodeCount.
    std::vector<bool> seen(static_cast<std::size_t>(s.nodeCount) + 1, false);
    while (!pending.empty()) {
        const JsonNodeId id = pending.back();
        pending.pop_back();
        // IsLive is tested before `seen` is indexed, so a free ID is dropped without reading the
        // flags. An ID already seen is dropped too, which ends the walk when it meets a
        // caller-made cycle.
        if (!s.IsLive(id) || seen[static_cast<std::size_t>(id)]) continue;
        // The target is compared before the node is marked, so `root == target` returns true on
        // the first pop. Example: root 5 is an array [7, 9] and the target is 9. Popping 5 pushes
        // 7 and 9, and popping 9 returns true.
        if (id == target) return true;
        seen[static_cast<std::size_t>(id)] = true;
        const detail::NodeRecord& r = s.nodes[id];
        // A node holds its children in one of three shapes: an object's member tree, a member list
        // (objects not yet turned into a tree), or an array's element list. A scalar adds nothing
        // to the stack.
        if (r.type == kJsonObject && r.tree != 0) {
            for (TreeHandle m = JSON_ObjTree_First(r.tree); m != 0; m = JSON_ObjTree_Next(m))
                pending.push_back(JSON_ObjTree_NodeValue(m));
        } else if (r.hasMembers) {
            for (const detail::Member& m : s.nodes.Members(id)) pending.push_back(m.id);
        } else if (r.type == kJsonArray && r.hasList) {
            const detail::IdList& list = s.nodes.List(id);
            pending.insert(pending.end(), list.begin(), list.end());
        }
    }
    return false;
}

// The replacement's new node must survive the freeing of the node it replaces.
std::int32_t RefuseNodeInsideReplaced(std::string_view context, JsonNodeId newNodeId, JsonNodeId oldNodeId) {
    // The message is recorded, and the same code is returned so that both replace paths can return
    // this call directly.
    JSON_SetError(context,
                  "New node (ID: " + SignedField(newNodeId) + ") lies inside the node to be replaced (ID: " +
                      SignedField(oldNodeId) + ").",
                  kJsonInvalidNode);
    return kJsonInvalidNode;
}

}  // namespace

// Returns 1 or 0, not a code; the reason for a 0 is left in the thread's error state. Any children
// of the node are freed, and the node keeps its ID, parent and key.
std::int32_t W_JSON_ConvertNodeToType(JsonNodeId nodeId, std::int32_t type, std::string_view context) {
    static constexpr std::string_view kCtx = "W_JSON_ConvertNodeToType";
    StoreData& s = Store();
    if (!s.IsLive(nodeId)) {
        JSON_SetError(kCtx, "Invalid node ID: " + PlainNumber(nodeId), kJsonInvalidNode);
        return 0;
    }
    // The accepted range runs from kJsonObject to kJsonLegacyObject, so a free type or any
    // out-of-range value is refused before anything is touched.
    if (type < kJsonObject || type > kJsonLegacyObject) {
        JSON_SetError(kCtx, "Invalid target type: " + PlainNumber(type), kJsonWrongType);
        return 0;
    }
    // An unchanged type returns at once with children and value kept. This is how an existing
    // object or array on a path survives the walk.
    if (s.nodes[nodeId].type == type) return 1;
    // An object still holding a member list has it made into its tree, which
    // the steps below work on.
    if (s.nodes[nodeId].hasMembers && detail::ObjectTree(nodeId) == 0) return 0;

    // The old children go first; freeing never changes the tables' sizes, so
    // the references below stay good. The node reads as free meanwhile, so a
    // child that links back to it (a caller-made cycle) cannot free it too:
    // it is being converted, not freed, and keeps its ID.
    s.nodes[nodeId].type = kJsonFree;
    // Every value in the member tree is freed, then the tree is emptied. An object target keeps
    // the empty tree, so the step below needs none; any other target releases it.
    if (TreeHandle tree = s.nodes[nodeId].tree; tree != 0) {
        for (TreeHandle m = containers::WsLnTreFirst(tree); m != 0; m = containers::WsLnTreNext(m)) {
            JsonNodeId child = containers::WsLnTreValue(m);
            if (child > 0) W_JSON_Node_Free(child);
        }
        containers::WsLnTreClear(tree);
        if (type != kJsonObject) s.nodes[nodeId].tree = containers::WsLnTreFree(tree);
    }
    // The list is swapped into a local first, so the node's own list is already empty while its
    // children are freed. The local copy goes at the end of the block. An array target keeps the
    // list marked as present.
    if (s.nodes[nodeId].hasList) {
        detail::IdList elements;
        elements.swap(s.nodes.List(nodeId));
        for (JsonNodeId child : elements)
            if (child > 0) W_JSON_Node_Free(child);
        if (type != kJsonArray) s.nodes[nodeId].hasList = false;
    }
    // Only the value text is cleared. The key stays, so a converted member keeps its name in its
    // parent's tree.
    s.nodes[nodeId].type = type;
    s.ClearValue(nodeId);

    // A scalar or array becoming an object has no tree after the steps above and gets a fresh,
    // empty one. If that allocation fails, the call returns 0 with kJsonAllocation, and `context`
    // appears in the message.
    if (type == kJsonObject && s.nodes[nodeId].tree == 0) {
        TreeHandle tree = containers::WsLnTreNew();
        if (tree == 0) {
            JSON_SetError(kCtx, "Failed to allocate object tree at " + std::string(context), kJsonAllocation);
            return 0;
        }
        s.nodes[nodeId].tree = tree;
    }
    // An array target is marked as having a list; the list itself is filled by the first appended
    // element.
    if (type == kJsonArray) s.nodes[nodeId].hasList = true;
    return 1;
}

// Returns the ID of the element at `index`, appending null elements first when the array is
// shorter. For an index already inside the array, nothing is created and the thread's code is
// untouched.
JsonNodeId W_JSON_EnsureArrayIndex(JsonNodeId arrayId, std::int32_t index) {
    static constexpr std::string_view kCtx = "W_JSON_EnsureArrayIndex";
    StoreData& s = Store();
    if (!s.IsLive(arrayId)) {
        JSON_SetError(kCtx, "Invalid parent node ID: " + PlainNumber(arrayId), kJsonInvalidNode);
        return 0;
    }
    if (s.nodes[arrayId].type != kJsonArray) {
        JSON_SetError(kCtx, "Parent node is not an array.", kJsonWrongType);
        return 0;
    }
    if (index < 0) {
        JSON_SetError(kCtx, "Negative index: " + PlainNumber(index), kJsonIndexOutOfRange);
        return 0;
    }
    if (!s.nodes[arrayId].hasList) {
        s.nodes[arrayId].hasList = true;
    }
    // Each padding element is a node; an absurd index would exhaust memory
    // long before node creation failed.
    if (static_cast<std::int64_t>(index) - s.nodes.ElementCount(arrayId) >= kJsonMaxPadding) {
        JSON_SetError(kCtx,
                      "Index " + PlainNumber(index) + " needs more than " + PlainNumber(kJsonMaxPadding) +
                          " padding elements.",
                      kJsonIndexOutOfRange);
        return 0;
    }
    // An append tells its failure only through the thread's code, so the code
    // is cleared before each one; a code left by an earlier call is put back
    // once the padding has succeeded, as this is no operation that clears it.
    JsonThreadState& t = ThreadState();
    const std::int32_t earlierCode = t.errorCode;
    std::u16string earlierLine = earlierCode != 0 ? t.errorLine : std::u16string();
    bool padded = false;
    // Node creation may grow the tables: records are re-read by ID below.
    for (std::int32_t i = s.nodes.ElementCount(arrayId); i <= index; ++i) {
        JsonNodeId pad = W_JSON_Node_Create(kJsonNull, arrayId, u"", u"");
        // A failed creation returns 0 and keeps the pads already appended; the walk is not undone.
        if (pad == 0) return 0;
        detail::ClearCode(kCtx);
        W_JSON_Node_AddChild(arrayId, pad, u"");
        if (W_JSON_GetLastErrorCode() != 0) {
            // The pad that could not be linked is freed, since no parent refers to it.
            W_JSON_Node_Free(pad);
            return 0;
        }
        padded = true;
    }
    if (padded && earlierCode != 0) {
        t.errorCode = earlierCode;
        t.errorLine = std::move(earlierLine);
    }
    // The list is fetched again after the loop, because creating nodes may have grown the tables
    // and moved it.
    const detail::IdList& list = s.nodes.List(arrayId);
    if (list.empty()) {
        JSON_SetError(kCtx, "Array list traversal failed at first element.", kJsonInternal);
        return 0;
    }
    if (static_cast<std::size_t>(index) >= list.size()) {
        JSON_SetError(kCtx, "Array list traversal failed at index " + PlainNumber(index), kJsonInternal);
        return 0;
    }
    const JsonNodeId element = list[static_cast<std::size_t>(index)];
    // The element may have been freed through another parent and still be listed here.
    if (!s.IsLive(element)) {
        JSON_SetError(kCtx, "Invalid node at index " + PlainNumber(index), kJsonInvalidNode);
        return 0;
    }
    return element;
}

// Returns the member under the trimmed key, creating a null member when none is found.
// JSON_ObjTree_GetHandle turns a member list into a tree first, so the object always ends up with
// a tree.
JsonNodeId INT_EnsureObjectMember(JsonNodeId objectId, std::u16string_view key) {
    TreeHandle tree = JSON_ObjTree_GetHandle(objectId);
    if (tree == 0) return 0;
    // Members are linked under their trimmed key, so they are looked up by it
    // too: looking up " a" and linking a new "a" would drop the old member.
    const std::u16string_view trimmed = TrimBlanks(key);
    // An empty trimmed key skips the lookup. The member is created, but INT_AddChildToObject
    // refuses the empty key with kJsonBadArgument, so the node is freed and 0 is returned.
    if (!trimmed.empty()) {
        JsonNodeId child = JSON_ObjTree_FindNodeID(tree, trimmed);
        if (child > 0) return child;
        // A missing key (kJsonNotFound) leads on to creation; any other lookup failure ends the
        // walk.
        const std::int32_t code = W_JSON_GetLastErrorCode();
        if (code != 0 && code != kJsonNotFound) return 0;
    }
    // The code is cleared so that a failing W_JSON_Node_AddChild, which reports only through the
    // code, can be told apart from a not-found left by the lookup.
    detail::ClearCode("INT_EnsureObjectMember");
    // The new member records the object as its parent and the trimmed key as its name, the same
    // key it is linked under.
    JsonNodeId member = W_JSON_Node_Create(kJsonNull, objectId, std::u16string(trimmed), u"");
    if (member == 0) return 0;
    W_JSON_Node_AddChild(objectId, member, trimmed);
    if (W_JSON_GetLastErrorCode() != 0) {
        W_JSON_Node_Free(member);
        return 0;
    }
    return member;
}

// Follows `count` segments from `startId`. The three vectors are read at each position, so each
// must hold at least `count` entries.
JsonNodeId W_JSON_TraverseAndEnsurePath(JsonNodeId startId, const std::vector<std::int32_t>& kinds,
                                        const std::vector<std::u16string>& keys,
                                        const std::vector<std::int32_t>& indexes, std::int32_t count) {
    JsonNodeId node = startId;
    for (std::int32_t i = 0; i < count; ++i) {
        // Checked at each step, because the previous step may have returned a member that was
        // freed through another parent.
        if (!Store().IsLive(node)) {
            JSON_SetError("W_JSON_TraverseAndEnsurePath",
                          "Traversal failed at invalid intermediate node ID: " + PlainNumber(node), kJsonInvalidNode);
            return 0;
        }
        const auto at = static_cast<std::size_t>(i);
        // An index segment makes the node an array: a scalar is emptied, and an object loses all
        // its members. A key segment does the same to make an object.
        if (kinds[at] == kPathIndex) {
            if (!W_JSON_ConvertNodeToType(node, kJsonArray, "")) return 0;
            node = W_JSON_EnsureArrayIndex(node, indexes[at]);
        } else {
            if (!W_JSON_ConvertNodeToType(node, kJsonObject, "")) return 0;
            node = INT_EnsureObjectMember(node, keys[at]);
        }
        // Either helper returning 0 ends the walk. Nodes created in earlier steps stay in the
        // document.
        if (node == 0) return 0;
    }
    return node;
}

JsonNodeId W_JSON_EnsurePath(JsonDocHandle handle, std::u16string_view path) {
    // The code is cleared first, so any code present on return comes from this call.
    detail::ClearCode("W_JSON_EnsurePath");
    if (!W_JSON_ValidateInput(handle, path)) return 0;
    INT_CachePathSegments(path);
    std::vector<std::int32_t> kinds;
    std::vector<std::u16string> keys;
    std::vector<std::int32_t> indexes;
    std::int32_t count = 0;
    // The segments are read back from the cache that INT_CachePathSegments has just filled for
    // this thread.
    if (!W_JSON_GetCachedSegments(kinds, keys, indexes, count)) return 0;
    // A path with no segments is accepted only when it is exactly "/", compared untrimmed. The
    // root is then returned without a walk.
    if (count == 0 && path != u"/") return 0;
    JsonNodeId root = W_JSON_GetStartingNode(handle);
    if (root == 0) return 0;
    JsonNodeId node = count == 0 ? root : W_JSON_TraverseAndEnsurePath(root, kinds, keys, indexes, count);
    // A successful walk must not leave a not-found code behind from a lookup that ended in
    // creation.
    if (node > 0 && W_JSON_GetLastErrorCode() == kJsonNotFound) detail::ClearCode("W_JSON_EnsurePath");
    return node;
}

namespace {

// Ensures the path, then converts the reached node. An existing container of the requested kind
// keeps its content; a scalar or the other container kind is emptied. Failures return the recorded
// code, or kJsonInternal when none was left.
std::int32_t EnsureContainer(JsonDocHandle handle, std::u16string_view path, std::int32_t type) {
    JsonNodeId node = W_JSON_EnsurePath(handle, path);
    if (node == 0) return CodeOr(kJsonInternal);
    if (!W_JSON_ConvertNodeToType(node, type, Narrow(path))) return CodeOr(kJsonInternal);
    return 0;
}

}  // namespace

std::int32_t W_JSON_EnsureArrayByPath(JsonDocHandle handle, std::u16string_view path) {
    return EnsureContainer(handle, path, kJsonArray);
}

std::int32_t W_JSON_EnsureObjectByPath(JsonDocHandle handle, std::u16string_view path) {
    return EnsureContainer(handle, path, kJsonObject);
}

std::int32_t W_JSON_SetValueByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view value,
                                   std::int32_t type) {
    static constexpr std::string_view kCtx = "W_JSON_SetValueByPath";
    // Containers are made by the ensure operations; a container type here
    // would leave a node without its member tree or element list.
    if (type < kJsonString || type > kJsonNull) {
        JSON_SetError(kCtx, "Invalid value type: " + PlainNumber(type), kJsonWrongType);
        return kJsonWrongType;
    }
    // The number text is checked before the path is walked, so a bad number leaves the document
    // unchanged.
    if (type == kJsonNumber && !INT_IsValidJsonNumber(value)) {
        JSON_SetError(kCtx, "Invalid number format provided: '" + Narrow(value) + "'}.", kJsonBadArgument);
        return kJsonBadArgument;
    }
    JsonNodeId node = W_JSON_EnsurePath(handle, path);
    if (node == 0) return CodeOr(kJsonInternal);
    // A member still linked in a tree after it was freed through another
    // parent is found by the walk but holds nothing to set.
    if (!Store().IsLive(node)) {
        JSON_SetError(kCtx, "Invalid node ID: " + PlainNumber(node), kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    const std::int32_t current = Store().nodes[node].type;
    // A container at the target is converted to null first, so its children are freed before the
    // node becomes a scalar. A scalar target simply has its type and text overwritten, and its key
    // stays.
    if (current == kJsonObject || current == kJsonArray) {
        if (!W_JSON_ConvertNodeToType(node, kJsonNull, Narrow(path))) return CodeOr(kJsonInternal);
    }
    StoreData& s = Store();
    s.nodes[node].type = type;
    s.SetValue(node, value);
    return 0;
}

std::int32_t W_JSON_SetStringByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view text) {
    return W_JSON_SetValueByPath(handle, path, text, kJsonString);
}

std::int32_t W_JSON_ObjectSetNumberByPath(JsonDocHandle handle, std::u16string_view path, double value) {
    static constexpr std::string_view kCtx = "W_JSON_ObjectSetNumberByPath";
    // NaN and both infinities have no JSON form and are refused before anything is created.
    if (!std::isfinite(value)) {
        const std::string text = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
        JSON_SetError(kCtx, "Input number '" + text + "' resulted in a non-JSON format: '" + text + "'.",
                      kJsonBadArgument);
        return kJsonBadArgument;
    }
    // Integral values go through the general text form and others through the fraction form. The
    // result is checked as a JSON number before any path is touched.
    const std::string text =
        value == std::trunc(value) ? detail::GeneralNumberText(value) : detail::FractionNumberText(value);
    const std::u16string wide = detail::Widen(text);
    if (!INT_IsValidJsonNumber(wide)) {
        JSON_SetError(kCtx,
                      "Input number '" + detail::GeneralNumberText(value) + "' resulted in a non-JSON format: '" +
                          text + "'.",
                      kJsonBadArgument);
        return kJsonBadArgument;
    }
    // The text is validated once more inside W_JSON_SetValueByPath, which also walks the path.
    return W_JSON_SetValueByPath(handle, path, wide, kJsonNumber);
}

std::int32_t W_JSON_SetIntegerByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t value) {
    // Every int32 value is exactly representable as a double, so the conversion loses nothing and
    // the integral branch above is taken.
    return W_JSON_ObjectSetNumberByPath(handle, path, static_cast<double>(value));
}

std::int32_t W_JSON_SetBooleanByPath(JsonDocHandle handle, std::u16string_view path, std::int32_t flag) {
    // Any non-zero flag is stored as "true".
    return W_JSON_SetValueByPath(handle, path, flag != 0 ? u"true" : u"false", kJsonBoolean);
}

std::int32_t W_JSON_SetNullByPath(JsonDocHandle handle, std::u16string_view path) {
    return W_JSON_SetValueByPath(handle, path, u"", kJsonNull);
}

std::int32_t W_JSON_SetRawJsonByPath(JsonDocHandle handle, std::u16string_view path,
                                     std::u16string_view rawJsonStringW) {
    static constexpr std::string_view kCtx = "W_JSON_SetRawJsonByPath";
    if (!detail::DocInUse(handle)) {
        JSON_SetError(kCtx, "Invalid document handle: " + SignedField(handle), kJsonBadArgument);
        return kJsonBadArgument;
    }
    if (rawJsonStringW.empty()) {
        JSON_SetError(kCtx, "rawJsonStringW cannot be empty", kJsonSyntax);
        return kJsonSyntax;
    }
    // The path is ensured first, so W_JSON_ReplaceNode always finds a node to replace. If parsing
    // then fails, the nodes created here stay in the document.
    if (W_JSON_EnsurePath(handle, path) == 0) return CodeOr(kJsonInternal);
    // The text is parsed into a separate document, whose handle must be freed on every way out
    // below.
    JsonDocHandle parsed = W_JSON_ParseString(std::u16string(rawJsonStringW));
    if (parsed == 0) {
        // The message carries the parser's own last error.
        JSON_SetError(kCtx, "Parse failed: " + Narrow(W_JSON_GetLastError()), kJsonSyntax);
        return kJsonSyntax;
    }
    JsonNodeId root = W_JSON_Node_GetRootNode(parsed);
    if (root == 0) {
        JSON_SetError(kCtx, "Parsed JSON has no root node", kJsonSyntax);
        W_JSON_FreeHandle(parsed);
        return kJsonSyntax;
    }
    // Detaching sets the document's root to 0, so freeing the handle leaves the parsed tree alive
    // for the replacement.
    W_JSON_DetachRootNode(parsed);
    W_JSON_FreeHandle(parsed);
    const std::int32_t result = W_JSON_ReplaceNode(handle, path, root);
    // When the replacement fails, nothing links the parsed root, so it is freed here. With the
    // path "/", for example, W_JSON_ReplaceNode refuses the root and the parsed tree is released.
    if (result != 0) W_JSON_Node_Free(root);
    return result;
}

std::int32_t W_JSON_ReplaceNode(JsonDocHandle handle, std::u16string_view path, JsonNodeId newNodeId) {
    static constexpr std::string_view kCtx = "W_JSON_ReplaceNode";
    static constexpr std::string_view kRootMessage = "Cannot replace the root node using this function.";
    const StoreData& s = Store();
    if (!detail::DocInUse(handle)) {
        JSON_SetError(kCtx, "Invalid document handle provided: " + SignedField(handle), kJsonBadArgument);
        return kJsonBadArgument;
    }
    if (!s.IsLive(newNodeId)) {
        JSON_SetError(kCtx, "Invalid or freed new Node ID provided: " + SignedField(newNodeId), kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    // The path is trimmed before every check below, so " / " counts as the root and is refused.
    const std::u16string_view trimmed = TrimBlanks(path);
    if (trimmed.empty() || trimmed == u"/") {
        JSON_SetError(kCtx, kRootMessage, kJsonBadArgument);
        return kJsonBadArgument;
    }
    INT_CachePathSegments(trimmed);
    std::vector<std::int32_t> kinds;
    std::vector<std::u16string> keys;
    std::vector<std::int32_t> indexes;
    std::int32_t count = 0;
    // When the segments cannot be read back, the recorded code is returned, or kJsonEmptyPath when
    // none was left.
    if (!W_JSON_GetCachedSegments(kinds, keys, indexes, count)) return CodeOr(kJsonEmptyPath);
    if (count == 0) {
        JSON_SetError(kCtx, kRootMessage, kJsonBadArgument);
        return kJsonBadArgument;
    }
    // The node is looked up, not created; the parent comes from its record rather than from a
    // second walk.
    const JsonNodeId old = W_JSON_FindNodeByPath(handle, trimmed);
    if (old == 0) return CodeOr(kJsonNotFound);
    if (!s.IsLive(old)) {
        JSON_SetError(kCtx, "Node to be replaced (ID: " + SignedField(old) + ") is invalid or freed.",
                      kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    const JsonNodeId parent = s.nodes[old].parent;
    if (!s.IsLive(parent)) {
        JSON_SetError(kCtx, "Parent node derived from path is invalid or freed (ID: " + SignedField(parent) + ").",
                      kJsonInvalidNode);
        return kJsonInvalidNode;
    }
    const auto last = static_cast<std::size_t>(count) - 1;
    const std::int32_t ptype = s.nodes[parent].type;
    // The last segment must match the parent's kind: an index needs an array and a key needs an
    // object. Any other pairing is a kJsonWrongType failure.
    if (kinds[last] == kPathIndex && ptype == kJsonArray)
        return INT_ReplaceNode_InArray(parent, indexes[last], newNodeId, old);
    if (kinds[last] == kPathKey && ptype == kJsonObject) {
        TreeHandle tree = JSON_ObjTree_GetHandle(parent);
        if (tree == 0) return CodeOr(kJsonInternal);
        return INT_ReplaceNode_InObject(parent, keys[last], newNodeId, tree);
    }
    JSON_SetError(kCtx,
                  "Parent node type mismatch (expected Object or Array based on path segment) at Node ID: " +
                      SignedField(parent),
                  kJsonWrongType);
    return kJsonWrongType;
}

std::int32_t INT_ReplaceNode_InArray(JsonNodeId arrayId, std::int32_t position, JsonNodeId newNodeId,
                                     JsonNodeId oldNodeId) {
    static constexpr std::string_view kCtx = "INT_ReplaceNode_InArray";
    StoreData& s = Store();
    if (!s.nodes[arrayId].hasList) {
        JSON_SetError(kCtx, "Parent Array has a null child list handle.", kJsonInternal);
        return kJsonInternal;
    }
    detail::IdList& list = s.nodes.List(arrayId);
    // Positions are checked against the list's current size, so a negative index or one past the
    // end changes nothing.
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) {
        JSON_SetError(kCtx, "Could not find list item at index " + PlainNumber(position), kJsonInternal);
        return kJsonInternal;
    }
    // The check runs before the list changes, so a refusal leaves the array as it was.
    if (InSubtree(oldNodeId, newNodeId)) return RefuseNodeInsideReplaced(kCtx, newNodeId, oldNodeId);
    // The slot is overwritten before the old node is freed. Freeing the old subtree cannot reach
    // the new node, because of the check above.
    list[static_cast<std::size_t>(position)] = newNodeId;
    W_JSON_Node_Free(oldNodeId);
    s.nodes[newNodeId].parent = arrayId;
    // Array elements carry no key, so any key the new node had is cleared.
    s.ClearKey(newNodeId);
    return 0;
}

std::int32_t INT_ReplaceNode_InObject(JsonNodeId objectId, std::u16string_view key, JsonNodeId newNodeId,
                                      TreeHandle tree) {
    JsonNodeId removed = 0;
    // The member is unlinked first; a missing key or a tree error returns its code with the object
    // unchanged.
    if (std::int32_t r = JSON_ObjTree_Remove(tree, key, &removed); r != 0) return r;
    StoreData& s = Store();
    if (InSubtree(removed, newNodeId)) {
        JSON_ObjTree_AddOrUpdate(tree, key, removed);  // the member goes back as it was
        return RefuseNodeInsideReplaced("INT_ReplaceNode_InObject", newNodeId, removed);
    }
    // A live old member is freed with its subtree. A non-zero ID that is no longer live leaves a
    // kJsonInternal warning in the thread's code, yet the replacement goes on and returns 0.
    if (s.IsLive(removed)) {
        W_JSON_Node_Free(removed);
    } else if (removed > 0) {
        JSON_SetError("INT_ReplaceNode_InObject",
                      "Warning: Invalid node reference (ID: " + SignedField(removed) +
                          ") removed from tree for key '" + Narrow(key) + "'.",
                      kJsonInternal);
    }
    s.nodes[newNodeId].parent = objectId;
    // The key is stored on the node as given, without trimming, matching the key it is linked
    // under.
    s.SetKey(newNodeId, key);
    // If linking fails, the new node is freed; the old member has already been removed and freed
    // by then.
    if (std::int32_t r = JSON_ObjTree_AddOrUpdate(tree, key, newNodeId); r != 0) {
        W_JSON_Node_Free(newNodeId);
        return r;
    }
    return 0;
}

}  // namespace mardotel::json
