// Adoption in-process: the sequence into the sidecar with the analysis of the
// scan (no provider is eligible here, so the analysis falls back), the
// reopening of a folder that holds a project, the refusals before anything
// is written, and the setup's files, sub-goal rows, board and routes.
#include "intake/project_adoption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adoption_fixture.h"
#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "intake/adoption_setup.h"
#include "platform/fs.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_util.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
namespace fs = std::filesystem;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// The sub-goal table's header row; it has no stamp field, so Unstamped passes it through whole,
// and every expected table in the tests starts with it.
constexpr const char kHeader[] =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|EvidenceHint|"
    "SuccessHint|LastUpdated";
// The gap text the fallback analysis reports for the two-file folder made in SetUp; the third
// sub-goal title and the elaboration draft both carry it word for word.
constexpr const char kGaps[] = "tests or verification artifacts; .gitignore hygiene; clear build entrypoint";
// The analysis summary for the fixture folder: the name from the README's first heading, then
// language, project type and build system, then the count of its two files, main.py and README.md.
constexpr const char kSummary[] =
    "Demo tool | Python | Python project | No clear build system detected | 2 files scanned";

// Each row's last field (the stamp) replaced by "<stamp>".
std::string Unstamped(const std::string& table) {
    // Rows are split only on CRLF, so a bare LF stays inside a row; the output keeps the same CRLF
    // separators, so it can be compared with a table built by Row.
    std::string out;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find("\r\n", start);
        const std::string line = table.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Everything after the last bar is cut, so "SG001|...|X" becomes "SG001|...|<stamp>"
        // whatever time the write recorded.
        out += line == kHeader ? line : line.substr(0, line.rfind('|') + 1) + "<stamp>";
        // The last row has no CRLF after it; stopping here keeps one from being added.
        if (end == std::string::npos) break;
        out += "\r\n";
        // Skips the two bytes of the CRLF just found.
        start = end + 2;
    }
    return out;
}

// Expected row for the sub-goal at list position n: empty parent, OPEN, priority n, depth 0,
// approval required 1, source heading "Adoption", empty owner, then the two hint texts built from
// the title.
std::string Row(int n, const std::string& id, const std::string& title) {
    return id + "||" + title + "|OPEN|" + std::to_string(n) + "|0|1|Adoption||Show concrete evidence for: " + title +
           "|The change is complete, stable, and reviewable.|<stamp>";
}

// Gives each test a folder named proj with a Python file and a README; the project name "proj" the
// tests expect is the folder's last path part.
class Adoption : public testing::AdoptionTest {
protected:
    void SetUp() override {
        AdoptionTest::SetUp();
        // The setup changes stage routes and saves the settings file under Program(), so the
        // settings must be set up before any adoption runs.
        ws::InitAppSettings();
        folder_ = tmp / "work/proj";
        WriteRaw(folder_ + "/main.py", "print()\n");
        WriteRaw(folder_ + "/README.md", "# Demo tool\r\nIt does things.\r\n");
    }
    void TearDown() override {
        // As at start-up: no settings path fixed to this test's program folder.
        ws::GetAppSettings() = ws::AppSettings{};
        AdoptionTest::TearDown();
    }
    // Every file adoption writes lives under the folder's .mardotel sidecar; this joins a path
    // relative to it.
    std::string Sidecar(const std::string& relative) const { return folder_ + "/.mardotel/" + relative; }

    std::string folder_;
};

