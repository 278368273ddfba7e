/*
 * Starts helper programs with posix_spawnp, with all three standard streams on /dev/null,
 * optionally as the leader of their own process group. ChildProcess keeps the pid until Stop(),
 * which the destructor also calls: SIGTERM, up to about two seconds of polling, then SIGKILL and a
 * blocking wait. RunToEnd spawns and blocks for the exit code, and WaitForLoopbackPort polls a
 * local port until it accepts connections.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace mardotel::testing {
namespace {

// Returns the child's pid, or -1 when posix_spawnp reports an error; argv[0] is searched in PATH
// and the child inherits this process's environment.
int Spawn(const std::vector<std::string>& argv, const std::string& workDir, bool ownGroup = false) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own pid its group id, so Stop() can signal the whole group as
        // -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir, bool ownGroup)
    : pid_(Spawn(argv, workDir, ownGroup)), ownGroup_(ownGroup) {}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Stop() {
    // A child that never started, or one already stopped, has pid_ at or below 0, so a second
    // Stop() (for example, from the destructor) does nothing.
    if (pid_ <= 0) return;
    const pid_t target = ownGroup_ ? -pid_ : pid_;
    ::kill(target, SIGTERM);
    // 100 polls of 20 ms give the child about two seconds to exit after SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The rest of the group goes too: its id stays taken while any
            // member lives, so it still names only the child's group.
            if (ownGroup_) ::kill(target, SIGKILL);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(target, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& workDir) {
    const int pid = Spawn(argv, workDir);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal also yields -1, the same value as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForLoopbackPort(unsigned short port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Each attempt uses a fresh socket, because a failed connect leaves the old one unfit for
        // reuse.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        // Tries are 50 ms apart, so the function can return up to that long after the timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace mardotel::testing
