/*
 * Tests CreateProject, ResetProjectState and LoadProject against a temporary workspace root set up
 * by the LifecycleTest fixture. Creation tests compare the whole folder tree and state file with a
 * cleanly created project. They include creations cut short and then resumed, and folders refused
 * because they hold more than such a creation leaves. Load tests round-trip saved fields, read
 * hand-written state files, hold the data root to the opened folder or its sidecar, and leave
 * unreadable state or cycle files untouched. Injected file faults on writes, directory creation
 * and reads make the failure messages testable, along with the rule that the loaded project is
 * kept.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "project/project_lifecycle.h"
#include "support/kill_harness.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_util.h"

namespace mardotel::project {
namespace {

using namespace workspace;

using mardotel::testing::DeadPid;
using mardotel::testing::LifecycleTest;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Every entry below `folder`, relative, sorted; folders end with "/".
std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string rel = std::filesystem::relative(e.path(), folder).string();
        // The trailing slash tells a folder apart from a file in the expected lists.
        if (e.is_directory()) rel += "/";
        out.push_back(rel);
    }
    // Directory iteration order is unspecified, so sorting gives a stable comparison.
    std::sort(out.begin(), out.end());
    return out;
}

// Splits on CRLF. A final CRLF adds no empty last entry, because the loop ends once start passes
// the end; for example, "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        // Skips the two-character separator. After the last line this moves start past
        // text.size(), which ends the loop.
        start = end + 2;
    }
    return out;
}

std::string StateText(const std::string& folder) { return ReadRaw(folder + "/00_State/00_Mardotel_State.cfg"); }

// A state file holding only the given key lines.
void WriteState(const std::string& dataRoot, const std::string& keyLines) {
    // Only the [Project] heading is added. Keys left out get defaults when loaded, as
    // FillsMissingKeysAndReadsValuesAsStored shows.
    WriteRaw(dataRoot + "/00_State/00_Mardotel_State.cfg", "[Project]\r\n" + keyLines);
}

using ProjectCreate = LifecycleTest;

// The record and the message keep the trimmed name. The folder name is derived from it, as "My
// App!" gives My_App.
TEST_F(ProjectCreate, MakesTheNativeLayoutSeedFilesAndStateFile) {
    std::string message;
    ASSERT_TRUE(CreateProject("  My App!  ", message)) << message;
    const std::string folder = Root() + "/My_App";
    EXPECT_EQ(message, "Project created: My App!");

    const std::vector<std::string> expected = {
        "00_State/",
        "00_State/00_Mardotel_State.cfg",
        "10_Goals/",
        "10_Goals/10_Main_Goal.md",
        "10_Goals/11_Sub_Goals.csv",
        "10_Goals/12_Working_Goal.cfg",
        "10_Goals/13_Success_Criteria.md",
        "10_Goals/14_Goal_State.cfg",
        "20_Definition/",
        "20_Definition/20_Raw_Order.txt",
        "20_Definition/21_AI_Refined_Order.txt",
        "20_Definition/22_Approved_Goal_Package.md",
        "20_Definition/22_Goal_Approval_Snapshot.md",
        "20_Definition/23_Elaboration_Working.md",
        "20_Definition/24_Approved_Elaboration_Dossier.md",
        "30_Experts/",
        "30_Experts/30_00_Active_Board.cfg",
        "30_Experts/30_01_Active_Board_Members.csv",
        "30_Experts/30_02_Stage_Board_Routing.cfg",
        "30_Experts/31_Local_Expert_Copies/",
        "40_Cycles/",
        "50_Evidence/",
        "60_Execution/",
        "70_Batches/",
        "90_Logs/",
    };
    // The tree must match exactly, so any extra or missing seed file or folder fails.
    EXPECT_EQ(Tree(folder), expected);

    EXPECT_EQ(ReadRaw(folder + "/10_Goals/10_Main_Goal.md"), "# Main Goal\r\n\r\n");
    // The first refresh found no sub-goals to import and saved the empty list,
    // which the list writer ends without a line break.
    EXPECT_EQ(ReadRaw(folder + "/10_Goals/11_Sub_Goals.csv"),
              "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
              "EvidenceHint|SuccessHint|LastUpdated");
    EXPECT_EQ(ReadRaw(folder + "/10_Goals/13_Success_Criteria.md"), "# Success Criteria\r\n\r\n");
    EXPECT_EQ(ReadRaw(folder + "/10_Goals/14_Goal_State.cfg"),
              "[GoalState]\r\nGoalRevision=0\r\nElaborationRevision=0\r\nRetryCount=0\r\n");
    // The first refresh rewrote the working goal from the record, without a final line break.
    EXPECT_EQ(ReadRaw(folder + "/10_Goals/12_Working_Goal.cfg"),
              "[WorkingGoal]\r\nActiveSubGoalID=\r\nCurrentSubGoal=\r\nGoalStageStatus=Not started\r\n"
              "ElaborationStageStatus=Not started\r\nSubGoalCount=0\r\nCompletedSubGoalCount=0");
    // Every definition file is seeded empty.
    for (const char* def : {"20_Raw_Order.txt", "21_AI_Refined_Order.txt", "22_Approved_Goal_Package.md",
                            "22_Goal_Approval_Snapshot.md", "23_Elaboration_Working.md",
                            "24_Approved_Elaboration_Dossier.md"})
        EXPECT_EQ(ReadRaw(folder + "/20_Definition/" + def), "") << def;

    const ProjectRecord& r = ActiveProject();
    EXPECT_EQ(r.ProjectName, "My App!");
    EXPECT_EQ(r.ProjectFolder, folder);
    EXPECT_EQ(r.MardotelDataRoot, folder);
    EXPECT_EQ(r.ProjectMode, "NATIVE");
    EXPECT_EQ(r.ProjectOriginType, "MARDOTEL");
    EXPECT_EQ(r.GoalStageStatus, "Not started");
    EXPECT_EQ(r.ElaborationStageStatus, "Not started");
    // With empty definition files, the summary asks for a goal to be written.
    EXPECT_EQ(r.GoalSummary, "No project goal written yet. Use Goal Definition.");
    EXPECT_EQ(r.WorkspaceRoot, Root());
    EXPECT_EQ(r.CycleCount, 0);
    EXPECT_TRUE(r.CurrentCycleID.empty());

    const std::string state = StateText(folder);
    const std::vector<std::string> lines = Lines(state);
    // The state file is the section line plus 43 key lines, with CycleCount last. Unlike the
    // working goal and sub-goal files, it ends with a CRLF.
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines.front(), "[Project]");
    EXPECT_EQ(lines.back(), "CycleCount=0");
    EXPECT_TRUE(state.ends_with("CycleCount=0\r\n"));
}

// Blank names, a folder that already holds content, and the loaded project's own name are all
// refused, and the loaded project stays active.
TEST_F(ProjectCreate, RefusesABlankNameAndAnExistingFolderLeavingTheLoadedProject) {
    const std::string first = CreateLoaded("First");
    const ProjectRecord before = ActiveProject();
    std::string message;

    for (const char* blank : {"", "   "}) {
        EXPECT_FALSE(CreateProject(blank, message));
        EXPECT_EQ(message, "Enter a project name first.");
    }
    // A foreign file makes the folder more than an interrupted creation could have left.
    WriteRaw(Root() + "/Taken/readme.txt", "taken");
    EXPECT_FALSE(CreateProject("Taken", message));
    EXPECT_EQ(message, "Project folder already exists: " + Root() + "/Taken");
    // First's folder has a full state file, so it is a finished project, not an interrupted one.
    EXPECT_FALSE(CreateProject("First", message));
    EXPECT_EQ(ActiveProject().ProjectFolder, first);
    EXPECT_EQ(ActiveProject().ProjectName, before.ProjectName);
    // The refused folder gets no project files.
    EXPECT_FALSE(RawExists(Root() + "/Taken/00_State"));
}

// A creation cut short at any point (the process killed) is completed by the
// next CreateProject of the same name; the result is the project a creation
// that ran through makes.
TEST_F(ProjectCreate, CompletesAnInterruptedCreation) {
    const std::string folder = CreateLoaded("Half");
    const std::vector<std::string> whole = Tree(folder);
    const std::string wholeState = StateText(folder);
    // A temp file left by a state save from a process that no longer runs. The resumed creation
    // must not keep it, since the tree afterwards must equal the whole one.
    const std::string deadTemp = "/00_State/00_Mardotel_State.cfg.tmp-" + std::to_string(DeadPid()) + "-0-0badcafe";
    // What the creation had written when it was killed, as paths to remove
    // from the finished project (the state file always goes).
    const std::vector<std::vector<std::string>> cuts = {
        {},
        {"/30_Experts/30_00_Active_Board.cfg", "/30_Experts/30_01_Active_Board_Members.csv",
         "/30_Experts/30_02_Stage_Board_Routing.cfg", "/30_Experts/31_Local_Expert_Copies"},
        {"/10_Goals/12_Working_Goal.cfg", "/20_Definition", "/30_Experts", "/40_Cycles", "/90_Logs"},
        // Killed right after making the project folder: an empty folder.
        {"/00_State", "/10_Goals", "/20_Definition", "/30_Experts", "/40_Cycles", "/50_Evidence", "/60_Execution",
         "/70_Batches", "/90_Logs"},
    };
    // A copy of the finished project gives each cut the same starting point.
    const std::string pristine = tmp / "pristine";
    std::filesystem::copy(folder, pristine, std::filesystem::copy_options::recursive);
    for (size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i));
        Reset();
        std::filesystem::remove_all(folder);
        std::filesystem::copy(pristine, folder, std::filesystem::copy_options::recursive);
        // Every cut lacks the state file, and that absence is what marks a creation as unfinished.
        std::filesystem::remove(folder + "/00_State/00_Mardotel_State.cfg");
        for (const std::string& gone : cuts[i]) std::filesystem::remove_all(folder + gone);
        // The stray temp file is only placed where its folder survived the cut.
        if (RawExists(folder + "/00_State")) WriteRaw(folder + deadTemp, "half a state file");
        std::string message;
        ASSERT_TRUE(CreateProject("Half", message)) << message;
        EXPECT_EQ(message, "Project created: Half");
        // The resumed creation rebuilds the exact tree and a byte-identical state file.
        EXPECT_EQ(Tree(folder), whole);
        EXPECT_EQ(StateText(folder), wholeState);
        EXPECT_EQ(ActiveProject().ProjectFolder, folder);
    }
    // Resuming a creation is logged in the program's log with the project name and folder.
    EXPECT_NE(ReadRaw(Program() + "/Build/Logs/Mardotel-App.log")
                  .find("Completing the interrupted creation of project Half in: " + folder),
              std::string::npos);
}

// A folder that holds anything an interrupted creation of that project could
// not have left is someone's work: it is refused and left as it is.
TEST_F(ProjectCreate, RefusesAFolderHoldingMoreThanAnInterruptedCreation) {
    const std::string folder = CreateLoaded("Half");
    const std::string halfState = folder + "/00_State/00_Mardotel_State.cfg";
    struct Case {
        const char* what;
        std::string path;  // relative to the project folder; "" keeps the state file
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the state file", "", ""},
        {"a file of its own", "/notes.txt", "mine"},
        {"a folder of its own", "/src/main.cpp", "int main() {}"},
        {"a main goal written", "/10_Goals/10_Main_Goal.md", "# Main Goal\r\n\r\nShip it\r\n"},
        {"a raw order written", "/20_Definition/20_Raw_Order.txt", "Build a parser"},
        {"a sub-goal listed", "/10_Goals/11_Sub_Goals.csv", "SubGoalID|ParentSubGoalID\r\nSG0001|"},
        {"a board member", "/30_Experts/30_01_Active_Board_Members.csv", "BM000001|1|1|E000001|Architect|"},
        {"the board of another project", "/30_Experts/30_00_Active_Board.cfg", "WorkspaceName=Other\r\n"},
        {"a local expert copy", "/30_Experts/31_Local_Expert_Copies/BM000001.md", "x"},
        {"a cycle", "/40_Cycles/C000001/Cycle_State.cfg", "x"},
        {"a sidecar", "/.mardotel/00_State/x", "x"},
    };
    const std::string pristine = tmp / "pristine";
    std::filesystem::copy(folder, pristine, std::filesystem::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        std::filesystem::remove_all(folder);
        std::filesystem::copy(pristine, folder, std::filesystem::copy_options::recursive);
        // Cases with a path remove the state file, as an interruption would, and add one entry.
        if (!c.path.empty()) {
            std::filesystem::remove(halfState);
            WriteRaw(folder + c.path, c.text);
        }
        const std::vector<std::string> before = Tree(folder);
        std::string message;
        EXPECT_FALSE(CreateProject("Half", message));
        EXPECT_EQ(message, "Project folder already exists: " + folder);
        // A refusal changes nothing in the folder.
        EXPECT_EQ(Tree(folder), before);
        if (!c.path.empty()) {
            EXPECT_EQ(ReadRaw(folder + c.path), c.text);
        }
    }
    // The same leftovers under another project's name are not that project's.
    Reset();
    std::filesystem::remove_all(folder);
    std::filesystem::copy(pristine, folder, std::filesystem::copy_options::recursive);
    std::filesystem::remove(halfState);
    std::string message;
    // Dropping the "!" gives the same folder as "Half", so only the name differs from the
    // leftovers' creation.
    EXPECT_FALSE(CreateProject("Half!", message));
    EXPECT_EQ(message, "Project folder already exists: " + folder);
}

// Injected faults make a file write, then a directory creation, fail during creation. Both report
// the same message naming the intended folder.
TEST_F(ProjectCreate, FailsWhenItsFoldersOrSeedFilesCannotBeWritten) {
    const std::string first = CreateLoaded("First");
    std::string message;

    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(CreateProject("Second", message));
    EXPECT_EQ(message, "Could not create the project folders and files in: " + Root() + "/Second");
    // Clearing the fault keeps it from reaching the next creation or the checks after it.
    platform::ClearFileFaults();

    platform::InjectFileFault(platform::FileOp::MakeDir, 1);
    EXPECT_FALSE(CreateProject("Third", message));
    EXPECT_EQ(message, "Could not create the project folders and files in: " + Root() + "/Third");
    platform::ClearFileFaults();

    // Nothing of the failed projects was loaded.
    EXPECT_EQ(ActiveProject().ProjectFolder, first);
    EXPECT_EQ(ActiveProject().ProjectName, "First");
    // The active state path still points at First, so later saves go there.
    EXPECT_EQ(GetActiveStateCfgPath(), first + "/00_State/00_Mardotel_State.cfg");
}

// Each name maps to a folder directly below the root: separators and dot segments cannot climb
// out, and ".." gets the folder Project. The record keeps the typed name as it is.
TEST_F(ProjectCreate, TypedNamesNeverLeadOutOfTheWorkspacesRoot) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"../../Escape", "Escape"},
        {"..", "Project"},
        {"a/b\\c", "a_b_c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        ASSERT_TRUE(CreateProject(c.name, message)) << message;
        EXPECT_EQ(ActiveProject().ProjectFolder, Root() + "/" + c.folder);
        EXPECT_EQ(ActiveProject().ProjectName, c.name);
        EXPECT_TRUE(RawExists(Root() + "/" + c.folder + "/00_State/00_Mardotel_State.cfg"));
    }
    // Neither the program folder nor the folder above the root gained an Escape entry.
    EXPECT_FALSE(RawExists(Program() + "/Escape"));
    EXPECT_FALSE(RawExists(tmp / "Escape"));
}

using ProjectReset = LifecycleTest;

// Every piece of in-memory state is dirtied and the workspace root is deleted, then a reset must
// clear all of it and make the root again.
TEST_F(ProjectReset, LeavesNoProjectLoadedAndCreatesTheDefaultWorkspaceRoot) {
    CreateLoaded();
    ActiveProject().CurrentCycleID = "Cycle_0004";
    CurrentCycle().CycleID = "Cycle_0004";
    SubGoalList().push_back(SubGoalRecord{});
    ActiveProject().RawSignature = "3:590";
    ActiveProject().GoalApprovedValid = 1;
    // Removing the root shows that reset creates it again.
    std::filesystem::remove_all(Root());

    ResetProjectState();
    const ProjectRecord& r = ActiveProject();
    EXPECT_FALSE(IsProjectLoaded());
    EXPECT_EQ(r.WorkspaceRoot, Root());
    EXPECT_TRUE(std::filesystem::is_directory(Root()));
    EXPECT_EQ(r.GoalSummary, "No active project loaded.");
    EXPECT_EQ(r.GoalStageStatus, "Not started");
    EXPECT_EQ(r.ElaborationStageStatus, "Not started");
    EXPECT_TRUE(r.ProjectName.empty());
    EXPECT_TRUE(r.CurrentCycleID.empty());
    EXPECT_TRUE(r.RawSignature.empty());
    EXPECT_EQ(r.GoalApprovedValid, 0);
    EXPECT_EQ(SubGoalCount(), 0);
    EXPECT_TRUE(CurrentCycle().CycleID.empty());
}

using ProjectLoad = LifecycleTest;

// The load accepts a trailing slash and stores the folder without it.
TEST_F(ProjectLoad, ReloadsACreatedProjectWithoutSavingItsStateFile) {
    const std::string folder = CreateLoaded("Round Trip");
    const std::string state = StateText(folder);
    ResetProjectState();

    std::string message;
    ASSERT_TRUE(LoadProject(folder + "/", message)) << message;
    EXPECT_EQ(message, "Project loaded: Round Trip");
    EXPECT_EQ(ActiveProject().ProjectFolder, folder);
    EXPECT_EQ(ActiveProject().MardotelDataRoot, folder);
    EXPECT_EQ(ActiveProject().GoalSummary, "No project goal written yet. Use Goal Definition.");
    // No cycle and no decision: the state file is left as it was.
    EXPECT_EQ(StateText(folder), state);
}

// What a save writes, a load reads back into the same fields (the fields
// a load recomputes from the project's files are left out).
TEST_F(ProjectLoad, ReadsBackWhatASaveWrote) {
    const std::string folder = CreateLoaded("Saved Fields");
    ProjectRecord& r = ActiveProject();
    r.TargetLanguage = "C++";
    // Values with CRLF, pipes and backslashes check that the escaping a save applies is undone by
    // a load.
    r.DetectedProjectType = "Web\r\napp | x";
    r.DetectedBuildSystem = "CMake\\Ninja";
    r.AnalysisSummary = "Summary";
    r.MissingSummary = "Missing";
    r.AnalysisStamp = "01-02-2026 03:04:05";
    r.GoalStageStatus = "Pending review";
    r.GoalApprovalStamp = "02-02-2026 00:00:00";
    r.GoalApprovalInvalidReason = "Why\r\nnot";
    r.ElaborationStageStatus = "Working draft";
    r.ElaborationApprovalStamp = "03-02-2026 00:00:00";
    r.ElaborationApprovalInvalidReason = "Because";
    r.ExecutionReady = 1;
    r.ValidationReady = 1;
    r.NextActionHint = "Next | step";
    r.LastRejectedStage = "GOAL_DEFINITION";
    r.AppliedReviewCycleID = "Cycle_0007";
    r.GoalRevision = 4;
    r.ElaborationRevision = 5;
    r.RetryCount = 6;
    r.GoalApprovedValid = 1;
    r.ElaborationApprovedValid = 1;
    r.CycleCount = 7;
    // A copy taken before saving, compared against after the reset.
    const ProjectRecord saved = r;
    ASSERT_TRUE(SaveProjectState());
    // Resetting first means every value checked below must come from the file.
    ResetProjectState();

    std::string message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    const ProjectRecord& loaded = ActiveProject();
    EXPECT_EQ(loaded.ProjectName, saved.ProjectName);
    EXPECT_EQ(loaded.ProjectOriginType, saved.ProjectOriginType);
    EXPECT_EQ(loaded.TargetLanguage, saved.TargetLanguage);
    EXPECT_EQ(loaded.DetectedProjectType, saved.DetectedProjectType);
    EXPECT_EQ(loaded.DetectedBuildSystem, saved.DetectedBuildSystem);
    EXPECT_EQ(loaded.AnalysisSummary, saved.AnalysisSummary);
    EXPECT_EQ(loaded.MissingSummary, saved.MissingSummary);
    EXPECT_EQ(loaded.AnalysisStamp, saved.AnalysisStamp);
    EXPECT_EQ(loaded.GoalStageStatus, saved.GoalStageStatus);
    EXPECT_EQ(loaded.GoalApprovalStamp, saved.GoalApprovalStamp);
    EXPECT_EQ(loaded.GoalApprovalInvalidReason, saved.GoalApprovalInvalidReason);
    EXPECT_EQ(loaded.ElaborationStageStatus, saved.ElaborationStageStatus);
    EXPECT_EQ(loaded.ElaborationApprovalStamp, saved.ElaborationApprovalStamp);
    EXPECT_EQ(loaded.ElaborationApprovalInvalidReason, saved.ElaborationApprovalInvalidReason);
    EXPECT_EQ(loaded.ExecutionReady, 1);
    EXPECT_EQ(loaded.ValidationReady, 1);
    EXPECT_EQ(loaded.NextActionHint, saved.NextActionHint);
    EXPECT_EQ(loaded.LastRejectedStage, saved.LastRejectedStage);
    EXPECT_EQ(loaded.AppliedReviewCycleID, saved.AppliedReviewCycleID);
    EXPECT_EQ(loaded.GoalRevision, 4);
    EXPECT_EQ(loaded.ElaborationRevision, 5);
    EXPECT_EQ(loaded.RetryCount, 6);
    EXPECT_EQ(loaded.GoalApprovedValid, 1);
    EXPECT_EQ(loaded.ElaborationApprovedValid, 1);
    EXPECT_EQ(loaded.CycleCount, 7);
}

// A 00_State folder without a state file is not a project.
TEST_F(ProjectLoad, RefusesMissingFoldersAndFoldersWithoutAProject) {
    const std::string first = CreateLoaded("First");
    std::string message;
    EXPECT_FALSE(LoadProject(tmp / "nowhere", message));
    EXPECT_EQ(message, "Project folder does not exist.");
    std::filesystem::create_directories(tmp / "plain/00_State");
    EXPECT_FALSE(LoadProject(tmp / "plain", message));
    EXPECT_EQ(message, "This folder is not a Mardotel project.");
    // Failed loads keep the loaded project.
    EXPECT_EQ(ActiveProject().ProjectFolder, first);
}

// An adopted folder keeps its data under .mardotel. The load finds the state file there, and data
// paths such as the sub-goal list point into it.
TEST_F(ProjectLoad, LoadsAnAdoptedFolderThroughItsSidecar) {
    const std::string folder = tmp / "existing";
    WriteState(folder + "/.mardotel", "ProjectName=Existing\r\nProjectMode=ADOPTED\r\nProjectOriginType=ADOPTED\r\n");
    std::string message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    const ProjectRecord& r = ActiveProject();
    EXPECT_EQ(r.ProjectFolder, folder);
    EXPECT_EQ(r.MardotelDataRoot, folder + "/.mardotel");
    EXPECT_EQ(r.ProjectMode, "ADOPTED");
    EXPECT_EQ(GetSubGoalsCsvPath(), folder + "/.mardotel/10_Goals/11_Sub_Goals.csv");
}

// Missing keys take defaults, such as the name from the folder and NATIVE mode. Numbers are read
// loosely: "yes" gives 0, "2.6" rounds to 3, and -3 is kept. \n and \p decode to CRLF and a pipe,
// and text over 63 characters is cut to 63.
TEST_F(ProjectLoad, FillsMissingKeysAndReadsValuesAsStored) {
    const std::string folder = tmp / "Hand Made";
    WriteState(folder,
               "GoalReady=yes\r\nRetryCount=2.6\r\nCycleCount=-3\r\nLastCycleSummary=First\\nSecond \\p done\r\n"
               "TargetLanguage=" + std::string(100, 'x') + "\r\n");
    std::string message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    const ProjectRecord& r = ActiveProject();
    EXPECT_EQ(r.ProjectName, "Hand Made");
    EXPECT_EQ(r.ProjectOriginType, "MARDOTEL");
    EXPECT_EQ(r.ProjectMode, "NATIVE");
    EXPECT_EQ(r.MardotelDataRoot, folder);
    EXPECT_EQ(r.GoalReady, 0);
    EXPECT_EQ(r.RetryCount, 3);
    EXPECT_EQ(r.CycleCount, -3);
    EXPECT_EQ(r.LastCycleSummary, "First\r\nSecond | done");
    EXPECT_EQ(r.TargetLanguage, std::string(63, 'x'));
}

// The stored ProjectFolder is replaced by the opened folder. A stored data root is kept only when
// it is that folder, with or without a trailing slash, or its .mardotel sidecar. Any other root,
// including one reached through "..", falls back to the folder and is logged.
TEST_F(ProjectLoad, AcceptsOnlyTheOpenedFolderOrItsSidecarAsDataRoot) {
    const std::string victim = tmp / "victim";
    std::filesystem::create_directories(victim);
    struct Case {
        std::string storedRoot;
        std::string expectedRoot;
        bool logged;
    };
    const std::string folder = tmp / "copied";
    const std::vector<Case> cases = {
        {folder, folder, false},
        {folder + "/", folder, false},
        {folder + "/.mardotel", folder + "/.mardotel", false},
        {victim, folder, true},
        {folder + "/../victim", folder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedRoot);
        ResetProjectState();
        std::filesystem::remove_all(folder);
        std::filesystem::remove(GetAppLogPath());
        // The stored decision gives the load something to save, so the emptiness check below
        // covers the load's writes.
        WriteState(folder, "ProjectName=Copied\r\nProjectFolder=" + victim + "\r\nMardotelDataRoot=" + c.storedRoot +
                               "\r\nProjectMode=NATIVE\r\nLastCycleDecision=RETRY\r\n");
        std::string message;
        ASSERT_TRUE(LoadProject(folder, message)) << message;
        EXPECT_EQ(ActiveProject().ProjectFolder, folder);
        EXPECT_EQ(ActiveProject().MardotelDataRoot, c.expectedRoot);
        const std::string log = ReadRaw(GetAppLogPath());
        // Every case logs the mismatched ProjectFolder, whatever the data root.
        EXPECT_NE(log.find("names another project folder (" + victim + ")"), std::string::npos) << log;
        EXPECT_EQ(log.find("data root outside the project") != std::string::npos, c.logged) << log;
        // Every write of the load went to the project, none to the other folder.
        EXPECT_TRUE(std::filesystem::is_empty(victim));
    }
}

// A read fault fails this load. The loaded project stays, and the other folder gets neither a
// rewritten state file nor goal folders.
TEST_F(ProjectLoad, AnUnreadableStateFileFailsTheLoadAndIsNotSavedOver) {
    const std::string first = CreateLoaded("First");
    const std::string other = tmp / "other";
    const std::string original = "[Project]\r\nProjectName=Other\r\nLastCycleDecision=RETRY\r\n";
    WriteRaw(other + "/00_State/00_Mardotel_State.cfg", original);
    const ProjectRecord before = ActiveProject();

    platform::InjectFileFault(platform::FileOp::Read, 1);
    std::string message;
    EXPECT_FALSE(LoadProject(other, message));
    EXPECT_EQ(message, "The project state file could not be read: " + other + "/00_State/00_Mardotel_State.cfg");
    EXPECT_EQ(ActiveProject().ProjectFolder, first);
    EXPECT_EQ(ActiveProject().ProjectName, before.ProjectName);
    EXPECT_EQ(ReadRaw(other + "/00_State/00_Mardotel_State.cfg"), original);
    EXPECT_FALSE(RawExists(other + "/10_Goals"));
}

// A cycle state file that exists but cannot be read (here a link to itself)
// is not rewritten from the little the other cycle files tell.
TEST_F(ProjectLoad, AnUnreadableCycleStateFileIsNotRewritten) {
    const std::string folder = tmp / "cycled";
    WriteState(folder, "ProjectName=Cycled\r\nCurrentCycleID=Cycle_0001\r\n");
    const std::string state = folder + "/40_Cycles/Cycle_0001/60_State.cfg";
    std::filesystem::create_directories(folder + "/40_Cycles/Cycle_0001");
    // A link to itself cannot be opened, so the file exists but every read of it fails.
    std::filesystem::create_symlink("60_State.cfg", state);

    std::string message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    EXPECT_EQ(CurrentCycle().CycleID, "Cycle_0001");
    // The ID comes from the project state. Status stays empty because the cycle file could not be
    // read.
    EXPECT_EQ(CurrentCycle().Status, "");
    EXPECT_TRUE(std::filesystem::is_symlink(state));
}

// The highest-numbered cycle folder becomes current even though the stored count is 2. Its review
// verdict fills the last decision and summary, while the stored next-action hint is kept.
TEST_F(ProjectLoad, TakesTheLatestCycleAndItsReviewIntoTheRecord) {
    const std::string folder = tmp / "cycled";
    WriteState(folder, "ProjectName=Cycled\r\nActiveSubGoalID=SG0002\r\nLastCycleSummary=old\r\n"
                       "NextActionHint=keep me\r\nCycleCount=2\r\n");
    const std::string cycle = folder + "/40_Cycles/Cycle_0003";
    WriteRaw(folder + "/40_Cycles/Cycle_0001/60_State.cfg", "[CycleState]\r\nCycleID=Cycle_0001");
    WriteRaw(cycle + "/20_Work_Order.cfg", "[WorkOrder]\r\nBoardRef=PRESET:P000001\r\nDiscussionMode=DEBATE\r\n");
    WriteRaw(cycle + "/20_Work_Order.md", "# Work order\r\n");
    WriteRaw(cycle + "/50_Review_Verdict.cfg",
             "[CycleReview]\r\nDecision=RETRY\r\nSummary=Tests failed:\\nparser | lexer\r\n");
    WriteRaw(cycle + "/60_State.cfg", "[CycleState]\r\nStatus=VALIDATION_DONE\r\nUpdatedAt=12-01-2026 10:00:00");

    std::string message;
    ASSERT_TRUE(LoadProject(folder, message)) << message;
    const ProjectRecord& r = ActiveProject();
    EXPECT_EQ(r.CurrentCycleID, "Cycle_0003");
    EXPECT_EQ(r.LastCycleDecision, "RETRY");
    EXPECT_EQ(r.LastCycleSummary, "Tests failed:\r\nparser | lexer");
    EXPECT_EQ(r.NextActionHint, "keep me");

    // The cycle state is rewritten in full: the ID from the folder, the sub-goal from the project,
    // board and mode from the work order, and the decision from the verdict. The work order path
    // is set because the .md exists, and StartedAt is taken from UpdatedAt.
    EXPECT_EQ(ReadRaw(cycle + "/60_State.cfg"),
              "[CycleState]\r\nCycleID=Cycle_0003\r\nSubGoalID=SG0002\r\nStatus=VALIDATION_DONE\r\n"
              "BoardRef=PRESET:P000001\r\nDiscussionMode=DEBATE\r\nReviewDecision=RETRY\r\n"
              "WorkOrderPath=" + cycle + "/20_Work_Order.md\r\nExecutionResultPath=\r\nValidationResultPath=\r\n"
              "ReviewVerdictPath=\r\nStartedAt=12-01-2026 10:00:00\r\nUpdatedAt=12-01-2026 10:00:00");
    // The project state file records the new cycle fields, with the summary's line break and pipe
    // escaped again.
    const std::string state = StateText(folder);
    EXPECT_NE(state.find("\r\nCurrentCycleID=Cycle_0003\r\nLastCycleDecision=RETRY\r\n"
                         "LastCycleSummary=Tests failed:\\nparser \\p lexer\r\n"),
              std::string::npos)
        << state;
}

}  // namespace
}  // namespace mardotel::project
