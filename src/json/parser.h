// The JSON parser: turns a wide JSON text into a new document of the store
// and returns its handle, or 0 with the reason in the calling thread's error
// state (code 1 for a missing input or empty member key, 6 when a node cannot
// be created, 8 for every syntax error).
//
// The accepted language is deliberately lenient in places: raw U+0000 units
// are dropped and no-break spaces read as blanks before parsing, a leading
// byte-order mark is skipped, member keys are trimmed (an empty key fails),
// a comma before "}" is accepted (but not before "]"), literals match with
// only their first letter exact, the last of duplicate keys wins, and any
// value may stand at the top. Nesting deeper than kJsonMaxDepth containers
// fails with code 8. Uses the process-wide store without a lock (store.h).
#pragma once

#include <string>

#include "json/store.h"

namespace mardotel::json {

inline constexpr int kJsonMaxDepth = 1000;

// Parses the given text.
JsonDocHandle W_JSON_ParseString(std::u16string text);
// Parses the calling thread's last HTTP response body.
JsonDocHandle W_JSON_ParseString();

}  // namespace mardotel::json
