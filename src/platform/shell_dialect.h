// The shell that the tool bridge's command actions run under, in two forms:
// POSIX sh for the program (wrappers are ".sh" scripts, values single-quoted
// with ShellSingleQuote) and the Windows form (cmd.exe, ".cmd", ".bat" and
// ".ps1" wrappers, double quotes) for checks against command texts written
// the Windows way. The command and the arguments a plan gives are shell text
// by design (running them is the job); only the folder and the script path,
// which the system supplies, are quoted. Pure text routines: thread-safe,
// never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::platform {

class ShellDialect {
public:
    static const ShellDialect& Posix();
    static const ShellDialect& Windows();
    // The form the program runs with (POSIX).
    static const ShellDialect& Native();

    // The path ends, in any case, with a wrapper extension (".sh"; Windows
    // ".cmd", ".bat" or ".ps1").
    bool IsWrapperPath(std::string_view path) const;
    // The path holds a script extension followed by a blank: parameters
    // written into the path (".sh "; Windows ".cmd " or ".bat ").
    bool PathHasParameters(std::string_view path) const;
    // Runs `command` in `root`: cd -- '<root>' && <command>
    // (Windows: cmd.exe /c cd /d "<root>" && <command, quotes doubled>).
    std::string CommandLine(std::string_view root, std::string_view command) const;
    // Runs the script in `root`: cd -- '<root>' && sh '<script>', then a blank
    // and the arguments when there are any (Windows: cmd.exe /c cd /d
    // "<root>" && call "<script>", arguments with quotes doubled).
    std::string ScriptLine(std::string_view root, std::string_view script, std::string_view arguments) const;
    bool IsPosix() const { return posix_; }

private:
    constexpr explicit ShellDialect(bool posix) : posix_(posix) {}
    bool posix_;
};

}  // namespace mardotel::platform
