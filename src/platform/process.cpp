#include "platform/process.h"

#include "platform/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/durable_batch.h"
#include "platform/environment.h"
#include "platform/detail/path_guard.h"
#include "platform/fs.h"

extern char** environ;

namespace mardotel::platform {
namespace {

constexpr int kProcessOpCount = 3;
std::array<std::atomic<int>, kProcessOpCount> g_faults{};

bool Faulted(ProcessOp op) {
    auto& slot = g_faults[static_cast<int>(op)];
    int n = slot.load();
    while (n > 0) {
        if (slot.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

constexpr size_t kReadChunk = 8192;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pipe whose both ends sit above the standard descriptors, so that the
// child's dup2 onto 0, 1 and 2 can never overwrite another pipe end, and
// whose ends close on exec.
bool MakePipe(int ends[2]) {
    ends[0] = ends[1] = -1;
    if (Faulted(ProcessOp::Pipe)) return false;
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (raw[i] > 2) {
            ends[i] = raw[i];
            continue;
        }
        ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
        ::close(raw[i]);
    }
    if (ends[0] < 0 || ends[1] < 0) {
        CloseFd(ends[0]);
        CloseFd(ends[1]);
        return false;
    }
    return true;
}

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string ResolveProgram(const std::string& program) {
    if (program.find('/') == std::string::npos) return FindExecutableOnPath(program);
    if (program.front() == '/') return program;
    std::string base = CurrentDirectory();
    return base == "/" ? "/" + program : base + "/" + program;
}

std::vector<std::string> ChildEnvironment(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const auto& change : changes) {
        std::string prefix = change.name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
        if (change.value) env.push_back(prefix + *change.value);
    }
    return env;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (auto& t : texts) list.push_back(t.data());
    list.push_back(nullptr);
    return list;
}

// Everything the child needs, prepared by the parent before the child exists.
struct ChildPlan {
    pid_t parent = 0;
    int in = -1, out = -1, err = -1;  // the child's pipe ends
    int report = -1;                  // write end of the exec-failure pipe
    int descriptorLimit = 0;          // for kernels without close_range
    const char* folder = nullptr;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// The kernel's own sigaction record (the C library's differs in layout).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// The child below shares the parent's memory and stack until exec (vfork), so
// it makes raw system calls only: no C library wrapper that a sanitizer
// intercepts or that keeps state, no allocation, and it writes nothing but
// its own stack frame (and errno, which the parent does not read for it).
long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) { return ::syscall(number, a, b, c, d); }

[[noreturn]] void ChildExit() {
    for (;;) Sys(SYS_exit_group, 127);
}

[[noreturn]] void ChildFail(const ChildPlan& plan) {
    int failure = errno;
    Sys(SYS_write, plan.report, reinterpret_cast<long>(&failure), sizeof failure);
    ChildExit();
}

void CloseDescriptorsFrom3Except(const ChildPlan& plan) {
    const int keep = plan.report;
    // close_range needs Linux 5.9; older kernels take the slow walk.
    if (Sys(SYS_close_range, 3, keep - 1, 0) == 0 && Sys(SYS_close_range, keep + 1, ~0u, 0) == 0) return;
    for (int fd = 3; fd < plan.descriptorLimit; ++fd) {
        if (fd != keep) Sys(SYS_close, fd);
    }
}

// No handler of this program may run in the child (it would run on the
// parent's memory), and SIGPIPE, which this program ignores, must reach the
// new program at its default action: an ignored signal survives exec.
void ResetSignals() {
    constexpr long kSetSize = sizeof(unsigned long);
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction old{};
        if (Sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&old), kSetSize) != 0) continue;
        if (sig == SIGPIPE || (old.handler != SIG_DFL && old.handler != SIG_IGN)) {
            Sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, kSetSize);
        }
    }
    unsigned long none = 0;
    Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, kSetSize);
}

