#include "platform/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

// Every quoted value comes back from sh exactly, nothing in it expanded.
TEST(ShellSingleQuote, ShBringsBackEveryValueUnexpanded) {
    TempDir dir;
    const std::vector<std::string> values = {
        "",  "plain", "two words", "it's", "''", "$(touch " + dir.path() + "/pwned)", "`id`", "a\"b\\c", "$HOME",
        "line\nbreak", "*", "-n",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string out = dir / "out.txt";
        const LauncherOutcome run = RunBoundedLauncher(
            {"/bin/sh", "-c", "printf '%s' " + ShellSingleQuote(value) + " > " + ShellSingleQuote(out)}, {}, 5000);
        ASSERT_EQ(run.status, LauncherStatus::Ended);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(ReadRaw(out), value);
    }
    EXPECT_FALSE(RawExists(dir / "pwned"));
    EXPECT_EQ(ShellSingleQuote("it's"), "'it'\\''s'");
}

// Without held input a reader sees the end at once; with it, only when the
// run ends (here at its bound).
TEST(RunBoundedLauncher, HeldInputEndsOnlyWithTheRun) {
    const std::vector<std::string> reader = {"/bin/sh", "-c", "cat > /dev/null; exit 7"};
    const LauncherOutcome closed = RunBoundedLauncher(reader, {}, 5000);
    EXPECT_EQ(closed.status, LauncherStatus::Ended);
    EXPECT_EQ(closed.exitCode, 7);
    const LauncherOutcome held = RunBoundedLauncher(reader, {}, 300, /*holdInputOpen=*/true);
    EXPECT_EQ(held.status, LauncherStatus::TimedOut);
    // A launcher that does not read its input ends as usual.
    const LauncherOutcome ignoring = RunBoundedLauncher({"/bin/sh", "-c", "exit 3"}, {}, 5000, true);
    EXPECT_EQ(ignoring.status, LauncherStatus::Ended);
    EXPECT_EQ(ignoring.exitCode, 3);
}

TEST(RunBoundedLauncher, ReportsCodeEnvironmentAndStartFailure) {
    const LauncherOutcome run =
        RunBoundedLauncher({"/bin/sh", "-c", "[ \"$SECRET_KEY\" = s3 ] && echo oops >&2 && exit 7"},
                           {{"SECRET_KEY", std::string("s3")}}, 5000);
    EXPECT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.errors, "oops\n");

    EXPECT_EQ(RunBoundedLauncher({"/no/such/launcher"}, {}, 5000).status, LauncherStatus::StartFailed);
}

// A hung launcher loses its whole group (the sleeping child too); work it
// moved to a session of its own lives on.
TEST(RunBoundedLauncher, KillsAHungLaunchersGroupButNotADetachedSession) {
    TempDir dir;
    const std::string script =
        "setsid /bin/sh -c 'sleep 1; touch \"$0\"' " + ShellSingleQuote(dir / "detached") + " </dev/null >/dev/null 2>&1 &"
        " (sleep 1; touch " + ShellSingleQuote(dir / "grouped") + ") & sleep 30";
    const auto start = std::chrono::steady_clock::now();
    const LauncherOutcome run = RunBoundedLauncher({"/bin/sh", "-c", script}, {}, 300);
    EXPECT_EQ(run.status, LauncherStatus::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (int i = 0; i < 40 && !RawExists(dir / "detached"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(RawExists(dir / "detached"));
    EXPECT_FALSE(RawExists(dir / "grouped"));
}

}  // namespace
}  // namespace mardotel::platform
