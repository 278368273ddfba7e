/*
 * Keeps the process's argument list in a function-local static that InitProcess fills, wraps the C
 * environment calls, and finds the program folder from the /proc/self/exe link. That folder is
 * worked out once, on first use, unless a test override is set; the override is kept under a mutex
 * and checked first on every call.
 */
#include "platform/environment.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "base/parent_folder.h"

namespace mardotel::platform {
namespace {

// Built on its first call, so it exists whichever static starts first.
std::vector<std::string>& Args() {
    static std::vector<std::string> args;
    return args;
}

std::mutex g_folderLock;
std::string g_programFolderOverride;

std::string FolderOfExecutable() {
    std::string buf(4096, '\0');
    // readlink adds no NUL; n is the byte count, used to cut buf down to the path.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // A failed readlink gives ".".
    if (n <= 0) return ".";
    buf.resize(static_cast<size_t>(n));
    return std::string(base::ParentFolder(buf));
}

}  // namespace

void InitProcess(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    auto& args = Args();
    args.clear();
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

std::optional<std::string> GetEnvVar(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool SetEnvVar(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnvVar(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(g_folderLock);
        if (!g_programFolderOverride.empty()) return g_programFolderOverride;
    }
    // Worked out on the first call that finds no override; a later override still wins because it
    // is checked above.
    static const std::string folder = FolderOfExecutable();
    return folder;
}

void SetProgramFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_programFolderOverride = folder;
    // Trailing slashes are cut but a lone "/" stays, so "/tmp/x//" becomes "/tmp/x".
    while (g_programFolderOverride.size() > 1 && g_programFolderOverride.back() == '/')
        g_programFolderOverride.pop_back();
}

const std::vector<std::string>& CommandLineArgs() { return Args(); }

void SetCommandLineArgsForTesting(std::vector<std::string> args) { Args() = std::move(args); }

}  // namespace mardotel::platform
