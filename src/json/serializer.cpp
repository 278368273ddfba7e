/*
 * Serialises a node, or a document's root node, from the shared store into JSON text, and saves a
 * document to a file as UTF-16 little-endian with a byte-order mark; it also checks a handle and
 * path before lookups and fetches a document's live root. W_JSON_Node_ToString builds a Sink over
 * the thread's last message and a Writer that walks the tree with an explicit stack instead of
 * recursion. Dispatch writes a scalar or opens a container by pushing a Frame, and Write keeps
 * taking the next child of the innermost frame until the stack empties. Objects read their member
 * list in place or copy their tree's pairs onto a shared pairs_ vector, which is trimmed as each
 * object closes. A failure records a code in the thread's error state and leaves the text empty.
 */
#include "json/serializer.h"

#include <cstring>
#include <vector>

#include "containers/detail/key_tree_walk.h"
#include "containers/key_tree.h"
#include "json/detail/last_message.h"
#include "json/detail/simd_text.h"
#include "json/detail/store_data.h"
#include "json/detail/utf.h"
#include "json/error_state.h"
#include "json/text_rules.h"
#include "json/detail/trim.h"
#include "platform/fs.h"

namespace mardotel::json {

namespace {

using detail::TrimBlanks;

using detail::NodeRecord;
using detail::Store;
using detail::StoreData;

// Number reported after "File I/O Error #" when a file cannot be written.
constexpr std::int32_t kFileErrorNumber = 75;

// Output goes through a small staging buffer that is appended to the target
// string a block at a time: no append checks capacity per character, and the
// target (often large) is written once, never zero-filled ahead.
class Sink {
public:
    // Size of the staging buffer in units; Reserve callers must ask for no more than this, which
    // is why PutQuotedEscaped bypasses the stage for longer texts.
    static constexpr std::size_t kStage = 8192;

    // Staged units reach the target only on Flush, so the target must outlive the sink and must be
    // flushed before it is read.
    explicit Sink(std::u16string& s) : s_(s) {}

