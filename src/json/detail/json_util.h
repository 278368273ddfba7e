// Small text and state helpers shared by the path, getter, setter, editing,
// copy and convenience code of the JSON library. Header-only and stateless
// apart from the calling thread's error state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "json/detail/store_data.h"
#include "json/detail/trim.h"
#include "json/detail/utf.h"
#include "json/error_state.h"

namespace mardotel::json::detail {


inline std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }
inline std::u16string Widen(std::string_view text) { return Utf8ToUtf16(text); }

using base::LowerAscii;

inline std::u16string PlainNumberW(std::int64_t value) { return Widen(PlainNumber(value)); }

inline void ClearCode(std::string_view context) { JSON_SetError(context, "", 0); }

// Some editing operations report a code without an error line: the line of
// the previous failure stays as it was.
inline void SetCodeOnly(std::int32_t code) { ThreadState().errorCode = code; }

// The thread's code, or `fallback` when a failing step recorded none.
inline std::int32_t CodeOr(std::int32_t fallback) {
    std::int32_t code = W_JSON_GetLastErrorCode();
    return code != 0 ? code : fallback;
}

inline std::int32_t NodeType(JsonNodeId id) {
    const StoreData& s = Store();
    return s.IsLive(id) ? s.nodes[id].type : 0;
}

inline bool DocInUse(JsonDocHandle handle) {
    const StoreData& s = Store();
    return handle >= 1 && handle <= s.docCount && handle <= s.docCapacity && s.docInUse[handle] != 0;
}

}  // namespace mardotel::json::detail
