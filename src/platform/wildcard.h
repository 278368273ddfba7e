// File-name wildcard matching as the system's file search does it: '*'
// matches any run of characters, '?' any one. Pure function, thread-safe.
#pragma once

#include <string_view>

namespace mardotel::platform {

// `ignoreAsciiCase` compares letters A-Z without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name, bool ignoreAsciiCase);

}  // namespace mardotel::platform
