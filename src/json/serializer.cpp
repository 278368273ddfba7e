#include "json/serializer.h"

#include <vector>

#include "containers/key_tree.h"
#include "json/detail/store_data.h"
#include "json/detail/utf.h"
#include "json/error_state.h"
#include "json/text_rules.h"
#include "platform/fs.h"

namespace mardotel::json {

namespace {

std::u16string_view TrimBlanks(std::u16string_view s) {
    std::size_t b = s.find_first_not_of(u' ');
    if (b == std::u16string_view::npos) return {};
    std::size_t e = s.find_last_not_of(u' ');
    return s.substr(b, e - b + 1);
}

using detail::NodeRecord;
using detail::Store;
using detail::StoreData;

// Strings longer than this without quotes, backslashes or controls are
// copied unescaped.
constexpr std::size_t kRawStringThreshold = 1024;
// Number reported after "File I/O Error #" when a file cannot be written.
constexpr std::int32_t kFileErrorNumber = 75;

bool NeedsNoEscape(std::u16string_view s) {
    if (s.size() <= kRawStringThreshold) return false;
    for (char16_t c : s)
        if (c == u'"' || c == u'\\' || c < 0x20) return false;
    return true;
}

class Writer {
public:
    // Appends to `out`.
    Writer(bool indented, std::int32_t indent, std::u16string& out) : indented_(indented), out_(out) {
        std::size_t n = indent == 0 ? 2 : indent < 0 ? 1 : static_cast<std::size_t>(indent);
        unit_.assign(n, u' ');
    }

    // Writes node `root` at level 0; false after a failure (code recorded).
    bool Write(JsonNodeId root) {
        if (!Dispatch(root, 0)) return false;
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            JsonNodeId child = 0;
            if (!NextChild(f, child)) return false;
            if (child == 0) {
                Close(f);
                stack_.pop_back();
                continue;
            }
            int level = f.level + 1;
            if (f.written++ > 0) out_ += u',';
            if (indented_) NewLine(level);
            if (f.object) {
                out_ += u'"';
                AppendEscaped(f.key, false, out_);
                out_ += u'"';
                out_ += u':';
                if (indented_) out_ += u' ';
            }
            if (!Dispatch(child, level)) return false;  // may push a frame
        }
        return true;
    }

private:
    struct Frame {
        JsonNodeId id = 0;
        bool object = false;
        int level = 0;
        int written = 0;
        TreeHandle tree = 0;
        TreeHandle member = 0;
        bool started = false;
        std::u16string key;  // key of the member being written (objects)
        std::size_t next = 0;  // next element position (arrays)
    };

    void NewLine(int level) {
        out_ += u"\r\n";
        for (int i = 0; i < level; ++i) out_ += unit_;
    }

    void Close(const Frame& f) {
        if (indented_) NewLine(f.level);
        out_ += f.object ? u'}' : u']';
    }

    // The next child to write, skipping invalid and freed IDs; 0 at the end.
    bool NextChild(Frame& f, JsonNodeId& child) {
        StoreData& s = Store();
        child = 0;
        if (f.object) {
            for (;;) {
                f.member = f.started ? containers::WsLnTreNext(f.member) : containers::WsLnTreFirst(f.tree);
                f.started = true;
                if (f.member == 0) return true;
                JsonNodeId id = containers::WsLnTreValue(f.member);
                if (!s.IsLive(id)) continue;
                f.key = containers::WsLnTreKey(f.member);
                child = id;
                return true;
            }
        }
        const std::vector<JsonNodeId>& elements = s.lists[f.id];
        while (f.next < elements.size()) {
            JsonNodeId id = elements[f.next++];
            if (id < 1 || id > s.nodeCount) {
                WriteDebugLog(1, "INT_SerializeArray: child[" + SignedField(static_cast<std::int64_t>(f.next)) +
                                     "] invalid ID!");
                continue;
            }
            if (s.nodes[id].type == 0) continue;
            child = id;
            return true;
        }
        return true;
    }

    // INT_NodeToStringRecursive: writes a scalar, or opens a container.
    bool Dispatch(JsonNodeId id, int level) {
        static constexpr std::string_view kCtx = "INT_NodeToStringRecursive";
        StoreData& s = Store();
        if (id < 1 || id > s.nodeCount) {
            if (W_JSON_GetLastErrorCode() == 0)
                JSON_SetError(kCtx, "Invalid Node ID provided: " + SignedField(id), kJsonInvalidNode);
            return false;
        }
        const NodeRecord& r = s.nodes[id];
        const std::u16string& value = s.values[id];
        switch (r.type) {
            case kJsonObject: return OpenObject(id, level);
            case kJsonArray: return OpenArray(id, level);
            case kJsonString:
                out_ += u'"';
                if (NeedsNoEscape(value))
                    out_ += value;
                else
                    AppendEscaped(value, false, out_);
                out_ += u'"';
                return true;
            case kJsonNumber:
            case kJsonBoolean:
                if (value.empty()) {
                    JSON_SetError("INT_SerializePrimitive", "Empty primitive value", kJsonBadArgument);
                    return false;
                }
                out_ += value;
                return true;
            case kJsonNull: out_ += u"null"; return true;
            case 0:
                if (W_JSON_GetLastErrorCode() == 0)
                    JSON_SetError(kCtx, "Attempted to serialize a freed/invalid node ID: " + SignedField(id),
                                  kJsonInvalidNode);
                return false;
            default:
                JSON_SetError(kCtx,
                              "Unknown node type encountered during dispatch: " + SignedField(r.type) +
                                  " for Node ID: " + SignedField(id),
                              kJsonWrongType);
                return false;
        }
    }

