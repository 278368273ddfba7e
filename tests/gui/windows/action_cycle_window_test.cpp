// The Action Cycle window under the scripted host, on an approved project
// whose stages answer from the loopback model double: its texts in each
// project state, the trust lines, Advance Manually, the artifacts in the
// editor and a whole cycle run from the window on the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../shell/worker_steps.h"
#include "boards/board_state.h"
#include "cycle/steps/action_cycle_fixture.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/action_cycle_window.h"
#include "gui/windows/stage_editor.h"
#include "platform/thread.h"
#include "support/scripted_dialog_host.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using platform::DialogMessage;
using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
namespace ws = mardotel::workspace;

// These are all of the window's command buttons. The state tests expect them enabled or disabled
// as a whole row, with the exceptions each case names.
constexpr int kButtonRow[] = {kCycleStartId,         kCycleOpenDiscussionId, kCycleOpenWorkOrderId,
                              kCycleOpenExecutionId, kCycleOpenValidationId, kCycleOpenReviewId,
                              kCycleAdvanceId};

using testing::TickAfterJob;

// Builds on the action-cycle fixture and puts the scripted host in the dialog slot, so every
// window and wait dialog the code opens plays a script.
class ActionCycleWindow : public cycle::testing::ActionCycleTest {
protected:
    void SetUp() override {
        ActionCycleTest::SetUp();
        platform::SetDialogHost(&host);
    }
    void TearDown() override {
        // Held replies are released first, so a cycle left on the worker can finish and
        // WaitForWorker returns. The window slots, main window handle and host are then cleared so
        // no later test sees this one's windows.
        replies_.Release();
        WaitForWorker();
        Windows() = WindowSlots{};
        MainWindowHandle() = nullptr;
        platform::SetDialogHost(nullptr);
        ActionCycleTest::TearDown();
    }
    // Opens the window with `steps`; gives the run of the window.
    const testing::DialogRun& Open(std::vector<DialogStep> steps) {
        // ScriptFor queues steps for the next run with this title. The window is the first run, so
        // runLog.front() is its run as long as the log was empty beforehand.
        host.ScriptFor(kActionCycleTitle, std::move(steps));
        EXPECT_EQ(ShowActionCycleDialog(), 1);
        return *host.runLog.front();
    }
    // An id the run never set gives an empty string, so a missing text fails as a comparison
    // instead of throwing.
    static std::string Text(const testing::DialogRun& run, int id) {
        const auto it = run.texts.find(id);
        return it == run.texts.end() ? std::string() : it->second;
    }
    std::uint64_t clock = 0;
    testing::ScriptedDialogHost host{clock};
};

TEST_F(ActionCycleWindow, ApprovedProjectShowsWhatTheCycleWillUse) {
    // A hint of only spaces counts as no hint, so the next-step line below shows the default start
    // text.
    ws::ActiveProject().NextActionHint = "  ";
    const testing::DialogRun& run = Open({});
    EXPECT_EQ(run.shown.width, 960);
    EXPECT_EQ(run.shown.height, 560);
    EXPECT_EQ(Text(run, kCycleProjectValueId), "Demo App");
    EXPECT_EQ(Text(run, kCycleSubGoalValueId), "SG0001 | Parse the settings file");
    // No cycle yet: the identifier the next one gets.
    EXPECT_EQ(Text(run, kCycleIdValueId), ws::MakeNewCycleId());
    EXPECT_EQ(Text(run, kCycleVerdictValueId), "(no cycle verdict yet)");
    EXPECT_EQ(Text(run, kCycleRetryValueId), "0");
    EXPECT_EQ(Text(run, kCycleNextValueId),
              "Start the next action cycle to generate a board discussion and work order.");
    EXPECT_EQ(Text(run, kCycleModeValueId).find(" rounds") != std::string::npos, true);
    const std::string readiness = Text(run, kCycleReadinessValueId);
    // rfind with position 0 returning 0 means the readiness text begins with this prefix. The
    // checks after it show that lines are joined by CRLF with no trailing line break.
    EXPECT_EQ(readiness.rfind("Project: Ready\r\nGoal: Approved\r\nElaboration: Approved\r\nBoard: ", 0), 0u)
        << readiness;
    EXPECT_NE(readiness.find("\r\nBoard Members: 1 enabled\r\nDiscussion Provider: "), std::string::npos);
    EXPECT_NE(readiness.find("\r\nReview Provider: "), std::string::npos);
    EXPECT_NE(readiness.back(), '\n');
    const std::string status = Text(run, kCycleStatusId);
    EXPECT_NE(status.find("\r\n\r\nDiscussion: Pending\r\nWork Order: Pending\r\nExecution: Pending\r\n"
                          "Validation: Pending\r\nReview: Pending\r\n\r\nTrust Evidence:\r\nExecution: Pending\r\n"
                          "Validation: Pending"),
              std::string::npos)
        << status;
    // On an approved, ready project every button in the row is enabled.
    for (int id : kButtonRow) EXPECT_TRUE(run.items.at(id).enabled) << id;
    EXPECT_EQ(run.items.at(kCycleStatusId).item.kind, platform::DialogItemKind::MultiEdit);
    EXPECT_TRUE(run.items.at(kCycleStatusId).item.style & platform::kItemReadOnly);
    EXPECT_EQ(run.items.at(kCycleProjectValueId).backColor, platform::MakeRgb(255, 251, 234));
    EXPECT_EQ(run.items.at(kCycleNextValueId).backColor, platform::MakeRgb(236, 248, 241));
}

