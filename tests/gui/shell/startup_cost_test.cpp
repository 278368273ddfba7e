// What a start costs, whatever the history below the program's folder: the
// run folders that every model call leaves are never walked (the file-status
// calls of a start do not grow with them), the runs a crash cut short are
// still cleaned up after, and a start that changes nothing rewrites nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_child.h"
#include "platform/process_stamp.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::gui {
namespace {

using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

constexpr int kPastRuns = 20000;
// File-status calls a start may add once the runs' parent folders exist.
constexpr unsigned long long kParentFolderSlack = 8;

// Plants `count` finished runs: endpoint calls below Build/ProviderRuns, each
// with its prompt, and every tenth a Kimi run below Build/agent-runs whose
// copies are gone. Plain system calls: the suite runs on a busy machine.
void PlantPastRuns(const TempDir& dir, int count) {
    const std::string runs = dir / "Build/ProviderRuns/LMSTUDIO/";
    const std::string kimi = dir / "Build/agent-runs/kimi/";
    std::filesystem::create_directories(runs);
    std::filesystem::create_directories(kimi);
    for (int i = 0; i < count; ++i) {
        const std::string run = runs + "LMSTUDIO_20260101_" + std::to_string(i);
        ASSERT_EQ(::mkdir(run.c_str(), 0700), 0) << run;
        const int fd = ::open((run + "/prompt.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        if (i % 10 == 0) {
            ASSERT_EQ(::mkdir((kimi + "kimi_" + std::to_string(i)).c_str(), 0700), 0);
        }
    }
}

// The file-status calls of one run of the program with `args`.
unsigned long long CountFileStatusCalls(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string counter = dir / "stat-count.bin";
    WriteRaw(counter, std::string(8, '\0'));
    const ProgramRun run = RunProgramCopy(
        dir, args, {{"LD_PRELOAD", MARDOTEL_STAT_COUNTER}, {"MARDOTEL_STAT_COUNT_FILE", counter}});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string bytes = ReadRaw(counter);
    unsigned long long count = 0;
    if (bytes.size() == sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
    return count;
}

TEST(StartupCost, FileStatusCallsDoNotGrowWithPastRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the counter is preloaded, and the sanitizer's runtime must come first in a process";
#endif
    TempDir dir;
    const std::vector<std::vector<std::string>> starts = {{"--help"}, {"--project", "Demo"}};
    // The first start makes the folders and files every later one finds.
    ASSERT_EQ(RunProgramCopy(dir, {"--stage", "settings", "--project", "Demo"}).code, 0);
    std::vector<unsigned long long> without;
    for (const auto& args : starts) without.push_back(CountFileStatusCalls(dir, args));
    ASSERT_GT(without[0], 0u) << "the counter counts nothing";

    // The first past run makes the runs' parent folders exist, which a start
    // may look at once or twice; nothing it does is per run.
    PlantPastRuns(dir, kPastRuns);
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_LE(CountFileStatusCalls(dir, starts[i]), without[i] + kParentFolderSlack) << starts[i][0];
}

// The runs a crash cut short left their markers: the next start removes the
// temporaries of dead writers in their folders and the Kimi copies there,
// then the markers. A live run's marker and folder stay, and finished runs
// without a marker are not looked into.
TEST(StartupCost, TheFoldersOfCrashedRunsAreSweptAndNoOthers) {
    TempDir dir;
    ASSERT_EQ(RunProgramCopy(dir, {"--help"}).code, 0);
    const std::string dead = ".tmp-" + std::to_string(mardotel::testing::DeadPid()) + "-0-0badcafe";
    const std::string alive = ".tmp-" + std::to_string(::getpid()) + "-0-0badcafe";
    const std::string crashed = dir / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_crashed";
    const std::string kimi = dir / "Build/agent-runs/kimi/kimi_crashed";
    const std::string live = dir / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_live";
    const std::string past = dir / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_past";
    for (const std::string& run : {crashed, live, past}) {
        WriteRaw(run + "/nested/result.txt" + dead, "a killed writer's copy");
        WriteRaw(run + "/nested/result.txt" + alive, "a live writer's");
    }
    WriteRaw(kimi + "/state/.kimi/auth.json", "a copy of the user's secret");
    WriteRaw(kimi + "/state/owner.stamp", "999999999:5");
    const std::string markers = dir / "Build/RunsInFlight";
    // A marker names its owner's stamp ("<pid>-<start ticks>") and holds the folder.
    WriteRaw(markers + "/999999999-5-0.run", crashed + "\n");
    WriteRaw(markers + "/999999999-5-1.run", kimi + "\n");
    std::string own = platform::CurrentProcessStamp();
    ASSERT_FALSE(own.empty());
    own[own.find(':')] = '-';
    const std::string liveMarker = markers + "/" + own + "-7.run";
    WriteRaw(liveMarker, live + "\n");

    ASSERT_EQ(RunProgramCopy(dir, {"--help"}).code, 0);
    EXPECT_FALSE(RawExists(crashed + "/nested/result.txt" + dead));
    EXPECT_TRUE(RawExists(crashed + "/nested/result.txt" + alive));
    EXPECT_FALSE(RawExists(kimi + "/state/.kimi/auth.json"));
    EXPECT_FALSE(RawExists(markers + "/999999999-5-0.run"));
    EXPECT_FALSE(RawExists(markers + "/999999999-5-1.run"));
    EXPECT_TRUE(RawExists(liveMarker));
    EXPECT_TRUE(RawExists(live + "/nested/result.txt" + dead)) << "a live run's folder is its own";
    EXPECT_TRUE(RawExists(past + "/nested/result.txt" + dead)) << "finished runs are not walked";
}

// A start that has nothing new to say leaves the files it reads alone: the
// board presets' index keeps its inode and time stamp over two --help runs.
TEST(StartupCost, AnUnchangedPresetIndexIsNotWrittenAgain) {
    TempDir dir;
    ASSERT_EQ(RunProgramCopy(dir, {"--help"}).code, 0);
    const std::string index = dir / "Presets/Experts/Boards/00_Board_Presets_Index.csv";
    struct stat before {};
    ASSERT_EQ(::stat(index.c_str(), &before), 0);
    // Coarse file system clocks would hide a rewrite within the same tick.
    ::usleep(20000);
    ASSERT_EQ(RunProgramCopy(dir, {"--help"}).code, 0);
    ASSERT_EQ(RunProgramCopy(dir, {"--help"}).code, 0);
    struct stat after {};
    ASSERT_EQ(::stat(index.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace mardotel::gui
