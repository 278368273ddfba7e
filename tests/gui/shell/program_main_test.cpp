// The built program, copied into a temporary program folder: its start-up
// loads the settings and creates the workspace root it names; an empty
// command line asks for the GUI, which loads its Qt module only then.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_child.h"
#include "platform/process.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::gui {
namespace {

// Each round is a killed start and a full one: a few dozen cover the start-up's
// writes without making the suite slow.
constexpr int kStartKillRounds = 40;

using mardotel::testing::CopyProgram;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// What `readelf -d` says of the built executable.
std::string ReadElfDynamic() {
    platform::ProcessRequest request;
    request.program = "readelf";
    request.arguments = {"-d", MARDOTEL_PROGRAM_EXE};
    return platform::RunProcess(request).output;
}

// The main job of `make run`: the settings summary of the Demo project, which
// the first run creates and every later one loads. Gives the standard output.
std::string RunProgram(const TempDir& dir, std::vector<std::string> args) {
    if (args.empty()) args = {"--project", "Demo", "--stage", "settings"};
    const ProgramRun run = RunProgramCopy(dir, args);
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
}

// Qt stays out of every start that does not open a window: the executable
// names no Qt library, and the windows' module lies beside it.
TEST(ProgramStart, TheExecutableLinksNoQt) {
    const std::string report = ReadElfDynamic();
    EXPECT_NE(report.find("NEEDED"), std::string::npos) << report;
    EXPECT_EQ(report.find("Qt"), std::string::npos) << report;
    EXPECT_TRUE(RawExists(std::filesystem::path(MARDOTEL_PROGRAM_EXE).parent_path() / "mardotel_qt.so"));
}

// Without a display the GUI ends with 69 and says so instead of Qt aborting.
TEST(ProgramStart, NoDisplayForTheGui) {
    TempDir dir;
    const ProgramRun run = RunProgramCopy(dir, {});
    EXPECT_EQ(run.code, 69);
    EXPECT_EQ(run.err, "Mardotel: no display for the graphical shell (see --help).\n");
    // A display variable naming no server is no display either.
    const ProgramRun dead = RunProgramCopy(dir, {}, {{"DISPLAY", ":987"}});
    EXPECT_EQ(dead.code, 69);
    EXPECT_EQ(dead.err, run.err);
}

TEST(ProgramStart, CreatesDefaultSettingsAndTheWorkspaceRoot) {
    ASSERT_TRUE(RawExists(MARDOTEL_PROGRAM_EXE)) << "build the mardotel target first";
    TempDir dir;
    const std::string out = RunProgram(dir, {});
    EXPECT_NE(out.find("Folder: " + (dir / "TargetWorkspaces/Demo") + "\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "TargetWorkspaces"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Config/Mardotel.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProgramStart, InstanceSettingsNameTheWorkspaceRoot) {
    ASSERT_TRUE(RawExists(MARDOTEL_PROGRAM_EXE)) << "build the mardotel target first";
    TempDir dir;
    const std::string root = dir / "Elsewhere/Projects";
    WriteRaw(dir / "Build/Instances/beta/Config/Mardotel.cfg", "[App]\r\nProjectsRoot=" + root + "\r\n");
    const std::string out =
        RunProgram(dir, {"--instance-id", "beta", "--no-save-config", "--project", "Demo", "--stage", "settings"});
    EXPECT_NE(out.find("Folder: " + root + "/Demo\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_FALSE(RawExists(dir / "Config/Mardotel.cfg"));
    // The start-up reset creates the program's own TargetWorkspaces first; the
    // projects go to the root the settings name.
    EXPECT_TRUE(RawExists(root + "/Demo/00_State/00_Mardotel_State.cfg"));
    EXPECT_FALSE(RawExists(dir / "TargetWorkspaces/Demo"));
}

// The program takes its arguments whole: a settings path holding a quote and a
// blank names that very file, and an empty argument before it hides nothing.
TEST(ProgramStart, SettingsPathWithQuoteAndBlankAfterAnEmptyArgument) {
    TempDir dir;
    const std::string cfg = dir / "q\"x y.cfg";
    RunProgram(dir, {"--raw-text", "", "--config-file", cfg, "--stage", "logs", "--project", "Demo"});
    EXPECT_TRUE(std::filesystem::is_regular_file(cfg));
    EXPECT_FALSE(RawExists(dir / "q"));
    EXPECT_FALSE(RawExists(dir / "Config/Mardotel.cfg"));
}

// Every file below `folder` whose name is a temporary of the atomic write.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// The temporaries that killed writers left go at the next start, from the
// settings, log and library folders and the folders of the project it opens;
// those of a writer still alive stay.
TEST(ProgramStart, RemovesTheTemporariesOfKilledWriters) {
    TempDir dir;
    RunProgram(dir, {});
    const std::string dead = ".tmp-" + std::to_string(mardotel::testing::DeadPid()) + "-0-0badcafe";
    const std::string alive = ".tmp-" + std::to_string(::getpid()) + "-0-0badcafe";
    const std::vector<std::string> files = {
        "Config/Mardotel.cfg",
        "Config/PromptSettings.ini",
        "Build/Logs/Mardotel-App.log",
        "Presets/Experts/Library/E000001.md",
        "Presets/Experts/Boards/00_Board_Presets_Index.csv",
        "TargetWorkspaces/Demo/00_State/00_Mardotel_State.cfg",
        "TargetWorkspaces/Demo/10_Goals/10_Main_Goal.md",
        "TargetWorkspaces/Demo/20_Definition/20_Raw_Order.txt",
        "TargetWorkspaces/Demo/30_Experts/30_00_Active_Board.cfg",
    };
    for (const std::string& f : files) WriteRaw(dir / (f + dead), "a full copy");
    WriteRaw(dir / ("Config/Mardotel.cfg" + alive), "still being written");
    RunProgram(dir, {});
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{dir / ("Config/Mardotel.cfg" + alive)});
}

// A first start-up killed at any moment, followed by a normal start, ends with
// a loadable Demo project, the six seeded experts and no temporary file.
TEST(ProgramStart, KilledFirstStartIsCompletedByTheNextStart) {
    TempDir dir;
    const std::string exe = CopyProgram(dir);
    const auto resetProgramFolder = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path() != exe) std::filesystem::remove_all(e.path());
    };
    const std::string library = dir / "Presets/Experts/Library/";
    int rounds = mardotel::testing::RunKillRounds(
        kStartKillRounds, std::chrono::microseconds(300000),
        [&] {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::execl(exe.c_str(), exe.c_str(), "--project", "Demo", "--stage", "settings", static_cast<char*>(nullptr));
        },
        [&](const mardotel::testing::KillRound&) {
            const std::string out = RunProgram(dir, {});
            ASSERT_NE(out.find("CLI stage completed: SETTINGS\nProject: Demo\n"), std::string::npos) << out;
            EXPECT_TRUE(RawExists(dir / "TargetWorkspaces/Demo/00_State/00_Mardotel_State.cfg"));
            const std::string index = ReadRaw(library + "00_Expert_Library_Index.csv");
            ASSERT_EQ(std::count(index.begin(), index.end(), '\n'), 5) << index;
            for (int i = 1; i <= 6; ++i)
                ASSERT_TRUE(RawExists(library + "E00000" + std::to_string(i) + ".md")) << i;
            ASSERT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
            resetProgramFolder();
        });
    EXPECT_EQ(rounds, kStartKillRounds);
}

}  // namespace
}  // namespace mardotel::gui
