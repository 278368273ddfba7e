// A started child that the caller signals, waits for or drops: the recorder's
// way of running a program until it decides to end it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

ProcessRequest FakeChild(std::vector<std::string> steps) {
    ProcessRequest request;
    request.program = MARDOTEL_FAKE_CHILD;
    request.arguments = std::move(steps);
    return request;
}

int PidIn(const std::string& path) {
    for (int i = 0; i < 500 && testing::ReadRaw(path).empty(); ++i) ::usleep(10000);
    return std::atoi(testing::ReadRaw(path).c_str());
}

TEST(StartedProcess, EndsByItsOwnExitOrBySignal) {
    StartedProcess child;
    int error = 0;
    ASSERT_EQ(child.Start(FakeChild({"exit", "3"}), error), ProcessStatus::Finished);
    EXPECT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.ExitCode(), 3);
    EXPECT_FALSE(child.Running());

    ASSERT_EQ(child.Start(FakeChild({"sleep", "30000"}), error), ProcessStatus::Finished);
    EXPECT_FALSE(child.Wait(50));
    EXPECT_TRUE(child.SignalGroup(SIGINT));
    EXPECT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.ExitCode(), 128 + SIGINT);
    EXPECT_FALSE(child.SignalGroup(SIGINT));  // nothing left to signal
}

TEST(StartedProcess, DroppingOneKillsIt) {
    testing::TempDir dir;
    int pid = 0;
    {
        StartedProcess child;
        int error = 0;
        ASSERT_EQ(child.Start(FakeChild({"pid-file", dir / "pid", "sleep", "30000"}), error),
                  ProcessStatus::Finished);
        pid = PidIn(dir / "pid");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Killed and reaped: the pid no longer names a process of ours.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(StartedProcess, StartFailuresAreResults) {
    StartedProcess child;
    int error = 0;
    ProcessRequest missing;
    missing.program = "/no/such/program";
    EXPECT_EQ(child.Start(missing, error), ProcessStatus::StartFailed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Start(ProcessRequest{}, error), ProcessStatus::InvalidRequest);
    EXPECT_TRUE(child.Wait(0));
}

}  // namespace
}  // namespace mardotel::platform