    bool OpenObject(JsonNodeId id, int level) {
        TreeHandle tree = JSON_ObjTree_GetHandle(id);
        if (tree == 0) return false;
        std::int32_t count = JSON_ObjTree_GetCount(tree);
        if (W_JSON_GetLastErrorCode() != 0) return false;
        if (count <= 0) {
            out_ += u"{}";
            return true;
        }
        out_ += u'{';
        Frame f;
        f.id = id;
        f.object = true;
        f.level = level;
        f.tree = tree;
        stack_.push_back(std::move(f));
        return true;
    }

    bool OpenArray(JsonNodeId id, int level) {
        const NodeRecord& r = Store().nodes[id];
        if (!r.hasList) {
            // Reported as the element listing reports it.
            std::vector<JsonNodeId> ids;
            W_JSON_Node_GetChildIDs(id, ids);
            WriteDebugLog(1, "INT_SerializeArray: GetChildIDs failed for node=" + SignedField(id));
            return false;
        }
        if (Store().lists[id].empty()) {
            out_ += u"[]";
            return true;
        }
        out_ += u'[';
        Frame f;
        f.id = id;
        f.object = false;
        f.level = level;
        stack_.push_back(std::move(f));
        return true;
    }

    bool indented_;
    std::u16string unit_;
    std::u16string& out_;
    std::vector<Frame> stack_;
};

}  // namespace

std::u16string W_JSON_Node_ToString(JsonNodeId nodeId, std::int32_t layout, std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_Node_ToString";
    JSON_SetError(kCtx, "", 0);
    StoreData& s = Store();
    // The text is written straight into the thread's last message, whose
    // buffer lives as long as the thread, so repeated serialisations do not
    // regrow a fresh buffer each time.
    std::u16string& text = ThreadState().lastMessage;
    text.clear();
    if (nodeId < 1 || nodeId > s.nodeCount) {
        WriteDebugLog(1, "W_JSON_Node_ToString: Invalid nodeID=" + SignedField(nodeId) +
                             ", gNodeCount=" + SignedField(s.nodeCount));
        JSON_SetError(kCtx, "Invalid or freed Node ID provided: " + SignedField(nodeId), kJsonInvalidNode);
    } else if (s.nodes[nodeId].type == 0) {
        WriteDebugLog(1, "W_JSON_Node_ToString: Node type is 0. nodeID=" + SignedField(nodeId));
        JSON_SetError(kCtx, "Invalid or freed Node ID provided: " + SignedField(nodeId), kJsonInvalidNode);
    } else {
        Writer w(layout != 0, indent, text);
        if (!w.Write(nodeId)) text.clear();
    }
    INT_LastMessageWritten();
    return text;
}

std::u16string W_JSON_ToString(JsonDocHandle handle, std::int32_t layout, std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_ToString";
    JSON_SetError(kCtx, "", 0);
    StoreData& s = Store();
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
    return W_JSON_Node_ToString(root, layout, indent);
}

std::int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view fileName, std::int32_t layout,
                               std::int32_t indent) {
    static constexpr std::string_view kCtx = "W_JSON_SaveToFile";
    std::u16string_view name = TrimBlanks(fileName);
    if (name.empty()) {
        JSON_SetError(kCtx, "File path cannot be empty.", kJsonBadArgument);
        return kJsonBadArgument;
    }
    std::u16string text = W_JSON_ToString(handle, layout, indent);
    if (std::int32_t code = W_JSON_GetLastErrorCode(); code != 0) return code;
    std::string bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes += '\xFF';
    bytes += '\xFE';
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::string path = detail::Utf16ToUtf8(name);
    // The whole file is replaced in one step, so a failed save keeps the old one.
    if (!platform::WriteFileAtomic(path, bytes)) {
        JSON_SetError(kCtx,
                      "File I/O Error #" + PlainNumber(kFileErrorNumber) + " occurred processing file '" + path + "'.",
                      kJsonInternal);
        return kJsonInternal;
    }
    return 0;
}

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
    if (root == 0) return 0;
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
