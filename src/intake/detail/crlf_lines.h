// The intake's files are CR LF text, whatever line ends a model's answer or
// a block read back (ReadCfgBlock gives LF) came with. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace mardotel::intake::detail {

inline std::string CrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : base::RemoveCr(text)) {
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

}  // namespace mardotel::intake::detail
