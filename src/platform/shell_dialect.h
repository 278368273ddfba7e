// The shell that the tool bridge's command actions run under, in two forms:
// POSIX sh for the program and the Windows form (cmd.exe, double quotes) for
// checks against command texts written the Windows way. Wrappers are ".cmd",
// ".bat" and ".ps1" scripts in both forms, and ".sh" in the POSIX one: there
// ".sh", ".cmd" and ".bat" scripts run with sh, and ".ps1" scripts count only
// where a PowerShell (pwsh, else powershell, along PATH) is installed, which
// runs them. Values the program adds are single-quoted with ShellSingleQuote.
// The command and the arguments a plan gives are shell text by design
// (running them is the job); only the folder, the script path and the
// PowerShell, which the system supplies, are quoted. Text routines apart
// from the look-up of PowerShell along PATH: thread-safe, never fail.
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

    // The path ends, in any case, with a wrapper extension (".cmd", ".bat",
    // ".ps1"; POSIX also ".sh", and ".ps1" only with a PowerShell installed).
    bool IsWrapperPath(std::string_view path) const;
    // The path holds a wrapper extension followed by a blank: parameters
    // written into the path (".cmd ", ".bat ", ".ps1 "; POSIX also ".sh ").
    bool PathHasParameters(std::string_view path) const;
    // Runs `command` in `root`: cd -- '<root>' && <command>
    // (Windows: cmd.exe /c cd /d "<root>" && <command, quotes doubled>).
    std::string CommandLine(std::string_view root, std::string_view command) const;
    // Runs the script in `root`: cd -- '<root>' && sh '<script>', for a
    // ".ps1" script '<PowerShell>' -NoProfile -NonInteractive -File
    // '<script>', then a blank and the arguments when there are any
    // (Windows: cmd.exe /c cd /d "<root>" && call "<script>", arguments with
    // quotes doubled).
    std::string ScriptLine(std::string_view root, std::string_view script, std::string_view arguments) const;
    bool IsPosix() const { return posix_; }
    // The PowerShell that runs ".ps1" wrappers here: "pwsh", else
    // "powershell", along PATH; empty when neither is installed.
    static std::string FindPowerShell();

private:
    constexpr explicit ShellDialect(bool posix) : posix_(posix) {}
    bool posix_;
};

}  // namespace mardotel::platform
