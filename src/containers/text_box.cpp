/*
 * Two kinds of text box, UTF-16 and bytes, are kept as tagged records in separate pools and
 * addressed by handle; each operation on a box looks it up with its kind's tag and raises 155 when
 * that fails. Creating and setting share SetText, which either stores the whole text and marks the
 * buffer present, or clears the text and raises 158. The ordinal and case-blind comparisons read
 * texts through WsBoxGet. The table comparison reads the records directly, so it can check the
 * collation box and settle boxes without a buffer by length.
 */
#include "containers/text_box.h"

#include <limits>
#include <new>

#include "containers/detail/handle_pool.h"
#include "containers/detail/key_compare.h"

namespace mardotel::containers {
namespace {

// A box's text with its own storage. `hasBuffer` is false only before the
// first set or after a set whose buffer was refused; the text is then empty.
template <class Char>
struct BoxRecord {
    std::uint32_t tag = 0;
    Handle self = 0;
    bool hasBuffer = false;
    std::basic_string<Char> text;
};

using WsBoxRecord = BoxRecord<char16_t>;
using StrBoxRecord = BoxRecord<char>;

constinit detail::Pool<WsBoxRecord, detail::Kind::WsBox> g_wsBoxes;
constinit detail::Pool<StrBoxRecord, detail::Kind::StrBox> g_strBoxes;

template <class Char>
void SetText(BoxRecord<Char>& box, std::basic_string_view<Char> text, const char* op) {
    // A set is refused either by the allocation probe or when the length exceeds the largest
    // 32-bit signed value, so every stored length fits a 32-bit signed count.
    bool refused = detail::AllocationRefused() ||
                   text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (!refused) {
        try {
            box.text.assign(text.data(), text.size());
            box.hasBuffer = true;
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    // Never keep a length without its text.
    box.text.clear();
    box.hasBuffer = false;
    RaiseLibError(op, kErrNoMemory);
}

template <class Pool, class Char>
Handle NewBox(Pool& pool, std::uint32_t tag, std::basic_string_view<Char> text, const char* op) {
    // A refused record gives 158 and 0. Once the record exists, its handle is returned even when
    // SetText raised 158, leaving the box empty.
    auto* box = pool.Acquire();
    if (box == nullptr) {
        RaiseLibError(op, kErrNoMemory);
        return 0;
    }
    box->tag = tag;
    SetText(*box, text, op);
    return box->self;
}

}  // namespace

Handle WsBoxNew(std::u16string_view text) { return NewBox(g_wsBoxes, kTagWsBox, text, "WsBoxNew"); }

Handle WsBoxNewEmpty() { return WsBoxNew(std::u16string_view()); }

void WsBoxSet(Handle box, std::u16string_view text) {
    WsBoxRecord* rec = g_wsBoxes.Get(box, kTagWsBox);
    if (rec == nullptr) {
        RaiseLibError("WsBoxSet", kErrBadHandle);
        return;
    }
    SetText(*rec, text, "WsBoxSet");
}

std::u16string WsBoxGet(Handle box) {
    const WsBoxRecord* rec = g_wsBoxes.Get(box, kTagWsBox);
    if (rec == nullptr) {
        RaiseLibError("WsBoxGet", kErrBadHandle);
        return {};
    }
    return rec->text;
}

void WsBoxClear(Handle box) { WsBoxSet(box, std::u16string_view()); }

Handle WsBoxFree(Handle box) {
    // Freeing the null handle does nothing and raises nothing.
    if (box == 0) return 0;
    WsBoxRecord* rec = g_wsBoxes.Get(box, kTagWsBox);
    if (rec == nullptr) {
        RaiseLibError("WsBoxFree", kErrBadHandle);
        return 0;
    }
    // The record goes back to its pool, and 0 is returned so the caller can overwrite its handle
    // variable.
    g_wsBoxes.Release(rec);
    return 0;
}

Handle StrBoxNew(std::string_view text) { return NewBox(g_strBoxes, kTagStrBox, text, "StrBoxNew"); }

void StrBoxSet(Handle box, std::string_view text) {
    StrBoxRecord* rec = g_strBoxes.Get(box, kTagStrBox);
    if (rec == nullptr) {
        RaiseLibError("StrBoxSet", kErrBadHandle);
        return;
    }
    SetText(*rec, text, "StrBoxSet");
}

std::string StrBoxGet(Handle box) {
    const StrBoxRecord* rec = g_strBoxes.Get(box, kTagStrBox);
    if (rec == nullptr) {
        RaiseLibError("StrBoxGet", kErrBadHandle);
        return {};
    }
    return rec->text;
}

Handle StrBoxFree(Handle box) {
    if (box == 0) return 0;
    StrBoxRecord* rec = g_strBoxes.Get(box, kTagStrBox);
    if (rec == nullptr) {
        RaiseLibError("StrBoxFree", kErrBadHandle);
        return 0;
    }
    g_strBoxes.Release(rec);
    return 0;
}

std::int32_t WsBoxCompare(Handle first, Handle second, Handle /*collation*/) {
    // Texts are read through the getters, so a bad box raises 155 and then compares as the empty
    // text; the collation argument is ignored.
    return detail::CompareOrdinal(WsBoxGet(first), WsBoxGet(second));
}

std::int32_t WsBoxCompareNoCase(Handle first, Handle second, Handle /*collation*/) {
    return detail::CompareNoCase(WsBoxGet(first), WsBoxGet(second));
}

std::int32_t WsBoxCompareByTable(Handle first, Handle second, Handle collation) {
    const WsBoxRecord* a = g_wsBoxes.Get(first, kTagWsBox);
    const WsBoxRecord* b = g_wsBoxes.Get(second, kTagWsBox);
    const WsBoxRecord* table = g_wsBoxes.Get(collation, kTagWsBox);
    if (a == nullptr || b == nullptr || table == nullptr) {
        RaiseLibError("WsBoxCompareByTable", kErrBadHandle);
        return 0;
    }
    // The collation box must have a buffer and at least kCollationUnits units, because each key
    // unit's value selects its weight from it.
    if (!table->hasBuffer || table->text.size() < detail::kCollationUnits) {
        RaiseLibError("WsBoxCompareByTable", kErrMalformed);
        return 0;
    }
    // Boxes without a buffer hold the empty text and are settled by length. Two such boxes give 0,
    // while "abc" against one of them gives 3, or -3 the other way round.
    if (!a->hasBuffer && !b->hasBuffer) return 0;
    if (!b->hasBuffer) return static_cast<std::int32_t>(a->text.size());
    if (!a->hasBuffer) return -static_cast<std::int32_t>(b->text.size());
    return detail::CompareByTable(a->text, b->text, table->text.data());
}

}  // namespace mardotel::containers
