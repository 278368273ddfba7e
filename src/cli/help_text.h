// What --help prints on the terminal: a usage line and one sentence of what
// the program does above the usage text. The usage file keeps the usage
// text alone. Pure.
#pragma once

#include <string>

namespace mardotel::cli {

// LF line ends.
std::string BuildCliHelpTerminalText();

}  // namespace mardotel::cli
