/*
 * Tests RunInFlight markers and SweepCrashedRuns. Building a RunInFlight for a non-empty run
 * folder writes one marker file in the runs-in-flight folder, holding the folder's absolute path
 * and a newline; destroying it removes that file. SweepCrashedRuns leaves this live process's
 * markers alone. For a marker whose process has ended, it deletes that process's temporary files
 * in the run folder, passes the folder to an optional callback, removes the marker and counts it.
 * Each test gets its own temporary program folder, with the run context reset around it.
 */
#include "workspace/runs_in_flight.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "workspace/run_context.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

class RunsInFlight : public ::testing::Test {
protected:
    // Resetting on both sides keeps run-context state from one test out of the next.
    void SetUp() override { ResetRunContext(); }
    void TearDown() override { ResetRunContext(); }

    // Returns every file in the marker folder, or none when the folder does not exist yet.
    std::vector<std::string> Markers() const {
        std::vector<std::string> found;
        if (!std::filesystem::exists(GetRunsInFlightFolder())) return found;
        for (const auto& e : std::filesystem::directory_iterator(GetRunsInFlightFolder()))
            found.push_back(e.path().string());
        return found;
    }

    TempDir dir_;
    // Members are built in declaration order, so the folder exists before the scope points the
    // program folder at it, and the scope ends before the folder goes.
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
};

TEST_F(RunsInFlight, AMarkerLivesAsLongAsItsRun) {
    const std::string run = dir_ / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_1";
    {
        const RunInFlight first(run);
        const RunInFlight second(run + "_2");
        const std::vector<std::string> markers = Markers();
        ASSERT_EQ(markers.size(), 2u);
        EXPECT_NE(markers[0], markers[1]);
        // Folder order is not fixed, so whichever marker does not hold the first run must hold the
        // second.
        EXPECT_EQ(ReadRaw(markers[0]) == run + "\n" ? ReadRaw(markers[1]) : ReadRaw(markers[0]), run + "_2\n");
        // A live run is left alone by a start that comes meanwhile.
        EXPECT_EQ(SweepCrashedRuns(), 0);
        EXPECT_EQ(Markers().size(), 2u);
    }
    EXPECT_TRUE(Markers().empty());
    // An empty run folder makes no marker at all.
    const RunInFlight blank("");
    EXPECT_TRUE(Markers().empty());
}

// A run killed outright keeps its marker; the next sweep removes its dead
// writers' temporaries (and only theirs), hands its folder to the extra
// clean-up and removes the marker.
TEST_F(RunsInFlight, AKilledRunIsCleanedUpAfterOnce) {
    const std::string run = dir_ / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_killed";
    const std::string live = run + "/sub/result.txt.tmp-" + std::to_string(::getpid()) + "-0-0badcafe";
    WriteRaw(live, "a live writer's");
    std::string left;
    const pid_t child = ::fork();
    if (child == 0) {
        // Relative to the current folder, as a caller may give it.
        if (::chdir(dir_.path().c_str()) != 0) ::_exit(2);
        // With no delete and an _exit, no destructor runs, just as when a process is killed.
        new RunInFlight("Build/ProviderRuns/LMSTUDIO/LMSTUDIO_killed");  // never ended
        const std::string tmp = run + "/sub/result.txt.tmp-" + std::to_string(::getpid()) + "-0-0badcafe";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT, 0600);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The dead writer's temporary carries the child's process id, while the live one above carries
    // this process's id.
    const std::string dead = run + "/sub/result.txt.tmp-" + std::to_string(child) + "-0-0badcafe";
    ASSERT_TRUE(RawExists(dead));
    ASSERT_EQ(Markers().size(), 1u);
    EXPECT_EQ(ReadRaw(Markers()[0]), run + "\n");

    std::vector<std::string> cleaned;
    // Exactly one run is swept, and the callback receives its absolute folder.
    EXPECT_EQ(SweepCrashedRuns([&](const std::string& folder) { cleaned.push_back(folder); }), 1);
    EXPECT_EQ(cleaned, std::vector<std::string>{run});
    EXPECT_FALSE(RawExists(dead));
    EXPECT_TRUE(RawExists(live));
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(SweepCrashedRuns(), 0);
}

}  // namespace
}  // namespace mardotel::workspace
