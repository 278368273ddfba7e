// Child processes with captured output: the one seam between subsystem code
// and the operating system's process calls.
//
// RunProcess starts a program from an argument vector (never through a shell),
// feeds it its input while both of its outputs drain, and waits for it under a
// time-out, all on the calling thread in one poll() loop over the three pipes
// and a pidfd of the child. The child:
//   - runs in the requested folder with the parent's environment plus the
//     requested changes (which touch the child's environment only);
//   - leads its own process group, so a time-out or a stuck descendant is
//     dealt with by signalling the whole group;
//   - gets SIGKILL when the thread that started it dies, so a killed program
//     never leaves an agent running behind it. The run is synchronous, so the
//     starting thread outlives the run unless the whole program dies;
//   - starts with SIGPIPE at its default action and an empty signal mask
//     (this program ignores SIGPIPE, and an ignored signal survives exec);
//   - inherits no descriptor but its standard input, output and error.
//
// Ending: at the time-out the group gets SIGTERM, after a grace period
// SIGKILL, and the exit code is kTimedOutExitCode. When the child ends but
// descendants still hold its outputs open, they drain for a bounded time
// (never past the time-out) and then the group is killed; the child's own
// code stands. Whatever is left in the group once the child has ended (a
// background process with its outputs closed) is ended as at a time-out:
// SIGTERM, the grace period, SIGKILL (unless endGroupAfterExit is false). A descendant that left the group
// (setsid, setpgid) is followed only with endTaggedDescendants (below). A child killed by a signal reports 128 + the signal number.
// A child that cannot be reaped reports kWaitFailedExitCode. An interrupt of
// the whole run (platform/interrupts.h) ends the child as the time-out does,
// and RunProcess then never returns to its caller.
//
// Thread-safe: nothing is shared between runs except the fault-injection
// counters used by tests (atomic). Failures are results, never exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::platform {

constexpr int kTimedOutExitCode = 124;
constexpr int kWaitFailedExitCode = 99;

// One change to the child's environment: a value sets the variable, no value
// removes it.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};

struct ProcessRequest {
    // A path (a relative one is taken against the current folder, not the
    // child's) or a bare name looked up along PATH.
    std::string program;
    std::vector<std::string> arguments;  // argv[1] onward; argv[0] is the program
    std::string workingFolder;           // empty: the caller's current folder
    std::vector<EnvironmentChange> environment;
    std::string_view input;              // written to the child's standard input, then closed
    // The input pipe stays open, unwritten (with no input) or once the input
    // is written, until the child ends (or the run times out). What the
    // child hands its input on to sees end of input only then, or when this
    // program dies: a worker that must not outlive the program watches for
    // it.
    bool holdInputOpen = false;
    std::uint64_t timeoutMs = 600000;    // must be positive
    // Bounds of the ending; tests shorten them.
    std::uint64_t terminateGraceMs = 2000;  // SIGTERM to SIGKILL
    std::uint64_t drainAfterExitMs = 2000;  // descendants holding the outputs
    std::uint64_t reapLimitMs = 5000;       // SIGKILL to a reaped child
    // Standard output and error also go to these files as they arrive (made
    // or emptied at the start, owner-only); empty: no file. A file that
    // cannot be made fails the start (StartFailed, before the child runs);
    // a start that fails removes them.
    std::string outputFile, errorFile;
    // The most bytes of each output kept in the outcome (0: all of it): the
    // rest reaches only its file, so a flood of output costs no memory.
    std::uint64_t keepBytes = 0;
    // Whether what the child leaves in its group is ended with it (below);
    // false only for launchers and openers, whose work is meant to outlive
    // them.
    bool endGroupAfterExit = true;
    // Whether every process the child started, wherever it went (a session
    // of its own, a double fork that left it to init), ends with the run.
    // The child and its descendants inherit a tag in their environment
    // (MARDOTEL_RUN_TAG, unique to the run); once the child has ended, or at
    // the time-out, every process that still carries it gets SIGKILL. A
    // descendant that clears its own environment is not found.
    bool endTaggedDescendants = false;
};

enum class ProcessStatus {
    Finished,        // started and waited for: see exitCode
    InvalidRequest,  // empty program, or a NUL byte in a text that would be cut
    PipeFailed,      // a pipe could not be made or configured
    StartFailed,     // no such program or folder, no permission, fork failed
};

struct ProcessOutcome {
    ProcessStatus status = ProcessStatus::StartFailed;
    // Finished only: the child's exit code, 128 + a signal number,
    // kTimedOutExitCode or kWaitFailedExitCode.
    int exitCode = 0;
    bool timedOut = false;
    std::string output;  // standard output bytes as received (up to keepBytes)
    std::string errors;  // standard error bytes as received (up to keepBytes)
    bool outputCut = false, errorsCut = false;  // more arrived than was kept
    bool fileFailed = false;  // writing an output file failed part way
    int systemError = 0;  // errno of a failed start, for messages
};

ProcessOutcome RunProcess(const ProcessRequest& request);

// The most bytes one argument or one environment entry may hold (Linux's
// MAX_ARG_STRLEN, 32 pages, less the closing NUL).
constexpr std::size_t kMaxArgumentBytes = 32 * 4096 - 1;

// Why the request's program, arguments and environment (the caller's with
// the request's changes) cannot be handed to a new program on this system,
// or empty when they can: an argument or entry longer than
// kMaxArgumentBytes, or all of them together (with their pointers) beyond
// the system's ARG_MAX. `longestArgument` gets the size of the longest
// argument, for messages.
std::string CommandLineProblem(const ProcessRequest& request, std::size_t& longestArgument);

// A child started and left running, for programs that run until the caller
// ends them (a recorder): the same start as RunProcess (argument vector, own
// process group, parent-death SIGKILL bound to the starting thread, no
// inherited descriptors), with standard input, output and error on
// /dev/null. The owner signals the group and waits for it; destroying a
// running one kills its group and reaps it, so no child outlives its owner.
// Not thread-safe: one owner at a time.
class StartedProcess {
public:
    StartedProcess() = default;
    ~StartedProcess();
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    // Finished when the child runs (a running one is killed first); the
    // other statuses as for RunProcess, with errno in `systemError`.
    // The request's input, time-out and ending bounds are not used.
    ProcessStatus Start(const ProcessRequest& request, int& systemError);
    bool Running() const { return pid_ > 0; }
    // False when there is no running child or the signal failed.
    bool SignalGroup(int signalNumber);
    // True once the child has ended and been reaped (at once when none
    // runs); false when it still runs after `timeoutMs`.
    bool Wait(std::uint64_t timeoutMs);
    // SIGKILL to the group and reap; nothing when none runs.
    void Kill();
    // The last reaped child's code (128 + signal when killed), -1 before.
    int ExitCode() const { return exitCode_; }

private:
    int pid_ = 0;
    int exitCode_ = -1;
};

// A regular file (links followed) that this process may execute.
bool IsExecutableFile(const std::string& path);

// The first "entry/name" that is an executable regular file, for the entries
// of PATH split at ':' (blanks around an entry trimmed, empty entries
// skipped); empty when there is none.
std::string FindExecutableOnPath(const std::string& name);

// Fault injection for failure tests: the next `count` calls of `op` fail as
// if the system had refused them. Never used outside tests.
enum class ProcessOp { Pipe, Start, Wait };
void InjectProcessFault(ProcessOp op, int count);
void ClearProcessFaults();

}  // namespace mardotel::platform
