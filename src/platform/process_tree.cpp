/*
 * Reads /proc to list processes, follow parent links and find the members of a session, so that a
 * detached worker and everything it started can be stopped. ReadProcStat parses a process's state,
 * parent, group and session, and ListPids supplies the numeric /proc entries it is used on.
 * ListDescendants maps parents to children once, then walks that map from the given pid.
 * KillCheckedSessionTree checks the pid text, the command line and session leadership, then
 * repeats KillSessionOnce every 20 ms until no live member is left or the wait runs out.
 */
#include "platform/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/clock.h"
#include "platform/fs.h"

namespace mardotel::platform {

namespace {

// Fields 3 to 6 of /proc/<pid>/stat: state letter, parent id, process group and session.
struct ProcStat {
    char state = '?';
    long ppid = 0;
    long pgrp = 0;
    long session = 0;
};

// Fields of /proc/<pid>/stat after the command name, which may hold blanks
// and parentheses: the text after the last ')'.
bool ReadProcStat(long pid, ProcStat& stat) {
    std::string text;
    if (ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", text) != ReadResult::Ok) return false;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    // The leading blank in the format skips the space after ')'; e.g. "7 (a b) S 1 42 42 ..."
    // gives state S, parent 1, group 42, session 42. All four fields must parse or the read fails.
    return std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &stat.state, &stat.ppid, &stat.pgrp,
                       &stat.session) == 4;
}

std::vector<long> ListPids() {
    std::vector<long> pids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return pids;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names made wholly of digits count, so entries such as "self" are skipped.
        if (pid > 0 && end != nullptr && *end == '\0') pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

// Signals every group of the session's live processes; false when none is
// left alive (zombies wait only for their reaper).
bool KillSessionOnce(long session) {
    std::set<long> groups;
    bool alive = false;
    for (long pid : ListPids()) {
        ProcStat stat;
        // A process that vanished since the listing cannot be read and is skipped.
        if (!ReadProcStat(pid, stat) || stat.session != session || stat.state == 'Z' || stat.state == 'X') continue;
        alive = true;
        groups.insert(stat.pgrp);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Groups 0 and 1 are skipped because kill(0) would signal this program's own group and
    // kill(-1) every process it may signal.
    for (long group : groups)
        if (group > 1) ::kill(static_cast<pid_t>(-group), SIGKILL);
    return alive;
}

// Why `pidText` does not name a live process above 1 whose command line is
// exactly `expectedArgv`; empty when it does.
std::string CheckProcess(const std::string& pidText, const std::vector<std::string>& expectedArgv) {
    // Nine digits at most keeps std::stol in range, and pids 0 and 1 are refused.
    if (pidText.empty() || pidText.size() > 9 || pidText.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(pidText) <= 1)
        return "not a process id";
    // A zombie's command line reads empty: it counts as gone.
    std::string cmdline;
    if (ReadFileBytes("/proc/" + pidText + "/cmdline", cmdline) != ReadResult::Ok || cmdline.empty())
        return "no such process";
    std::string expected;
    // Rebuilds the /proc cmdline layout, each argument followed by NUL: {"a","b"} becomes
    // "a\0b\0".
    for (const std::string& arg : expectedArgv) expected += arg + '\0';
    if (cmdline != expected) return "command line differs";
    return {};
}

}  // namespace

std::string SelfExecutablePath() {
    char buffer[PATH_MAX];
    // One byte is held back from the buffer, and a failed (-1) or empty read gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

std::vector<ProcessEntry> ListDescendants(int pid) {
    std::map<long, std::vector<ProcessEntry>> children;
    for (long each : ListPids()) {
        ProcStat stat;
        if (ReadProcStat(each, stat))
            children[stat.ppid].push_back({static_cast<int>(each), stat.state == 'Z' || stat.state == 'X'});
    }
    std::vector<ProcessEntry> found;
    // A depth-first walk using a stack; zombies are listed too, marked ended.
    std::vector<long> next{pid};
    while (!next.empty()) {
        const long parent = next.back();
        next.pop_back();
        const auto it = children.find(parent);
        if (it == children.end()) continue;
        for (const ProcessEntry& child : it->second) {
            found.push_back(child);
            next.push_back(child.pid);
        }
    }
    return found;
}

int ParentProcessIdOf(int pid) {
    ProcStat stat;
    return ReadProcStat(pid, stat) ? static_cast<int>(stat.ppid) : 0;
}

bool IsProcessIdLive(const std::string& pidText) {
    if (pidText.empty() || pidText.size() > 9 || pidText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    ProcStat stat;
    return ReadProcStat(std::stol(pidText), stat) && stat.state != 'Z' && stat.state != 'X';
}

TreeKillOutcome KillCheckedSessionTree(const std::string& pidText, const std::vector<std::string>& expectedArgv,
                                       std::uint64_t waitMs) {
    TreeKillOutcome outcome;
    outcome.reason = CheckProcess(pidText, expectedArgv);
    if (!outcome.reason.empty()) return outcome;
    const long pid = std::stol(pidText);
    // Only a session leader's session id equals its own pid; a failed getsid returns -1, which
    // also fails this test.
    if (::getsid(static_cast<pid_t>(pid)) != static_cast<pid_t>(pid)) {
        outcome.reason = "not a session leader";
        return outcome;
    }
    outcome.signalled = true;
    const std::uint64_t start = MonotonicMilliseconds();
    // A process forked between scans is caught in the next round; when waitMs runs out, the
    // outcome is returned with ended still false.
    while (KillSessionOnce(pid)) {
        if (MonotonicMilliseconds() - start >= waitMs) return outcome;
        SleepMilliseconds(20);
    }
    outcome.ended = true;
    return outcome;
}

}  // namespace mardotel::platform
