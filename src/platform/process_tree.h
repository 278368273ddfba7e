// Stopping a detached worker and everything it started. A worker runs in a
// session of its own (its launcher started it with setsid), and each agent it
// starts leads a process group of its own, so the worker's group alone is not
// its tree: the session is. KillCheckedSessionTree signals a pid only after
// checking that it still is the worker it is meant to be, so a stale or
// forged pid file never stops an unrelated process.
//
// Thread-safe; reads /proc. Failures are results, never exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mardotel::platform {

// The running program's executable (/proc/self/exe, links resolved).
std::string SelfExecutablePath();
int CurrentProcessId();

struct ProcessEntry {
    int pid = 0;
    bool ended = false;  // a zombie, waiting for its reaper
};

// The children of `pid`, their children and so on, as /proc shows them at
// the call (a process may end or start meanwhile).
std::vector<ProcessEntry> ListDescendants(int pid);
// The parent of `pid`; 0 when it is gone or cannot be read.
int ParentProcessIdOf(int pid);

// True while a live process (not a zombie) has the id `pidText` (digits). A
// reused id reads as live: callers that must know whose it is check more.
bool IsProcessIdLive(const std::string& pidText);

struct TreeKillOutcome {
    bool signalled = false;  // the checks passed and the session was killed
    bool ended = false;      // no live process of the session was left in time
    std::string reason;      // why nothing was signalled
};

// `pidText` must be digits naming a pid above 1 whose command line is exactly
// `expectedArgv` and which leads its own session. Then every process group of
// that session gets SIGKILL, again until none of its processes is alive or
// `waitMs` has passed.
TreeKillOutcome KillCheckedSessionTree(const std::string& pidText, const std::vector<std::string>& expectedArgv,
                                       std::uint64_t waitMs);

}  // namespace mardotel::platform
