#include "containers/detail/live_record.h"

#include "containers/detail/error_probe.h"
#include "containers/detail/int_list_node.h"
#include "containers/detail/key_tree_inspect.h"
#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/ptr_vec.h"
#include "containers/slot_list.h"
#include "containers/text_box.h"
#include "containers/text_deque.h"
#include "containers/typed_arrays.h"

namespace mardotel::containers::detail {

bool IsLiveRecord(Handle h) {
    if (h == 0) return false;
    if (LnLstIsValid(h) || WsLstIsValid(h) || StrLstIsValid(h) || Int64ListIsValid(h) || ExtListIsValid(h) ||
        SlotStrListIsValid(h) || PtrVecIsValid(h) || WsLnTreIsValid(h)) {
        return true;
    }
    TreeNodeLinks links;
    if (TreeNodeLinksOf(h, links)) return true;
    // Integer-list nodes are handed to callers too; they are records, just
    // of no kind that an array operation handles.
    if (GetListNode(h) != nullptr) return true;
    // Boxes have no validity test: a read that raises nothing found one.
    std::int32_t saved = LibError();
    bool box = RaisedBy([h] { WsBoxGet(h); }) == 0 || RaisedBy([h] { StrBoxGet(h); }) == 0;
    LibError() = saved;
    return box;
}

}  // namespace mardotel::containers::detail
