/*
 * Tests the snapshot copy of a loaded project. Stage lists are parsed into bit masks, and each
 * selected stage folder of the data root is copied to a snapshot folder or back from it. The
 * result message counts copied, skipped and failed stages. The fixture builds a native project
 * whose data root is the project folder itself. Loading a snapshot also reloads the project state
 * and board settings from the restored files. Further checks cover refused destinations, the
 * excluded run lock file, linked entries and injected copy or listing faults.
 */
#include "project/project_snapshots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boards/active_board.h"
#include "boards/board_state.h"
#include "platform/fs.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"

namespace mardotel::project {
namespace {

using namespace workspace;

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Eleven folders are created, but only nine are snapshot stages. 80_Autopilot and 85_Completion
// exist so the tests can show that they are left out.
constexpr const char* kAllFolders[] = {"00_State",     "10_Goals",   "20_Definition", "30_Experts",
                                       "40_Cycles",    "50_Evidence", "60_Execution", "70_Batches",
                                       "80_Autopilot", "85_Completion", "90_Logs"};

// A loaded native project whose data root holds every numbered folder with
// one file each, plus a hidden file and an empty sub-folder.
class Snapshots : public ::testing::Test {
protected:
    // Each folder gets a file.txt whose text names that folder, so a copied file can be traced
    // back to its source. The state file's ProjectName=now is what the load test expects to read
    // back.
    void SetUp() override {
        ActiveProject() = ProjectRecord{};
        ActiveProject().ProjectFolder = Project();
        ActiveProject().ProjectMode = "NATIVE";
        for (const char* f : kAllFolders) WriteRaw(Project() + "/" + f + "/file.txt", std::string("in ") + f);
        WriteRaw(Project() + "/00_State/00_Mardotel_State.cfg", "[Project]\r\nProjectName=now\r\n");
        // The hidden file and the empty folder show that a copy keeps dot files and empty
        // directories.
        WriteRaw(Project() + "/40_Cycles/Cycle_0001/.hidden", "dot");
        std::filesystem::create_directories(Project() + "/40_Cycles/Cycle_0001/empty");
    }
    // Injected faults are cleared so a leftover one cannot hit a later test. The board is reloaded
    // with no project loaded because one test loads the project's board into global state.
    void TearDown() override {
        platform::ClearFileFaults();
        ActiveProject() = ProjectRecord{};
        boards::LoadActiveBoard();  // back to the defaults of no project
        boards::LoadStageBoardRouting();
    }
    // In NATIVE mode the stage folders resolve directly under this folder, as the stage-folder
    // test shows.
    std::string Project() const { return dir_ / "proj"; }