TEST_F(ActionCycleWindow, ProjectStatesDisableWhatCannotRun) {
    {
        SCOPED_TRACE("goal not approved");
        // Invalidating the goal approval disables Start and Advance, but the artifact openers stay
        // enabled so the stage files can still be viewed.
        project::InvalidateGoalApproval("edited");
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(Text(run, kCycleNextValueId), "Approve the goal definition before running an Action Cycle.");
        EXPECT_FALSE(run.items.at(kCycleStartId).enabled);
        EXPECT_FALSE(run.items.at(kCycleAdvanceId).enabled);
        for (int id : {kCycleOpenDiscussionId, kCycleOpenReviewId}) EXPECT_TRUE(run.items.at(id).enabled);
    }
    // The log is cleared so that Open's runLog.front() is this case's window and not the previous
    // one.
    host.runLog.clear();
    {
        SCOPED_TRACE("board NONE");
        // With the board set to "NONE", the readiness text ends on the unconfigured members line
        // and names no provider.
        boards::GetStageBoards().ActionCycleBoardRef = "NONE";
        const testing::DialogRun& run = Open({});
        const std::string readiness = Text(run, kCycleReadinessValueId);
        const std::string last = "\r\nBoard Members: Not configured";
        EXPECT_EQ(readiness.substr(readiness.size() - last.size()), last);
        EXPECT_EQ(readiness.find("Provider: "), std::string::npos);
    }
    host.runLog.clear();
    {
        SCOPED_TRACE("no project");
        // Reset drops the active project. With an empty goal summary as well, every value shows
        // its placeholder and all buttons are disabled.
        Reset();
        ws::ActiveProject().GoalSummary = "";
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(Text(run, kCycleProjectValueId), "(no active project)");
        EXPECT_EQ(Text(run, kCycleGoalValueId), "(goal not prepared)");
        EXPECT_EQ(Text(run, kCycleSubGoalValueId), "(no active subgoal)");
        EXPECT_EQ(Text(run, kCycleReadinessValueId).rfind("Project: Missing\r\n", 0), 0u);
        EXPECT_EQ(Text(run, kCycleNextValueId), "Load or create a project before running an Action Cycle.");
        for (int id : kButtonRow) EXPECT_FALSE(run.items.at(id).enabled) << id;
        const std::string status = Text(run, kCycleStatusId);
        // 34 is the length of "Trust Evidence: No active project.", so the check compares exactly
        // the end of the status text.
        EXPECT_EQ(status.substr(status.size() - 34), "Trust Evidence: No active project.");
    }
}