[[noreturn]] void ExecChild(const ChildPlan& plan) {
    if (Sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0) ChildFail(plan);
    // The parent may have died before the line above took effect.
    if (Sys(SYS_getppid) != plan.parent) ChildExit();
    Sys(SYS_setpgid, 0, 0);
    if (Sys(SYS_dup3, plan.in, 0, 0) < 0 || Sys(SYS_dup3, plan.out, 1, 0) < 0 || Sys(SYS_dup3, plan.err, 2, 0) < 0) {
        ChildFail(plan);
    }
    if (plan.folder && Sys(SYS_chdir, reinterpret_cast<long>(plan.folder)) != 0) ChildFail(plan);
    CloseDescriptorsFrom3Except(plan);
    ResetSignals();
    Sys(SYS_execve, reinterpret_cast<long>(plan.path), reinterpret_cast<long>(plan.argv),
        reinterpret_cast<long>(plan.envp));
    ChildFail(plan);
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kWaitFailedExitCode;
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE reach the
// process: the signal is blocked on this thread and a pending one consumed.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSet, old, pending;
    ::sigemptyset(&pipeSet);
    ::sigaddset(&pipeSet, SIGPIPE);
    ::sigpending(&pending);
    bool wasPending = ::sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n = ::write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        struct timespec zero {};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// The running child: its pid, pidfd and the parent's pipe ends.
class ChildRun {
public:
    ChildRun(const ProcessRequest& request, pid_t pid, int in, int out, int err, int outFile, int errFile)
        : request_(request), pid_(pid), in_(in), out_(out), err_(err), outFile_(outFile), errFile_(errFile) {
        pidfd_ = PidfdOpen(pid);
    }
    ~ChildRun() {
        CloseFd(in_);
        CloseFd(out_);
        CloseFd(err_);
        CloseFd(pidfd_);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    void Run(ProcessOutcome& outcome);

private:
    enum class Phase { Running, Terminating, Killed, Draining };

    void Feed();
    // Reads what a pipe holds into `into` (up to the request's keepBytes,
    // `cut` set for the rest) and the output file `file` (-1: none).
    void DrainOutput(ProcessOutcome& outcome) { Drain(out_, outcome.output, outFile_, outcome.outputCut, outcome); }
    void DrainErrors(ProcessOutcome& outcome) { Drain(err_, outcome.errors, errFile_, outcome.errorsCut, outcome); }
    void Drain(int& fd, std::string& into, int file, bool& cut, ProcessOutcome& outcome);
    void TryReap(ProcessOutcome& outcome, std::uint64_t now);
    void EnterDraining(std::uint64_t now);
    void Signal(int sig) { ::kill(-pid_, sig); }
    void ReapAfterFailure();
    void EndLeftGroup();

    const ProcessRequest& request_;
    pid_t pid_;
    int in_, out_, err_, pidfd_ = -1;
    int outFile_, errFile_;  // the output files (-1: none), the caller's to close
    size_t fed_ = 0;
    bool waited_ = false;  // no more waiting for the child: reaped, or given up
    bool timedOut_ = false;
    bool waitFailed_ = false;
    Phase phase_ = Phase::Running;
    std::uint64_t limit_ = 0;
    std::uint64_t deadline_ = 0;
};

void ChildRun::Feed() {
    std::string_view input = request_.input;
    while (fed_ < input.size()) {
        ssize_t n = WriteNoSigpipe(in_, input.data() + fed_, input.size() - fed_);
        if (n > 0) {
            fed_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        break;  // the child closed its input (EPIPE) or the pipe failed: feeding ends
    }
    if (fed_ == input.size() && request_.holdInputOpen) return;
    CloseFd(in_);
}

void ChildRun::Drain(int& fd, std::string& into, int file, bool& cut, ProcessOutcome& outcome) {
    char buffer[kReadChunk];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const auto got = static_cast<size_t>(n);
            if (file >= 0 && !outcome.fileFailed) {
                for (size_t done = 0; done < got;) {
                    const ssize_t w = ::write(file, buffer + done, got - done);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        outcome.fileFailed = true;
                        break;
                    }
                    done += static_cast<size_t>(w);
                }
            }
            const std::uint64_t keep = request_.keepBytes;
            if (keep == 0 || into.size() + got <= keep) {
                into.append(buffer, got);
            } else {
                if (into.size() < keep) into.append(buffer, static_cast<size_t>(keep - into.size()));
                cut = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // End of the output, or an error that would only repeat on every pass.
        CloseFd(fd);
        return;
    }
}

void ChildRun::EnterDraining(std::uint64_t now) {
    CloseFd(in_);
    phase_ = Phase::Draining;
    limit_ = now + request_.drainAfterExitMs;
    if (!timedOut_) limit_ = std::min(limit_, deadline_);
}

void ChildRun::TryReap(ProcessOutcome& outcome, std::uint64_t now) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return;
    if (got < 0) {
        waitFailed_ = true;
        return;
    }
    waited_ = true;
    CloseFd(pidfd_);
    if (Faulted(ProcessOp::Wait)) {
        waitFailed_ = true;
        return;
    }
    outcome.exitCode = DecodeStatus(status);
    // A descendant that ignored SIGTERM must not outlive a timed-out run.
    if (timedOut_) Signal(SIGKILL);
    EnterDraining(now);
}

void ChildRun::EndLeftGroup() {
    // The child is gone, but what it started in the background (outputs
    // closed, so nothing kept the run waiting) may still run in its group:
    // it ends as at a time-out, SIGTERM, a grace period, then SIGKILL.
    if (::kill(-pid_, SIGTERM) != 0) return;  // nobody left in the group
    const std::uint64_t until = MonotonicMilliseconds() + request_.terminateGraceMs;
    while (MonotonicMilliseconds() < until) {
        if (::kill(-pid_, 0) != 0) return;
        SleepMilliseconds(10);
    }
    Signal(SIGKILL);
}

void ChildRun::ReapAfterFailure() {
    Signal(SIGKILL);
    std::uint64_t until = MonotonicMilliseconds() + request_.reapLimitMs;
    while (MonotonicMilliseconds() < until) {
        pid_t got = ::waitpid(pid_, nullptr, WNOHANG);
        if (got == pid_ || (got < 0 && errno != EINTR)) return;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(until - MonotonicMilliseconds()));
        } else {
            SleepMilliseconds(10);
        }
    }
}