TEST_F(Adoption, AdoptsIntoTheSidecarWithTheFallbackAnalysis) {
    std::string message;
    // The path comes with spaces around it and a doubled trailing slash; the message and record
    // below show the plain folder path, so adoption trims both before use.
    ASSERT_TRUE(AdoptExistingProject("  " + folder_ + "//  ", message)) << message;
    EXPECT_EQ(message, "Existing project adopted in sidecar mode: proj\r\nProject Root: " + folder_ +
                           "\r\nMardotel Data Root: " + folder_ + "/.mardotel\r\n" + kSummary);

    // A reference to the record adoption has just made active; the fields below are read from it.
    const ws::ProjectRecord& r = ws::ActiveProject();
    EXPECT_EQ(r.ProjectName.str(), "proj");
    EXPECT_EQ(r.ProjectFolder.str(), folder_);
    EXPECT_EQ(r.ProjectMode.str(), "ADOPTED");
    EXPECT_EQ(r.ProjectOriginType.str(), "ADOPTED");
    EXPECT_EQ(r.GoalStageStatus.str(), "Refined draft");
    EXPECT_EQ(r.ElaborationStageStatus.str(), "Working draft");
    // Neither stage counts as ready: the adopted goal waits for review, and the reason says so.
    EXPECT_EQ(r.GoalReady, 0);
    EXPECT_EQ(r.ElaborationReady, 0);
    EXPECT_EQ(r.GoalApprovalInvalidReason.str(), "Imported adopted project requires review and approval.");
    EXPECT_EQ(r.SubGoalCount, 3);
    EXPECT_TRUE(RawExists(Sidecar("00_State/00_Mardotel_State.cfg")));
    // Only the nine folders listed next are made; the autopilot and completion folders are not.
    EXPECT_FALSE(RawExists(Sidecar("80_Autopilot")));
    EXPECT_FALSE(RawExists(Sidecar("85_Completion")));
    for (const char* sub : {"00_State", "10_Goals", "20_Definition", "30_Experts", "40_Cycles", "50_Evidence",
                            "60_Execution", "70_Batches", "90_Logs"})
        EXPECT_TRUE(fs::is_directory(Sidecar(sub))) << sub;
    // The folder's own files are untouched: only the sidecar is new.
    std::vector<std::string> top;
    // Lists direct children only; the sidecar's own tree is checked above.
    for (const auto& e : fs::directory_iterator(folder_)) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{".mardotel", "README.md", "main.py"}));

    const std::string goal = ReadRaw(Sidecar("20_Definition/20_Raw_Order.txt"));
    // Only the start is fixed; the goal text may go on after its first line.
    EXPECT_TRUE(goal.starts_with("Adopt and continue the existing project \"proj\".\r\n")) << goal;
    // The refined order is the raw order, a blank line, a heading and the analysis summary.
    EXPECT_EQ(ReadRaw(Sidecar("20_Definition/21_AI_Refined_Order.txt")),
              goal + "\r\n\r\nAdoption analysis summary:\r\n" + kSummary);
    EXPECT_EQ(ReadRaw(Sidecar("20_Definition/23_Elaboration_Working.md")),
              BuildAdoptionElaborationDraft("proj", "Demo tool", kGaps));
    // The approved and snapshot files exist but stay empty until something is approved.
    for (const char* empty : {"22_Approved_Goal_Package.md", "22_Goal_Approval_Snapshot.md",
                              "24_Approved_Elaboration_Dossier.md"})
        EXPECT_EQ(ReadRaw(Sidecar(std::string("20_Definition/") + empty)), "") << empty;
    // Stamps are masked; ids SG001..SG003 match priorities 1..3, and the third title ends with the
    // gap text.
    EXPECT_EQ(Unstamped(ReadRaw(Sidecar("10_Goals/11_Sub_Goals.csv"))),
              std::string(kHeader) + "\r\n" +
                  Row(1, "SG001", "Baseline the existing project structure and current behavior of proj.") + "\r\n" +
                  Row(2, "SG002", "Repair or document the build and verification path.") + "\r\n" +
                  Row(3, "SG003", std::string("Close the most important missing pieces first: ") + kGaps));
    // The setup file ends with a multi-line block between "<<Name" and ">>" that holds the
    // suggested stage defaults.
    EXPECT_EQ(ReadRaw(Sidecar("00_State/03_Adoption_Setup.cfg")),
              "[AdoptionSetup]\r\nProjectMode=ADOPTED\r\nProjectRoot=" + folder_ + "\r\nMardotelDataRoot=" + folder_ +
                  "/.mardotel\r\nDetectedTargetLanguage=Python\r\nDetectedProjectType=Python project\r\n"
                  "DetectedBuildSystem=No clear build system detected\r\n"
                  "BoardProposalStatus=Working board proposal created from expert seeds.\r\n"
                  "<<SuggestedStageDefaults\r\nDefinition=LM Studio\r\nElaboration=LM Studio\r\n"
                  "ExpertBoard=LM Studio\r\nDiscussion=LM Studio\r\nExecution=LM Studio\r\nTesting=LM Studio\r\n"
                  "Review=LM Studio\r\nCompletion=LM Studio\r\nTranscribe=OpenAI Whisper / Transcribe\r\n>>");
    // The setup's routes are the settings' now, and saved.
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyExecution()), "LMSTUDIO");
    // The saved settings file holds the new route key, so the route survives a restart.
    EXPECT_NE(ReadRaw(Program() + "/Config/Mardotel.cfg").find("LMSTUDIO"), std::string::npos);
    // The Python board: the three common seeds and E000005.
    ASSERT_EQ(boards::GetBoardMemberCount(), 4);
    // Board members are numbered from 1, so member 4 is the last, the language's own seed.
    EXPECT_EQ(boards::GetBoardMember(4)->SourceExpertID.str(), "E000005");
    // The board name comes from the detected language.
    EXPECT_EQ(boards::GetActiveBoardSettings().BoardName.str(), "Python Continuation Board");
}

