/*
 * Tests the text builders that describe the active project: the info text, the context summary,
 * the status summary and the stage routes summary. They read global state, so the fixture resets
 * the run context, app settings, project record and board settings, and resets the record,
 * settings and boards again afterwards. The API key variable is removed for each test and put back
 * after it, so the transcribe route's result does not depend on the machine's environment.
 * Expected outputs are whole CRLF-joined texts, so any change in wording or line order fails a
 * test.
 */
#include "project/project_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "boards/board_records.h"
#include "boards/board_state.h"
#include "platform/environment.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"

namespace mardotel::project {
namespace {

using namespace workspace;

using mardotel::testing::TempDir;

class ProjectStatus : public ::testing::Test {
protected:
    void SetUp() override {
        workspace::ResetRunContext();
        // The optional tells an unset variable apart from an empty one, so TearDown can restore
        // exactly what was there.
        savedKey_ = platform::GetEnvVar("OPENAI_API_KEY");
        platform::UnsetEnvVar("OPENAI_API_KEY");
        InitAppSettings();
        ActiveProject() = ProjectRecord{};
        // A fixed workspace root gives the info text a known first line, whether or not a project
        // is loaded.
        ActiveProject().WorkspaceRoot = dir_ / "TargetWorkspaces";
        boards::GetStageBoards() = boards::StageBoards{};
        boards::GetActiveBoardSettings() = boards::ActiveBoard{};
    }
    void TearDown() override {
        // The variable is set again only if it existed before. Otherwise it stays unset.
        if (savedKey_) platform::SetEnvVar("OPENAI_API_KEY", *savedKey_);
        InitAppSettings();
        ActiveProject() = ProjectRecord{};
        boards::GetStageBoards() = boards::StageBoards{};
        boards::GetActiveBoardSettings() = boards::ActiveBoard{};
    }

    // An adopted project three of whose five sub-goals are done; its
    // analysis left no gaps.
    void LoadSampleProject() {
        // MissingSummary, LastCycleSummary and NextActionHint stay empty, so each builder uses its
        // output for no gaps and its default texts.
        ProjectRecord& p = ActiveProject();
        p.ProjectName = "Sample";
        p.ProjectFolder = dir_ / "sample";
        p.MardotelDataRoot = dir_ / "sample/.mardotel";
        p.ProjectMode = "ADOPTED";
        p.ProjectOriginType = "ADOPTED_FOLDER";
        p.TargetLanguage = "Python";
        p.DetectedProjectType = "CLI tool";
        p.DetectedBuildSystem = "pip";
        p.AnalysisSummary = "A small CLI.";
        p.GoalStageStatus = "APPROVED";
        p.GoalReady = 1;
        p.ElaborationStageStatus = "DRAFT";
        p.ExpertsReady = 1;
        p.SubGoalCount = 5;
        p.CompletedSubGoalCount = 3;
        p.CurrentSubGoal = "Write tests";
        p.CurrentCycleID = "Cycle_0004";
        p.LastCycleDecision = "RETRY";
        p.CycleCount = 4;
    }

