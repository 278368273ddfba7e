// Task templates and the projects made from them: the texts compared whole,
// the files and record of a new project, its refusals, the clean start after
// another project, and the completion of a creation a kill cut short.
#include "intake/template_projects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "intake/task_templates.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "project/project_lifecycle.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
namespace fs = std::filesystem;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Header of the sub-goal table with its twelve columns; every seed builder starts with it, and the
// stamp argument "S" fills the final LastUpdated column.
constexpr const char kHeader[] =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|EvidenceHint|"
    "SuccessHint|LastUpdated\r\n";

// The goal texts and the book and docs rows are compared whole; the refactor goal shows that an
// empty focus argument is inserted as is, leaving "set of  files" with two spaces.
TEST(TaskTemplates, GoalTextsAndRows) {
    // The book rows title the first chapter "Introduction and Setup" and the last one "Conclusion
    // and Resolution"; with one chapter only the first title appears.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {BuildImplementGoalText("Calc", "Rust"),
         "# Implement: Calc\r\n\r\nCreate a new Rust project based on the approved plan/specification.\r\n"
         "Follow the plan precisely. Produce clean, tested, documented code.\r\n"},
        {BuildRefactorGoalText("Legacy", ""),
         "# Refactor and Improve: Legacy\r\n\r\nWork on a focused set of  files.\r\n"
         "Preserve existing behavior while improving structure, performance, or readability.\r\n"},
        {BuildBugFixGoalText("App", "Crash on save"),
         "# Bug Fix: App\r\n\r\nFix the following issue in the codebase:\r\nCrash on save\r\n\r\n"
         "Preserve all existing working behavior. Add a regression test if possible.\r\n"},
        {BuildBookGoalText("Tide", "Ann", "Sea", 3, 900),
         "# Book: Tide by Ann\r\n\r\nWrite a Sea book with 3 chapters, approximately 900 words total.\r\n"
         "Each chapter must be a self-contained narrative unit that advances the overall arc.\r\n"
         "Maintain consistent voice, grammar, and pacing throughout.\r\n"},
        {BuildDocsSeedRows("S"),
         std::string(kHeader) +
             "SG001||Write README with setup and usage instructions|OPEN|1|0|1|Docs Plan||Show README content and "
             "structure|README is complete and accurate|S\r\n"
             "SG002||Document public APIs and interfaces|OPEN|2|0|1|Docs Plan||Show API docs and examples|API docs "
             "are complete|S\r\n"
             "SG003||Write architecture overview and contribution guide|OPEN|3|0|1|Docs Plan||Show architecture "
             "diagram and guide|Docs are complete and reviewed|S\r\n"},
        {BuildBookSubGoalRows(1, "S"),
         std::string(kHeader) +
             "SG001||Write Chapter 1: Introduction and Setup|OPEN|1|0|1|Book Outline||Show word count and content "
             "file for Chapter 1|Chapter 1 is complete and reviewed|S\r\n"},
        {BuildBookSubGoalRows(3, "S"),
         std::string(kHeader) +
             "SG001||Write Chapter 1: Introduction and Setup|OPEN|1|0|1|Book Outline||Show word count and content "
             "file for Chapter 1|Chapter 1 is complete and reviewed|S\r\n"
             "SG002||Write Chapter 2|OPEN|2|0|1|Book Outline||Show word count and content file for Chapter 2|"
             "Chapter 2 is complete and reviewed|S\r\n"
             "SG003||Write Chapter 3: Conclusion and Resolution|OPEN|3|0|1|Book Outline||Show word count and "
             "content file for Chapter 3|Chapter 3 is complete and reviewed|S\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
    // The remaining seed builders are checked only for the header, a first SG001 row and the stamp
    // ending.
    for (const std::string& rows : {BuildImplementSeedRows("S"), BuildPlanAndBuildSeedRows("S"),
                                    BuildDiscoverSeedRows("S"), BuildRefactorSeedRows("S"), BuildBugFixSeedRows("S"),
                                    BuildAddTestsSeedRows("S")}) {
        EXPECT_TRUE(rows.starts_with(std::string(kHeader) + "SG001||")) << rows;
        EXPECT_TRUE(rows.ends_with("|S\r\n")) << rows;
    }
    // Only the dossier's opening and its closing constraints are pinned.
    const std::string dossier = BuildBookExecutionDossier("Tide");
    EXPECT_TRUE(dossier.starts_with("# Execution Dossier: Tide\r\n\r\n## Output Format\r\n")) << dossier;
    EXPECT_TRUE(dossier.ends_with("\r\n## Constraints\r\n- No chapter may exceed 20% above average length\r\n"
                                  "- Maintain character consistency throughout\r\n"))
        << dossier;
    // At 999 chapters the last row is SG999, still three digits, with priority 999 and the
    // conclusion title.
    const std::string many = BuildBookSubGoalRows(999, "S");
    EXPECT_NE(many.find("\r\nSG999||Write Chapter 999: Conclusion and Resolution|OPEN|999|"), std::string::npos);
}

