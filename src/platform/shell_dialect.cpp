#include "platform/shell_dialect.h"

#include <initializer_list>

#include "base/text.h"
#include "platform/launcher.h"

namespace mardotel::platform {

namespace {

std::string DoubleQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

std::string CmdPrefix(std::string_view root) { return "cmd.exe /c cd /d \"" + std::string(root) + "\" && "; }

std::string ShPrefix(std::string_view root) { return "cd -- " + ShellSingleQuote(std::string(root)) + " && "; }

}  // namespace

const ShellDialect& ShellDialect::Posix() {
    static const ShellDialect dialect(true);
    return dialect;
}

const ShellDialect& ShellDialect::Windows() {
    static const ShellDialect dialect(false);
    return dialect;
}

const ShellDialect& ShellDialect::Native() { return Posix(); }

bool ShellDialect::IsWrapperPath(std::string_view path) const {
    const std::string upper = base::UpperAscii(path);
    if (posix_) return upper.ends_with(".SH");
    for (std::string_view ext : {".CMD", ".BAT", ".PS1"})
        if (upper.ends_with(ext)) return true;
    return false;
}

bool ShellDialect::PathHasParameters(std::string_view path) const {
    const std::string upper = base::UpperAscii(path);
    if (posix_) return upper.find(".SH ") != std::string::npos;
    return upper.find(".CMD ") != std::string::npos || upper.find(".BAT ") != std::string::npos;
}

std::string ShellDialect::CommandLine(std::string_view root, std::string_view command) const {
    if (posix_) return ShPrefix(root) + std::string(command);
    return CmdPrefix(root) + DoubleQuotes(command);
}

std::string ShellDialect::ScriptLine(std::string_view root, std::string_view script,
                                     std::string_view arguments) const {
    std::string line = posix_ ? ShPrefix(root) + "sh " + ShellSingleQuote(std::string(script))
                              : CmdPrefix(root) + "call \"" + std::string(script) + "\"";
    if (!arguments.empty()) line += " " + (posix_ ? std::string(arguments) : DoubleQuotes(arguments));
    return line;
}

}  // namespace mardotel::platform