TEST_F(Adoption, AFolderThatHoldsAProjectIsReopenedNotAnalysedAgain) {
    std::string message;
    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    const std::string raw = Sidecar("20_Definition/20_Raw_Order.txt");
    // A user's own goal text written after the first adoption; reopening must leave it as it is.
    WriteRaw(raw, "My own goal");
    // Unloads the project so the second call finds it on disk and does not treat it as already
    // open.
    project::ResetProjectState();
    // A trailing slash still finds the same project, and the message says reopened, not adopted.
    ASSERT_TRUE(AdoptExistingProject(folder_ + "/", message)) << message;
    EXPECT_EQ(message, "Existing adopted Mardotel project reopened: proj");
    EXPECT_EQ(ReadRaw(raw), "My own goal");

    // A native project folder keeps its files in its own 00_State.
    const std::string native = CreateLoaded("Native One");
    project::ResetProjectState();
    ASSERT_TRUE(AdoptExistingProject(native, message)) << message;
    EXPECT_EQ(message, "Existing adopted Mardotel project reopened: Native One");
    EXPECT_EQ(ws::ActiveProject().ProjectMode.str(), "NATIVE");
    // A native project gains no sidecar when it is reopened this way.
    EXPECT_FALSE(RawExists(native + "/.mardotel"));
}

// Seed files only where none exists; a failed step leaves no state file, so
// the next adoption runs the whole sequence again.
TEST_F(Adoption, SeedsOnlyWhatIsMissingAndAFailureLeavesNoStateFile) {
    // A goal state file that exists before adoption; seeding must leave it, revision 7 included.
    WriteRaw(Sidecar("10_Goals/14_Goal_State.cfg"), "[GoalState]\r\nGoalRevision=7\r\n");
    // One write is made to fail; the message below names the main goal file as the one it hit.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    std::string message;
    EXPECT_FALSE(AdoptExistingProject(folder_, message));
    EXPECT_EQ(message, "Could not write " + Sidecar("10_Goals/10_Main_Goal.md") + ".");
    // With no state file the project does not count as adopted, so the next call runs the whole
    // sequence.
    EXPECT_FALSE(RawExists(Sidecar("00_State/00_Mardotel_State.cfg")));

    // The setup's sub-goal list cannot be written: a folder stands in its way.
    fs::create_directories(Sidecar("10_Goals/11_Sub_Goals.csv"));
    EXPECT_FALSE(AdoptExistingProject(folder_, message));
    EXPECT_EQ(message, "Could not write " + Sidecar("10_Goals/11_Sub_Goals.csv") + ".");
    EXPECT_FALSE(RawExists(Sidecar("00_State/00_Mardotel_State.cfg")))
        << "the board save of the setup saved the record; the failure takes it back";
    // The setup file is not written either once the sub-goal write has failed.
    EXPECT_FALSE(RawExists(Sidecar("00_State/03_Adoption_Setup.cfg")));

    fs::remove(Sidecar("10_Goals/11_Sub_Goals.csv"));
    // With the block gone, the third call adopts anew rather than reopening, since no state file
    // was left.
    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    EXPECT_TRUE(message.starts_with("Existing project adopted in sidecar mode: proj\r\n")) << message;
    // Seeding skipped the goal state file because it existed; revision 7 is still there.
    EXPECT_EQ(ReadRaw(Sidecar("10_Goals/14_Goal_State.cfg")), "[GoalState]\r\nGoalRevision=7\r\n");
}