class TemplateProjects : public mardotel::testing::LifecycleTest {
protected:
    // The workspaces root below this test's program folder.
    void SetUp() override {
        // The settings are replaced with a default-constructed AppSettings before the base SetUp
        // runs, so nothing set by an earlier test carries over.
        ws::GetAppSettings() = ws::AppSettings{};
        LifecycleTest::SetUp();
    }
};

TEST_F(TemplateProjects, CreatesAnApprovedNativeProject) {
    std::string message;
    // The name's outer spaces are trimmed for both the folder and the message, and an empty root
    // means the fixture's workspaces root.
    ASSERT_TRUE(CreateTemplateProject("  Calc  ", "", "# Implement: Calc\r\n", BuildImplementSeedRows("S"),
                                      "# Execution Dossier\r\n\r\nImplement it.", "Rust", message))
        << message;
    EXPECT_EQ(message, "Project created: Calc");
    const std::string folder = Root() + "/Calc";
    const ws::ProjectRecord& r = ws::ActiveProject();
    EXPECT_EQ(r.ProjectFolder.str(), folder);
    // A native project keeps its data in the project folder itself.
    EXPECT_EQ(r.MardotelDataRoot.str(), folder);
    EXPECT_EQ(r.ProjectMode.str(), "NATIVE");
    EXPECT_EQ(r.ProjectOriginType.str(), "MARDOTEL");
    EXPECT_EQ(r.TargetLanguage.str(), "Rust");
    EXPECT_EQ(r.GoalReady, 1);
    EXPECT_EQ(r.ElaborationReady, 1);
    EXPECT_EQ(r.GoalStageStatus.str(), "Approved");
    EXPECT_EQ(r.ActiveSubGoalID.str(), "SG001");
    // The active subgoal is SG001 of the implement seed rows, with that row's title.
    EXPECT_EQ(r.CurrentSubGoal.str(), "Set up project scaffolding and build system");
    // GoalSummary holds only the dossier's first line.
    EXPECT_EQ(r.GoalSummary.str(), "# Execution Dossier");
    EXPECT_EQ(ReadRaw(folder + "/10_Goals/10_Main_Goal.md"), "# Implement: Calc\r\n");
    EXPECT_EQ(ReadRaw(folder + "/20_Definition/24_Approved_Elaboration_Dossier.md"),
              "# Execution Dossier\r\n\r\nImplement it.");
    EXPECT_EQ(ReadRaw(folder + "/20_Definition/20_Raw_Order.txt"), "");
    EXPECT_TRUE(RawExists(folder + "/00_State/00_Mardotel_State.cfg"));

    // The state file holds it: a load finds both stages ready.
    project::ResetProjectState();
    ASSERT_TRUE(project::LoadProject(folder, message)) << message;
    EXPECT_EQ(ws::ActiveProject().GoalReady, 1);
    EXPECT_EQ(ws::ActiveProject().ElaborationReady, 1);
    EXPECT_EQ(ws::SubGoalCount(), 3);

    // Refusals change nothing, not even the active project.
    const struct {
        const char* name;
        std::string root;
        std::string said;
    } refusals[] = {
        {"  ", "", "Project name is required."},
        {"Calc", "", "Project folder already exists: " + folder},
        {"Calc", tmp / std::string(520, 'x'), "Project folder path is too long: " + (tmp / std::string(520, 'x')) + "/Calc"},
    };
    for (const auto& c : refusals) {
        EXPECT_FALSE(CreateTemplateProject(c.name, c.root, "g", "t", "d", "", message));
        EXPECT_EQ(message, c.said);
        EXPECT_EQ(ws::ActiveProject().ProjectFolder.str(), folder);
    }
}

