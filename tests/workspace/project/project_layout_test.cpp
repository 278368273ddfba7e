/*
 * Tests the project layout path builders. Each builder ending in For resolves a folder to its data
 * root and appends a fixed relative path; the matching active builder does the same for the loaded
 * ActiveProject record and gives "" when none is loaded. The data root is the folder itself for
 * NATIVE projects and its .mardotel sidecar for ADOPTED ones; for the loaded project the stored
 * data root and mode decide, for other folders the presence of the sidecar state file does. Mode
 * detection, the workspace folder for a new project, and scoring and searching for a project root
 * by marker files are also covered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "project_fixture.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"

namespace mardotel::workspace::test {
namespace {

using mardotel::testing::WriteRaw;

// One row per path builder, so each check below runs over all of them.
struct BuilderCase {
    const char* name;
    // Takes any folder, loaded or not.
    std::string (*forFolder)(std::string_view);
    std::string (*active)();  // nullptr: no active builder
    // Path below the data root, with forward slashes.
    const char* relative;
};

const std::vector<BuilderCase>& Builders() {
    // Built once on first call and reused by every test.
    static const std::vector<BuilderCase> cases = {
        {"StateFolder", GetStateFolderFor, nullptr, "00_State"},
        {"GoalsFolder", GetGoalsFolderFor, nullptr, "10_Goals"},
        {"DefinitionFolder", GetDefinitionFolderFor, nullptr, "20_Definition"},
        {"CyclesFolder", GetCyclesFolderFor, GetCyclesFolder, "40_Cycles"},
        {"EvidenceFolder", GetEvidenceFolderFor, GetEvidenceFolder, "50_Evidence"},
        {"ExecutionFolder", GetExecutionFolderFor, GetExecutionFolder, "60_Execution"},
        {"ProjectLogsFolder", GetProjectLogsFolderFor, GetProjectLogsFolder, "90_Logs"},
        {"LocalScan", GetLocalScanCfgPathFor, GetLocalScanCfgPath, "00_State/01_Local_Project_Scan.cfg"},
        {"AgentAnalysisCfg", GetAgentAnalysisCfgPathFor, GetAgentAnalysisCfgPath,
         "00_State/02_Agent_Project_Analysis.cfg"},
        {"AgentAnalysisMd", GetAgentAnalysisMdPathFor, GetAgentAnalysisMdPath,
         "00_State/02_Agent_Project_Analysis.md"},
        {"AdoptionSetup", GetAdoptionSetupCfgPathFor, GetAdoptionSetupCfgPath, "00_State/03_Adoption_Setup.cfg"},
        {"StateCfg", GetStateCfgPathFor, GetActiveStateCfgPath, "00_State/00_Mardotel_State.cfg"},
        {"MainGoal", GetMainGoalPathFor, GetMainGoalPath, "10_Goals/10_Main_Goal.md"},
        {"SubGoalsCsv", GetSubGoalsCsvPathFor, GetSubGoalsCsvPath, "10_Goals/11_Sub_Goals.csv"},
        {"WorkingGoal", GetWorkingGoalCfgPathFor, GetWorkingGoalCfgPath, "10_Goals/12_Working_Goal.cfg"},
        {"SuccessCriteria", GetSuccessCriteriaPathFor, GetSuccessCriteriaPath, "10_Goals/13_Success_Criteria.md"},
        {"GoalState", GetGoalStateCfgPathFor, nullptr, "10_Goals/14_Goal_State.cfg"},
        {"RawOrder", GetRawOrderPathFor, GetRawOrderPath, "20_Definition/20_Raw_Order.txt"},
        {"RefinedOrder", GetRefinedOrderPathFor, GetRefinedOrderPath, "20_Definition/21_AI_Refined_Order.txt"},
        {"ApprovedGoalPackage", GetApprovedGoalPackagePathFor, GetApprovedGoalPackagePath,
         "20_Definition/22_Approved_Goal_Package.md"},
        {"GoalApprovalSnapshot", GetGoalApprovalSnapshotPathFor, GetGoalApprovalSnapshotPath,
         "20_Definition/22_Goal_Approval_Snapshot.md"},
        {"ElaborationWorking", GetElaborationWorkingPathFor, GetElaborationWorkingPath,
         "20_Definition/23_Elaboration_Working.md"},
        {"ApprovedDossier", GetApprovedDossierPathFor, GetApprovedDossierPath,
         "20_Definition/24_Approved_Elaboration_Dossier.md"},
    };
    return cases;
}

// Every builder, for the loaded folder and through the active builder, lands
// below `dataRoot`; the active builders give "" when nothing is loaded.
void ExpectAllBuilders(const std::string& folder, const std::string& dataRoot, bool loaded) {
    for (const auto& c : Builders()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.forFolder(folder), dataRoot + "/" + c.relative);
        // A doubled trailing separator must give the same path as the plain folder.
        EXPECT_EQ(c.forFolder(folder + "//"), dataRoot + "/" + c.relative);
        if (c.active) {
            // With nothing loaded, the active builder gives "" instead of a path under some
            // default root.
            EXPECT_EQ(c.active(), loaded ? dataRoot + "/" + c.relative : "");
        }
    }
}

using ProjectLayout = ProjectFixture;

TEST_F(ProjectLayout, NamesOfModesAndSidecar) {
    EXPECT_EQ(GetNativeModeTag(), "NATIVE");
    EXPECT_EQ(GetAdoptedModeTag(), "ADOPTED");
    EXPECT_EQ(GetSidecarFolderName(), ".mardotel");
    // Trailing separators and surrounding spaces are removed; the root gives "/.mardotel" without
    // a doubled slash, and a blank folder gives "".
    EXPECT_EQ(GetSidecarFolder("/w/App//"), "/w/App/.mardotel");
    EXPECT_EQ(GetSidecarFolder(" /w/App "), "/w/App/.mardotel");
    EXPECT_EQ(GetSidecarFolder("/"), "/.mardotel");
    EXPECT_EQ(GetSidecarFolder("  "), "");
}

TEST_F(ProjectLayout, BuildersOfLoadedNativeAndAdoptedProjects) {
    const std::string app = tmp / "App";
    Load(app, "NATIVE");
    ExpectAllBuilders(app, app, true);
    EXPECT_EQ(GetActiveDataRoot(), app);

    // Loading again with ADOPTED switches every builder to the sidecar below the same folder.
    Load(app, "ADOPTED");
    ExpectAllBuilders(app, app + "/.mardotel", true);
    EXPECT_EQ(GetActiveDataRoot(), app + "/.mardotel");
}

TEST_F(ProjectLayout, BuildersOfOtherFoldersFollowTheSidecarStateFile) {
    const std::string plain = tmp / "Plain";
    const std::string adopted = tmp / "Adopted";
    // Only the sidecar state file marks Adopted; its content is a bare section header.
    WriteRaw(adopted + "/.mardotel/00_State/00_Mardotel_State.cfg", "[Project]\r\n");

    ExpectAllBuilders(plain, plain, false);
    ExpectAllBuilders(adopted, adopted + "/.mardotel", false);

    // Another project being loaded changes nothing for these folders.
    Load(tmp / "Other", "ADOPTED");
    for (const auto& c : Builders()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.forFolder(plain), plain + "/" + c.relative);
        EXPECT_EQ(c.forFolder(adopted), adopted + "/.mardotel/" + c.relative);
    }
}

TEST_F(ProjectLayout, NothingLoadedOrBlankFolderGivesEmptyPaths) {
    EXPECT_EQ(GetActiveDataRoot(), "");
    EXPECT_EQ(GetActiveStateCfgPath(), "");
    for (const auto& c : Builders()) {
        SCOPED_TRACE(c.name);
        if (c.active) {
            EXPECT_EQ(c.active(), "");
        }
        // A blank folder gives "" from every For builder.
        EXPECT_EQ(c.forFolder("   "), "");
    }
    EXPECT_EQ(GetDataRootFor(""), "");
    EXPECT_EQ(BuildStateCfgPath(" "), "");
    // BuildStateCfgPath takes a data root directly and drops its trailing separators.
    EXPECT_EQ(BuildStateCfgPath("/d/root//"), "/d/root/00_State/00_Mardotel_State.cfg");
}

TEST_F(ProjectLayout, StoredDataRootAndModeWinForTheLoadedProject) {
    const std::string app = tmp / "App";
    // A sidecar state file on disk, but the record says otherwise.
    WriteRaw(app + "/.mardotel/00_State/00_Mardotel_State.cfg", "[Project]\r\n");
    Load(app, "NATIVE");
    // The stored root is used as written, minus trailing separators, even though a sidecar exists
    // on disk.
    ActiveProject().MardotelDataRoot = "/elsewhere/data//";
    EXPECT_EQ(GetDataRootFor(app), "/elsewhere/data");
    EXPECT_EQ(GetActiveDataRoot(), "/elsewhere/data");
    EXPECT_EQ(GetSubGoalsCsvPath(), "/elsewhere/data/10_Goals/11_Sub_Goals.csv");
    // The stored NATIVE mode wins over the sidecar state file.
    EXPECT_EQ(DetectProjectMode(app), "NATIVE");

    // Without a stored data root the stored mode decides.
    ActiveProject().MardotelDataRoot = "";
    EXPECT_EQ(GetDataRootFor(app), app);
    ActiveProject().ProjectMode = "ADOPTED";
    EXPECT_EQ(GetDataRootFor(app), app + "/.mardotel");
    // A blank stored mode falls back to the disk.
    ActiveProject().ProjectMode = " ";
    // A blank stored mode falls back to the disk, where the sidecar state file gives ADOPTED.
    EXPECT_EQ(DetectProjectMode(app), "ADOPTED");
}

// Folders match after trimming and resolving "//", "." and "..", but the comparison is
// case-sensitive and "-" or "_" are not ignored.
TEST_F(ProjectLayout, OnlyTheSameAbsolutePathIsTheLoadedProject) {
    Load("/w/App", "NATIVE");
    ActiveProject().MardotelDataRoot = "/stored/root";
    struct Case {
        const char* folder;
        bool sameProject;
    } cases[] = {
        {"/w/App", true},       {" /w/App/ ", true},  {"/w//App", true},     {"/w/x/../App/.", true},
        {"/w/app", false},      {"/W/App", false},    {"/w/A-pp", false},    {"/w/A_pp", false},
        {"/w/App2", false},     {"/w", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(GetDataRootFor(c.folder) == "/stored/root", c.sameProject);
    }
}

// A folder with both state files is ADOPTED, so the sidecar is checked first; a sidecar without
// the state file does not count.
TEST_F(ProjectLayout, DetectModeAndManagedFolders) {
    const std::string native = tmp / "Native";
    const std::string adopted = tmp / "Adopted";
    const std::string both = tmp / "Both";
    const std::string emptySidecar = tmp / "EmptySidecar";
    const std::string bare = tmp / "Bare";
    WriteRaw(native + "/00_State/00_Mardotel_State.cfg", "[Project]\r\n");
    WriteRaw(adopted + "/.mardotel/00_State/00_Mardotel_State.cfg", "[Project]\r\n");
    WriteRaw(both + "/00_State/00_Mardotel_State.cfg", "[Project]\r\n");
    WriteRaw(both + "/.mardotel/00_State/00_Mardotel_State.cfg", "[Project]\r\n");
    WriteRaw(emptySidecar + "/.mardotel/00_State/other.cfg", "");
    WriteRaw(bare + "/readme.txt", "");

    struct Case {
        std::string folder;
        const char* mode;
        bool managed;
    } cases[] = {
        {native, "NATIVE", true},        {adopted, "ADOPTED", true},     {both, "ADOPTED", true},
        {emptySidecar, "NATIVE", false}, {bare, "NATIVE", false},         {tmp / "Missing", "NATIVE", false},
        {adopted + "/", "ADOPTED", true}, {"", "NATIVE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(DetectProjectMode(c.folder), c.mode);
        EXPECT_EQ(IsManagedProjectFolder(c.folder), c.managed);
    }
    // The state file must be a file.
    const std::string folderAsState = tmp / "FolderAsState";
    // The state path here is a folder holding x, not a file, so the folder is not managed.
    WriteRaw(folderAsState + "/00_State/00_Mardotel_State.cfg/x", "");
    EXPECT_FALSE(IsManagedProjectFolder(folderAsState));
}

TEST_F(ProjectLayout, WorkspaceFolderForANewProject) {
    // The settings are shared, so they are saved and restored around the change.
    AppSettings saved = GetAppSettings();
    GetAppSettings().ProjectsRoot = tmp / "Projects/";
    // The root's trailing slash is dropped and the name is passed through the folder-name rules,
    // so "My App!" becomes My_App.
    EXPECT_EQ(GetWorkspaceFolderFor("My App!"), tmp / "Projects/My_App");
    GetAppSettings().ProjectsRoot = "";
    // An empty projects root falls back to TargetWorkspaces below the program folder.
    EXPECT_EQ(GetWorkspaceFolderFor("x"), tmp / "program/TargetWorkspaces/x");
    GetAppSettings() = saved;
}

// ---- Project-root detection ----

void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
    // Entries ending in '/' are folders, the rest files.
    for (const auto& e : entries) {
        // A folder entry is made by writing an empty .keep file inside it.
        if (!e.empty() && e.back() == '/')
            WriteRaw(root + "/" + e + ".keep", "");
        else
            WriteRaw(root + "/" + e, "x");
    }
}

using ProjectRootDetection = ProjectFixture;

// Weights as the cases show: src 20, .git 30, README 12, Makefile 18, tests 12; each row of
// markers adds once, however many entries in it match.
TEST_F(ProjectRootDetection, ScoresMarkersOncePerRowWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        int score;
    } cases[] = {
        {"git and src", {".git/", "src/"}, 50},
        {"two readmes count once", {"README.md", "readme.txt"}, 12},
        {"case of people's names ignored", {"ReadMe.MD", "MAKEFILE", "Src/", "TESTS/"}, 12 + 18 + 20 + 12},
        {"test and tests count once", {"test/", "tests/"}, 12},
        {"folder marker must be a folder", {"src", "include"}, 0},
        {"file marker must be a file", {"CMakeLists.txt/", "package.json/"}, 0},
        {"patterns", {"App.sln", "a.csproj", "b.CSPROJ", "x.pbp"}, 18 + 14 + 10},
        {"pattern is a suffix", {"App.sln.bak", "csproj"}, 0},
        {"build scripts", {"build.sh", "build.bat"}, 14},
        {"rust and go once", {"Cargo.toml", "go.mod"}, 18},
        {"everything",
         {".git/", "src/", "tests/", "include/", "README.md", "CMakeLists.txt", "Makefile", "package.json",
          "go.mod", "build.cmd", "AGENTS.md", "a.sln", "a.csproj", "a.pbp"},
         214},
        {"nothing", {"notes.txt", "docs/"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = tmp / (std::string("score/") + c.name);
        MakeTree(root, c.entries);
        // Surrounding spaces and a trailing slash do not change the score.
        EXPECT_EQ(ScoreProjectRootCandidate(root), c.score);
        EXPECT_EQ(ScoreProjectRootCandidate(" " + root + "/ "), c.score);
    }
    EXPECT_EQ(ScoreProjectRootCandidate(tmp / "missing"), 0);
    EXPECT_EQ(ScoreProjectRootCandidate(""), 0);
    WriteRaw(tmp / "afile", "x");
    // A missing path, a blank one and a file all score 0.
    EXPECT_EQ(ScoreProjectRootCandidate(tmp / "afile"), 0);
}

TEST_F(ProjectRootDetection, DescendsIntoStrictlyBetterSubfolders) {
    // outer scores 0, repo 44 (src, README.md, tests).
    const std::string outer = tmp / "outer";
    MakeTree(outer, {"notes.txt", "repo/src/", "repo/README.md", "repo/tests/"});
    // repo scores 44 (src 20, README 12, tests 12) against 0 for outer, so the search moves into
    // it.
    EXPECT_EQ(FindBestProjectRoot(outer), outer + "/repo");
    EXPECT_EQ(FindBestProjectRoot(outer + "/ "), outer + "/repo");

    // A subfolder scoring the same as its parent does not win.
    MakeTree(outer, {"repo/sub/src/", "repo/sub/README.md", "repo/sub/test/"});
    EXPECT_EQ(FindBestProjectRoot(outer), outer + "/repo");

    // A linked folder is never entered, however well its target scores: the
    // root found must lie inside the folder given.
    const std::string elsewhere = tmp / "elsewhere";
    MakeTree(elsewhere, {".git/", "src/", "CMakeLists.txt", "Makefile", "README.md", "tests/"});
    // The links are named to sort first, and their target scores high, yet neither is followed.
    std::filesystem::create_directory_symlink(elsewhere, outer + "/aaa-link");
    std::filesystem::create_directory_symlink(elsewhere, outer + "/repo/aaa-link");
    EXPECT_EQ(FindBestProjectRoot(outer), outer + "/repo");
}

TEST_F(ProjectRootDetection, FirstOfEqualSiblingsWinsAndHiddenFoldersAreSkipped) {
    const std::string root = tmp / "siblings";
    MakeTree(root, {"b/src/", "a/.git/", "c/src/", "c/include/", ".hidden/.git/", ".hidden/src/",
                    ".hidden/include/"});
    // a and b score 30 and 20, c scores 28, .hidden would score 58.
    EXPECT_EQ(FindBestProjectRoot(root), root + "/a");
    MakeTree(root, {"a2/.git/"});
    // a2 ties with a at 30; the first in sorted order keeps the lead.
    EXPECT_EQ(FindBestProjectRoot(root), root + "/a");  // a sorts before a2
}

TEST_F(ProjectRootDetection, StopsAfterFourLevels) {
    // Each level adds a marker, so every level beats the one above it.
    const std::string root = tmp / "chain";
    const char* markers[] = {"AGENTS.md", "include/", "README.md", "src/", ".git/"};
    std::string path = root;
    std::vector<std::string> levels;
    std::vector<std::string> have;
    // Level i holds the first i+1 markers, so each level scores higher than its parent.
    for (int i = 0; i < 5; ++i) {
        path += "/l" + std::to_string(i + 1);
        levels.push_back(path);
        have.push_back(markers[i]);
        MakeTree(path, have);
    }
    // From root the search goes at most four levels, reaching l4; starting one level lower, it
    // reaches l5.
    EXPECT_EQ(FindBestProjectRoot(root), levels[3]);
    EXPECT_EQ(FindBestProjectRoot(levels[0]), levels[4]);
}

TEST_F(ProjectRootDetection, MissingOrBlankStart) {
    EXPECT_EQ(FindBestProjectRoot("   "), "");
    const std::string missing = "  " + tmp / "nope" + "/ ";
    // A missing folder or a file comes back exactly as given, spaces and slash included; only a
    // blank start gives "".
    EXPECT_EQ(FindBestProjectRoot(missing), missing);
    WriteRaw(tmp / "file.txt", "x");
    EXPECT_EQ(FindBestProjectRoot(tmp / "file.txt"), tmp / "file.txt");
}

}  // namespace
}  // namespace mardotel::workspace::test