void ChildRun::Run(ProcessOutcome& outcome) {
    std::uint64_t start = MonotonicMilliseconds();
    deadline_ = start + request_.timeoutMs;
    limit_ = deadline_;
    if (request_.input.empty() && !request_.holdInputOpen) CloseFd(in_);

    for (;;) {
        if (waited_ && out_ < 0 && err_ < 0) break;

        std::array<pollfd, 5> fds{};
        int count = 0;
        int inSlot = -1, outSlot = -1, errSlot = -1, pidSlot = -1, stopSlot = -1;
        // An interrupt of the whole run ends the child as a time-out does.
        if (phase_ == Phase::Running && InterruptDescriptor() >= 0)
            fds[stopSlot = count++] = {InterruptDescriptor(), POLLIN, 0};
        if (in_ >= 0 && fed_ < request_.input.size()) fds[inSlot = count++] = {in_, POLLOUT, 0};
        if (out_ >= 0) fds[outSlot = count++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[errSlot = count++] = {err_, POLLIN, 0};
        if (!waited_ && pidfd_ >= 0) fds[pidSlot = count++] = {pidfd_, POLLIN, 0};

        std::uint64_t now = MonotonicMilliseconds();
        std::uint64_t wait = limit_ > now ? limit_ - now : 0;
        // Without a pidfd (kernels before 5.3) the child's end is polled.
        if (!waited_ && pidfd_ < 0) wait = std::min<std::uint64_t>(wait, 10);
        int ready = ::poll(fds.data(), static_cast<nfds_t>(count), static_cast<int>(std::min<std::uint64_t>(wait, 1u << 30)));
        if (ready < 0 && errno != EINTR) {
            waitFailed_ = true;
        }
        if (ready > 0) {
            if (inSlot >= 0 && fds[inSlot].revents) Feed();
            if (outSlot >= 0 && fds[outSlot].revents) DrainOutput(outcome);
            if (errSlot >= 0 && fds[errSlot].revents) DrainErrors(outcome);
        }
        now = MonotonicMilliseconds();
        if (!waited_ && (pidfd_ < 0 || fds[pidSlot].revents)) TryReap(outcome, now);
        if (waitFailed_) break;
        if (waited_ && out_ < 0 && err_ < 0) break;
        if (stopSlot >= 0 && fds[stopSlot].revents) limit_ = now;
        if (now < limit_) continue;

        switch (phase_) {
            case Phase::Running:
                timedOut_ = true;
                Signal(SIGTERM);
                CloseFd(in_);
                phase_ = Phase::Terminating;
                limit_ = now + request_.terminateGraceMs;
                break;
            case Phase::Terminating:
                Signal(SIGKILL);
                phase_ = Phase::Killed;
                limit_ = now + request_.reapLimitMs;
                break;
            case Phase::Killed:
                // Killed but never reaped: the exit code cannot be read, and
                // waiting longer would not help.
                waitFailed_ = true;
                waited_ = true;
                break;
            case Phase::Draining:
                // Descendants still hold the outputs: they go with the group,
                // and what they wrote so far is kept.
                Signal(SIGKILL);
                if (out_ >= 0) DrainOutput(outcome);
                if (err_ >= 0) DrainErrors(outcome);
                CloseFd(out_);
                CloseFd(err_);
                break;
        }
        if (waitFailed_) break;
    }

    // Whatever the ending, keep what the outputs hold already.
    if (out_ >= 0) DrainOutput(outcome);
    if (err_ >= 0) DrainErrors(outcome);
    if (waited_ && !waitFailed_ && request_.endGroupAfterExit) EndLeftGroup();
    if (waitFailed_) {
        if (!waited_) ReapAfterFailure();
        outcome.exitCode = kWaitFailedExitCode;
    } else if (timedOut_) {
        outcome.exitCode = kTimedOutExitCode;
    }
    outcome.timedOut = timedOut_;
    outcome.status = ProcessStatus::Finished;
}

}  // namespace

