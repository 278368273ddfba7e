// The MCP tool that carries out each tool-plan action and the tool's
// arguments: a one-line JSON object, built as text (keys in a fixed order,
// no blanks between tokens, every text value escaped), that the tool runner
// hands on unchanged. On the way the action meets the checks that depend on
// the settings and the file system (command execution allowed, paths inside
// the allowed roots, path shapes, command rules); reading paths and command
// texts are repaired, and each repair goes to the application log.
//
// The command line of a command or batch action runs in the project folder
// under a shell dialect: the project folder and the script path, which the
// system supplies, are quoted by the dialect; the command and arguments are
// shell text by design. Paths are read in the dialect's path form; the file
// repairs look at files in the native form only.
//
// Reads the settings, the loaded project and the file system; writes only
// the application log. Failures are an empty text and one message.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell_dialect.h"

namespace mardotel::tool_bridge {

// "FileTools::WriteFile", ... by the loose key of the action type; empty for
// a type no tool carries.
std::string GetMcpToolName(std::string_view actionType);

// The arguments JSON, or an empty text with the reason in `message` (cleared
// first).
std::string BuildMcpToolArguments(std::string_view actionType, std::string_view configBlock,
                                  std::string_view contentBlock, std::string_view commandBlock,
                                  std::string_view root, std::string& message,
                                  const platform::ShellDialect& dialect = platform::ShellDialect::Native());

// Backslash, double quote, CR, LF escaped; other codes below 32 as \u00XX.
std::string EscapeJsonText(std::string_view text);
std::string DoubleQuoteChars(std::string_view text);
// "utf8" for any spelling of UTF-8, else "ansi".
std::string NormalizeEncodingName(std::string_view encoding);
// A line break right before a double quote becomes the two characters \n
// (first CR LF, then a lone LF): a C string literal a model split over two
// lines.
std::string RepairSplitStringLiterals(std::string_view text);

}  // namespace mardotel::tool_bridge
