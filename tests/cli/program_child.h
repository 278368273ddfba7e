// The built program copied (not linked: the program folder is the
// executable's own) into a temporary program folder and run there as a
// child in that folder, with an argument vector and, optionally, extra
// environment (or with standard error on a pseudo-terminal); and the
// settings file the copy loads there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "workspace/settings_file.h"

namespace mardotel::testing {

struct ProgramRun {
    int code = -1;  // exit code; -1 when the child did not exit normally
    std::string out, err;
};

// The program copied into `dir`, which becomes its program folder.
inline std::string CopyProgram(const TempDir& dir) {
    const std::string exe = dir / "mardotel";
    if (!RawExists(exe)) {
        std::filesystem::copy_file(MARDOTEL_PROGRAM_EXE, exe);
        ::chmod(exe.c_str(), 0755);
    }
    return exe;
}

// Writes the settings file of the program folder `dir`, for the program copy
// to load: the default settings as `configure` changes them. The settings in
// memory are the defaults again afterwards. False when the file could not be
// written.
template <class Configure>
bool SaveProgramSettings(const TempDir& dir, Configure&& configure) {
    ProgramFolderScope scope(dir.path());
    workspace::InitAppSettings();
    configure();
    const bool saved = workspace::SaveAppConfig(dir / "Config/Mardotel.cfg");
    workspace::InitAppSettings();
    return saved;
}

namespace detail {

// `args` with `exe` put first, as the argument vector of execv; points into `args`.
inline std::vector<char*> ArgvOf(const std::string& exe, std::vector<std::string>& args) {
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child: the extra environment, and the temporary folder as the
// current one, so that whatever the program writes relative to it stays there.
inline void EnterChild(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
}

}  // namespace detail

// Starts the program copy in `dir` with `args` and gives its pid; `env`
// entries are NAME=VALUE added to (or replacing in) the test's own
// environment. Its outputs go to files in `dir` that FinishProgramCopy reads.
inline pid_t StartProgramCopy(const TempDir& dir, std::vector<std::string> args,
                              const std::vector<std::pair<std::string, std::string>>& env = {},
                              const std::string& outputs = "child") {
    const std::string exe = CopyProgram(dir);
    const std::string outPath = dir / (outputs + "-stdout.txt"), errPath = dir / (outputs + "-stderr.txt");
    std::vector<char*> argv = detail::ArgvOf(exe, args);
    pid_t pid = ::fork();
    if (pid == 0) {
        detail::EnterChild(dir, env);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a program copy StartProgramCopy started and reads its outputs.
inline ProgramRun FinishProgramCopy(const TempDir& dir, pid_t pid, const std::string& outputs = "child") {
    const std::string outPath = dir / (outputs + "-stdout.txt"), errPath = dir / (outputs + "-stderr.txt");
    ProgramRun run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.out = ReadRaw(outPath);
    run.err = ReadRaw(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

// Runs the program copy in `dir` with `args` to its end.
inline ProgramRun RunProgramCopy(const TempDir& dir, std::vector<std::string> args,
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return FinishProgramCopy(dir, StartProgramCopy(dir, std::move(args), env));
}

// The terminal copy of a status text: what the program prints for it (LF line
// ends, the last line ended too), without hints.
inline std::string TerminalCopy(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

// As RunProgramCopy, with standard error on a pseudo-terminal (output
// processing off, so the bytes arrive as written): `err` holds what reached
// the terminal.
inline ProgramRun RunProgramCopyOnTerminal(const TempDir& dir, std::vector<std::string> args,
                                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string exe = CopyProgram(dir);
    const std::string outPath = dir / "child-stdout.txt";
    ProgramRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    // The test keeps its own end of the terminal open for the whole run, so
    // the master never reads as hung up before the child has started.
    const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    if (tty < 0 || ::tcgetattr(tty, &mode) != 0) return run;
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(tty, TCSANOW, &mode);
    std::vector<char*> argv = detail::ArgvOf(exe, args);
    pid_t pid = ::fork();
    if (pid == 0) {
        detail::EnterChild(dir, env);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(tty, 2);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    // Reads while the child runs, so that a full terminal buffer never
    // stalls it, and what is left once it has ended.
    char buffer[4096];
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ended ? 0 : 50) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.err.append(buffer, static_cast<size_t>(n));
                continue;
            }
        }
        if (ended) break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
        }
    }
    ::close(tty);
    ::close(master);
    run.out = ReadRaw(outPath);
    std::filesystem::remove(outPath);
    return run;
}

}  // namespace mardotel::testing