TEST_F(ActionCycleWindow, TrustLinesShowWhatTheResultFilesHold) {
    testing::TempDir dir;
    // Each case writes one result file, or none, and compares the single trust line built from it.
    // An empty ProviderUsed falls back to ProviderKey. An absent RouteFallbackReason shows as
    // empty, while other absent or empty keys show "(missing)".
    struct Case {
        const char* name;
        const char* cfg;
        const char* expected;
    } cases[] = {
        {"missing file", nullptr, "Execution: Pending"},
        {"blank file", "  \r\n", "Execution: Pending"},
        {"ProviderKey stands in",
         "ProviderUsed=\r\nProviderKey=CODEX\r\nProviderHealthy=1\r\nIsSynthetic=0\r\nDurationMs=12\r\n"
         "RouteDecision=STAGE\r\nEvidencePath=ev/x\r\n",
         "Execution: ProviderUsed=CODEX | ProviderHealthy=1 | IsSynthetic=0 | DurationMs=12\r\n"
         "RouteDecision=STAGE | RouteFallbackReason= | EvidencePath=ev/x"},
        {"empty values are missing", "ProviderUsed=OPENAI\r\nProviderHealthy=\r\nRouteFallbackReason=none fit\r\n",
         "Execution: ProviderUsed=OPENAI | ProviderHealthy=(missing) | IsSynthetic=(missing) | "
         "DurationMs=(missing)\r\nRouteDecision=(missing) | RouteFallbackReason=none fit | EvidencePath=(missing)"},
        {"no provider at all", "DurationMs=5\r\n",
         "Execution: ProviderUsed=(missing) | ProviderHealthy=(missing) | IsSynthetic=(missing) | DurationMs=5\r\n"
         "RouteDecision=(missing) | RouteFallbackReason= | EvidencePath=(missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".cfg");
        // A null cfg writes no file, which the missing-file case needs.
        if (c.cfg) mardotel::testing::WriteRaw(path, c.cfg);
        EXPECT_EQ(BuildTrustEvidenceLine(path, "Execution"), c.expected);
    }
    // A value with surrounding spaces reads the same as through GetCfgValue, while a value of only
    // spaces gives the default "d".
    EXPECT_EQ(GetCfgValueOrDefault("A=  x \r\n", "A", "d"), ws::GetCfgValue("A=  x \r\n", "A", ""));
    EXPECT_EQ(GetCfgValueOrDefault("A=  \r\n", "A", "d"), "d");
}

TEST_F(ActionCycleWindow, AdvanceManuallyClosesTheLastSubGoal) {
    // The cycle id is set beforehand to show that advancing leaves it unchanged.
    ws::ActiveProject().CurrentCycleID = "Cycle_0007";
    // The fixture's one subgoal is the active one. Advance marks it DONE, clears the active id and
    // records SUBGOAL_DONE as the last decision.
    const testing::DialogRun& run = Open({Click(kCycleAdvanceId)});
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "DONE");
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "");
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), "Cycle_0007");
    EXPECT_EQ(Text(run, kCycleVerdictValueId), "SUBGOAL_DONE | Manual advance from Action Cycle dialog.");
    EXPECT_EQ(Text(run, kCycleRetryValueId), "0");
    EXPECT_EQ(StoredState("LastCycleDecision"), "SUBGOAL_DONE");
    const std::string status = Text(run, kCycleStatusId);
    EXPECT_EQ(status.rfind("Manual advance from Action Cycle dialog.\r\n\r\nProject: Ready\r\n", 0), 0u) << status;
    EXPECT_NE(status.find("Review: Pending"), std::string::npos);
    // Nothing left to advance: the message alone.
    std::string message;
    // With no subgoal left to close, AdvanceSubGoalManually returns 0 and only fills the message.
    EXPECT_EQ(AdvanceSubGoalManually(message), 0);
    EXPECT_FALSE(message.empty());
}