// Each checked write of the setup ends it with its path, before the routes
// or the settings change.
TEST_F(Adoption, EachSetupWriteIsChecked) {
    std::string message;
    // Adopt first so the analysis file exists for RunAdoptionSetup to read.
    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    const std::string settings = Program() + "/Config/Mardotel.cfg";
    // A route set and saved by hand; a failed setup must leave both the route and the settings
    // file like this.
    ws::SetStageRoute(ws::GetStageKeyExecution(), "CODEX");
    ASSERT_TRUE(ws::SaveAppConfig());
    const std::string savedSettings = ReadRaw(settings);
    // The files RunAdoptionSetup writes, in the order the loop blocks them.
    const std::string paths[] = {
        Sidecar("20_Definition/20_Raw_Order.txt"),      Sidecar("20_Definition/21_AI_Refined_Order.txt"),
        Sidecar("20_Definition/23_Elaboration_Working.md"), Sidecar("20_Definition/24_Approved_Elaboration_Dossier.md"),
        Sidecar("10_Goals/11_Sub_Goals.csv"),           boards::GetActiveBoardCfgPath(folder_),
        Sidecar("00_State/03_Adoption_Setup.cfg"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // A folder of the same name makes the write of that path fail; the files before it are
        // written again on each pass.
        fs::remove(path);
        fs::create_directories(path);
        EXPECT_FALSE(RunAdoptionSetup(folder_, message));
        EXPECT_EQ(message, "Could not write " + path + ".");
        EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyExecution()), "CODEX");
        EXPECT_EQ(ReadRaw(settings), savedSettings);
        // Removes the block so the next pass gets past this file to the next one.
        fs::remove(path);
    }
    // Without the analysis file the setup stops before any write.
    fs::remove(Sidecar("00_State/02_Agent_Project_Analysis.cfg"));
    EXPECT_FALSE(RunAdoptionSetup(folder_, message));
    EXPECT_EQ(message, "Agent analysis is missing.");
}