void InjectProcessFault(ProcessOp op, int count) { g_faults[static_cast<int>(op)].store(count); }

void ClearProcessFaults() {
    for (auto& f : g_faults) f.store(0);
}

bool IsExecutableFile(const std::string& path) {
    return !path.empty() && !HasNul(path) && IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindExecutableOnPath(const std::string& name) {
    if (name.empty()) return {};
    std::string path = GetEnvVar("PATH").value_or("");
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string entry = path.substr(pos, end - pos);
        size_t first = entry.find_first_not_of(' ');
        size_t last = entry.find_last_not_of(' ');
        if (first != std::string::npos) {
            entry = entry.substr(first, last - first + 1);
            std::string candidate = entry.back() == '/' ? entry + name : entry + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        pos = end + 1;
    }
    return {};
}

namespace {

bool ValidRequest(const ProcessRequest& request) {
    if (request.program.empty() || HasNul(request.program) || HasNul(request.workingFolder)) return false;
    for (const auto& a : request.arguments) {
        if (HasNul(a)) return false;
    }
    for (const auto& e : request.environment) {
        if (e.name.empty() || HasNul(e.name) || e.name.find('=') != std::string::npos ||
            (e.value && HasNul(*e.value))) {
            return false;
        }
    }
    return true;
}

// Starts the child on the given standard descriptors (the caller keeps and
// closes them). The child's pid, or -1 with `status` and `systemError` set.
pid_t SpawnChild(const ProcessRequest& request, int childIn, int childOut, int childErr, ProcessStatus& status,
                 int& systemError) {
    int report[2];
    if (!MakePipe(report)) {
        status = ProcessStatus::PipeFailed;
        systemError = errno;
        return -1;
    }
    status = ProcessStatus::StartFailed;
    std::string path = ResolveProgram(request.program);
    if (path.empty()) {
        systemError = ENOENT;
        CloseFd(report[0]);
        CloseFd(report[1]);
        return -1;
    }
    // Everything the child needs is built before fork: after it, the child
    // may only make async-signal-safe calls.
    std::vector<std::string> argTexts;
    argTexts.reserve(request.arguments.size() + 1);
    argTexts.push_back(request.program);
    argTexts.insert(argTexts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv = PointerList(argTexts);
    std::vector<std::string> envTexts = ChildEnvironment(request.environment);
    std::vector<char*> envp = PointerList(envTexts);
    ChildPlan plan;
    plan.parent = ::getpid();
    plan.in = childIn;
    plan.out = childOut;
    plan.err = childErr;
    plan.report = report[1];
    long limit = ::sysconf(_SC_OPEN_MAX);
    plan.descriptorLimit = static_cast<int>(limit < 0 || limit > 65536 ? 65536 : limit);
    plan.folder = request.workingFolder.empty() ? nullptr : request.workingFolder.c_str();
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();

    // posix_spawn cannot set the parent-death signal, hence a child of our
    // own; vfork keeps its start as cheap as posix_spawn's. Signals are held
    // off until the child has reset its handlers.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = Faulted(ProcessOp::Start) ? -1 : ::vfork();
    if (pid == 0) ExecChild(plan);
    int forkErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    CloseFd(report[1]);
    if (pid < 0) {
        systemError = forkErrno;
        CloseFd(report[0]);
        return -1;
    }
    // Also here, so that the group exists before the parent signals it.
    ::setpgid(pid, pid);

    int failure = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    CloseFd(report[0]);
    if (got != 0) {
        // The child failed before exec and has ended with 127.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        systemError = got == static_cast<ssize_t>(sizeof failure) ? failure : EIO;
        return -1;
    }
    return pid;
}

}  // namespace

namespace {

constexpr const char kRunTagName[] = "MARDOTEL_RUN_TAG";
std::atomic<unsigned> g_runTags{0};

// A tag no other run of any process shares while this one lasts.
std::string NewRunTag() { return std::to_string(::getpid()) + "-" + std::to_string(++g_runTags); }

// Whether the environment of `pid` holds the entry `entry` ("NAME=value").
bool CarriesEntry(const std::string& pid, const std::string& entry) {
    const int fd = ::open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        if (bytes.compare(at, end - at, entry) == 0) return true;
        at = end + 1;
    }
    return false;
}

// SIGKILL to every process that carries the run's tag, again until a pass
// finds none (a process may fork while the pass runs) or a bound is reached.
// Processes that became this program's children (none do unless it is a
// subreaper) are reaped by their own waiters; the rest are init's.
void EndTaggedProcesses(const std::string& tag) {
    const std::string entry = std::string(kRunTagName) + "=" + tag;
    const std::string self = std::to_string(::getpid());
    constexpr int kPasses = 50;
    for (int pass = 0; pass < kPasses; ++pass) {
        DIR* proc = ::opendir("/proc");
        if (!proc) return;
        int found = 0;
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9' || self == e->d_name) continue;
            if (!CarriesEntry(e->d_name, entry)) continue;
            ::kill(static_cast<pid_t>(std::atoi(e->d_name)), SIGKILL);
            ++found;
        }
        ::closedir(proc);
        if (found == 0) return;
        SleepMilliseconds(5);
    }
}

ProcessOutcome RunChild(const ProcessRequest& given) {
    ProcessOutcome outcome;
    outcome.status = ProcessStatus::InvalidRequest;
    if (!ValidRequest(given)) return outcome;
    ProcessRequest tagged;
    std::string tag;
    if (given.endTaggedDescendants) {
        tagged = given;
        tag = NewRunTag();
        tagged.environment.push_back({kRunTagName, tag});
    }
    const ProcessRequest& request = tag.empty() ? given : tagged;

    int in[2], out[2], err[2];
    bool piped = MakePipe(in);
    piped = piped && MakePipe(out);
    piped = piped && MakePipe(err);
    auto closeAll = [&] {
        for (int* p : {in, out, err}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    if (!piped || !SetNonBlocking(in[1]) || !SetNonBlocking(out[0]) || !SetNonBlocking(err[0])) {
        outcome.status = ProcessStatus::PipeFailed;
        outcome.systemError = errno;
        closeAll();
        return outcome;
    }

    // The output files, made before the child so that a folder that takes
    // no file fails the start rather than lose the output.
    int outFile = -1, errFile = -1;
    auto closeFiles = [&] {
        CloseFd(outFile);
        CloseFd(errFile);
    };
    const auto openFile = [&](const std::string& path, int& fd) {
        if (path.empty()) return true;
        if (detail::IsRefusedPath(path)) return false;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        return fd >= 0;
    };
    if (!openFile(request.outputFile, outFile) || !openFile(request.errorFile, errFile)) {
        outcome.status = ProcessStatus::StartFailed;
        outcome.systemError = errno;
        closeFiles();
        closeAll();
        return outcome;
    }

    const pid_t pid = SpawnChild(request, in[0], out[1], err[1], outcome.status, outcome.systemError);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    if (pid < 0) {
        // Nothing ran: no output file stays behind to say otherwise.
        closeFiles();
        for (const std::string* path : {&request.outputFile, &request.errorFile})
            if (!path->empty()) ::unlink(path->c_str());
        closeAll();
        return outcome;
    }
    ChildRun run(request, pid, in[1], out[0], err[0], outFile, errFile);
    run.Run(outcome);
    if (!tag.empty()) EndTaggedProcesses(tag);
    closeFiles();
    return outcome;
}

}  // namespace

std::string CommandLineProblem(const ProcessRequest& request, std::size_t& longestArgument) {
    longestArgument = request.program.size();
    for (const std::string& a : request.arguments) longestArgument = std::max(longestArgument, a.size());
    const std::vector<std::string> env = ChildEnvironment(request.environment);
    std::size_t longestEntry = 0, total = 0;
    for (const std::string& e : env) {
        longestEntry = std::max(longestEntry, e.size());
        total += e.size() + 1 + sizeof(char*);
    }
    total += request.program.size() + 1 + sizeof(char*);
    for (const std::string& a : request.arguments) total += a.size() + 1 + sizeof(char*);
    if (longestArgument > kMaxArgumentBytes)
        return "an argument of " + std::to_string(longestArgument) + " bytes; one argument may hold at most " +
               std::to_string(kMaxArgumentBytes);
    if (longestEntry > kMaxArgumentBytes)
        return "an environment entry of " + std::to_string(longestEntry) + " bytes; one may hold at most " +
               std::to_string(kMaxArgumentBytes);
    const long limit = ::sysconf(_SC_ARG_MAX);
    if (limit > 0 && total > static_cast<std::size_t>(limit))
        return "arguments and environment of " + std::to_string(total) + " bytes; the system takes at most " +
               std::to_string(limit);
    return {};
}

ProcessOutcome RunProcess(const ProcessRequest& request) {
    FlushDurableBatch();  // nothing the step wrote waits on disk while the child runs
    BeginChildRun();
    ProcessOutcome outcome = RunChild(request);
    EndChildRun();
    return outcome;
}

StartedProcess::~StartedProcess() { Kill(); }

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), exitCode_(other.exitCode_) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        pid_ = std::exchange(other.pid_, 0);
        exitCode_ = other.exitCode_;
    }
    return *this;
}