TEST_F(ActionCycleWindow, AdvanceManuallyTakesTheFirstOpenSubGoalWhenTheActiveOneIsGone) {
    // A second OPEN subgoal plus an active id that matches none. Advance closes the first subgoal,
    // makes SG0002 active, sets the hint and resets RetryCount from 2 to 0.
    AddSecondSubGoal("OPEN");
    ws::ActiveProject().ActiveSubGoalID = "SG0999";
    ws::ActiveProject().RetryCount = 2;
    std::string message;
    ASSERT_EQ(AdvanceSubGoalManually(message), 1) << message;
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "DONE");
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "SG0002");
    EXPECT_EQ(ws::ActiveProject().NextActionHint.str(), "Continue with subgoal SG0002.");
    EXPECT_EQ(ws::ActiveProject().RetryCount, 0);
}

TEST_F(ActionCycleWindow, OpeningAnArtifactNamesTheNextCycleAndSavesOnlyOnSaveAndClose) {
    // Taken before opening, because the window is expected to assign exactly this id to the
    // project.
    const std::string next = ws::MakeNewCycleId();
    const std::string stored = StoredState("CurrentCycleID");
    // Opening Discussion and leaving with a plain Close sets CurrentCycleID in memory but leaves
    // the stored state unchanged.
    host.ScriptFor("Board Discussion", {Click(kEditorCloseId)});
    Open({Click(kCycleOpenDiscussionId)});
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID.str(), next);
    EXPECT_EQ(StoredState("CurrentCycleID"), stored);
    const testing::DialogRun* editor = host.LastRun("Board Discussion");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->texts.at(kEditorStageId), "Stage: Action Cycle / Discussion");
    EXPECT_EQ(editor->texts.at(kEditorPathId), ws::GetDiscussionMdPath());

    // Save and Close in the review editor writes the typed text to the verdict file and stores the
    // new cycle id with the state.
    host.ScriptFor("Cycle Review Verdict", {testing::Type(kEditorTextId, "# Notes"), Click(kEditorSaveCloseId)});
    Open({Click(kCycleOpenReviewId)});
    EXPECT_EQ(StoredState("CurrentCycleID"), next);
    EXPECT_EQ(ws::ReadTextFile(ws::GetReviewVerdictMdPath()), "# Notes");
}