// Adoption writes only into a real sidecar, and only for a folder whose path
// fits the record: refused before anything is written or reopened.
TEST_F(Adoption, RefusesLinkedSidecarsAndOverLongPaths) {
    // A folder that looks like a project; adoption must neither read it as one nor write into it.
    const std::string outside = tmp / "outside";
    WriteRaw(outside + "/00_State/00_Mardotel_State.cfg", "ProjectName=Elsewhere\r\n");
    // Each case builds one bad sidecar, then names the path that is refused and why.
    const struct {
        const char* what;
        void (*make)(const std::string& folder, const std::string& outside);
        const char* path;
        const char* reason;
    } cases[] = {
        {"sidecar linked outside", [](const std::string& f, const std::string& o) {
             // The sidecar itself is a link to the outside folder.
             fs::create_directory_symlink(o, f + "/.mardotel");
         }, "/.mardotel", "is a link"},
        {"a link inside the sidecar", [](const std::string& f, const std::string& o) {
             fs::create_directories(f + "/.mardotel");
             // The sidecar is a real folder, but one of its subfolders links outside.
             fs::create_directory_symlink(o + "/00_State", f + "/.mardotel/00_State");
         }, "/.mardotel/00_State", "is a link"},
        {"a sidecar that is a file", [](const std::string& f, const std::string&) {
             // A plain file sits where the sidecar folder should be.
             WriteRaw(f + "/.mardotel", "x");
         }, "/.mardotel", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case built, so each case starts from a folder with no sidecar.
        fs::remove_all(folder_ + "/.mardotel");
        c.make(folder_, outside);
        std::string message;
        EXPECT_FALSE(AdoptExistingProject(folder_, message));
        EXPECT_EQ(message, "Adoption stopped: " + folder_ + c.path + " " + c.reason +
                               "; Mardotel writes only into a real .mardotel folder.");
        // Refused before loading: no project is active afterwards.
        EXPECT_FALSE(ws::IsProjectLoaded());
        EXPECT_EQ(ReadRaw(outside + "/00_State/00_Mardotel_State.cfg"), "ProjectName=Elsewhere\r\n");
        // The outside folder still holds only its 00_State folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    fs::remove_all(folder_ + "/.mardotel");

    // A folder whose path, or whose sidecar's, does not fit 511 bytes.
    for (const size_t length : {size_t{505}, size_t{520}}) {
        std::string deep = tmp.path();
        while (deep.size() + 1 < length) deep += "/" + std::string(std::min<size_t>(60, length - deep.size() - 1), 'd');
        fs::create_directories(deep);
        WriteRaw(deep + "/a.py", "x\n");
        std::string message;
        EXPECT_FALSE(AdoptExistingProject(deep, message));
        // At 505 bytes the folder fits, but its sidecar path (10 more, 515) does not, so the
        // sidecar is named; at 520 the folder itself is named.
        const std::string named = deep.size() > 511 ? deep : deep + "/.mardotel";
        EXPECT_EQ(message, "Project folder path is too long: " + named);
        EXPECT_FALSE(RawExists(deep + "/.mardotel"));
    }
}

// Nothing of the project active before carries over into the adopted one.
TEST_F(Adoption, StartsFromACleanRecord) {
    // An earlier project with approval, rejection, revision and cycle values set below; none may
    // survive adoption.
    CreateLoaded("Earlier");
    ws::ProjectRecord& r = ws::ActiveProject();
    r.RawSignature = "5:100";
    r.GoalApprovedValid = 1;
    r.GoalApprovalStamp = "01-01-2026 10:00:00";
    r.LastRejectedStage = "GOAL_DEFINITION";
    r.GoalRevision = 4;
    ws::CurrentCycle().CycleID = "Cycle_0009";
    std::string message;
    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    EXPECT_EQ(r.GoalApprovedValid, 0);
    EXPECT_EQ(r.GoalApprovalStamp.str(), "");
    EXPECT_EQ(r.LastRejectedStage.str(), "");
    EXPECT_EQ(r.GoalRevision, 0);
    EXPECT_EQ(ws::CurrentCycle().CycleID.str(), "");
    // The signature is only checked to differ from the planted value; the test does not fix what
    // it becomes.
    EXPECT_NE(r.RawSignature.str(), "5:100");
}

// The setup from an analysis file as a model's answer left it: its goal,
// sub-goal list (a heading line is a sub-goal too), board type and routes.
TEST_F(Adoption, SetupFromAGivenAnalysis) {
    std::string message;
    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    // A model-style answer: multi-line values sit between "<<Name" and ">>"; the sub-goal list
    // mixes a heading, a numbered line, a blank line and a starred line.
    WriteRaw(Sidecar("00_State/02_Agent_Project_Analysis.cfg"),
             "[AgentProjectAnalysis]\r\nUsedProvider=LMSTUDIO\r\n<<ProjectPurpose\r\nA demo.\r\nFor tests.\r\n>>\r\n"
             "<<SuggestedGoal\r\nFinish it.\r\nCarefully.\r\n>>\r\n<<SuggestedSubGoals\r\nFirst steps\r\n1) Fix build"
             "\r\n\r\n* Add tests\r\n>>\r\n<<SuggestedBoardType\r\nGeneral software continuation board\r\n>>\r\n"
             "<<SuggestedStageDefaults\r\nReview=Use Board Default\r\nExecution=Use Board Default\r\nTesting=\r\n>>");
    // The trailing slash is accepted here too.
    ASSERT_TRUE(RunAdoptionSetup(folder_ + "/", message)) << message;
    EXPECT_EQ(message, "Adoption setup prepared in the Mardotel sidecar.");
    // The raw order is the suggested goal exactly, with no CRLF after it.
    EXPECT_EQ(ReadRaw(Sidecar("20_Definition/20_Raw_Order.txt")), "Finish it.\r\nCarefully.");
    EXPECT_EQ(ReadRaw(Sidecar("20_Definition/21_AI_Refined_Order.txt")),
              std::string("Finish it.\r\nCarefully.\r\n\r\nAdoption analysis summary:\r\n") + kSummary);
    EXPECT_EQ(ReadRaw(Sidecar("20_Definition/23_Elaboration_Working.md")),
              "# Elaboration Working Draft\r\n\r\n## Project Continuation Context\r\nproj is an adopted existing "
              "project. Preserve the real project tree and use Mardotel sidecar artifacts only for orchestration."
              "\r\n\r\n## Current Purpose\r\nA demo.\r\nFor tests.\r\n\r\n## Likely Gaps To Address\r\n" +
                  std::string(kGaps) +
                  "\r\n\r\n## Execution Notes\r\n- Work inside the existing project root.\r\n- Keep Mardotel "
                  "orchestration data inside .mardotel.\r\n- Prefer small, verifiable steps with tests or explicit "
                  "evidence.");
    // The goal refresh has read the list back: three rows, the gap kept.
    EXPECT_EQ(ws::SubGoalCount(), 3);
    EXPECT_EQ(ws::SubGoalAt(1).Title.str(), "First steps");
    EXPECT_EQ(ws::SubGoalAt(3).SubGoalID.str(), "SG004");
    EXPECT_EQ(ws::SubGoalAt(3).Priority, 4);
    // The first row, the heading line, becomes the current sub-goal.
    EXPECT_EQ(ws::ActiveProject().CurrentSubGoal.str(), "First steps");
    const std::string setup = ReadRaw(Sidecar("00_State/03_Adoption_Setup.cfg"));
    // Execution and Testing end up as Auto (Local First) although the analysis gave Use Board
    // Default and an empty value; only Review keeps Use Board Default.
    EXPECT_TRUE(setup.ends_with("\r\n<<SuggestedStageDefaults\r\nDefinition=LM Studio\r\nElaboration=LM Studio\r\n"
                                "ExpertBoard=LM Studio\r\nDiscussion=LM Studio\r\nExecution=Auto (Local First)\r\n"
                                "Testing=Auto (Local First)\r\nReview=Use Board Default\r\nCompletion=LM Studio\r\n"
                                "Transcribe=OpenAI Whisper / Transcribe\r\n>>"))
        << setup;
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyReview()), "BOARD_DEFAULT");
    // The routes in the settings match what the setup file shows.
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyExecution()), "AUTO_LOCAL");
}