    // Makes room for n <= kStage units at the cursor.
    void Reserve(std::size_t n) {
        // After Flush the whole stage is free, so any n up to kStage then fits; a larger n would
        // overrun buf_.
        if (static_cast<std::size_t>(end_ - p_) < n) Flush();
    }
    void Put(char16_t c) {
        if (p_ == end_) Flush();
        *p_++ = c;
    }
    void Put(const char16_t* d, std::size_t n) {
        // When the piece does not fit, the stage is emptied first so earlier units stay ahead of
        // it in the target.
        if (static_cast<std::size_t>(end_ - p_) < n) {
            Flush();
            // A piece over half the stage, e.g. 5000 units, is appended straight to the target;
            // anything smaller now fits because the stage is empty.
            if (n > kStage / 2) {
                s_.append(d, n);
                return;
            }
        }
        if (n <= 16) {  // numbers and short words: cheaper than a library call
            for (std::size_t i = 0; i < n; ++i) p_[i] = d[i];
        } else {
            std::memcpy(p_, d, n * sizeof(char16_t));
        }
        p_ += n;
    }
    void Put(std::u16string_view v) { Put(v.data(), v.size()); }
    // Direct writing after Reserve.
    char16_t*& Cursor() { return p_; }
    // Hands the staged units to the target; also done at the end.
    void Flush() {
        // Appends only the units written so far; an empty stage appends nothing.
        s_.append(buf_, static_cast<std::size_t>(p_ - buf_));
        p_ = buf_;
    }
    std::u16string& Target() { return s_; }

private:
    std::u16string& s_;
    // Left uninitialised; only the units before p_ are ever read.
    char16_t buf_[kStage];
    char16_t* p_ = buf_;
    char16_t* const end_ = buf_ + kStage;
};

// Escaping as W_JSON_EscapeString without the slash escape: ASCII other than
// controls, quote and backslash stays; b t n f r get their short escapes;
// every other unit becomes \uXXXX.
inline bool PlainUnit(char16_t u) { return u >= 32 && u < 128 && u != u'"' && u != u'\\'; }

// Counts exactly what the escaping loop writes, e.g. a, a quote and U+00E9 give 1 + 2 + 6 = 9
// units.
std::size_t EscapedLength(std::u16string_view text) {
    std::size_t len = 0;
    for (char16_t u : text) {
        if (u >= 32 && u < 128)
            len += (u == u'"' || u == u'\\') ? 2 : 1;
        else if (u == 8 || u == 9 || u == 10 || u == 12 || u == 13)
            len += 2;
        else
            len += 6;
    }
    return len;
}

// Writes `"` escaped text `"`.
void PutQuotedEscaped(Sink& out, std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const std::size_t n = text.size();
    std::size_t need = n * 6 + 2;  // the most any text of n units takes
    // Only when the worst case exceeds the stage is the exact length computed, e.g. 2000 plain
    // units: worst 12002, exact 2002, which still fits.
    if (need > Sink::kStage) need = EscapedLength(text) + 2;
    // The stage is flushed first so the earlier output keeps its order, then the text is escaped
    // straight onto the target.
    if (need > Sink::kStage) {  // a long text goes straight to the target
        out.Flush();
        std::u16string& target = out.Target();
        target += u'"';
        AppendEscaped(text, false, target);
        target += u'"';
        return;
    }
    // Reserve guarantees `need` free units at the cursor, so the loop writes through w with no
    // bound checks.
    out.Reserve(need);
    char16_t* w = out.Cursor();
    const char16_t* d = text.data();
    *w++ = u'"';
    for (std::size_t i = 0; i < n; ++i) {
        // The units it copies are counted by its return value; w and i move past them, leaving i
        // on the unit where the copy stopped.
        const std::size_t run = detail::CopyPlainJsonBlocks(d + i, n - i, w);
        w += run;
        i += run;
        // The copied run can reach the end of the text.
        if (i >= n) break;
        const char16_t u = d[i];
        // The unit where the block copy stopped may still need no escape.
        if (PlainUnit(u)) {
            *w++ = u;
            continue;
        }
        *w++ = u'\\';
        switch (u) {
            case u'"': *w++ = u'"'; break;
            case u'\\': *w++ = u'\\'; break;
            case 8: *w++ = u'b'; break;
            case 9: *w++ = u't'; break;
            case 10: *w++ = u'n'; break;
            case 12: *w++ = u'f'; break;
            case 13: *w++ = u'r'; break;
            default:
                *w++ = u'u';
                *w++ = kHex[(u >> 12) & 0xF];
                *w++ = kHex[(u >> 8) & 0xF];
                *w++ = kHex[(u >> 4) & 0xF];
                *w++ = kHex[u & 0xF];
        }
    }
    *w++ = u'"';
    // Writes the moved cursor back through the reference so the sink counts these units as staged.
    out.Cursor() = w;
}

class Writer {
public:
    Writer(bool indented, std::int32_t indent, Sink& out) : s_(Store()), indented_(indented), out_(out) {
        // The indent unit is two spaces for 0, one for a negative value, else that many, e.g. 4
        // gives four spaces; it is used only when indented.
        std::size_t n = indent == 0 ? 2 : indent < 0 ? 1 : static_cast<std::size_t>(indent);
        unit_.assign(n, u' ');
    }

