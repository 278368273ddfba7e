// mardotel-confine: runs one command confined, for the MCP server's command
// tool and for the coding agents the program runs confined.
//
//   mardotel-confine [--write <folder>]... [--read-only <folder>]...
//                    <root> <private folder> <program> [arguments...]
//
// <program> is looked up along PATH and started as a child of this helper,
// which waits for it. The command gets no new privileges and, through
// Landlock:
//   - may write, create, remove, rename, truncate and use device ioctls only
//     beneath <root>, beneath <private folder>, beneath each --write folder
//     and on /dev/null (truncation from Landlock ABI 3, device ioctls from
//     ABI 5; an older kernel leaves those two open);
//   - may read everywhere but the program folder's secrets: its Config/ and
//     Build/ folders (settings with every key, run folders, the agents'
//     credential copies) are left out of what it may read, though their
//     names can still be listed. A --write folder is readable and writable
//     even beneath those; a --read-only folder is readable even beneath them.
//     The program folder is the parent of the folder this helper lies in
//     (Tools/);
//   - may not signal, nor connect to the abstract unix sockets of, any
//     process outside the command's own tree: this helper, the server, the
//     program (from ABI 6; an older kernel leaves signals open).
// Nothing outlives the command: the helper is a child subreaper and ends
// every descendant (whatever session or process group it made) when the
// command ends, when the helper gets SIGTERM, SIGINT, SIGHUP or SIGQUIT, and
// when its own parent dies.
//
// MARDOTEL_CONFINE_MAX_ABI=<n> lowers the Landlock ABI used to n (it never
// raises it), to see what an older kernel gives.
//
// Exit codes: 125 with "mardotel-confine: confinement unavailable: ..." on
// standard error when the confinement cannot be set up (nothing is run
// then), 127 when the program cannot be started, 2 for a wrong command line,
// otherwise the command's exit status (128 + the signal when it was killed).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/confinement.h"
#include "platform/process_tree.h"
#include "platform/reaped_child.h"

namespace {

constexpr const char* kUsage =
    "usage: mardotel-confine [--write <folder>]... [--read-only <folder>]... <root> <private folder> <program> "
    "[arguments...]\n";

int Unavailable(const std::string& reason) {
    std::fprintf(stderr, "mardotel-confine: confinement unavailable: %s\n", reason.c_str());
    return 125;
}

// The folder before the last '/' of `path` ("/" for a path right below it).
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    namespace platform = mardotel::platform;
    platform::ConfinementRules rules;
    int next = 1;
    for (; next + 1 < argc; next += 2) {
        const std::string option = argv[next];
        if (option == "--write")
            rules.writableFolders.push_back(argv[next + 1]);
        else if (option == "--read-only")
            rules.readableFolders.push_back(argv[next + 1]);
        else
            break;
    }
    if (argc - next < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    rules.writableFolders.insert(rules.writableFolders.begin(), {argv[next], argv[next + 1]});
    rules.writableFiles = {"/dev/null"};
    char** command = argv + next + 2;

    // The helper lies in the program folder's Tools/.
    const std::string self = platform::SelfExecutablePath();
    if (self.empty()) return Unavailable("cannot find this helper's own file");
    const std::string program = ParentOf(ParentOf(self));
    rules.hiddenFolders = {program + "/Config", program + "/Build"};

    // Dying with the parent: the signal ends the command's tree as any other
    // ending does.
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return Unavailable(std::string("cannot bind to the parent's life: ") + std::strerror(errno));
    if (::getppid() != parent) return Unavailable("the parent has ended");

    platform::PreparedConfinement confinement;
    std::string reason;
    if (!platform::PrepareConfinement(rules, confinement, reason)) return Unavailable(reason);

    const pid_t helper = ::getpid();
    const int code = platform::RunReapedChild(
        [&] {
            // The command dies with this helper, whatever ends it.
            std::string why;
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != helper) _exit(125);
            if (!confinement.Enforce(why)) {
                std::fprintf(stderr, "mardotel-confine: confinement unavailable: %s\n", why.c_str());
                _exit(125);
            }
            ::execvp(command[0], command);
            std::fprintf(stderr, "mardotel-confine: cannot run %s: %s\n", command[0], std::strerror(errno));
            _exit(127);
        },
        reason);
    if (code < 0) {
        std::fprintf(stderr, "mardotel-confine: %s\n", reason.c_str());
        return 127;
    }
    return code;
}
