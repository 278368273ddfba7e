// The slot list's byte text form and its joining and splitting of lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/detail/error_probe.h"
#include "containers/detail/le_bytes.h"
#include "containers/detail/slot_list_detail.h"
#include "containers/slot_list.h"

namespace mardotel::containers {
namespace {

// Checks that the text is exactly a count and that many length-prefixed
// items; gives the count, or -1 when it is malformed.
std::int32_t CheckTextForm(std::string_view text) {
    // Space is checked as text.size() - o, which cannot wrap because o never passes the size.
    // Example: count 1, length 3 and "abc" make 11 bytes. A twelfth byte, or a length of 4, gives
    // -1. Lengths above 255 pass here and are cut later by the add.
    if (text.size() < 4) return -1;
    std::int32_t count = detail::GetInt32(text.data());
    if (count < 0) return -1;
    std::size_t o = 4;
    for (std::int32_t i = 0; i < count; ++i) {
        if (text.size() - o < 4) return -1;
        std::int32_t n = detail::GetInt32(text.data() + o);
        o += 4;
        if (n < 0 || static_cast<std::size_t>(n) > text.size() - o) return -1;
        o += static_cast<std::size_t>(n);
    }
    return o == text.size() ? count : -1;
}

}  // namespace

std::string SlotStrListToText(Handle list) {
    std::int32_t count = SlotStrListCount(list);
    // An empty list gives the empty text rather than a zero count, and FromText reads that back as
    // an empty list.
    if (count == 0) return {};
    std::string out;
    detail::PutInt32(out, count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string item = SlotStrListGet(list, i);
        detail::PutInt32(out, static_cast<std::int32_t>(item.size()));
        out += item;
    }
    return out;
}

void SlotStrListFromText(Handle list, std::string_view text) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListFromText", kErrBadHandle);
        return;
    }
    // The empty text is the empty list's form, so it clears the list instead of raising 163.
    if (text.empty()) {
        SlotStrListClear(list);
        return;
    }
    std::int32_t count = CheckTextForm(text);
    if (count < 0) {
        RaiseLibError("SlotStrListFromText", kErrMalformed);
        return;
    }
    // Built aside and moved in whole, so a refused allocation changes nothing.
    Handle fresh = 0;
    // RaisedBy reports any error raised inside, so a refused list, reserve or add leaves `list`
    // untouched. Reserving the whole count first spares the adds from growing the slots step by
    // step.
    std::int32_t raised = detail::RaisedBy([&] {
        fresh = SlotStrListNew();
        if (fresh == 0 || SlotStrListReserve(fresh, count) == 0) return;
        std::size_t o = 4;
        for (std::int32_t i = 0; i < count; ++i) {
            // No bounds checks are needed here, because CheckTextForm has already walked these
            // same offsets.
            auto n = static_cast<std::size_t>(detail::GetInt32(text.data() + o));
            SlotStrListAdd(fresh, text.substr(o + 4, n));
            o += 4 + n;
        }
    });
    if (raised == 0) detail::SlotStrListTakeItems(list, fresh);
    SlotStrListFree(fresh);
}

std::string SlotStrListJoin(Handle list) {
    std::int32_t count = SlotStrListCount(list);
    std::string out;
    for (std::int32_t i = 0; i < count; ++i) out += SlotStrListGet(list, i);
    return out;
}

std::string SlotStrListJoinLines(Handle list) {
    std::int32_t count = SlotStrListCount(list);
    std::string out;
    for (std::int32_t i = 0; i < count; ++i) {
        out += SlotStrListGet(list, i);
        out += "\r\n";
    }
    return out;
}

void SlotStrListSplitLines(Handle list, std::string_view text) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListSplitLines", kErrBadHandle);
        return;
    }
    SlotStrListClear(list);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Only CR LF splits. Two CR LFs in a row give an empty item between. A lone CR or LF stays
        // inside an item. A trailing CR LF ends the loop before an empty item is added.
        std::size_t end = text.find("\r\n", pos);
        std::size_t before = static_cast<std::size_t>(SlotStrListCount(list));
        if (end == std::string_view::npos) {
            SlotStrListAdd(list, text.substr(pos));
            return;
        }
        SlotStrListAdd(list, text.substr(pos, end - pos));
        if (static_cast<std::size_t>(SlotStrListCount(list)) == before) return;  // refused; 158 stands
        pos = end + 2;
    }
}

}  // namespace mardotel::containers