    // Writes node `root` at level 0; false after a failure (code recorded).
    bool Write(JsonNodeId root) {
        // A scalar root is written whole and leaves the stack empty, so the loop does not run.
        if (!Dispatch(root, 0)) return false;
        while (!stack_.empty()) {
            // The reference is taken afresh each pass, since a push by Dispatch can reallocate
            // stack_.
            Frame& f = stack_.back();
            JsonNodeId child = 0;
            std::u16string_view key;
            NextChild(f, child, key);
            // Exhausted frame: close it, and for a tree-backed object cut pairs_ back to where its
            // pairs began; nested objects have already trimmed theirs.
            if (child == 0) {
                Close(f);
                if (f.object && f.members == nullptr) pairs_.resize(f.first);
                stack_.pop_back();
                continue;
            }
            int level = f.level + 1;
            // The comma goes before each written child but the first; skipped children do not
            // count.
            if (f.written++ > 0) out_.Put(u',');
            // Each child starts on its own line one level deeper, e.g. level 2 with a two-space
            // unit gives CRLF and four spaces.
            if (indented_) NewLine(level);
            if (f.object) {
                PutQuotedEscaped(out_, key);
                out_.Put(u':');
                if (indented_) out_.Put(u' ');
            }
            // A failure returns with partial output, which the caller discards.
            if (!Dispatch(child, level)) return false;  // may push a frame
        }
        return true;
    }

private:
    struct Frame {
        JsonNodeId id = 0;
        bool object = false;
        int level = 0;
        // Children written so far, deciding the comma.
        int written = 0;
        std::size_t first = 0;  // objects: this object's pairs are pairs_[first, end)
        // One past the last pair in pairs_, or the member count for a member list.
        std::size_t end = 0;
        std::size_t next = 0;  // next pair or member (objects) or element position (arrays)
        const detail::Member* members = nullptr;  // objects without a tree: their member list
        const detail::IdList* elements = nullptr;  // arrays: their list (boxes never move)
    };

    // Elements are fetched this many ahead of their writing.
    static constexpr std::size_t kLookAhead = 8;

    void Prefetch(JsonNodeId id) const {
        // Only a hint; out-of-range IDs are ignored so looking ahead over bad elements is
        // harmless.
        if (id >= 1 && id <= s_.nodeCount) __builtin_prefetch(&s_.nodes[id]);
    }

    void NewLine(int level) {
        // Lines end with CR LF.
        out_.Put(u"\r\n");
        for (int i = 0; i < level; ++i) out_.Put(unit_);
    }

    void Close(const Frame& f) {
        // The closing bracket goes on its own line at the container's own level.
        if (indented_) NewLine(f.level);
        out_.Put(f.object ? u'}' : u']');
    }

    // The next child to write, skipping invalid and freed IDs; 0 at the end.
    void NextChild(Frame& f, JsonNodeId& child, std::u16string_view& key) {
        // Children come from a member list, from the copied tree pairs, or from the array's
        // element list.
        StoreData& s = s_;
        child = 0;
        if (f.members != nullptr) {
            while (f.next < f.end) {
                // Members are touched kLookAhead positions before they are written.
                if (f.next + kLookAhead < f.end) Prefetch(f.members[f.next + kLookAhead].id);
                const detail::Member& m = f.members[f.next++];
                // Non-live members are skipped silently and get no comma.
                if (!s.IsLive(m.id)) continue;
                key = s.texts.View(m.key);
                child = m.id;
                return;
            }
            return;
        }
        if (f.object) {
            while (f.next < f.end) {
                if (f.next + kLookAhead < f.end) Prefetch(pairs_[f.next + kLookAhead].value);
                const containers::detail::TreePair& m = pairs_[f.next++];
                if (!s.IsLive(m.value)) continue;
                key = m.key;
                child = m.value;
                return;
            }
            return;
        }
        const detail::IdList& elements = *f.elements;
        while (f.next < elements.size()) {
            if (f.next + kLookAhead < elements.size()) Prefetch(elements[f.next + kLookAhead]);
            JsonNodeId id = elements[f.next++];
            if (id < 1 || id > s.nodeCount) {
                // f.next is already past this element, so the logged index is 1-based: a bad first
                // element logs child[1].
                WriteDebugLog(1, "INT_SerializeArray: child[" + SignedField(static_cast<std::int64_t>(f.next)) +
                                     "] invalid ID!");
                continue;
            }
            // Freed elements are skipped without a log.
            if (s.nodes[id].type == 0) continue;
            child = id;
            return;
        }
    }