    TempDir dir_;
};

// Reduces a listing to bare names so a whole folder can be compared as one vector. Those
// comparisons depend on the order in which the listing returns entries.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(folder, entries, true);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Worked values: "goals, cycle" gives 2|16 = 18. A blank list, or a list with no known name, gives
// 511, which is all nine bits. Empty items and trailing commas are ignored. Names match without
// regard to case and accept short forms such as "def" and "evid". A repeated stage ("log, LOGS")
// is set once.
TEST(SnapshotStages, ListsBecomeMasks) {
    struct Case {
        const char* list;
        int mask;
    } cases[] = {
        {"goals, cycle", 18},
        {"def", 4},
        {"", 511},
        {"   ", 511},
        {"nothing, known", 511},
        {"goals,,logs", 258},
        {"goals,logs,", 258},
        {"project state", 1},
        {"Project-State, ELAB, evid, exec, batch, expert", 1 + 4 + 32 + 64 + 128 + 8},
        {"log, LOGS", 256},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSnapshotStages(c.list), c.mask) << c.list;
    // A stage index i maps to 1<<i only for 0 through 8, and anything outside that range gives 0.
    EXPECT_EQ(GetSnapshotStageBit(-1), 0);
    EXPECT_EQ(GetSnapshotStageBit(0), 1);
    EXPECT_EQ(GetSnapshotStageBit(8), 256);
    EXPECT_EQ(GetSnapshotStageBit(9), 0);
}

TEST_F(Snapshots, StageFoldersOfTheLoadedProject) {
    // Stage names are trimmed and matched without regard to case. A folder that exists but is not
    // a stage (AUTOPILOT) gives an empty path.
    EXPECT_EQ(GetSnapshotStageFolder(" state "), Project() + "/00_State");
    EXPECT_EQ(GetSnapshotStageFolder("experts"), Project() + "/30_Experts");
    EXPECT_EQ(GetSnapshotStageFolder("BATCHES"), Project() + "/70_Batches");
    EXPECT_EQ(GetSnapshotStageFolder("LOGS"), Project() + "/90_Logs");
    EXPECT_EQ(GetSnapshotStageFolder("AUTOPILOT"), "");
}

TEST_F(Snapshots, SaveAllCopiesTheNineStageFoldersWithHiddenFilesAndEmptyFolders) {
    std::string message;
    // The destination is trimmed and its trailing slash dropped before use, so the message shows
    // the plain path.
    ASSERT_TRUE(SaveProjectSnapshot("  " + dir_.path() + "/snap/  ", kSnapshotAllStages, message));
    const std::string snap = dir_ / "snap";
    EXPECT_EQ(message, "Snapshot saved to:\r\n" + snap + "\r\n\r\nStages copied: 9, skipped: 0");
    // The destination holds only the nine stage folders: 80_Autopilot and 85_Completion are not
    // copied.
    EXPECT_EQ(Names(snap), (std::vector<std::string>{"00_State", "10_Goals", "20_Definition", "30_Experts",
                                                     "40_Cycles", "50_Evidence", "60_Execution", "70_Batches",
                                                     "90_Logs"}));
    EXPECT_EQ(ReadRaw(snap + "/70_Batches/file.txt"), "in 70_Batches");
    EXPECT_EQ(ReadRaw(snap + "/40_Cycles/Cycle_0001/.hidden"), "dot");
    EXPECT_TRUE(platform::IsDirectory(snap + "/40_Cycles/Cycle_0001/empty"));
}

// Stages left out of the mask count as skipped. With mask 2, goals is copied and the other 8 are
// skipped.
TEST_F(Snapshots, SaveCountsSkippedStages) {
    std::filesystem::remove_all(Project() + "/70_Batches");
    std::string message;
    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "one", 2, message));
    EXPECT_EQ(message, "Snapshot saved to:\r\n" + dir_.path() + "/one\r\n\r\nStages copied: 1, skipped: 8");
    EXPECT_EQ(Names(dir_ / "one"), std::vector<std::string>{"10_Goals"});

    // Selecting every stage after 70_Batches was removed gives 8 copied and 1 skipped. A missing
    // source folder counts as skipped, not failed.
    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "most", kSnapshotAllStages, message));
    EXPECT_EQ(message, "Snapshot saved to:\r\n" + dir_.path() + "/most\r\n\r\nStages copied: 8, skipped: 1");
}

// Loading merges into the project: files in the snapshot overwrite their counterparts, and files
// that exist only in the project stay.
TEST_F(Snapshots, LoadRestoresChangedFilesAndKeepsProjectOnlyFiles) {
    std::string message;
    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "snap", kSnapshotAllStages, message));
    WriteRaw(Project() + "/00_State/00_Mardotel_State.cfg", "[Project]\r\nProjectName=later\r\n");
    WriteRaw(Project() + "/10_Goals/file.txt", "changed");
    WriteRaw(Project() + "/10_Goals/new.txt", "only in the project");

    // Mask 1|2 selects state and goals, so 2 are copied and 7 skipped.
    ASSERT_TRUE(LoadProjectSnapshot(dir_ / "snap", 1 | 2, message));
    EXPECT_EQ(message, "Snapshot loaded from:\r\n" + dir_.path() + "/snap\r\n\r\nStages copied: 2, skipped: 7");
    // The restored state file is read back into the record (and, since the
    // project has a cycle, saved again from it).
    EXPECT_EQ(ActiveProject().ProjectName, "now");
    // The state file is written again from the record, so only the restored line is searched for,
    // not the whole file.
    EXPECT_NE(ReadRaw(Project() + "/00_State/00_Mardotel_State.cfg").find("ProjectName=now\r\n"), std::string::npos);
    EXPECT_EQ(ReadRaw(Project() + "/10_Goals/file.txt"), "in 10_Goals");
    EXPECT_EQ(ReadRaw(Project() + "/10_Goals/new.txt"), "only in the project");
}