TEST_F(ActionCycleWindow, StartRunsOneCycleOnTheWorkerAndRefreshes) {
    // Both scripts carry the window's title. The first plays in the window, and the second plays
    // in the wait dialog that Start's job opens under that same title.
    host.ScriptFor(kActionCycleTitle, {Click(kCycleStartId)});
    host.ScriptFor(kActionCycleTitle, {TickAfterJob()});
    EXPECT_EQ(ShowActionCycleDialog(), 1);
    const testing::DialogRun& run = *host.runLog.front();
    EXPECT_EQ(Text(run, kCycleIdValueId), "Cycle_0001");
    // The model double's answers lead this first cycle to a RETRY verdict, with every stage left
    // Ready.
    EXPECT_EQ(Text(run, kCycleVerdictValueId).rfind("RETRY | ", 0), 0u) << Text(run, kCycleVerdictValueId);
    const std::string status = Text(run, kCycleStatusId);
    EXPECT_NE(status.find("Discussion: Ready\r\nWork Order: Ready\r\nExecution: Ready\r\nValidation: Ready\r\n"
                          "Review: Ready"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\r\nExecution: ProviderUsed="), std::string::npos);
    // The wait dialog carried the cycle's texts.
    const testing::DialogRun& wait = *host.runLog.at(1);
    // The wait dialog is the second run, since it opens from within the window's run.
    EXPECT_EQ(wait.texts.at(kWaitMessageLabelId),
              "Running action cycle...\r\nDiscussion, execution, validation, and review. This may take several "
              "minutes.");
    EXPECT_EQ(AskedSince(0), cycle::testing::kAllStages);
}

// From the dashboard, with the coding agent for every stage: the cycle's
// files, the window's texts and the dashboard's panes after it.
TEST_F(ActionCycleWindow, AWholeCycleWithTheCodingAgentFromTheDashboard) {
    // Every stage is routed to the coding agent, which answers from the script file named in
    // FAKE_AGENT_REPLIES, so the endpoint is never asked.
    RouteToAgent();
    const std::string script = tmp / "agent_replies.txt";
    mardotel::testing::WriteRaw(script, cycle::testing::AgentScript("SUBGOAL_DONE"));
    platform::SetEnvVar("FAKE_AGENT_REPLIES", script);
    // The dashboard's Action Cycle button calls the window through this slot.
    Windows().actionCycle = [] { ShowActionCycleDialog(); };
    host.ScriptFor("Mardotel Dashboard", {Click(kDashActionCycleId)});
    host.ScriptFor(kActionCycleTitle, {Click(kCycleStartId)});
    host.ScriptFor(kActionCycleTitle, {TickAfterJob()});
    ShowDashboard();
    // Runs: the dashboard, the window, the wait dialog.
    const testing::DialogRun& window = *host.runLog.at(1);
    const std::string status = Text(window, kCycleStatusId);
    EXPECT_EQ(status.rfind("SUBGOAL_DONE: Parser reads every key\r\n\r\nProject: Ready\r\n", 0), 0u) << status;
    EXPECT_NE(status.find("\r\nExecution: ProviderUsed=CODEX | "), std::string::npos) << status;
    EXPECT_EQ(Text(window, kCycleVerdictValueId).rfind("SUBGOAL_DONE | ", 0), 0u);
    EXPECT_EQ(Text(window, kCycleSubGoalValueId), "(no active subgoal)");
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "DONE");
    EXPECT_EQ(ws::GetCfgValue(Read(Cycle("Cycle_0001", "30_Execution_Result.cfg")), "ProviderUsed", "?"), "CODEX");
    EXPECT_EQ(AskedSince(0), cycle::testing::Stages{});  // the endpoint was not asked
    // The dashboard behind the window was refreshed with the new state.
    const testing::DialogRun& dashboard = *host.runLog.at(0);
    EXPECT_NE(Text(dashboard, kDashStatusPaneId).find("SUBGOAL_DONE"), std::string::npos)
        << Text(dashboard, kDashStatusPaneId);
}

TEST_F(ActionCycleWindow, AClosedWaitDialogLeavesTheCycleRunningAndRefusesUntilItEnds) {
    // The stages' replies are held until the refusal has been shown.
    replies_.Hold();
    std::vector<std::string> boxes;
    host.onBox = [&](const testing::ShownMessageBox& box) {
        boxes.push_back(box.text);
        replies_.Release();
    };
    // Start launches the cycle, and the second script closes its wait dialog at once. Advance then
    // meets the busy worker and shows the box, and the timer step waits until the worker is free
    // so the busy timer's refresh sees the finished cycle.
    host.ScriptFor(kActionCycleTitle,
                   {Click(kCycleStartId), Click(kCycleAdvanceId),
                    DialogStep(250, DialogMessage::Timer, kCycleBusyTimerId, [] {
                        while (IsWorkerBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    })});
    host.ScriptFor(kActionCycleTitle, {CloseBox()});
    EXPECT_EQ(ShowActionCycleDialog(), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{kWorkerBusyMessage});
    const testing::DialogRun& run = *host.runLog.front();
    // Advance was refused; the timer refreshed once the cycle had ended.
    EXPECT_NE(ws::SubGoalAt(1).Status.str(), "DONE");
    EXPECT_EQ(Text(run, kCycleIdValueId), "Cycle_0001");
    EXPECT_NE(Text(run, kCycleStatusId).find("Review: Ready"), std::string::npos);
    // A later press works again.
    host.runLog.clear();
    host.ScriptFor(kActionCycleTitle, {Click(kCycleAdvanceId)});
    EXPECT_EQ(ShowActionCycleDialog(), 1);
    EXPECT_EQ(ws::SubGoalAt(1).Status.str(), "DONE");
}

TEST_F(ActionCycleWindow, TheDashboardOpensTheWindowCentredOverIt) {
    // The dashboard reaches the window only through this slot.
    Windows().actionCycle = [] { ShowActionCycleDialog(); };
    host.ScriptFor("Mardotel Dashboard", {Click(kDashActionCycleId)});
    ShowDashboard();
    const testing::DialogRun* run = host.LastRun(kActionCycleTitle);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->screen.left, 80);
    EXPECT_EQ(run->screen.top, 108);
}

}  // namespace
}  // namespace mardotel::gui
