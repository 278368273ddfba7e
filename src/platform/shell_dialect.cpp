/*
 * Two fixed ShellDialect instances differ only in posix_. They build shell lines that first cd
 * into a root folder: POSIX with ShellSingleQuote, Windows through cmd.exe with inner double
 * quotes doubled. Extension checks run on an upper-cased copy of the path, so case never matters.
 * FindPowerShell searches PATH again on every call, so IsWrapperPath and ScriptLine can depend on
 * what is installed at that moment.
 */
#include "platform/shell_dialect.h"

#include <initializer_list>

#include "base/text.h"
#include "platform/launcher.h"
#include "platform/process.h"

namespace mardotel::platform {

namespace {

// Each '"' is written twice: a"b becomes a""b.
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

// Every form's wrappers; POSIX adds ".SH".
constexpr std::string_view kWrapperExtensions[] = {".CMD", ".BAT", ".PS1"};

// Expects a path that is already upper-cased.
bool IsPowerShellScript(std::string_view upperPath) { return upperPath.ends_with(".PS1"); }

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

std::string ShellDialect::FindPowerShell() {
    // pwsh is preferred; powershell is tried only when pwsh is not found.
    for (const char* name : {"pwsh", "powershell"}) {
        std::string found = FindExecutableOnPath(name);
        if (!found.empty()) return found;
    }
    return {};
}

bool ShellDialect::IsWrapperPath(std::string_view path) const {
    const std::string upper = base::UpperAscii(path);
    if (posix_ && upper.ends_with(".SH")) return true;
    for (std::string_view ext : kWrapperExtensions)
        if (upper.ends_with(ext)) return !posix_ || !IsPowerShellScript(upper) || !FindPowerShell().empty();
    return false;
}

bool ShellDialect::PathHasParameters(std::string_view path) const {
    const std::string upper = base::UpperAscii(path);
    // The extension and blank may sit anywhere in the path, and PowerShell is not looked up here,
    // so "x.ps1 -v" counts in both forms.
    if (posix_ && upper.find(".SH ") != std::string::npos) return true;
    for (std::string_view ext : kWrapperExtensions)
        if (upper.find(std::string(ext) + " ") != std::string::npos) return true;
    return false;
}

std::string ShellDialect::CommandLine(std::string_view root, std::string_view command) const {
    // The POSIX form appends the command as given, with no quoting.
    if (posix_) return ShPrefix(root) + std::string(command);
    return CmdPrefix(root) + DoubleQuotes(command);
}

std::string ShellDialect::ScriptLine(std::string_view root, std::string_view script,
                                     std::string_view arguments) const {
    std::string line;
    if (!posix_) {
        // In the Windows form the script is run with call whatever its extension.
        line = CmdPrefix(root) + "call \"" + std::string(script) + "\"";
    } else if (IsPowerShellScript(base::UpperAscii(script))) {
        std::string shell = FindPowerShell();
        if (shell.empty()) shell = "pwsh";  // fails where it runs, saying so
        line = ShPrefix(root) + ShellSingleQuote(shell) + " -NoProfile -NonInteractive -File " +
               ShellSingleQuote(std::string(script));
    } else {
        // In the POSIX form every script other than ".ps1", ".cmd" and ".bat" included, is run by
        // sh.
        line = ShPrefix(root) + "sh " + ShellSingleQuote(std::string(script));
    }
    // Arguments are shell text, appended raw for POSIX and with quotes doubled for Windows.
    if (!arguments.empty()) line += " " + (posix_ ? std::string(arguments) : DoubleQuotes(arguments));
    return line;
}

}  // namespace mardotel::platform