ProcessStatus StartedProcess::Start(const ProcessRequest& request, int& systemError) {
    FlushDurableBatch();  // nothing the step wrote waits on disk while the child runs
    Kill();
    systemError = 0;
    if (!ValidRequest(request)) return ProcessStatus::InvalidRequest;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0 && devNull <= 2) {
        // Keep the child's standard descriptors free for dup3.
        const int moved = ::fcntl(devNull, F_DUPFD_CLOEXEC, 3);
        ::close(devNull);
        devNull = moved;
    }
    if (devNull < 0) {
        systemError = errno;
        return ProcessStatus::PipeFailed;
    }
    ProcessStatus status = ProcessStatus::StartFailed;
    const pid_t pid = SpawnChild(request, devNull, devNull, devNull, status, systemError);
    ::close(devNull);
    if (pid < 0) return status;
    pid_ = pid;
    exitCode_ = -1;
    return ProcessStatus::Finished;
}

bool StartedProcess::SignalGroup(int signalNumber) {
    if (pid_ <= 0) return false;
    return ::kill(-pid_, signalNumber) == 0;
}

bool StartedProcess::Wait(std::uint64_t timeoutMs) {
    if (pid_ <= 0) return true;
    const std::uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            exitCode_ = DecodeStatus(status);
            pid_ = 0;
            return true;
        }
        if (got < 0 && errno != EINTR) {
            exitCode_ = kWaitFailedExitCode;
            pid_ = 0;
            return true;
        }
        const std::uint64_t now = MonotonicMilliseconds();
        if (now >= deadline) return false;
        SleepMilliseconds(static_cast<unsigned>(std::min<std::uint64_t>(5, deadline - now)));
    }
}

void StartedProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = DecodeStatus(status);
    pid_ = 0;
}

}  // namespace mardotel::platform
