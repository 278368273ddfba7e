// The ending of an operation that reports by a flag and a message for the
// user: the message is set and the flag is false. Pure; never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::base {

inline bool Fail(std::string& message, std::string_view text) {
    message.assign(text);
    return false;
}

}  // namespace mardotel::base