// The run lock's file is the holding process's: a snapshot neither takes it
// nor puts another file in its place, which no one would hold.
TEST_F(Snapshots, TheRunLockStaysOutOfSnapshots) {
    // The lock file lives in 00_State, which is the first stage copied.
    const std::string lock = GetProjectRunLockPathFor(Project());
    std::string message;
    ASSERT_TRUE(TakeProjectRunLock(Project(), "now", false, message)) << message;
    // The inode is recorded so a replacement file would be detected even if it had the same
    // content.
    struct stat held {};
    ASSERT_EQ(::stat(lock.c_str(), &held), 0);
    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "snap", kSnapshotAllStages, message));
    EXPECT_FALSE(RawExists(dir_ / "snap/00_State/Project.lock"));

    // A lock file planted in the snapshot must not overwrite the one held by this process during
    // the load.
    WriteRaw(dir_ / "snap/00_State/Project.lock", "4242\n");
    ASSERT_TRUE(LoadProjectSnapshot(dir_ / "snap", 1, message));
    struct stat after {};
    ASSERT_EQ(::stat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, held.st_ino);
    EXPECT_EQ(ReadRaw(lock), std::to_string(::getpid()) + "\n");
    // The fixture's TearDown does not release the lock, so this test releases it itself.
    platform::ReleaseRunLock();
}

// Bit 8 selects 30_Experts, which holds the active board and stage routing files.
TEST_F(Snapshots, LoadReadsTheRestoredBoardBack) {
    WriteRaw(Project() + "/30_Experts/30_00_Active_Board.cfg", "[ActiveBoard]\r\nBoardName=Saved Board\r\n");
    WriteRaw(Project() + "/30_Experts/30_02_Stage_Board_Routing.cfg", "DefaultBoardRef=NONE\r\n");
    std::string message;
    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "snap", 8, message));
    WriteRaw(Project() + "/30_Experts/30_00_Active_Board.cfg", "[ActiveBoard]\r\nBoardName=Later Board\r\n");
    WriteRaw(Project() + "/30_Experts/30_02_Stage_Board_Routing.cfg", "DefaultBoardRef=CURRENT\r\n");
    // Reloading makes the in-memory board reflect the later files, so the change after the load
    // shows that the load re-read the board.
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    ASSERT_EQ(boards::GetActiveBoardSettings().BoardName, "Later Board");

    ASSERT_TRUE(LoadProjectSnapshot(dir_ / "snap", 8, message)) << message;
    EXPECT_EQ(boards::GetActiveBoardSettings().BoardName, "Saved Board");
    EXPECT_EQ(boards::DefaultBoardRef(), "NONE");
}

// A snapshot folder with none of the stage folders is still a success: 0 copied and all 9 skipped.
TEST_F(Snapshots, LoadFromAFolderWithoutTheStagesCopiesNothing) {
    std::filesystem::create_directories(dir_ / "bare");
    std::string message;
    ASSERT_TRUE(LoadProjectSnapshot(dir_ / "bare", kSnapshotAllStages, message));
    EXPECT_EQ(message, "Snapshot loaded from:\r\n" + dir_.path() + "/bare\r\n\r\nStages copied: 0, skipped: 9");
}

TEST_F(Snapshots, RefusedRequests) {
    std::string message;
    // After trimming and dropping the trailing slash this path is empty, so it is refused as no
    // folder.
    EXPECT_FALSE(SaveProjectSnapshot("  /  ", kSnapshotAllStages, message));
    EXPECT_EQ(message, "Please specify a snapshot folder.");
    EXPECT_FALSE(LoadProjectSnapshot(dir_ / "missing", kSnapshotAllStages, message));
    EXPECT_EQ(message, "Snapshot folder does not exist: " + dir_.path() + "/missing");

    // Into the data root itself or below it the copy would land on itself.
    for (const std::string& inside : {Project(), Project() + "/", Project() + "/90_Logs/snap", Project() + "/x/../"}) {
        EXPECT_FALSE(SaveProjectSnapshot(inside, kSnapshotAllStages, message)) << inside;
        EXPECT_EQ(message.rfind("Snapshot folder must lie outside the project data root: " + Project(), 0), 0u)
            << message;
    }
    // The refusal happens before anything is created.
    EXPECT_FALSE(RawExists(Project() + "/90_Logs/snap"));
    EXPECT_FALSE(LoadProjectSnapshot(Project() + "/10_Goals", kSnapshotAllStages, message));
    // A sibling whose name merely starts like the data root is fine.
    EXPECT_TRUE(SaveProjectSnapshot(Project() + "-copy", 2, message)) << message;

    // With an empty record both directions are refused, even for folders that are otherwise valid.
    ActiveProject() = ProjectRecord{};
    EXPECT_FALSE(SaveProjectSnapshot(dir_ / "snap", kSnapshotAllStages, message));
    EXPECT_EQ(message, "No project is currently loaded.");
    EXPECT_FALSE(LoadProjectSnapshot(dir_.path(), kSnapshotAllStages, message));
    EXPECT_EQ(message, "No project is currently loaded.");
}

