// The command-line token reader shared by the early instance pass and the
// full option parse. The line is one text, walked with a 1-based position
// passed by reference; blanks and tabs separate tokens, double quotes group
// them, and there is no escape character. Stateless apart from the process's
// argument list; never fails (an empty token means nothing is left).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// The process's arguments joined into one line (the program's path first),
// each argument that is empty or holds a blank or tab put in double quotes.
std::string GetCommandLineText();
std::string NextCommandLineToken(std::string_view line, int& position);
std::string ReadMultiWordValue(std::string_view line, int& position);
std::string NormalizeOptionName(std::string_view token);

}  // namespace mardotel::cli