    // INT_NodeToStringRecursive: writes a scalar, or opens a container.
    bool Dispatch(JsonNodeId id, int level) {
        static constexpr std::string_view kCtx = "INT_NodeToStringRecursive";
        StoreData& s = s_;
        if (id < 1 || id > s.nodeCount) {
            // An earlier recorded code is kept rather than overwritten.
            if (W_JSON_GetLastErrorCode() == 0)
                JSON_SetError(kCtx, "Invalid Node ID provided: " + SignedField(id), kJsonInvalidNode);
            return false;
        }
        const NodeRecord& r = s.nodes[id];
        switch (r.type) {
            case kJsonObject: return OpenObject(id, level);
            case kJsonArray: return OpenArray(id, level);
            case kJsonString: {
                const std::u16string_view value = s.Value(id);
                // A value that NeedsNoEscape accepts is copied whole between quotes, skipping the
                // per-unit checks.
                if (NeedsNoEscape(value)) {
                    out_.Put(u'"');
                    out_.Put(value);
                    out_.Put(u'"');
                } else {
                    PutQuotedEscaped(out_, value);
                }
                return true;
            }
            case kJsonNumber:
            case kJsonBoolean: {
                const std::u16string_view value = s.Value(id);
                // Numbers and booleans are written as stored; an empty value would give invalid
                // JSON, so it fails.
                if (value.empty()) {
                    JSON_SetError("INT_SerializePrimitive", "Empty primitive value", kJsonBadArgument);
                    return false;
                }
                out_.Put(value);
                return true;
            }
            case kJsonNull: out_.Put(u"null", 4); return true;
            case 0:
                // Type 0 marks a freed node.
                if (W_JSON_GetLastErrorCode() == 0)
                    JSON_SetError(kCtx, "Attempted to serialize a freed/invalid node ID: " + SignedField(id),
                                  kJsonInvalidNode);
                return false;
            default:
                // An unknown type always records its error, replacing any earlier code.
                JSON_SetError(kCtx,
                              "Unknown node type encountered during dispatch: " + SignedField(r.type) +
                                  " for Node ID: " + SignedField(id),
                              kJsonWrongType);
                return false;
        }
    }

    bool OpenObject(JsonNodeId id, int level) {
        Frame f;
        f.id = id;
        f.object = true;
        f.level = level;
        if (s_.nodes[id].hasMembers) {
            // A member list is read in place.
            const std::span<const detail::Member> list = s_.nodes.Members(id);
            // An empty object is written as {} with no frame pushed.
            if (list.empty()) {
                out_.Put(u"{}", 2);
                return true;
            }
            for (std::size_t i = 0; i < kLookAhead && i < list.size(); ++i) Prefetch(list[i].id);
            f.members = list.data();
            f.end = list.size();
        } else {
            // A sound member tree is read in one step; anything else takes
            // the checked steps, which record why it cannot be written.
            const std::size_t first = pairs_.size();
            // Fast path: the stored tree's pairs are appended in one step when AppendTreePairs
            // succeeds.
            const TreeHandle tree = s_.nodes[id].tree;
            if (tree == 0 || !containers::detail::AppendTreePairs(tree, pairs_)) {
                // The checked calls record why the object cannot be written; a count of 0 with no
                // error gives {}.
                TreeHandle checked = JSON_ObjTree_GetHandle(id);
                if (checked == 0) return false;
                std::int32_t count = JSON_ObjTree_GetCount(checked);
                if (W_JSON_GetLastErrorCode() != 0) return false;
                if (count > 0) containers::detail::AppendTreePairs(checked, pairs_);
            }
            if (pairs_.size() == first) {
                out_.Put(u"{}", 2);
                return true;
            }
            for (std::size_t i = first; i < first + kLookAhead && i < pairs_.size(); ++i) Prefetch(pairs_[i].value);
            // Indexes, not pointers, mark the range, because nested objects append to pairs_ and
            // may reallocate it; they trim back before this object resumes.
            f.first = first;
            f.next = first;
            f.end = pairs_.size();
        }
        out_.Put(u'{');
        stack_.push_back(f);
        return true;
    }