TEST(AdoptionSetupParts, SubGoalRowsFromAnyListText) {
    const struct {
        const char* what;
        std::string list;
        // Each pair is the item's line number in the list, which sets both its id and its
        // priority, and its expected title.
        std::vector<std::pair<int, std::string>> rows;  // line number, title
    } cases[] = {
        {"a heading and two items", "Plan\n- Fix build\n- Add tests", {{1, "Plan"}, {2, "Fix build"}, {3, "Add tests"}}},
        {"numbered and starred items", "1) Fix build\r\n* Fix build\r\n+ Ship", {{1, "Fix build"}, {2, "Fix build"}, {3, "Ship"}}},
        {"blank lines leave gaps", "- One\n\n   \n- Four", {{1, "One"}, {4, "Four"}}},
        {"a bar in a title is escaped", "- a | b", {{1, "a \\p b"}}},
    };
    mardotel::testing::TempDir dir;
    // The sub-goal file is written under the active record's data root, so both paths point at the
    // temp folder.
    ws::ProjectRecord& r = ws::ActiveProject();
    r.ProjectFolder = dir.path();
    r.MardotelDataRoot = dir.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteAdoptionSubGoals(c.list));
        std::string expected = kHeader;
        for (const auto& [n, title] : c.rows) {
            // Pads to three digits: 7 gives "007" and SG007; 42 gives "0042", cut to "042".
            const std::string digits = "00" + std::to_string(n);
            expected += "\r\n" + Row(n, "SG" + digits.substr(digits.size() - 3), title);
        }
        EXPECT_EQ(Unstamped(ReadRaw(dir / "10_Goals/11_Sub_Goals.csv")), expected);
    }
    // Every line counts: from line 1000 on the identifier grows a digit
    // instead of repeating SG000..SG999.
    std::string many;
    for (int i = 1; i <= 1005; ++i) many += "- item " + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteAdoptionSubGoals(many));
    const std::string table = ReadRaw(dir / "10_Goals/11_Sub_Goals.csv");
    // A header and 1005 rows joined by CRLF, with none after the last, give 1005 line feeds.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1005);
    // SG001 occurs once: its first match is also its last.
    EXPECT_EQ(table.find("\r\nSG001||", 10), table.rfind("\r\nSG001||"));
    EXPECT_EQ(table.find("\r\nSG000||"), std::string::npos);
    EXPECT_NE(table.find("\r\nSG999||item 999|"), std::string::npos);
    EXPECT_NE(table.find("\r\nSG1000||item 1000|OPEN|1000|"), std::string::npos);
    EXPECT_NE(table.find("\r\nSG1005||item 1005|OPEN|1005|"), std::string::npos);
    // Clears the record so later tests do not find the temp folder as their project.
    ws::ActiveProject() = ws::ProjectRecord{};
}

