// The task-selection dialog under the scripted host: its window and texts,
// the mouse poll (a press acts once, only a press on this window), the
// commands, and the flow's results: which windows follow and what each path
// answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "gui/shell/dashboard.h"
#include "gui/shell/quick_start.h"
#include "gui/shell/task_dialogs.h"
#include "gui/shell/task_selection.h"
#include "gui_fixture.h"

namespace mardotel::gui {
namespace {

using testing::Choose;
using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Look;
using testing::PressLeft;
using testing::ReleaseLeft;
using testing::Tick;

// Title of the dashboard window, used both to script it and to count its runs.
constexpr const char* kDashboardTitle = "Mardotel Dashboard";

// Fixture for the selection dialog. Selection returns the latest run of that dialog, and Runs
// counts every logged run whose window had the given title.
class TaskSelection : public testing::GuiTest {
protected:
    void TearDown() override {
        LaunchRequest() = ProjectLaunchRequest{};
        GuiTest::TearDown();
    }
    const testing::DialogRun& Selection() { return *host.LastRun(kTaskSelectionTitle); }
    int Runs(const std::string& title) {
        int count = 0;
        for (const auto& run : host.runLog) count += run->shown.title == title ? 1 : 0;
        return count;
    }
};

// With an empty script the dialog ends through its close box. The call returns 0 and sets key to
// "", overwriting its old value.
TEST_F(TaskSelection, OpensWithWriteABookAndItsTexts) {
    host.Script({});
    std::string key = "stale";
    EXPECT_EQ(ShowTaskSelectionDialog(key), 0);
    EXPECT_EQ(key, "");
    const testing::DialogRun& run = Selection();
    // The window is placed at 20,20, size 720×500, with a minimize box and no parent window.
    EXPECT_TRUE(run.shown.positioned);
    EXPECT_EQ(run.shown.left, 20);
    EXPECT_EQ(run.shown.top, 20);
    EXPECT_EQ(run.shown.width, 720);
    EXPECT_EQ(run.shown.height, 500);
    EXPECT_TRUE(run.shown.minimizeBox);
    EXPECT_EQ(run.parent, nullptr);
    // The list holds kTaskListTexts in order with entry 0 (Write a Book) selected, which is why
    // both panes show the book texts.
    const auto& list = run.items.at(kTaskListId);
    EXPECT_EQ(list.entries, std::vector<std::string>(std::begin(kTaskListTexts), std::end(kTaskListTexts)));
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(list.item.width, 280);
    EXPECT_EQ(list.item.height, 284);
    for (int pane : {kTaskDescPaneId, kTaskPreviewPaneId}) {
        EXPECT_EQ(run.items.at(pane).item.width, 340);
        EXPECT_EQ(run.items.at(pane).item.height, 120);
    }
    EXPECT_EQ(run.texts.at(kTaskDescPaneId),
              "Create a structured writing project with one subgoal per chapter. Mardotel keeps drafting, review, and "
              "revision work in the same project trail.");
    EXPECT_EQ(run.texts.at(kTaskPreviewPaneId),
              "Typical route:\r\n1. Create book workspace\r\n2. Draft chapter goals\r\n3. Write, review, and refine "
              "chapters");
    // Opening starts only the poll timer; the mouse is read on its ticks.
    EXPECT_EQ(run.timersStarted, std::vector<int>{kTaskPollTimerId});
    // Start is at x 24 and Dashboard at x 586, both at top 420 and 110×22. So Start covers x
    // 24–134 and y 420–442 with edges included, the ranges that MousePollTable probes.
    for (int id : {kTaskStartId, kTaskDashboardId}) {
        const auto& label = run.items.at(id);
        EXPECT_EQ(label.item.left, id == kTaskStartId ? 24 : 586);
        EXPECT_EQ(label.item.top, 420);
        EXPECT_EQ(label.item.width, 110);
        EXPECT_EQ(label.item.height, 22);
        EXPECT_EQ(label.textColor, kWhite);
        EXPECT_EQ(label.backColor, platform::MakeRgb(241, 230, 184));
    }
    // The close box stopped the poll.
    EXPECT_EQ(run.timers.count(kTaskPollTimerId), 0u);
}

// Preview lookup trims and ignores case. Any other text gives an empty preview and the general
// description; the label text "Fix a Bug" and the "FIX_A_BUG" spelling are not keys.
TEST_F(TaskSelection, TextsOfTheKinds) {
    EXPECT_EQ(GetTaskWorkflowPreview("BUG_FIX"),
              "Typical route:\r\n1. Reproduce the bug\r\n2. Patch the root cause\r\n3. Add regression proof");
    EXPECT_EQ(GetTaskWorkflowPreview(" add_tests "),
              "Typical route:\r\n1. Map critical paths\r\n2. Add tests for real risks\r\n3. Save test evidence");
    for (const char* other : {"", "FIX_A_BUG", "Fix a Bug"}) {
        EXPECT_EQ(GetTaskWorkflowPreview(other), "") << other;
        EXPECT_EQ(GetTaskDescription(other),
                  "Choose a task type on the left. Mardotel will prepare the right workflow and keep the evidence with "
                  "the project.");
    }
    // List texts map to keys after trimming and ignoring case, but punctuation must match exactly
    // ("Fix a Bug." fails). A key such as "BUG_FIX" is not a list text, and empty text gives "".
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"  fix a bug ", "BUG_FIX"},
        {"WRITE A BOOK", "WRITE_BOOK"},
        {"create plan, then code", "PLAN_THEN_CODE"},
        {"Develop from Prompt, Step-by-Step", "PROMPT_DISCOVERY"},
        {"Write Documentation", "WRITE_DOCS"},
        {"Fix a Bug.", ""},
        {"BUG_FIX", ""},
        {"", ""},
    };
    for (const auto& [text, key] : lists) EXPECT_EQ(MapTaskListText(text), key) << text;
}

