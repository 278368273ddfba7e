// Wildcard matching as the system's file search does it: '*' matches any run
// of characters, '?' any one. Pure function, thread-safe.
#pragma once

#include <string_view>

namespace mardotel::platform {

// `ignoreAsciiCase` compares letters A-Z without regard to case. Proxy bypass
// lists use '*' alone: with `questionMarkIsWild` false, '?' is a plain
// character.
bool WildcardMatch(std::string_view pattern, std::string_view name, bool ignoreAsciiCase,
                   bool questionMarkIsWild = true);

}  // namespace mardotel::platform