    bool OpenArray(JsonNodeId id, int level) {
        const NodeRecord& r = s_.nodes[id];
        // Without a list the element listing is called only so it records its error; ids is
        // discarded and the write fails.
        if (!r.hasList) {
            // Reported as the element listing reports it.
            std::vector<JsonNodeId> ids;
            W_JSON_Node_GetChildIDs(id, ids);
            WriteDebugLog(1, "INT_SerializeArray: GetChildIDs failed for node=" + SignedField(id));
            return false;
        }
        const detail::IdList& elements = s_.nodes.List(id);
        // An empty array is written as [] with no frame pushed.
        if (elements.empty()) {
            out_.Put(u"[]", 2);
            return true;
        }
        for (std::size_t i = 0; i < kLookAhead && i < elements.size(); ++i) Prefetch(elements[i]);
        out_.Put(u'[');
        Frame f;
        f.id = id;
        f.object = false;
        f.level = level;
        f.elements = &elements;
        stack_.push_back(f);
        return true;
    }

    StoreData& s_;
    bool indented_;
    std::u16string unit_;
    Sink& out_;
    std::vector<Frame> stack_;
    std::vector<containers::detail::TreePair> pairs_;  // members of the open objects, innermost last
};

}  // namespace

std::u16string W_JSON_Node_ToString(JsonNodeId nodeId, std::int32_t layout, std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_Node_ToString";
    // Clearing the error first means later checks of the last error code, including Dispatch's,
    // see only this call's failures.
    JSON_SetError(kCtx, "", 0);
    StoreData& s = Store();
    // The text is written straight into the thread's last message, whose
    // buffer lives as long as the thread, so repeated serialisations do not
    // regrow a fresh buffer each time.
    std::u16string& text = ThreadState().lastMessage;
    // The buffer is reused, so old text must be dropped.
    text.clear();
    if (nodeId < 1 || nodeId > s.nodeCount) {
        WriteDebugLog(1, "W_JSON_Node_ToString: Invalid nodeID=" + SignedField(nodeId) +
                             ", gNodeCount=" + SignedField(s.nodeCount));
        JSON_SetError(kCtx, "Invalid or freed Node ID provided: " + SignedField(nodeId), kJsonInvalidNode);
    } else if (s.nodes[nodeId].type == 0) {
        WriteDebugLog(1, "W_JSON_Node_ToString: Node type is 0. nodeID=" + SignedField(nodeId));
        JSON_SetError(kCtx, "Invalid or freed Node ID provided: " + SignedField(nodeId), kJsonInvalidNode);
    } else {
        Sink sink(text);
        // Any nonzero layout means indented output.
        Writer w(layout != 0, indent, sink);
        const bool ok = w.Write(nodeId);
        // Without this the units still in the stage would be lost.
        sink.Flush();
        // On failure the caller gets empty text, never a partial document.
        if (!ok) text.clear();
    }
    INT_LastMessageWritten();
    // Returns a copy; the thread's buffer keeps its capacity for the next call.
    return text;
}

std::u16string W_JSON_ToString(JsonDocHandle handle, std::int32_t layout, std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_ToString";
    JSON_SetError(kCtx, "", 0);
    StoreData& s = Store();
    // Valid handles run from 1 to docCapacity.
    if (handle < 1 || handle > s.docCapacity) {
        WriteDebugLog(1, "W_JSON_ToString: Document handle " + SignedField(handle) + " out of range. UBOUND=" +
                             SignedField(s.docCapacity));
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is out of valid range.", kJsonBadArgument);
        return {};
    }
    if (s.docInUse[handle] == 0) {
        WriteDebugLog(1, "W_JSON_ToString: Document handle " + SignedField(handle) + " not in use.");
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is inactive/not in use.", kJsonBadArgument);
        return {};
    }
    JsonNodeId root = s.docRoots[handle];
    if (root < 1 || root > s.nodeCount) {
        WriteDebugLog(1, "W_JSON_ToString: Root node invalid. Handle=" + SignedField(handle) + ", RootNode=" +
                             SignedField(root) + ", gNodeCount=" + SignedField(s.nodeCount));
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " references an invalid root Node ID (" +
                          SignedField(root) + ").",
                      kJsonInvalidNode);
        return {};
    }
    if (s.nodes[root].type == 0) {
        WriteDebugLog(1, "W_JSON_ToString: Root node type is 0. Handle=" + SignedField(handle) + ", RootNode=" +
                             SignedField(root));
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " references a freed root Node ID (" +
                          SignedField(root) + ").",
                      kJsonInvalidNode);
        return {};
    }
    // The error state, already cleared above, is cleared again by the node serialiser.
    return W_JSON_Node_ToString(root, layout, indent);
}

