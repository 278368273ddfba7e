// Text boxes: tagged records that each own one text. WsBox holds UTF-16 code
// units (std::u16string), StrBox bytes. The stored length alone bounds the
// text, so embedded 0 units survive. Also the three key comparisons used by
// the key tree.
//
// Bad handles (null, unknown, another kind) raise 155 except in the free
// operations on null, which do nothing. A set whose buffer is refused raises
// 158 and leaves the box holding the empty text. Single-threaded per box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

// Creates a box holding the text; 158 and 0 when the record is refused. When
// only the text's buffer is refused, the box is returned with 158 set.
Handle WsBoxNew(std::u16string_view text);
Handle WsBoxNewEmpty();
void WsBoxSet(Handle box, std::u16string_view text);
std::u16string WsBoxGet(Handle box);  // bad box: 155, empty text
void WsBoxClear(Handle box);
Handle WsBoxFree(Handle box);  // always 0; foreign record: 155, left alone

Handle StrBoxNew(std::string_view text);
void StrBoxSet(Handle box, std::string_view text);
std::string StrBoxGet(Handle box);
Handle StrBoxFree(Handle box);

// Key comparisons: negative when the first key sorts before the second, 0 when
// equal, positive after. The third argument is the collation box.
//
// Ordinal: unit by unit as unsigned 16-bit numbers, a prefix sorts first;
// -1, 0 or 1. Bad key boxes raise 155 and compare as the empty text.
std::int32_t WsBoxCompare(Handle first, Handle second, Handle collation);
// As ordinal after upper-casing each unit by the simple case mapping.
std::int32_t WsBoxCompareNoCase(Handle first, Handle second, Handle collation);
// Each unit u weighs table[u] (unsigned 16-bit); the result is the first
// differing weight difference, else the length difference. Any bad box: 155
// and 0; a collation text shorter than 65536 units: 163 and 0.
std::int32_t WsBoxCompareByTable(Handle first, Handle second, Handle collation);

}  // namespace mardotel::containers
