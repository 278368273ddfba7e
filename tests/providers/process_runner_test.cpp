/*
 * Tests for RunCapturedProcess and BuildProcessCommandLine. RunCapturedProcess returns 1 when it
 * launched the child and 0 otherwise, and always reports an exit code. It writes the child's
 * standard output and error to two files. A table of cases drives it through refused input,
 * injected platform faults, exit codes, signals and time-outs. The child is a helper program whose
 * arguments form a small script of commands.
 */
#include "providers/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace mardotel::providers {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// The helper child is fixed at build time. It reads its arguments as commands such as say, exit,
// signal, sleep, pwd, err, echo and env.
const std::string kChild = MARDOTEL_FAKE_CHILD;

class ProcessRunner : public ::testing::Test {
protected:
    // Clears injected faults even when a failed assertion ends a test early, so no pending fault
    // reaches the next test.
    void TearDown() override { platform::ClearProcessFaults(); }

    TempDir dir_;
    // These paths are built from dir_, so dir_ must stay declared first: members are initialised
    // in declaration order.
    std::string out_ = dir_ / "stdout.txt";
    std::string err_ = dir_ / "stderr.txt";
};

TEST_F(ProcessRunner, CodeTable) {
    // Both files are executable shell scripts. Only the extension check can tell them apart: the
    // CMD one runs, while the PS1 one is refused before it starts.
    WriteRaw(dir_ / "tool.CMD", "#!/bin/sh\necho \"shell tool $1\"\n");
    ::chmod((dir_ / "tool.CMD").c_str(), 0755);
    WriteRaw(dir_ / "tool.PS1", "#!/bin/sh\necho never\n");
    ::chmod((dir_ / "tool.PS1").c_str(), 0755);
    // started is what RunCapturedProcess returns. fault is injected only when faultCount is
    // non-zero.
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
        std::int32_t timeoutMs;
        platform::ProcessOp fault;
        int faultCount;
        int started;
        int exitCode;
        std::string output;
    };
    using Op = platform::ProcessOp;
    // The code reported depends on where the run stopped. 96 means input refused up front, 97 an
    // oversized argument or failed pipe, 98 a start that failed, and 99 a failed wait. 124 is a
    // time-out, and 128 plus the signal number means the child was killed, so SIGKILL gives 137.
    // Otherwise the code is the child's own.
    const Case cases[] = {
        {"empty program", "", {}, "", 1000, Op::Pipe, 0, 0, 96, ""},
        {"blank program", "   ", {}, "", 1000, Op::Pipe, 0, 0, 96, ""},
        {"PowerShell script", dir_ / "tool.PS1", {}, "", 1000, Op::Pipe, 0, 0, 96, ""},
        {"NUL in an argument", kChild, {std::string("say\0rm", 6)}, "", 1000, Op::Pipe, 0, 0, 96, ""},
        // The limits are the kernel's: one argument holds up to 32 pages less its NUL.
        {"argument beyond one argument's limit", kChild, {std::string(platform::kMaxArgumentBytes + 1, 'x')}, "",
         1000, Op::Pipe, 0, 0, 97, ""},
        {"pipe failure", kChild, {}, "", 1000, Op::Pipe, 1, 0, 97, ""},
        {"missing program", dir_ / "nope", {}, "", 1000, Op::Pipe, 0, 0, 98, ""},
        {"missing folder", kChild, {}, dir_ / "gone", 1000, Op::Pipe, 0, 0, 98, ""},
        {"start refused", kChild, {}, "", 1000, Op::Start, 1, 0, 98, ""},
        {"argument at one argument's limit", kChild, {std::string(platform::kMaxArgumentBytes, 'x')}, "", 1000,
         Op::Pipe, 0, 1, 2, ""},
        {"wait failure", kChild, {"say", "x"}, "", 1000, Op::Wait, 1, 1, 99, "x\n"},
        {"exit code", kChild, {"say", "hi", "exit", "3"}, "", 1000, Op::Pipe, 0, 1, 3, "hi\n"},
        {"killed by a signal", kChild, {"signal", "9"}, "", 1000, Op::Pipe, 0, 1, 128 + SIGKILL, ""},
        {"time-out", kChild, {"sleep", "20000"}, "", 200, Op::Pipe, 0, 1, 124, ""},
        {"time-out 0 means ten minutes", kChild, {"sleep", "50", "say", "late"}, "", 0, Op::Pipe, 0, 1, 0, "late\n"},
        {"negative time-out too", kChild, {"sleep", "50", "say", "late"}, "", -5, Op::Pipe, 0, 1, 0, "late\n"},
        {"capitalised .CMD runs like any program", dir_ / "tool.CMD", {"a b"}, "", 1000, Op::Pipe, 0, 1, 0,
         "shell tool a b\n"},
        {"working folder", kChild, {"pwd"}, " " + dir_.path() + " ", 1000, Op::Pipe, 0, 1, 0, dir_.path() + "\n"},
    };
    // Both files are removed first, so the existence checks see only what this case left.
    for (const auto& c : cases) {
        ::unlink(out_.c_str());
        ::unlink(err_.c_str());
        if (c.faultCount) platform::InjectProcessFault(c.fault, c.faultCount);
        std::int32_t exitCode = -1;
        int started = RunCapturedProcess(c.program, c.arguments, c.folder, "", out_, err_, exitCode, c.timeoutMs);
        // Cleared straight after the call, so an unused fault cannot spill into the next case.
        platform::ClearProcessFaults();
        EXPECT_EQ(started, c.started) << c.what;
        EXPECT_EQ(exitCode, c.exitCode) << c.what;
        // Started runs leave both files, empty ones too; others leave none.
        EXPECT_EQ(RawExists(out_), c.started == 1) << c.what;
        EXPECT_EQ(RawExists(err_), c.started == 1) << c.what;
        // A wait failure still yields what the child printed before it.
        if (c.started) {
            EXPECT_EQ(ReadRaw(out_), c.output) << c.what;
        }
    }
}