// The poll: a press inside a label-button's rectangle (edges included) ends
// the dialog at the next tick, before any release; a held button acts once.
TEST_F(TaskSelection, MousePollTable) {
    // Result 1 means Start Task, 2 means Dashboard, and 0 means the dialog ended without either.
    struct Row {
        const char* name;
        std::vector<DialogStep> steps;
        int result;
    };
    // Edge probes: (134,442) is inside Start, while (135,420), (24,443) and (100,419) are just
    // outside; Dashboard spans x 586–696. In "held", the first tick sees the button down from a
    // press outside, so the later press is ignored until the poll has seen the button up, as the
    // last row shows.
    const std::vector<Row> rows = {
        {"top left of Start Task", {PressLeft(24, 420), Tick(kTaskPollTimerId, 50)}, 1},
        {"bottom right of Start Task", {PressLeft(134, 442), Tick(kTaskPollTimerId, 50)}, 1},
        {"right of Start Task", {PressLeft(135, 420), Tick(kTaskPollTimerId, 50)}, 0},
        {"below Start Task", {PressLeft(24, 443), Tick(kTaskPollTimerId, 50)}, 0},
        {"above Start Task", {PressLeft(100, 419), Tick(kTaskPollTimerId, 50)}, 0},
        {"top left of Dashboard", {PressLeft(586, 420), Tick(kTaskPollTimerId, 50)}, 2},
        {"bottom right of Dashboard", {PressLeft(696, 442), Tick(kTaskPollTimerId, 50)}, 2},
        {"right of Dashboard", {PressLeft(697, 430), Tick(kTaskPollTimerId, 50)}, 0},
        {"released before the tick", {PressLeft(50, 430), ReleaseLeft(), Tick(kTaskPollTimerId, 50)}, 0},
        // Held since a press outside: a further press seen without a release
        // (it went to another window) does not act until the button is up.
        {"held",
         {PressLeft(300, 300), Tick(kTaskPollTimerId, 50), PressLeft(50, 430), Tick(kTaskPollTimerId, 50),
          Tick(kTaskPollTimerId, 50)},
         0},
        {"pressed again after a release",
         {PressLeft(300, 300), Tick(kTaskPollTimerId, 50), ReleaseLeft(), Tick(kTaskPollTimerId, 50),
          PressLeft(50, 430), Tick(kTaskPollTimerId, 50)},
         1},
    };
    for (const Row& row : rows) {
        // The dashboard is scripted as well because a Dashboard hit opens it before the call
        // returns.
        host.ScriptFor(kTaskSelectionTitle, row.steps);
        host.ScriptFor(kDashboardTitle, {});
        std::string key;
        EXPECT_EQ(ShowTaskSelectionDialog(key), row.result) << row.name;
        // The key is set only when Start acts, and with the default selection it is WRITE_BOOK.
        EXPECT_EQ(key, row.result == 1 ? "WRITE_BOOK" : "") << row.name;
        // Whatever way the dialog ended, the poll timer was stopped.
        EXPECT_EQ(Selection().timers.count(kTaskPollTimerId), 0u) << row.name;
    }
}

// A press on a window that covers the selection dialog is that window's:
// the poll never sees it, wherever it lies.
TEST_F(TaskSelection, APressOnAnotherWindowDoesNotStartTheTask) {
    // A second window the same size as the selection dialog, scripted to press exactly on the
    // Start label.
    platform::DialogTemplate other;
    other.title = "Covering";
    other.width = 720;
    other.height = 500;
    host.ScriptFor("Covering", {PressLeft(50, 430), Tick(kTaskPollTimerId, 50)});
    // While the selection dialog runs, Look opens the covering dialog modally. Its press and tick
    // belong to it, and the selection's own two ticks must not act on that press.
    host.ScriptFor(kTaskSelectionTitle,
                   {Look([&](platform::DialogWindow&) {
                        platform::RunModalDialog(other, nullptr,
                                                 [](platform::DialogWindow&, platform::DialogMessage, int,
                                                    std::intptr_t) { return std::intptr_t{0}; });
                    }),
                    Tick(kTaskPollTimerId, 50), Tick(kTaskPollTimerId, 50)});
    std::string key;
    EXPECT_EQ(ShowTaskSelectionDialog(key), 0);
    // Two runs: the selection dialog and the covering window. The result 0 shows that the task
    // never started.
    EXPECT_EQ(host.runs, 2);
}