std::int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view fileName, std::int32_t layout,
                               std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_SaveToFile";
    // The name is used with surrounding blanks trimmed.
    std::u16string_view name = TrimBlanks(fileName);
    if (name.empty()) {
        JSON_SetError(kCtx, "File path cannot be empty.", kJsonBadArgument);
        return kJsonBadArgument;
    }
    std::u16string text = W_JSON_ToString(handle, layout, indent);
    // W_JSON_ToString cleared the error on entry, so any code here comes from this serialisation.
    if (std::int32_t code = W_JSON_GetLastErrorCode(); code != 0) return code;
    std::string bytes;
    // Two bytes for the mark plus two per unit.
    bytes.reserve(2 + text.size() * 2);
    // FF FE marks UTF-16 little-endian; each unit follows low byte first, e.g. 0x0041 becomes 41
    // 00.
    bytes += '\xFF';
    bytes += '\xFE';
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    // The path goes to the platform layer as UTF-8.
    std::string path = detail::Utf16ToUtf8(name);
    // The whole file is replaced in one step, so a failed save keeps the old one.
    if (!platform::WriteFileAtomic(path, bytes)) {
        // Every write failure reports the same fixed number in the message and returns
        // kJsonInternal.
        JSON_SetError(kCtx,
                      "File I/O Error #" + PlainNumber(kFileErrorNumber) + " occurred processing file '" + path + "'.",
                      kJsonInternal);
        return kJsonInternal;
    }
    return 0;
}

// Returns 1 when the handle is in 1..docCount and in use and the path is not blank after trimming,
// else 0 with the reason recorded; success leaves the error state as it was.
std::int32_t W_JSON_ValidateInput(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_ValidateInput";
    StoreData& s = Store();
    if (handle < 1 || handle > s.docCount) {
        JSON_SetError(kCtx,
                      "Document handle " + SignedField(handle) + " is out of the valid range [1.." +
                          SignedField(s.docCount) + "]}",
                      kJsonBadArgument);
        return 0;
    }
    if (s.docInUse[handle] == 0) {
        JSON_SetError(kCtx, "Document handle " + SignedField(handle) + " is not currently in use.", kJsonBadArgument);
        return 0;
    }
    if (TrimBlanks(path).empty()) {
        JSON_SetError(kCtx, "Path input cannot be empty or contain only whitespace.", kJsonEmptyPath);
        return 0;
    }
    return 1;
}

JsonNodeId W_JSON_GetStartingNode(JsonDocHandle handle) {
    JsonNodeId root = W_JSON_Node_GetRootNode(handle);
    // Yields 0 when the root lookup gives no node.
    if (root == 0) return 0;
    // A root ID that is out of range or freed is refused with kJsonInvalidNode.
    if (!Store().IsLive(root)) {
        JSON_SetError("W_JSON_GetStartingNode",
                      "Root node ID (" + SignedField(root) + ") for handle " + SignedField(handle) +
                          " is invalid or refers to a freed node.",
                      kJsonInvalidNode);
        return 0;
    }
    return root;
}

}  // namespace mardotel::json
