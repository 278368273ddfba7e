// The serialiser: writes a node or a document's root as JSON text, compact or
// indented (CR LF line breaks, an indent unit of blanks), and saves a
// document as a UTF-16LE file with a byte-order mark.
//
// Object members come in the member tree's order (ascending by UTF-16 code
// units); strings and keys are escaped with W_JSON_EscapeString; numbers and
// booleans are written as their stored literal text. The first failure
// anywhere in the tree gives an empty text and leaves its code in the calling
// thread's error state; the entries clear the code when they begin. The walk
// uses an explicit stack, so any depth the store can hold is written. Reads
// the process-wide store without a lock (store.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/store.h"

namespace mardotel::json {

// layout 0: compact; any other value: indented. indent 0 gives two blanks,
// a negative indent one blank, any other value that many blanks.
std::u16string W_JSON_ToString(JsonDocHandle handle, std::int32_t layout, std::int32_t indent);
// Also stores the result (empty after a failure) as the thread's last message.
std::u16string W_JSON_Node_ToString(JsonNodeId nodeId, std::int32_t layout, std::int32_t indent);

// Returns 0, 1 for an empty name, the serialiser's code, or 7 for a file error.
std::int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view fileName, std::int32_t layout,
                               std::int32_t indent);

// Input checks of the path-creating operations.
std::int32_t W_JSON_ValidateInput(JsonDocHandle handle, std::u16string_view path);
JsonNodeId W_JSON_GetStartingNode(JsonDocHandle handle);

}  // namespace mardotel::json