TEST_F(TaskSelection, CommandsAndTheChosenKey) {
    // A chosen kind shows its texts and is the key "Start Task" gives.
    host.ScriptFor(kTaskSelectionTitle, {Choose(kTaskListId, 6), Click(kTaskStartId)});
    std::string key;
    EXPECT_EQ(ShowTaskSelectionDialog(key), 1);
    EXPECT_EQ(key, "BUG_FIX");
    EXPECT_EQ(Selection().texts.at(kTaskPreviewPaneId), GetTaskWorkflowPreview("BUG_FIX"));

    // Nothing selected: the general description, and "Start Task" starts a book.
    host.ScriptFor(kTaskSelectionTitle, {Choose(kTaskListId, -1), Click(kTaskStartId)});
    EXPECT_EQ(ShowTaskSelectionDialog(key), 1);
    EXPECT_EQ(key, "WRITE_BOOK");
    EXPECT_EQ(Selection().texts.at(kTaskDescPaneId), GetTaskDescription(""));
    EXPECT_EQ(Selection().texts.at(kTaskPreviewPaneId), "");

    // "Dashboard": the dashboard opens and closes before the answer.
    host.ScriptFor(kTaskSelectionTitle, {Click(kTaskDashboardId)});
    host.ScriptFor(kDashboardTitle, {});
    // Result 2 with an empty key. The dashboard ran once and no main window handle is left
    // afterwards.
    EXPECT_EQ(ShowTaskSelectionDialog(key), 2);
    EXPECT_EQ(key, "");
    EXPECT_EQ(Runs(kDashboardTitle), 1);
    EXPECT_EQ(MainWindowHandle(), nullptr);
}

// What each path of the flow opens, and what it answers (the process's
// exit code when start-up ran the flow).
TEST_F(TaskSelection, FlowExitCodes) {
    // Project folder that the browser returns in the Quick Start row; it is created again before
    // each row.
    const std::string folder = tmp / "docs-project";
    struct Row {
        const char* name;
        std::vector<DialogStep> selection;
        std::vector<DialogStep> taskDialog;
        int result;
        int quickStarts;
        int dashboards;
    };
    // A cancelled task dialog still gives 1. In the last row, index 8 opens Write Documentation,
    // whose action queues a launch; Quick Start then opens and is cancelled, and the result is
    // still 1.
    const std::vector<Row> rows = {
        {"close box", {CloseBox()}, {}, 0, 0, 0},
        {"Dashboard", {Click(kTaskDashboardId)}, {}, 2, 0, 1},
        {"Start Task, task dialog cancelled", {Click(kTaskStartId)}, {Click(kTaskDialogCancelId)}, 1, 0, 0},
        {"Start Task, Quick Start cancelled",
         {Choose(kTaskListId, 8), Click(kTaskStartId)},
         {testing::Type(TaskFieldId(kRoleFocusAreas), "usage notes"), Click(TaskBrowseId(kRoleProjectFolder)),
          Click(kTaskDialogActionId)},
         1,
         1,
         0},
    };
    for (const Row& row : rows) {
        std::filesystem::create_directories(folder);
        {
            std::uint64_t clock = 0;
            // Each row gets a fresh local host with its own clock, installed as the dialog host.
            // Both task-dialog titles are scripted because which one opens depends on the row's
            // selection.
            testing::ScriptedDialogHost local(clock);
            platform::SetDialogHost(&local);
            local.folderAnswers = {folder};
            local.ScriptFor(kTaskSelectionTitle, row.selection);
            local.ScriptFor("Write Documentation", row.taskDialog);
            local.ScriptFor("New Book Project", row.taskDialog);
            local.ScriptFor(kQuickStartTitle, {Click(kQsCancelId)});
            // Runs the whole flow; its result is what the process would exit with when start-up
            // runs it.
            EXPECT_EQ(RunTaskSelectionWizard(), row.result) << row.name;
            int quickStarts = 0, dashboards = 0;
            for (const auto& run : local.runLog) {
                quickStarts += run->shown.title == kQuickStartTitle ? 1 : 0;
                dashboards += run->shown.title == kDashboardTitle ? 1 : 0;
            }
            EXPECT_EQ(quickStarts, row.quickStarts) << row.name;
            EXPECT_EQ(dashboards, row.dashboards) << row.name;
            // Quick Start took the launch over, cancelled or not.
            EXPECT_EQ(LaunchRequest().LaunchPending, 0) << row.name;
        }
        // Puts the fixture's host back for the next row and for teardown.
        platform::SetDialogHost(&host);
    }
}

}  // namespace
}  // namespace mardotel::gui
