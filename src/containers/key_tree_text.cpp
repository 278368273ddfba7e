#include "containers/key_tree_text.h"

#include "containers/detail/key_tree_swap.h"
#include "containers/detail/container_file.h"
#include "containers/detail/error_probe.h"
#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/text_deque.h"

namespace mardotel::containers {
namespace {

// The three lists that carry a packed tree; each is 0 when it was refused.
struct PackLists {
    Handle keys = WsLstNew();
    Handle values = LnLstNew();
    Handle parts = StrLstNew();
    PackLists() = default;
    PackLists(const PackLists&) = delete;
    PackLists& operator=(const PackLists&) = delete;
    ~PackLists() {
        WsLstFree(keys);
        LnLstFree(values);
        StrLstFree(parts);
    }
    bool Ok() const { return keys != 0 && values != 0 && parts != 0; }
};

// Builds a tree with the pairs of a packed text and the target's comparison
// mode; 0 when the text is refused or memory runs out (the error raised).
Handle BuildFromPacked(Handle target, std::string_view packed) {
    PackLists lists;
    if (!lists.Ok()) return 0;
    if (detail::RaisedBy([&] { StrLstFromText(lists.parts, packed); }) != 0) return 0;
    if (StrLstCount(lists.parts) != 2) {
        RaiseLibError("WsLnTreRestore", kErrTreeInconsistent);
        return 0;
    }
    // A keys part that is not an exact form leaves 163 and no keys; when
    // values came with it, the pair is reported as inconsistent instead.
    std::string keysPart = StrLstPopFirst(lists.parts);
    std::string valuesPart = StrLstPopFirst(lists.parts);
    std::int32_t keysRaised = detail::RaisedBy([&] { WsLstFromText(lists.keys, keysPart); });
    if (keysRaised == kErrNoMemory) return 0;
    if (detail::RaisedBy([&] { LnLstFromText(lists.values, valuesPart); }) != 0) return 0;
    if (WsLstCount(lists.keys) != LnLstCount(lists.values)) {
        RaiseLibError("WsLnTreRestore", kErrTreeInconsistent);
        return 0;
    }
    if (keysRaised != 0) return 0;
    // Cloning is the one way to take over the target's comparison mode and
    // collation; its pairs are dropped at once.
    Handle fresh = WsLnTreClone(target);
    if (fresh == 0) return 0;
    WsLnTreClear(fresh);
    std::int32_t raised = detail::RaisedBy([&] {
        while (WsLstCount(lists.keys) > 0) {
            std::u16string key = WsLstPopFirst(lists.keys);
            std::int32_t value = LnLstTakeFirst(lists.values);
            WsLnTreSet(fresh, key, value, 0);
            if (LibError() != 0) return;
        }
    });
    if (raised != 0) {
        WsLnTreFree(fresh);
        return 0;
    }
    return fresh;
}

}  // namespace

std::string WsLnTreStore(Handle tree) {
    if (WsLnTreIsValid(tree) == 0) {
        RaiseLibError("WsLnTreStore", kErrBadHandle);
        return {};
    }
    PackLists lists;
    if (!lists.Ok() || WsLnTreCount(tree) == 0) return {};
    std::string packed;
    std::int32_t raised = detail::RaisedBy([&] {
        for (Handle n = WsLnTreFirst(tree); n != 0; n = WsLnTreNext(n)) {
            WsLstAdd(lists.keys, WsLnTreKey(n));
            LnLstAdd(lists.values, WsLnTreValue(n));
            if (LibError() != 0) return;
        }
        StrLstAdd(lists.parts, WsLstToText(lists.keys));
        StrLstAdd(lists.parts, LnLstToText(lists.values));
        if (LibError() != 0) return;
        packed = StrLstToText(lists.parts);
    });
    return raised == 0 ? packed : std::string();
}

void WsLnTreRestore(Handle tree, std::string_view packed) {
    if (WsLnTreIsValid(tree) == 0) {
        RaiseLibError("WsLnTreRestore", kErrBadHandle);
        return;
    }
    if (packed.empty()) {
        WsLnTreClear(tree);
        return;
    }
    Handle fresh = BuildFromPacked(tree, packed);
    if (fresh == 0) return;
    // The target keeps its handle, mode and collation; the fresh tree, built
    // and checked aside, hands over its nodes in one step, so a failure can
    // never leave the target half filled.
    detail::SwapTreeContents(tree, fresh);
    WsLnTreFree(fresh);
}

void WsLnTreSave(Handle tree, const std::string& path) {
    if (WsLnTreIsValid(tree) == 0) {
        RaiseLibError("WsLnTreSave", kErrBadHandle);
        return;
    }
    std::string packed;
    if (detail::RaisedBy([&] { packed = WsLnTreStore(tree); }) != 0) return;
    if (!detail::SaveWholeFile(path, packed)) RaiseLibError("WsLnTreSave", kErrFile);
}

void WsLnTreLoad(Handle tree, const std::string& path) {
    if (WsLnTreIsValid(tree) == 0) {
        RaiseLibError("WsLnTreLoad", kErrBadHandle);
        return;
    }
    std::string data;
    if (!detail::LoadWholeFileCreating(path, data) ||
        detail::RaisedBy([&] { WsLnTreRestore(tree, data); }) != 0) {
        RaiseLibError("WsLnTreLoad", kErrFile);
    }
}

}  // namespace mardotel::containers
