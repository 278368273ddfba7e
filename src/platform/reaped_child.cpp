#include "platform/reaped_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/clock.h"
#include "platform/process_tree.h"

namespace mardotel::platform {

namespace {

// How long the ending keeps at it: a process in uninterruptible sleep dies
// only when it wakes.
constexpr std::uint64_t kEndLimitMs = 10000;

int StatusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}

struct MainChild {
    pid_t pid = 0;
    bool reaped = false;
    int code = 0;
};

// Reaps every ended child without waiting; false when the caller has no
// child left at all.
bool ReapEnded(MainChild& main) {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == main.pid) {
                main.reaped = true;
                main.code = StatusCode(status);
            }
            continue;
        }
        if (pid < 0 && errno == EINTR) continue;
        return !(pid < 0 && errno == ECHILD);
    }
}

void KillIfStillBelow(int pid, const std::set<int>& tree) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    // The id may have been reused between the listing and the pidfd: the
    // process it names now must still hang below this one.
    const int parent = ParentProcessIdOf(pid);
    if (tree.count(parent) != 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::close(pidfd);
}

void EndTree(MainChild& main) {
    const int self = static_cast<int>(::getpid());
    const std::uint64_t start = MonotonicMilliseconds();
    while (ReapEnded(main) && MonotonicMilliseconds() - start < kEndLimitMs) {
        const std::vector<ProcessEntry> tree = ListDescendants(self);
        std::set<int> ids{self};
        for (const ProcessEntry& entry : tree) ids.insert(entry.pid);
        for (const ProcessEntry& entry : tree)
            if (!entry.ended) KillIfStillBelow(entry.pid, ids);
        SleepMilliseconds(tree.empty() ? 1 : 5);
    }
}

}  // namespace

int RunReapedChild(const std::function<void()>& start, std::string& reason) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&ending, sig);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        reason = std::string("cannot become a child subreaper: ") + std::strerror(errno);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return -1;
    }
    MainChild main;
    main.pid = ::fork();
    if (main.pid < 0) {
        reason = std::string("cannot start the command: ") + std::strerror(errno);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return -1;
    }
    if (main.pid == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        start();
        _exit(127);
    }
    while (!main.reaped) {
        siginfo_t info{};
        const int sig = ::sigwaitinfo(&ending, &info);
        if (sig < 0) continue;
        if (sig != SIGCHLD) break;  // told to end: the tree goes now
        ReapEnded(main);
    }
    EndTree(main);
    if (!main.reaped) {
        // Only when the ending ran out of time: the last word on the child.
        int status = 0;
        main.code = ::waitpid(main.pid, &status, WNOHANG) == main.pid ? StatusCode(status) : 128 + SIGKILL;
    }
    return main.code;
}

}  // namespace mardotel::platform
