// Kills a child at random moments of its work, again and again, so that a
// test can check after each kill what the child left behind on disk.
//
// Each round forks a child that runs `work` (which normally loops for ever:
// saving a file, or exec'ing the program), lets it run for a random time up
// to `maxRunTime`, kills it with SIGKILL, reaps it, and calls `afterKill`.
// The child never returns into the test: when `work` ends the child exits.
// Call it from a single-threaded test only (fork copies the caller's thread
// alone). The random times come from a seed that failures print, and that
// MARDOTEL_KILL_SEED in the environment sets, so a failing series can be run
// again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace mardotel::testing {

struct KillRound {
    int index = 0;      // 0 for the first round
    pid_t pid = 0;      // the killed child, already reaped
    std::chrono::microseconds ranFor{0};
};

// Runs `rounds` rounds; stops early when a gtest assertion has failed fatally
// in `afterKill`. Returns the number of rounds run.
int RunKillRounds(int rounds, std::chrono::microseconds maxRunTime, const std::function<void()>& work,
                  const std::function<void(const KillRound&)>& afterKill);

// The pid of a child that has ended and been reaped: no process has it now,
// as the writer of a leftover temporary file after a kill.
pid_t DeadPid();

}  // namespace mardotel::testing
