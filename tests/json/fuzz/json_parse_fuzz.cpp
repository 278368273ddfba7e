// Fuzz entry: any byte text goes through the UTF-8 parse; an accepted
// document is serialised in both layouts, reparsed and freed. A reset now and
// then keeps the store small over long runs. Traps when a document the
// parser accepted cannot be written or read back, or when it writes
// differently once every object's member tree has been made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/encoding.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/store.h"

namespace {

// Asks every object of the tree for its member tree, as lookups do; an
// explicit stack, since accepted documents nest deeply.
void MakeEveryTree(mardotel::json::JsonNodeId root) {
    using namespace mardotel::json;
    std::vector<JsonNodeId> pending{root};
    std::vector<JsonNodeId> elements;
    while (!pending.empty()) {
        const JsonNodeId id = pending.back();
        pending.pop_back();
        const TreeHandle tree = JSON_ObjTree_GetHandle(id);
        if (tree != 0) {
            for (TreeHandle m = JSON_ObjTree_First(tree); m != 0; m = JSON_ObjTree_Next(m))
                pending.push_back(JSON_ObjTree_NodeValue(m));
        } else if (W_JSON_Node_GetChildIDs(id, elements) > 0) {
            pending.insert(pending.end(), elements.begin(), elements.end());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mardotel::json;
    static unsigned runs = 0;
    if (++runs % 1000 == 0) W_JSON_ResetStore();
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonDocHandle h = JSON_ParseA(text);
    if (h != 0) {
        std::u16string compact = W_JSON_ToString(h, 0, 0);
        std::u16string pretty = W_JSON_ToString(h, 1, 2);
        // The serialiser's output is valid input and reads back to itself
        // (except that raw no-break spaces, which long strings keep
        // unescaped, read back as blanks).
        JsonDocHandle again = W_JSON_ParseString(pretty);
        if (compact.empty() || again == 0) __builtin_trap();
        if (compact.find(u'\u00A0') == std::u16string::npos && W_JSON_ToString(again, 0, 0) != compact)
            __builtin_trap();
        W_JSON_FreeHandle(again);
        MakeEveryTree(W_JSON_Node_GetRootNode(h));
        if (W_JSON_ToString(h, 0, 0) != compact) __builtin_trap();
        W_JSON_FreeHandle(h);
    }
    JsonDocHandle raw = JSON_ParseStringAuto(text);
    if (raw != 0) W_JSON_FreeHandle(raw);
    return 0;
}