TEST_F(TemplateProjects, BooksAndTheirLimits) {
    std::string message;
    const std::string root = tmp / "books";
    // The root's trailing slash does not double: the folder is root + "/Tide".
    ASSERT_TRUE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, root + "/", message)) << message;
    EXPECT_EQ(message, "Book project created: Tide");
    const ws::ProjectRecord& r = ws::ActiveProject();
    EXPECT_EQ(r.ProjectFolder.str(), root + "/Tide");
    EXPECT_EQ(r.DetectedProjectType.str(), "Book");
    EXPECT_EQ(r.AnalysisSummary.str(), "Sea book with 2 chapters");
    EXPECT_EQ(r.CurrentSubGoal.str(), "Write Chapter 1: Introduction and Setup");
    // One subgoal row per chapter.
    EXPECT_EQ(r.SubGoalCount, 2);
    EXPECT_EQ(ReadRaw(root + "/Tide/10_Goals/10_Main_Goal.md"), BuildBookGoalText("Tide", "Ann", "Sea", 2, 900));
    EXPECT_EQ(ReadRaw(root + "/Tide/20_Definition/23_Elaboration_Working.md"), BuildBookExecutionDossier("Tide"));

    EXPECT_FALSE(CreateBookProject(" ", "Ann", "Sea", 2, 900, root, message));
    EXPECT_EQ(message, "Book title is required.");
    // Identifiers keep three digits: a 1000th chapter would repeat SG000.
    EXPECT_FALSE(CreateBookProject("Long", "Ann", "Sea", 1000, 900, root, message));
    EXPECT_EQ(message, "A book has at most 999 chapters.");
    // The chapter limit is checked before any folder is made.
    EXPECT_FALSE(RawExists(root + "/Long"));
}

// A template project made after another project in one process keeps its
// approval: the earlier project's signatures, approvals and cycle are gone.
TEST_F(TemplateProjects, StartFromACleanRecord) {
    // Leaves an earlier project loaded, then fills its record and cycle with values that must not
    // survive.
    CreateLoaded("Earlier");
    ws::ProjectRecord& r = ws::ActiveProject();
    r.RawSignature = "5:100";
    r.RefinedSignature = "7:300";
    r.GoalApprovalInvalidReason = "old reason";
    ws::CurrentCycle().CycleID = "Cycle_0004";
    std::string message;
    ASSERT_TRUE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, "", message)) << message;
    // r refers to the active record, which after creation holds the book project's values.
    EXPECT_EQ(r.GoalReady, 1);
    EXPECT_EQ(r.GoalApprovalInvalidReason.str(), "");
    EXPECT_EQ(ws::CurrentCycle().CycleID.str(), "");
    // Recomputing the goal state from the new record must keep it Approved.
    project::RefreshGoalState();
    EXPECT_EQ(r.GoalReady, 1);
    EXPECT_EQ(r.GoalStageStatus.str(), "Approved");
}

TEST_F(TemplateProjects, AFailedWriteNamesItsFileAndKeepsTheActiveProject) {
    const std::string earlier = CreateLoaded("Earlier");
    // Makes the first write fail, which is the main goal file named in the message.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    std::string message;
    EXPECT_FALSE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, "", message));
    EXPECT_EQ(message, "Could not write " + Root() + "/Tide/10_Goals/10_Main_Goal.md.");
    // The earlier project stays active and no state file is written for the failed one.
    EXPECT_EQ(ws::ActiveProject().ProjectFolder.str(), earlier);
    EXPECT_FALSE(RawExists(Root() + "/Tide/00_State/00_Mardotel_State.cfg"));

    // What the failed creation left is its own: the next one completes it,
    // whatever second its sub-goal rows were stamped at.
    ASSERT_TRUE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, "", message)) << message;
    const std::string state = Root() + "/Tide/00_State/00_Mardotel_State.cfg";
    // Removing the state file leaves the folder as a creation cut short before its state was
    // saved.
    fs::remove(state);
    const std::string rows = Root() + "/Tide/10_Goals/11_Sub_Goals.csv";
    std::string table = ReadRaw(rows), restamped;
    // Replaces the text after the last '|' on each SG row with a fixed stamp, so the rows no
    // longer carry the stamp a new creation would write.
    for (size_t start = 0, end; start < table.size(); start = end + 1) {
        end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(start, end - start);
        restamped += line.starts_with("SG") ? line.substr(0, line.rfind('|') + 1) + "01-01-2020 00:00:00" : line;
        if (end < table.size()) restamped += '\n';
    }
    // Guards that the rows really changed, so the next creation meets leftover rows it did not
    // write itself.
    ASSERT_NE(restamped, table);
    WriteRaw(rows, restamped);
    // The creation still completes the leftover folder and writes the state file.
    ASSERT_TRUE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, "", message)) << message;
    EXPECT_TRUE(RawExists(state));
    // Anyone's other file makes it a folder that exists.
    fs::remove(state);
    // A file the creation would not make turns the folder into one that already exists, and
    // creation is refused.
    WriteRaw(Root() + "/Tide/10_Goals/notes.txt", "mine");
    EXPECT_FALSE(CreateBookProject("Tide", "Ann", "Sea", 2, 900, "", message));
    EXPECT_EQ(message, "Project folder already exists: " + Root() + "/Tide");
}

}  // namespace
}  // namespace mardotel::intake
