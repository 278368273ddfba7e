/*
 * Drives RunProcess end to end against the helper program named by MARDOTEL_FAKE_CHILD, whose
 * arguments act as a script of steps, and against /bin/sh. Each test builds a ProcessRequest, runs
 * it to completion and checks the ProcessOutcome: its status, exit code, captured output and
 * errors, and its time-out and truncation flags. InjectProcessFault makes the next call of a
 * chosen system step fail. The ProcessFaults fixture clears any such fault after each test, so
 * later tests see real calls. Several tests read /proc to tell a live process from a zombie or a
 * gone one, and they poll with bounded waits because reaping by another process takes a moment.
 * The last tests call FindExecutableOnPath and IsExecutableFile directly.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "support/current_folder_scope.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Builds a request for the helper child, whose arguments are read as steps; the 30-second time-out
// stops a hung child from stalling the suite indefinitely.
ProcessRequest FakeChild(std::vector<std::string> steps) {
    ProcessRequest request;
    request.program = MARDOTEL_FAKE_CHILD;
    request.arguments = std::move(steps);
    request.timeoutMs = 30000;
    return request;
}

// Gives a fixed letter sequence that the helper's out and err steps must reproduce byte for byte.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // The index is taken mod 8192 first and then mod 26, so i=27 gives 'b', i=8191 gives 'b' and
    // i=8192 starts over at 'a', although 8192 is not a multiple of 26.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 8192 % 26);
    return s;
}

class ProcessFaults : public ::testing::Test {
protected:
    // Clears armed faults even when a test fails before using them up, so no later test inherits a
    // failing system call.
    void TearDown() override { ClearProcessFaults(); }
};

TEST(PlatformProcess, ExitCodesOfTheChild) {
    struct Case {
        std::vector<std::string> steps;
        int exitCode;
    };
    // Signal deaths are expected as 128 plus the signal number and still count as Finished; an
    // empty step list means a plain exit 0.
    const Case cases[] = {
        {{}, 0},
        {{"exit", "3"}, 3},
        {{"err", "5", "exit", "255"}, 255},
        {{"signal", "9"}, 128 + SIGKILL},
        {{"signal", "15"}, 128 + SIGTERM},
        {{"signal", "11"}, 128 + SIGSEGV},
    };
    for (const auto& c : cases) {
        ProcessOutcome outcome = RunProcess(FakeChild(c.steps));
        ASSERT_EQ(outcome.status, ProcessStatus::Finished) << ::testing::PrintToString(c.steps);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << ::testing::PrintToString(c.steps);
        EXPECT_FALSE(outcome.timedOut);
    }
}

TEST_F(ProcessFaults, RequestsThatCannotStart) {
    TempDir dir;
    WriteRaw(dir / "plain.txt", "not a program");
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
        ProcessStatus status;
        int systemError;
    };
    // The first two cases are refused before anything starts and carry no errno, because an
    // argument with an embedded NUL cannot be passed as a C string. The rest report the errno of
    // the failure: ENOENT for a missing file, an unknown bare name or a missing working folder,
    // and EACCES for a file without execute permission.
    const Case cases[] = {
        {"empty program", "", {}, "", ProcessStatus::InvalidRequest, 0},
        {"NUL in an argument", MARDOTEL_FAKE_CHILD, {std::string("say\0x", 5)}, "", ProcessStatus::InvalidRequest, 0},
        {"missing program", dir / "nope", {}, "", ProcessStatus::StartFailed, ENOENT},
        {"unknown bare name", "mardotel-no-such-program", {}, "", ProcessStatus::StartFailed, ENOENT},
        {"file without execute permission", dir / "plain.txt", {}, "", ProcessStatus::StartFailed, EACCES},
        {"missing working folder", MARDOTEL_FAKE_CHILD, {}, dir / "gone", ProcessStatus::StartFailed, ENOENT},
    };
    for (const auto& c : cases) {
        ProcessRequest request;
        request.program = c.program;
        request.arguments = c.arguments;
        request.workingFolder = c.folder;
        ProcessOutcome outcome = RunProcess(request);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.systemError, c.systemError) << c.what;
    }

    // A count of 1 arms exactly one failure. The pipe fault ends the run as PipeFailed, and the
    // start fault is used up by the very next run only.
    InjectProcessFault(ProcessOp::Pipe, 1);
    EXPECT_EQ(RunProcess(FakeChild({})).status, ProcessStatus::PipeFailed);
    InjectProcessFault(ProcessOp::Start, 1);
    EXPECT_EQ(RunProcess(FakeChild({})).status, ProcessStatus::StartFailed);
    EXPECT_EQ(RunProcess(FakeChild({})).status, ProcessStatus::Finished);  // faults are used up
}

TEST_F(ProcessFaults, AnUnreadableExitCodeGives99AndLeavesNoChild) {
    TempDir dir;
    InjectProcessFault(ProcessOp::Wait, 1);
    // The helper writes its own pid to a file before it exits with 4. The test can then check that
    // the child was reaped even though the wait was made to fail and its code was replaced by
    // kWaitFailedExitCode.
    ProcessOutcome outcome = RunProcess(FakeChild({"say", "hi", "pid-file", dir / "pid", "exit", "4"}));
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, kWaitFailedExitCode);
    pid_t pid = std::atoi(ReadRaw(dir / "pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::waitpid(pid, nullptr, WNOHANG), 0);  // already reaped: no zombie left behind
}

TEST(PlatformProcess, BareNamesAreFoundAlongPath) {
    ProcessRequest request;
    request.program = "sh";
    // With no operand after the script, sh sets $0 to its own argv[0], so the echoed line shows
    // exactly what was passed.
    request.arguments = {"-c", "echo $0; exit 5"};
    ProcessOutcome outcome = RunProcess(request);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.output, "sh\n");  // argv[0] is the program as given
}

TEST(PlatformProcess, ARelativeProgramIsTakenAgainstTheCallersFolder) {
    TempDir dir;
    std::string program = MARDOTEL_FAKE_CHILD;
    size_t slash = program.rfind('/');
    // Moves the test's current folder to the helper's folder for this scope, while the child
    // itself is told to run in a different working folder.
    mardotel::testing::CurrentFolderScope here(program.substr(0, slash));
    ProcessRequest request = FakeChild({"pwd"});
    // substr(slash) keeps the slash, so a helper at /x/fake becomes ./fake. The expected pwd line
    // then shows the child ran in dir, while the program was found from the caller's folder.
    request.program = "." + program.substr(slash);
    request.workingFolder = dir.path();
    ProcessOutcome outcome = RunProcess(request);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.output, dir.path() + "\n");
}

TEST(PlatformProcess, InputAndBothOutputsFlowTogether) {
    // The child writes a whole MiB to each output before it reads anything:
    // writing the input first would deadlock on full pipes.
    constexpr size_t kMiB = 1 << 20;
    std::string input = Pattern(kMiB);
    // One marked byte makes the input differ from Pattern, so the echoed half cannot pass merely
    // by matching the child's own out data.
    input[12345] = 'X';
    ProcessRequest request = FakeChild({"out", std::to_string(kMiB), "err", std::to_string(kMiB), "echo"});
    request.input = input;
    ProcessOutcome outcome = RunProcess(request);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, 0);
    // The out block comes first and the echoed input second, because the child writes before it
    // reads.
    ASSERT_EQ(outcome.output.size(), 2 * kMiB);
    // Using == inside EXPECT_TRUE keeps gtest from printing megabyte strings on a failure.
    EXPECT_TRUE(outcome.output.substr(0, kMiB) == Pattern(kMiB));
    EXPECT_TRUE(outcome.output.substr(kMiB) == input);
    EXPECT_TRUE(outcome.errors == Pattern(kMiB));
}

TEST(PlatformProcess, AChildClosingItsInputOnlyEndsTheFeeding) {
    ProcessRequest request = FakeChild({"close-in", "say", "done", "exit", "6"});
    // 4 MiB is far more than a pipe buffer holds, so the writer is still feeding when the child
    // closes its input. The run must absorb the broken pipe and still report the child's exit code
    // of 6.
    std::string input(4 << 20, 'x');
    request.input = input;
    ProcessOutcome outcome = RunProcess(request);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, 6);
    EXPECT_EQ(outcome.output, "done\n");

    // Empty input: the child sees the end of its input at once.
    outcome = RunProcess(FakeChild({"count"}));
    // Prints 0 because, with request.input empty, the child's input reaches its end right away.
    EXPECT_EQ(outcome.output, "0\n");
}

TEST(PlatformProcess, TimeOutEndsTheChildAndItsGroup) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
    };
    // Each case beats a simpler way of timing out. The second needs more than SIGTERM once the
    // grace period ends. The third needs the whole group ended, or the grandchild would hold the
    // output pipes open for 20 s.
    const Case cases[] = {
        {"a sleeper", {"say", "started", "sleep", "20000"}},
        {"a child ignoring SIGTERM", {"say", "started", "ignore-term", "sleep", "20000"}},
        {"a grandchild keeping the outputs", {"say", "started", "grandchild", "20000", "sleep", "20000"}},
    };
    for (const auto& c : cases) {
        ProcessRequest request = FakeChild(c.steps);
        request.timeoutMs = 300;
        request.terminateGraceMs = 300;
        std::uint64_t start = MonotonicMilliseconds();
        ProcessOutcome outcome = RunProcess(request);
        std::uint64_t elapsed = MonotonicMilliseconds() - start;
        ASSERT_EQ(outcome.status, ProcessStatus::Finished) << c.what;
        EXPECT_EQ(outcome.exitCode, kTimedOutExitCode) << c.what;
        EXPECT_TRUE(outcome.timedOut) << c.what;
        EXPECT_EQ(outcome.output, "started\n") << c.what;
        // The 300 ms time-out must really be waited out, and 5000 ms is far below the 20 s sleeps.
        // So ending too early or waiting for the sleepers both fail.
        EXPECT_GE(elapsed, 300u) << c.what;
        EXPECT_LT(elapsed, 5000u) << c.what;
    }
}

TEST(PlatformProcess, DescendantsHoldingTheOutputsDrainForABoundedTime) {
    ProcessRequest request = FakeChild({"say", "hi", "grandchild", "20000", "exit", "7"});
    // The child exits with 7 at once, but its grandchild keeps the output pipes for 20 s. The
    // drain limit caps how long output is still read after the exit, so the elapsed time lands
    // between 300 ms and 5 s.
    request.drainAfterExitMs = 300;
    std::uint64_t start = MonotonicMilliseconds();
    ProcessOutcome outcome = RunProcess(request);
    std::uint64_t elapsed = MonotonicMilliseconds() - start;
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, 7);  // the child's own code stands
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.output, "hi\n");
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 5000u);

    // A grandchild that lets go of the outputs in time is waited for.
    request = FakeChild({"grandchild", "100", "say", "parent"});
    request.drainAfterExitMs = 5000;
    outcome = RunProcess(request);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "parent\n");
}

// Live (not a zombie waiting for its reaper) process of that id.
bool Running(const std::string& pid) {
    const std::string stat = ReadRaw("/proc/" + pid + "/stat");
    // The state letter sits two characters after the last ')' in /proc/<pid>/stat, since the
    // command name in parentheses may itself contain ')'. If no ')' is found, the process counts
    // as not running.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A background process the child leaves in its group, outputs let go, does
// not run on after the child: the run ends it as at a time-out.
TEST(PlatformProcess, WhatTheChildLeavesInItsGroupEndsWithIt) {
    TempDir dir;
    const std::string pidFile = dir / "background.pid";
    // Runs once with a plain child and once with a child that ignores SIGTERM. Both runs must end
    // the background process within the 300 ms grace and the 5 s bound.
    for (const bool ignoresTerm : {false, true}) {
        ProcessRequest request = ignoresTerm
                                     ? FakeChild({"ignore-term", "background", "20000", pidFile, "say", "done"})
                                     : FakeChild({"background", "20000", pidFile, "say", "done"});
        request.terminateGraceMs = 300;
        const std::uint64_t start = MonotonicMilliseconds();
        const ProcessOutcome outcome = RunProcess(request);
        EXPECT_LT(MonotonicMilliseconds() - start, 5000u);
        ASSERT_EQ(outcome.status, ProcessStatus::Finished);
        EXPECT_EQ(outcome.exitCode, 0);  // the child's own code stands
        EXPECT_EQ(outcome.output, "done\n");
        // The background process wrote its pid here; trailing newlines are stripped before the pid
        // is put into a /proc path.
        std::string pid = ReadRaw(pidFile);
        while (!pid.empty() && pid.back() == '\n') pid.pop_back();
        ASSERT_FALSE(pid.empty());
        // Reparented orphans are reaped by whoever adopts them; give that a moment.
        const std::uint64_t until = MonotonicMilliseconds() + 2000;
        while (Running(pid) && MonotonicMilliseconds() < until) SleepMilliseconds(10);
        EXPECT_FALSE(Running(pid)) << (ignoresTerm ? "ignoring SIGTERM" : "plain");
    }
}

// The outputs go whole to their files as they come; memory keeps only the
// bound of each. A file that cannot be made fails the start, and a start
// that fails leaves no file.
TEST(PlatformProcess, OutputFilesTakeAllAndMemoryKeepsTheBound) {
    TempDir dir;
    ProcessRequest request = FakeChild({"out", "3000000", "err", "10", "say", "end"});
    request.outputFile = dir / "out.txt";
    request.errorFile = dir / "err.txt";
    // Memory is bounded to 1 MiB while the file gets all 3000000 bytes plus the end line, and
    // outputCut records the cut. The 10-byte error stream fits whole, so errorsCut stays false.
    request.keepBytes = 1u << 20;
    ProcessOutcome outcome = RunProcess(request);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string all = Pattern(3000000) + "end\n";
    EXPECT_TRUE(ReadRaw(dir / "out.txt") == all);
    EXPECT_TRUE(outcome.output == all.substr(0, 1u << 20));
    EXPECT_TRUE(outcome.outputCut);
    EXPECT_EQ(ReadRaw(dir / "err.txt"), Pattern(10));
    EXPECT_EQ(outcome.errors, Pattern(10));
    EXPECT_FALSE(outcome.errorsCut);
    EXPECT_FALSE(outcome.fileFailed);

    // An output file whose parent folder does not exist makes the whole run StartFailed.
    request.outputFile = dir / "no such folder/out.txt";
    outcome = RunProcess(request);
    EXPECT_EQ(outcome.status, ProcessStatus::StartFailed);

    request = FakeChild({"say", "x"});
    request.program = dir / "no such program";
    request.outputFile = dir / "never.txt";
    EXPECT_EQ(RunProcess(request).status, ProcessStatus::StartFailed);
    // A start that fails because the program is missing must not leave an empty output file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "never.txt"));
}

TEST(PlatformProcess, FolderEnvironmentAndInheritance) {
    TempDir dir;
    ASSERT_TRUE(SetEnvVar("MARDOTEL_PROCESS_TEST_KEEP", "kept"));
    ASSERT_TRUE(SetEnvVar("MARDOTEL_PROCESS_TEST_DROP", "dropped"));
    ProcessRequest request = FakeChild({"pwd", "env", "MARDOTEL_PROCESS_TEST_KEEP", "env", "MARDOTEL_PROCESS_TEST_DROP",
                                        "env", "MARDOTEL_PROCESS_TEST_NEW", "sigpipe", "fds"});
    request.workingFolder = dir.path();
    // A nullopt value removes the variable from the child's environment, and a value that contains
    // '=' and a space is passed whole. KEEP is inherited unchanged.
    request.environment = {{"MARDOTEL_PROCESS_TEST_DROP", std::nullopt}, {"MARDOTEL_PROCESS_TEST_NEW", "a=b c"}};
    // This program ignores SIGPIPE; the child must not inherit that.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    // Only this run sees the ignored SIGPIPE; the previous action is put back straight after it.
    ProcessOutcome outcome = RunProcess(request);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(outcome.status, ProcessStatus::Finished);
    // The sigpipe step's "default" shows that the ignored disposition was reset in the child. The
    // fds step's report is expected to be 0.
    EXPECT_EQ(outcome.output, dir.path() + "\n" +
                                  "MARDOTEL_PROCESS_TEST_KEEP=kept\n"
                                  "MARDOTEL_PROCESS_TEST_DROP unset\n"
                                  "MARDOTEL_PROCESS_TEST_NEW=a=b c\n"
                                  "default\n"
                                  "0\n");
    // The changes were the child's only.
    EXPECT_EQ(GetEnvVar("MARDOTEL_PROCESS_TEST_DROP").value_or(""), "dropped");
    EXPECT_FALSE(GetEnvVar("MARDOTEL_PROCESS_TEST_NEW").has_value());
    // Removes the test's own variables so later tests start without them.
    UnsetEnvVar("MARDOTEL_PROCESS_TEST_KEEP");
    UnsetEnvVar("MARDOTEL_PROCESS_TEST_DROP");
}

// Unlike Running, a stat file that cannot be opened counts as gone. A zombie also counts as gone,
// since it has already ended.
bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(PlatformProcess, AChildDoesNotOutliveAKilledProgram) {
    TempDir dir;
    std::string pidFile = dir / "child.pid";
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Stands in for the program: it runs a long child and is then killed.
        ProcessRequest request = FakeChild({"pid-file", pidFile, "sleep", "30000"});
        RunProcess(request);
        ::_exit(0);
    }
    pid_t child = 0;
    // Polls the pid file for up to 500 × 10 ms = 5 s, because the child writes it some time after
    // the fork.
    for (int i = 0; i < 500 && child <= 0; ++i) {
        child = std::atoi(ReadRaw(pidFile).c_str());
        if (child <= 0) SleepMilliseconds(10);
    }
    ASSERT_GT(child, 0);
    // Checks that the child is live before the kill, so its disappearance afterwards can be put
    // down to the kill.
    EXPECT_FALSE(ProcessGone(child));
    ::kill(program, SIGKILL);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ProcessGone(child);
        if (!gone) SleepMilliseconds(10);
    }
    EXPECT_TRUE(gone);
    // Kills the child directly if it survived, so a failing run leaves no 30 s sleeper behind.
    if (!gone) ::kill(child, SIGKILL);
}

TEST(PlatformProcess, ExecutableFilesAlongPath) {
    TempDir dir;
    WriteRaw(dir / "bin/tool", "#!/bin/sh\n");
    WriteRaw(dir / "other/tool", "#!/bin/sh\n");
    WriteRaw(dir / "noexec/tool", "#!/bin/sh\n");
    ::chmod((dir / "other/tool").c_str(), 0755);
    ::chmod((dir / "bin/tool").c_str(), 0755);
    ::mkdir((dir / "folder").c_str(), 0755);
    ::mkdir((dir / "folder/tool").c_str(), 0755);
    std::string oldPath = GetEnvVar("PATH").value_or("");
    // The entries in order are a noexec folder written with a leading space, an empty entry, a
    // folder holding a directory named tool, other/ with a trailing slash, and bin. The first real
    // executable is in other/, joined without a doubled slash, so bin's copy is never reached.
    SetEnvVar("PATH", " " + dir.path() + "/noexec ::" + dir / "folder" + ":" + dir / "other/" + ":" + dir / "bin");
    EXPECT_EQ(FindExecutableOnPath("tool"), dir / "other/tool");
    EXPECT_EQ(FindExecutableOnPath("missing"), "");
    EXPECT_EQ(FindExecutableOnPath(""), "");
    SetEnvVar("PATH", oldPath);
    EXPECT_TRUE(IsExecutableFile(dir / "bin/tool"));
    EXPECT_FALSE(IsExecutableFile(dir / "noexec/tool"));
    EXPECT_FALSE(IsExecutableFile(dir / "folder/tool"));
}

}  // namespace
}  // namespace mardotel::platform

namespace mardotel::platform {
namespace {

// What the child started ends with a run that asks for it, wherever it went
// (its own session, a double fork that handed it to init), whether the child
// ends by itself or at the time-out; without the request what left the
// group lives on.
TEST(PlatformProcess, TaggedDescendantsEndWithTheRunWhereverTheyWent) {
    TempDir dir;
    const std::string session = dir / "session.pid", orphan = dir / "orphan.pid";
    // Leaves two sleepers. One runs under setsid in a new session; the other is started from a
    // subshell that exits at once, so it is reparented. Each one's pid is recorded through $!.
    const std::string leave = "setsid sleep 300 >/dev/null 2>&1 </dev/null & echo $! > '" + session +
                              "'; (sleep 300 >/dev/null 2>&1 </dev/null & echo $! > '" + orphan + "')";
    // The second case never ends by itself and is cut off by the 1.5 s time-out. Without the tag,
    // only the setsid sleeper survives, because the reparented one is still in the child's process
    // group and ends with it.
    const struct {
        const char* what;
        std::string then;
        bool tagged;
        std::uint64_t timeoutMs;
    } cases[] = {{"the child ends", "; sleep 0.3; exit 0", true, 30000},
                 {"the time-out", "; sleep 300", true, 1500},
                 {"not asked for", "; sleep 0.3; exit 0", false, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRequest request;
        request.program = "/bin/sh";
        request.arguments = {"-c", leave + c.then};
        request.timeoutMs = c.timeoutMs;
        request.terminateGraceMs = 200;
        request.endTaggedDescendants = c.tagged;
        const ProcessOutcome outcome = RunProcess(request);
        ASSERT_EQ(outcome.status, ProcessStatus::Finished);
        for (const std::string& file : {session, orphan}) {
            std::string pid = ReadRaw(file);
            while (!pid.empty() && pid.back() == '\n') pid.pop_back();
            ASSERT_FALSE(pid.empty()) << file;
            // Allows up to 2 s for an ended sleeper to disappear, since it is reaped by whichever
            // process adopted it.
            const std::uint64_t until = MonotonicMilliseconds() + 2000;
            while (Running(pid) && MonotonicMilliseconds() < until) SleepMilliseconds(10);
            // Every pid is then killed anyway, so a surviving sleeper does not outlive the test.
            EXPECT_EQ(Running(pid), !c.tagged && file == session) << file;
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
}

}  // namespace
}  // namespace mardotel::platform
