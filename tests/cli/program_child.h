// The built program copied (not linked: the program folder is the
// executable's own) into a temporary program folder and run there as a
// child in that folder, with an argument vector and, optionally, extra
// environment; and the settings file the copy loads there.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // The windows' module lies beside the executable.
        const std::filesystem::path module =
            std::filesystem::path(MARDOTEL_PROGRAM_EXE).parent_path() / "mardotel_qt.so";
        if (std::filesystem::exists(module)) std::filesystem::copy_file(module, dir / "mardotel_qt.so");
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

// Runs the program copy in `dir` with `args`; `env` entries are NAME=VALUE
// added to (or replacing in) the test's own environment.
inline ProgramRun RunProgramCopy(const TempDir& dir, std::vector<std::string> args,
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string exe = CopyProgram(dir);
    const std::string outPath = dir / "child-stdout.txt", errPath = dir / "child-stderr.txt";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // No display: a run that asks for the GUI ends instead of opening a
        // window that nobody closes.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        // Whatever the program writes relative to its current folder stays in
        // the temporary folder.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.out = ReadRaw(outPath);
    run.err = ReadRaw(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

}  // namespace mardotel::testing