TEST(AdoptionSetupParts, StageRoutesAndExpertSeeds) {
    ws::InitAppSettings();
    // Names and values are matched without regard to case and with spaces trimmed; "Finalise"
    // reaches the Completion route, and the other lines change nothing checked here.
    ApplyStageRoutes("VALIDATION=Codex\r\nTesting=Auto (Local First)\r\n expert_board = use board default \r\n"
                     "Nonsense=Codex\r\nno equals sign\r\nFinalise=codex");
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyTesting()), "AUTO_LOCAL");
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyExpertBoard()), "BOARD_DEFAULT");
    EXPECT_EQ(ws::GetStageRoute(ws::GetStageKeyCompletion()), "CODEX");
    // Resets the settings so the changed routes do not carry into later tests.
    ws::GetAppSettings() = ws::AppSettings{};

    const struct {
        const char* language;
        const char* seeds;
    } seeds[] = {
        {" powerbasic ", "E000001\r\nE000002\r\nE000003\r\nE000006"},
        {"Python", "E000001\r\nE000002\r\nE000003\r\nE000005"},
        {"TypeScript", "E000001\r\nE000002\r\nE000003\r\nE000005"},
        {"C/C++", "E000001\r\nE000002\r\nE000003"},
        {"", "E000001\r\nE000002\r\nE000003"},
    };
    // The language is trimmed and matched without case: Python and TypeScript add E000005,
    // PowerBASIC adds E000006, and any other or empty language gets only the three common seeds.
    for (const auto& s : seeds) EXPECT_EQ(GetDefaultExpertSeeds(s.language), s.seeds) << s.language;
}

TEST_F(Adoption, TheBoardComesFromAMatchingPresetWhenOneExists) {
    // A preset whose name holds the language's loose key.
    std::string message;
    // A one-member board saved as a preset whose name holds "Python".
    boards::ClearBoardMembers(message);
    ASSERT_TRUE(boards::AddBoardMember("E000002", message)) << message;
    ASSERT_TRUE(boards::SaveBoardAsPreset("My Python crew", message)) << message;
    boards::LoadBoardPresets();
    // A lower-case language finds the preset by its name; no match and blank input both give an
    // empty id.
    const std::string id = FindBoardPresetForLanguage("python");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(FindBoardPresetForLanguage("Rust"), "");
    EXPECT_EQ(FindBoardPresetForLanguage("  "), "");
    Reset();

    ASSERT_TRUE(AdoptExistingProject(folder_, message)) << message;
    // The setup file names the preset the board was loaded from.
    EXPECT_NE(ReadRaw(Sidecar("00_State/03_Adoption_Setup.cfg"))
                  .find("BoardProposalStatus=Working board proposal loaded from preset " + id + ".\r\n"),
              std::string::npos);
    // The board holds the preset's single member, not the four language seeds.
    ASSERT_EQ(boards::GetBoardMemberCount(), 1);
    EXPECT_EQ(boards::GetBoardMember(1)->SourceExpertID.str(), "E000002");
    // The board name still comes from the language, and the review provider is LMSTUDIO.
    EXPECT_EQ(boards::GetActiveBoardSettings().BoardName.str(), "Python Continuation Board");
    EXPECT_EQ(boards::GetActiveBoardSettings().PreferredReviewProvider.str(), "LMSTUDIO");
}

}  // namespace
}  // namespace mardotel::intake
