// What --help prints on the terminal: a usage line and one sentence of what
// the program does above the usage text, and each option this build does not
// carry out marked "(not in this build)". The usage file keeps the usage
// text alone. Pure.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// LF line ends.
std::string BuildCliHelpTerminalText();

// True for an option (any spelling NormalizeOptionName accepts) that this
// build answers with "Not available in this build." or leaves unused.
bool IsUnbuiltCliOption(std::string_view option);

}  // namespace mardotel::cli
