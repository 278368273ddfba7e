// The project's run lock: one writer per project, and the sweep of what
// killed writers left in any folder below the data root.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "support/kill_harness.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"

namespace mardotel::project {
namespace {

using mardotel::testing::DeadPid;
using mardotel::testing::LifecycleTest;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class ProjectRunLock : public LifecycleTest {
protected:
    void TearDown() override {
        platform::ReleaseRunLock();
        LifecycleTest::TearDown();
    }
};

// Every kind of folder a run writes below the data root, nested or not.
const char* const kWrittenFolders[] = {
    "00_State",
    "40_Cycles/Cycle_0002",
    "40_Cycles/Cycle_0002/10_Board_Discussion",
    "40_Cycles/Board_Gates/GOAL",
    "50_Evidence/Cycle_0002",
    "60_Execution/Cycle_0002",
    "80_Autopilot/Run_20260101_000000",
    "85_Completion/Cycle_0002",
    "30_Experts/Local_Copies",
};

TEST_F(ProjectRunLock, AfterAKilledRunTheLoadClearsDeadWritersTemporariesInEveryFolder) {
    const std::string folder = CreateLoaded();
    const std::string stale = ".tmp-" + std::to_string(DeadPid()) + "-4-0badcafe";
    const std::string live = ".tmp-" + std::to_string(::getppid()) + "-4-0badcafe";
    for (const char* sub : kWrittenFolders) {
        WriteRaw(folder + "/" + sub + "/60_State.cfg" + stale, "a full copy");
        WriteRaw(folder + "/" + sub + "/60_State.cfg" + live, "a live writer's");
    }
    // The run that left them was killed holding the lock: its pid stays.
    WriteRaw(GetProjectRunLockPathFor(folder), std::to_string(DeadPid()) + "\n");
    ResetProjectState();

    std::string message;
    ASSERT_TRUE(TakeProjectRunLock(folder, "Demo App", false, message)) << message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    for (const char* sub : kWrittenFolders) {
        EXPECT_FALSE(RawExists(folder + "/" + sub + "/60_State.cfg" + stale)) << sub;
        EXPECT_TRUE(RawExists(folder + "/" + sub + "/60_State.cfg" + live)) << sub;
    }
    EXPECT_EQ(ReadRaw(GetProjectRunLockPathFor(folder)), std::to_string(::getpid()) + "\n");
}

// After a run that ended in order only the top folders are looked at, so a
// project with many cycles loads without walking them all; a project that
// never had a lock file gets the full sweep once.
TEST_F(ProjectRunLock, TheFullSweepRunsOnlyWhenTheLastRunDidNotEndInOrder) {
    const std::string folder = CreateLoaded();
    const std::string stale = ".tmp-" + std::to_string(DeadPid()) + "-4-0badcafe";
    const std::string nested = folder + "/40_Cycles/Cycle_0002/60_State.cfg" + stale;
    const std::string top = folder + "/00_State/00_Mardotel_State.cfg" + stale;
    std::string message;

    WriteRaw(nested, "copy");
    ASSERT_TRUE(TakeProjectRunLock(folder, "Demo App", false, message)) << message;  // no lock file yet
    EXPECT_FALSE(RawExists(nested));
    platform::ReleaseRunLock();
    EXPECT_EQ(ReadRaw(GetProjectRunLockPathFor(folder)), "");

    WriteRaw(nested, "copy");
    WriteRaw(top, "copy");
    ASSERT_TRUE(TakeProjectRunLock(folder, "Demo App", false, message)) << message;
    EXPECT_TRUE(RawExists(nested));
    EXPECT_FALSE(RawExists(top));
}

TEST_F(ProjectRunLock, ASecondWriterIsRefusedWithTheHoldersPid) {
    const std::string folder = CreateLoaded();
    const std::string lockPath = GetProjectRunLockPathFor(folder);
    // Another run's lock: a second open file description conflicts with
    // this process's own just as another process's would.
    const int other = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::pwrite(other, "4242\n", 5, 0), 5);

    std::string message;
    EXPECT_FALSE(TakeProjectRunLock(folder, "Demo App", false, message));
    EXPECT_EQ(message, "Project Demo App is in use by another Mardotel run (pid 4242).");
    EXPECT_EQ(ReadRaw(lockPath), "4242\n");

    ::close(other);  // the holder ends: the kernel drops its lock
    EXPECT_TRUE(TakeProjectRunLock(folder, "Demo App", false, message)) << message;
    EXPECT_EQ(platform::HeldRunLockPath(), lockPath);
}

TEST_F(ProjectRunLock, CreatingTakesTheLockBeforeTheFirstWriteAndTheCreationCompletes) {
    const std::string folder = Root() + "/New One";
    std::string message;
    ASSERT_TRUE(TakeProjectRunLock(folder, "New One", true, message)) << message;
    EXPECT_TRUE(RawExists(GetProjectRunLockPathFor(folder)));
    ASSERT_TRUE(CreateProject("New One", message)) << message;
    EXPECT_EQ(message, "Project created: New One");

    // A folder that is not a project is never given a state folder.
    const std::string plain = tmp / "plain";
    WriteRaw(plain + "/notes.txt", "mine");
    EXPECT_TRUE(TakeProjectRunLock(plain, "plain", true, message));
    EXPECT_FALSE(RawExists(plain + "/00_State"));
    EXPECT_TRUE(TakeProjectRunLock(tmp / "missing", "missing", false, message));
    EXPECT_FALSE(RawExists(tmp / "missing"));
}

TEST_F(ProjectRunLock, ALinkInPlaceOfTheLockFileIsNeverFollowed) {
    const std::string folder = CreateLoaded();
    WriteRaw(tmp / "elsewhere.txt", "keep");
    ASSERT_EQ(::symlink((tmp / "elsewhere.txt").c_str(), GetProjectRunLockPathFor(folder).c_str()), 0);
    std::string message;
    EXPECT_FALSE(TakeProjectRunLock(folder, "Demo App", false, message));
    EXPECT_EQ(message, "Could not open the project lock file: " + GetProjectRunLockPathFor(folder));
    EXPECT_EQ(ReadRaw(tmp / "elsewhere.txt"), "keep");
}

}  // namespace
}  // namespace mardotel::project