// A MiB goes in on standard input while the child writes a MiB to each output. Full output files
// show that all three pipes were serviced without stalling.
TEST_F(ProcessRunner, InputAndOutputsOfAMiBEachWay) {
    constexpr int kMiB = 1 << 20;
    std::string input(kMiB, '\0');
    // The pattern changes from byte to byte and includes NULs. For example, i = 1 gives 7, and i =
    // 251 gives 1757 + 1 = 1758, which is stored as its low byte, 222.
    for (int i = 0; i < kMiB; ++i) input[i] = static_cast<char>(i * 7 + i / 251);
    std::int32_t exitCode = -1;
    ASSERT_EQ(RunCapturedProcess(kChild, {"err", std::to_string(kMiB), "echo", "exit", "5"}, "", input, out_, err_,
                                 exitCode, 30000),
              1);
    EXPECT_EQ(exitCode, 5);
    EXPECT_TRUE(ReadRaw(out_) == input);
    EXPECT_EQ(ReadRaw(err_).size(), static_cast<size_t>(kMiB));
}

TEST_F(ProcessRunner, EnvironmentChangesReachTheChild) {
    std::int32_t exitCode = -1;
    // A value sets the variable for the child, and std::nullopt removes it, which the child
    // reports as unset.
    ASSERT_EQ(RunCapturedProcess(kChild, {"env", "USERPROFILE", "env", "PATH"}, "", "", out_, err_, exitCode, 5000,
                                 {{"USERPROFILE", "/tmp/home"}, {"PATH", std::nullopt}}),
              1);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadRaw(out_), "USERPROFILE=/tmp/home\nPATH unset\n");
}

// Each part is double-quoted with inner quotes doubled. .cmd and .bat programs are accepted in any
// case. A .ps1 program in any case, or a blank executable, yields an empty line.
TEST(ProcessCommandLine, QuotedDisplayLine) {
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"/usr/bin/codex", {}, "\"/usr/bin/codex\""},
        {"/opt/my tools/kimi", {"--print", "say \"hi\""}, "\"/opt/my tools/kimi\" \"--print\" \"say \"\"hi\"\"\""},
        {"codex.cmd", {"", "-"}, "\"codex.cmd\" \"\" \"-\""},
        {"run.BAT", {"x"}, "\"run.BAT\" \"x\""},
        {"probe.ps1", {"x"}, ""},
        {"/tools/Probe.PS1", {}, ""},
        {"", {"x"}, ""},
        {"  ", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildProcessCommandLine(c.executable, c.arguments), c.expected) << c.executable;
    // An empty argument still shows as a pair of quotes.
    EXPECT_EQ(QuoteCommandArgument(""), "\"\"");
}

}  // namespace
}  // namespace mardotel::providers