    TempDir dir_;
    // Declared after dir_ because members are built in declaration order, and this one uses
    // dir_.path().
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
    std::optional<std::string> savedKey_;
};

// With no project loaded, the context summary is empty. The status summary omits the Mode and
// Target Language lines and uses "None" and "Not started" placeholders.
TEST_F(ProjectStatus, AFreshProcessReportsNoProject) {
    EXPECT_EQ(BuildProjectInfoText(), "Workspace Root: " + dir_.path() + "/TargetWorkspaces\r\nProject: (not loaded)");
    EXPECT_EQ(BuildProjectContextSummary(), "");
    EXPECT_EQ(BuildProjectStatusSummary(),
              "Project loaded: no\r\n"
              "Goal ready: no | \r\n"
              "Elaboration ready: no | \r\n"
              "Experts ready: no\r\n"
              "Execution / Validation: no / no\r\n"
              "Stored experts: 0 | Presets: 0 | Current board: 0\r\n"
              "Subgoals: 0/0 complete\r\n"
              "Active SubGoal: None | Cycle: Not started\r\n"
              "Last Verdict: None | No cycle verdict yet\r\n"
              "Next Action: Continue the workflow from the first blocked stage\r\n"
              "Recorded cycles: 0\r\n"
              "Backend layer: Rodidov_IRUZUR linked");
}

TEST_F(ProjectStatus, ALoadedProjectWithoutGaps) {
    LoadSampleProject();
    const std::string root = dir_ / "sample/.mardotel";
    EXPECT_EQ(BuildProjectContextSummary(),
              "Project mode: ADOPTED\r\n"
              "Detected target language: Python\r\n"
              "Detected project type: CLI tool\r\n"
              "Detected build system: pip\r\n"
              "Existing project analysis: A small CLI.\r\n"
              "Mardotel data root: " + root);
    // "Goal ready: yes" comes from GoalReady=1, with the stage status after the bar. Subgoals
    // shows completed/count, 3/5. The stored LastCycleDecision appears even though no summary was
    // stored.
    EXPECT_EQ(BuildProjectStatusSummary(),
              "Project loaded: yes\r\n"
              "Mode: ADOPTED\r\n"
              "Target Language: Python | Build: pip\r\n"
              "Goal ready: yes | APPROVED\r\n"
              "Elaboration ready: no | DRAFT\r\n"
              "Experts ready: yes\r\n"
              "Execution / Validation: no / no\r\n"
              "Stored experts: 0 | Presets: 0 | Current board: 0\r\n"
              "Subgoals: 3/5 complete\r\n"
              "Active SubGoal: Write tests | Cycle: Cycle_0004\r\n"
              "Last Verdict: RETRY | No cycle verdict yet\r\n"
              "Next Action: Continue the workflow from the first blocked stage\r\n"
              "Recorded cycles: 4\r\n"
              "Backend layer: Rodidov_IRUZUR linked");
    // The goal snapshot path is built under the data root, not under the project folder.
    EXPECT_EQ(BuildProjectInfoText(),
              "Workspace Root: " + dir_.path() + "/TargetWorkspaces\r\n"
              "Project: Sample\r\n"
              "Project Root: " + dir_.path() + "/sample\r\n"
              "Mode: ADOPTED\r\n"
              "Mardotel Data Root: " + root + "\r\n"
              "Origin: ADOPTED_FOLDER\r\n"
              "Target Language: Python\r\n"
              "Project Type: CLI tool\r\n"
              "Build System: pip\r\n"
              "Goal Snapshot: " + root + "/20_Definition/22_Goal_Approval_Snapshot.md");
}

// Gap text is printed untrimmed, inner spaces included. A build system of only spaces removes the
// "| Build:" part. The stored summary and hint replace their default texts.
TEST_F(ProjectStatus, GapsAndFieldsAreShownAsStored) {
    LoadSampleProject();
    ActiveProject().MissingSummary = " no tests ";
    ActiveProject().DetectedBuildSystem = "  ";
    ActiveProject().LastCycleSummary = "Needs evidence";
    ActiveProject().NextActionHint = "Run the cycle";
    const std::string status = BuildProjectStatusSummary();
    EXPECT_NE(status.find("\r\nTarget Language: Python\r\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\r\nLikely Gaps:  no tests \r\nSubgoals: 3/5 complete\r\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\r\nLast Verdict: RETRY | Needs evidence\r\nNext Action: Run the cycle\r\n"),
              std::string::npos)
        << status;
    EXPECT_NE(BuildProjectContextSummary().find("\r\nLikely gaps:  no tests \r\nMardotel data root: "),
              std::string::npos);
    const std::string info = BuildProjectInfoText();
    EXPECT_NE(info.find("\r\nProject Type: CLI tool\r\nLikely Gaps:  no tests \r\nGoal Snapshot: "), std::string::npos)
        << info;
}

TEST_F(ProjectStatus, StageRoutesNameEveryStageResolvedOrNot) {
    // Kimi is the one eligible provider; discussion and review follow the
    // action-cycle board, which prefers Codex for discussion.
    ProviderRecord& kimi = *FindProviderRecord(kProviderKimi);
    // Giving this record a path is what makes it the provider chosen by the AUTO_LOCAL routes
    // below.
    kimi.PathOrUrl = "kimi";
    for (const char* stage : {"DEFINITION", "ELABORATION", "EXPERTBOARD", "EXECUTION", "TESTING", "COMPLETION"})
        SetStageRoute(stage, "AUTO_LOCAL");
    // The board default resolves through the board preference set below. Because that provider is
    // not eligible for discussion, the route stays unresolved instead of falling back.
    SetStageRoute("DISCUSSION", "BOARD_DEFAULT");
    SetStageRoute("REVIEW", "KIMI");
    boards::GetStageBoards().DefaultBoardRef = "CURRENT";
    boards::GetStageBoards().ActionCycleBoardRef = "DEFAULT";
    boards::GetActiveBoardSettings().PreferredDiscussionProvider = "CODEX";

    const std::string kimiAuto =
        " -> Kimi [decision=AUTO_LOCAL] [fallback=No eligible local endpoint provider was available.] (Auto (Local "
        "First) selected Kimi. FallbackReason=No eligible local endpoint provider was available.. "
        "Ineligible=Tavenrix, LM Studio, OpenCode. PolicyExcluded=Codex.)";
    // Transcribe is not routed here and stays unresolved because SetUp removed the API key. The
    // CURRENT default board ref is shown as "Current Project Board".
    EXPECT_EQ(BuildStageRoutesSummary(),
              "Definition: Auto (Local First)" + kimiAuto + "\r\n"
              "Elaboration: Auto (Local First)" + kimiAuto + "\r\n"
              "Expert Board: Auto (Local First)" + kimiAuto + "\r\n"
              "Discussion: Use Board Default (unresolved: Codex is not workflow-eligible for DISCUSSION.)\r\n"
              "Execution: Auto (Local First)" + kimiAuto + "\r\n"
              "Review: Kimi -> Kimi [decision=EXPLICIT_OVERRIDE] (Explicit stage route selected.)\r\n"
              "Testing: Auto (Local First)" + kimiAuto + "\r\n"
              "Completion: Auto (Local First)" + kimiAuto + "\r\n"
              "Transcribe: OpenAI Whisper / Transcribe (unresolved: API key is required for this endpoint-backed "
              "provider.)\r\n"
              "Default Board: Current Project Board");
}

}  // namespace
}  // namespace mardotel::project