TEST_F(Snapshots, AFailedCopyIsReportedNotCounted) {
    std::string message;
    // The first copy operation fails. State has the lowest bit and is copied first, so it fails
    // while goals still copies. The failed stage is counted in neither copied nor skipped: 1 + 7 +
    // 1 failed = 9. The call returns false.
    platform::InjectFileFault(platform::FileOp::Copy, 1);
    EXPECT_FALSE(SaveProjectSnapshot(dir_ / "snap", 1 | 2, message));
    EXPECT_EQ(message, "Snapshot was not saved completely to:\r\n" + dir_.path() +
                           "/snap\r\n\r\nStages copied: 1, skipped: 7, failed: STATE");
    EXPECT_EQ(ReadRaw(dir_ / "snap/10_Goals/file.txt"), "in 10_Goals");

    ASSERT_TRUE(SaveProjectSnapshot(dir_ / "snap", 1 | 2, message));
    // A listing fault on load gives the same STATE failure and the "not loaded completely"
    // wording.
    platform::InjectFileFault(platform::FileOp::List, 1);
    EXPECT_FALSE(LoadProjectSnapshot(dir_ / "snap", 1 | 2, message));
    EXPECT_EQ(message, "Snapshot was not loaded completely from:\r\n" + dir_.path() +
                           "/snap\r\n\r\nStages copied: 1, skipped: 7, failed: STATE");
}

TEST_F(Snapshots, ACopyIntoItsOwnSourceIsRefused) {
    const std::string goals = Project() + "/10_Goals";
    // A destination equal to or below the source is refused after normalization, and the source is
    // left as it was.
    for (const std::string& inside : {goals, goals + "/", goals + "/sub", goals + "/x/../sub"}) {
        EXPECT_FALSE(CopyFolderTree(goals, inside)) << inside;
    }
    EXPECT_EQ(Names(goals), std::vector<std::string>{"file.txt"});

    // A project kept below a snapshot's stage folder: loading that stage
    // would copy the project's own stage folder into itself.
    const std::string outer = dir_ / "outer";
    // Loading LOGS would copy outer/90_Logs into nested/90_Logs, which lies inside that same
    // source. The stage is reported as failed, and the other 8 are skipped.
    const std::string nested = outer + "/90_Logs/proj";
    WriteRaw(nested + "/90_Logs/file.txt", "nested");
    ActiveProject().ProjectFolder = nested;
    std::string message;
    EXPECT_FALSE(LoadProjectSnapshot(outer, GetSnapshotStageBit(8), message));
    EXPECT_EQ(message, "Snapshot was not loaded completely from:\r\n" + outer +
                           "\r\n\r\nStages copied: 0, skipped: 8, failed: LOGS");
    EXPECT_EQ(Names(nested + "/90_Logs"), std::vector<std::string>{"file.txt"});
}

TEST_F(Snapshots, LinkedFoldersAreNotFollowedLinkedFilesAreCopied) {
    const std::string cycles = Project() + "/40_Cycles";
    // A link back to a parent folder would make a following copy repeat
    // until paths grow too long.
    std::filesystem::create_directory_symlink(Project(), cycles + "/loop");
    std::filesystem::create_symlink(cycles + "/file.txt", cycles + "/linked.txt");
    // A linked folder is skipped, while a linked file is copied as a regular file holding the
    // target's content.
    ASSERT_TRUE(CopyFolderTree(cycles, dir_ / "copy"));
    EXPECT_FALSE(RawExists(dir_ / "copy/loop"));
    EXPECT_EQ(ReadRaw(dir_ / "copy/linked.txt"), "in 40_Cycles");
    EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "copy/linked.txt"));
}

TEST_F(Snapshots, CopyFolderTreeOfAMissingSourceDoesNothing) {
    // A missing source copies nothing yet returns true. A destination below a regular file cannot
    // be created, so that copy returns false.
    EXPECT_TRUE(CopyFolderTree(dir_ / "nope", dir_ / "dest"));
    EXPECT_FALSE(RawExists(dir_ / "dest"));
    WriteRaw(dir_ / "blocker", "a file");
    EXPECT_FALSE(CopyFolderTree(Project() + "/10_Goals", dir_ / "blocker/sub"));
}

}  // namespace
}  // namespace mardotel::project
