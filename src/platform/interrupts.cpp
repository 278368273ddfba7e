/*
 * Turns SIGINT and SIGTERM into an orderly end. Both signals are blocked, and a detached thread
 * takes them with sigwait. That thread sets the shared interrupted flag and writes to an eventfd
 * that the process runner can poll. Children in flight are counted between BeginChildRun and
 * EndChildRun; the watcher waits up to 15 seconds for that count to reach zero, then calls the
 * finisher and exits with 128 plus the signal.
 */
#include "platform/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <thread>

namespace mardotel::platform {
namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_eventFd{-1};
std::atomic<int> g_childRuns{0};
std::mutex g_stepMutex;
std::string g_stage;
std::string g_step;

// Longer than a child's ending takes (SIGTERM grace, then SIGKILL and reap).
constexpr auto kChildEndLimit = std::chrono::seconds(15);

[[noreturn]] void Park() {
    for (;;) ::pause();
}

// sigwait is retried until it succeeds, so signalNumber holds a real signal before the flag is
// set.
void Watch(InterruptFinisher finish, sigset_t set) {
    int signalNumber = 0;
    while (::sigwait(&set, &signalNumber) != 0) {
    }
    g_interrupted.store(true);
    const std::uint64_t one = 1;
    if (::write(g_eventFd.load(), &one, sizeof one) < 0) {
        // The flag alone still stops every later child run.
    }
    const auto until = std::chrono::steady_clock::now() + kChildEndLimit;
    while (g_childRuns.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finish) finish(signalNumber);
    ::_exit(128 + signalNumber);
}

}  // namespace

void StartInterruptWatcher(InterruptFinisher finish) {
    if (g_started.exchange(true)) return;
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_eventFd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::thread(Watch, finish, set).detach();
}

bool InterruptRequested() { return g_interrupted.load(); }

bool RequestInterrupt() {
    if (!g_started.load()) return false;
    return ::kill(::getpid(), SIGINT) == 0;
}

int InterruptDescriptor() { return g_eventFd.load(); }

void BeginChildRun() {
    g_childRuns.fetch_add(1);
    // A run interrupted before this child started goes no further.
    if (g_interrupted.load()) EndChildRun();
}

// The count drops even after an interrupt, so the watcher's wait can finish; the thread then
// parks, so its caller never takes the cut run's result.
void EndChildRun() {
    g_childRuns.fetch_sub(1);
    if (g_interrupted.load()) Park();
}

void NoteRunStage(std::string_view stage) {
    std::lock_guard<std::mutex> guard(g_stepMutex);
    g_stage = stage;
}

void NoteRunStep(std::string_view step) {
    std::lock_guard<std::mutex> guard(g_stepMutex);
    g_step = step;
}

std::string DescribeRunStep() {
    std::lock_guard<std::mutex> guard(g_stepMutex);
    if (g_stage.empty() && g_step.empty()) return "start-up";
    // When only one part is set, the empty one adds nothing, so the set part comes back alone.
    if (g_stage.empty() || g_step.empty()) return g_stage + g_step;
    return g_stage + " / " + g_step;
}

}  // namespace mardotel::platform
