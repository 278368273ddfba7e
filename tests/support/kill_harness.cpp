/*
 * Forks a child for each round, lets it run `work` for a random span, SIGKILLs and reaps it, then
 * hands the round's details to the test's check; a separate helper gives the pid of an already
 * reaped child. The seed is read once per call and shown in every failure trace. It drives a
 * Mersenne Twister, so the same seed replays the same sequence of run times.
 */
#include "support/kill_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace mardotel::testing {
namespace {

std::uint32_t KillSeed() {
    // The seed text is parsed as base 10; text with no leading digits gives 0, which still seeds a
    // fixed sequence.
    if (const char* text = std::getenv("MARDOTEL_KILL_SEED")) return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

}  // namespace

int RunKillRounds(int rounds, std::chrono::microseconds maxRunTime, const std::function<void()>& work,
                  const std::function<void(const KillRound&)>& afterKill) {
    const std::uint32_t seed = KillSeed();
    SCOPED_TRACE("MARDOTEL_KILL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    // Run times are drawn uniformly from 0 to maxRunTime inclusive, so a child may also be killed
    // at once.
    std::uniform_int_distribution<long long> runTime(0, maxRunTime.count());
    int round = 0;
    for (; round < rounds; ++round) {
        KillRound r;
        r.index = round;
        r.ranFor = std::chrono::microseconds(runTime(rng));
        r.pid = ::fork();
        if (r.pid < 0) {
            ADD_FAILURE() << "fork failed in round " << round;
            break;
        }
        if (r.pid == 0) {
            work();
            ::_exit(0);
        }
        std::this_thread::sleep_for(r.ranFor);
        ::kill(r.pid, SIGKILL);
        int status = 0;
        // Reaping before afterKill means the child has stopped writing and its pid is gone when
        // the check runs; the empty loop retries a wait that a signal broke off.
        while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        SCOPED_TRACE("kill round " + std::to_string(round) + " after " + std::to_string(r.ranFor.count()) + " us");
        afterKill(r);
        if (::testing::Test::HasFatalFailure()) {
            // Counting the round whose check failed makes the result the number of rounds whose
            // afterKill ran.
            ++round;
            break;
        }
    }
    return round;
}

pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid;
}

}  // namespace mardotel::testing
