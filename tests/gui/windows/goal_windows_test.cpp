// The Goal Definition and Goal Elaboration windows under the scripted host,
// on a board project whose definition, elaboration and gate calls answer
// from the loopback model double: status texts and hints, the editors with
// their captions and follow-ups, Run AI on the worker, the approvals off the
// window's thread, a rejection's feedback, and what happens without a
// project, without a worker thread and while a job runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "../shell/worker_steps.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/goal_windows.h"
#include "gui/windows/logs_diagnostics.h"
#include "gui/windows/stage_editor.h"
#include "intake/goal_fixture.h"
#include "platform/thread.h"
#include "project/project_status.h"
#include "providers/stage_provider_run.h"
#include "support/scripted_dialog_host.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Type;
using namespace mardotel::intake::testing;
namespace ws = mardotel::workspace;

// Closing paragraph that follows the stage block, after an empty line, when the definition window
// opens on a project that is not adopted; an adopted project gets its analysis context in that
// place instead.
constexpr const char* kDefinitionClosing =
    "Edit the raw order, let AI refine it, then approve the result into a stable goal snapshot plus separate "
    "elaboration artifacts.";
// Elaboration counterpart of the closing paragraph; it also ends the status after an elaboration
// editor's Save + Close and when no project is loaded.
constexpr const char* kElaborationClosing =
    "Shape the approved goal package into an execution dossier that the cycle engine can turn into work orders.";
// Message that leads the definition status after the board approves, followed by an empty line and
// the refreshed stage block.
constexpr const char* kApproved =
    "Approved goal snapshot saved, elaboration workspace seeded, and subgoal registry refreshed.";

using testing::TickAfterJob;

// Every file below `root` with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    // Keyed by path; a std::map keeps the keys sorted, so two snapshots compare equal only when
    // the same files hold the same bytes.
    std::map<std::string, std::string> files;
    // The throwing iterator overload is used, so a missing `root` raises
    // std::filesystem::filesystem_error instead of giving an empty map.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadRaw(entry.path().string());
    return files;
}

// Adds the scripted dialog host and the opening helpers to GoalApprovalsTest, which supplies
// replies_, the project helpers and the reply keys used below.
class GoalWindows : public GoalApprovalsTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so the project and the double exist before any window can be
        // opened on them.
        GoalApprovalsTest::SetUp();
        // From here on every dialog the windows open goes through `host` and follows the scripts
        // queued for its title.
        platform::SetDialogHost(&host);
    }
    void TearDown() override {
        // Released before waiting: a job blocked on a held reply would otherwise keep
        // WaitForWorker from returning.
        replies_.Release();
        WaitForWorker();
        // Resets the injected failure count so a test that made thread starts fail leaves none
        // pending for the next test.
        platform::InjectThreadStartFailures(0);
        MainWindowHandle() = nullptr;
        // The host is detached before the base tear-down so no later dialog reaches a fixture that
        // is being destroyed.
        platform::SetDialogHost(nullptr);
        GoalApprovalsTest::TearDown();
    }
    // Opens the window with `steps` (and the scripts of the dialogs it opens
    // queued before); gives the window's run.
    const testing::DialogRun& OpenDefinition(std::vector<DialogStep> steps) {
        // Both goal windows go through Open, which orders their scripts and picks out the window's
        // own run.
        return Open(kGoalDefinitionTitle, std::move(steps), ShowGoalDefinitionDialog);
    }
    const testing::DialogRun& OpenElaboration(std::vector<DialogStep> steps) {
        return Open(kGoalElaborationTitle, std::move(steps), ShowGoalElaborationDialog);
    }
    // The host hands out scripts per title in the order they were given. The window's own steps
    // are therefore put in front of whatever Then queued under the same title. The whole queue is
    // then handed over and cleared, so a later opening does not replay it.
    const testing::DialogRun& Open(const char* title, std::vector<DialogStep> steps, int (*show)()) {
        // Cleared so the search below only sees the runs of this opening.
        host.runLog.clear();
        auto& queue = queued_[title];
        queue.insert(queue.begin(), std::move(steps));
        for (auto& script : queue) host.ScriptFor(title, std::move(script));
        queue.clear();
        // Every goal window is expected to return 1 when it closes.
        EXPECT_EQ(show(), 1);
        // Editors and wait dialogs can share the window's title; the 900 width is what tells the
        // goal window apart from them.
        for (const auto& run : host.runLog)
            if (run->shown.title == title && run->shown.width == 900) return *run;
        // Records a failure and still hands back the first run, so the calling test keeps going.
        ADD_FAILURE() << "no window " << title;
        return *host.runLog.front();
    }
    // A script for the next dialog titled `title` that the window opens (an
    // editor or wait dialog sharing the window's title goes after it).
    void Then(const std::string& title, std::vector<DialogStep> steps) {
        // A dialog titled like a goal window must wait in queued_ until Open, because the window's
        // own script has to be handed to the host before it. Any other title is scripted at once.
        if (title == kGoalDefinitionTitle || title == kGoalElaborationTitle) queued_[title].push_back(std::move(steps));
        else host.ScriptFor(title, std::move(steps));
    }
    static std::string Text(const testing::DialogRun& run, int id) {
        // An item that never received text reads as an empty string, so a test can compare without
        // a lookup of its own.
        const auto it = run.texts.find(id);
        return it == run.texts.end() ? std::string() : it->second;
    }
    // The editor run: text typed, then Save + Close.
    static std::vector<DialogStep> SaveAndClose(const std::string& text) {
        // Only Save + Close counts as an edit; the test without it shows that a plain Save leaves
        // the project unchanged.
        return {Type(kEditorTextId, text), Click(kEditorSaveCloseId)};
    }

    // Declared before `host`, which is built from it; members are initialised in declaration
    // order, so the clock exists first.
    std::uint64_t clock = 0;
    testing::ScriptedDialogHost host{clock};
    // Per goal-window title, the follow-up scripts that Open hands over after the window's own
    // script.
    std::map<std::string, std::vector<std::vector<DialogStep>>> queued_;
};

TEST_F(GoalWindows, OpenOverTheDashboardWithTheLayoutAndColours) {
    // An empty script leaves the window as it opened, so the first texts and colours can be read
    // straight from the run.
    const testing::DialogRun& definition = OpenDefinition({});
    EXPECT_EQ(definition.shown.width, 900);
    // Definition window is 380 high; the elaboration window below is 372.
    EXPECT_EQ(definition.shown.height, 380);
    EXPECT_EQ(Text(definition, kGoalDefHintId),
              "Work inside the internal editor so dictation and transcript insertion stay inside the project workflow.");
    // On opening, the status is the stage block, an empty line and the closing paragraph.
    EXPECT_EQ(Text(definition, kGoalDefStatusId),
              intake::BuildGoalStageStatusText() + "\r\n\r\n" + kDefinitionClosing);
    EXPECT_EQ(definition.items.at(kGoalDefTopBandId).backColor, kBlueBack);
    EXPECT_EQ(definition.items.at(kGoalDefApproveTextId).backColor, kAmberBack);
    EXPECT_EQ(definition.items.at(kGoalDefStatusId).backColor, kGreenBack);
    EXPECT_EQ(definition.items.at(kGoalDefApproveId).backColor, kButtonFace);
    EXPECT_EQ(definition.items.at(kGoalDefApproveId).textColor, kAmberText);
    // Block, empty line and closing text outgrow the status rectangle: it scrolls.
    EXPECT_EQ(definition.items.at(kGoalDefStatusId).item.kind, platform::DialogItemKind::MultiEdit);
    EXPECT_TRUE(definition.items.at(kGoalDefStatusId).item.style & platform::kItemReadOnly);

    // Opened after the definition window under the same fixture, with the same project state.
    const testing::DialogRun& elaboration = OpenElaboration({});
    EXPECT_EQ(elaboration.shown.height, 372);
    EXPECT_EQ(Text(elaboration, kGoalElabHintId),
              "Turn the approved goal package into an execution dossier with active subgoals, evidence, tests, and "
              "concrete constraints.");
    EXPECT_EQ(Text(elaboration, kGoalElabStatusId),
              intake::BuildGoalStageStatusText() + "\r\n\r\n" + kElaborationClosing);
    EXPECT_EQ(elaboration.items.at(kGoalElabCloseId).backColor, kButtonFace);
}

TEST_F(GoalWindows, AnAdoptedProjectGetsItsHintsAndTheAnalysisContext) {
    // The mode carries surrounding blanks, yet both windows still switch to the adopted texts.
    ws::ActiveProject().ProjectMode = " adopted ";
    // For an adopted project, the status adds this context after the stage block and leaves out
    // the closing paragraph.
    const std::string context = "\r\n\r\nAdoption analysis context:\r\n" + project::BuildProjectContextSummary();
    const testing::DialogRun& definition = OpenDefinition({});
    EXPECT_EQ(Text(definition, kGoalDefHintId),
              "This adopted project started from a real existing codebase. Use the analysis context and sidecar "
              "artifacts to refine the continuation goal safely.");
    EXPECT_EQ(Text(definition, kGoalDefStatusId), intake::BuildGoalStageStatusText() + context);
    const testing::DialogRun& elaboration = OpenElaboration({});
    EXPECT_EQ(Text(elaboration, kGoalElabHintId),
              "Build the execution dossier from the adopted-project analysis, the refined continuation goal, and the "
              "real existing project context.");
    EXPECT_EQ(Text(elaboration, kGoalElabStatusId), intake::BuildGoalStageStatusText() + context);
}

// Raw order typed, refined by the double, rejected by the board (the
// feedback then shows in the status and the editor's caption), approved.
TEST_F(GoalWindows, DefinitionFromRawOrderToApproval) {
    // The double answers a prompt containing the refine line with the package, and the goal gate
    // with a rejection.
    replies_.Set(kRefineLine, kPackage);
    replies_.Set(kGoalGateLine, kReject);
    // The raw-order editor shares the window's title, so this script is queued to run after the
    // window's own steps.
    Then(kGoalDefinitionTitle, SaveAndClose(kRaw));
    // The refinement wait dialog ticks until the worker's job has ended and then closes, so Run AI
    // completes inside the window's script.
    Then("Goal Refinement", {TickAfterJob()});
    std::vector<std::string> statuses;
    // Each Look step copies the status as it stands at that point in the script.
    const auto status = [&statuses](platform::DialogWindow& w) { statuses.push_back(w.ItemText(kGoalDefStatusId)); };
    // Order matters: Edit raw saves the raw order that Run AI then refines, and Approve sends the
    // refined package to the gate.
    OpenDefinition({Click(kGoalDefEditRawId), testing::Look(status), Click(kGoalDefRunAiId), testing::Look(status),
                    Click(kGoalDefApproveId), testing::Look(status)});
    // Asserted first, because the checks below index all three statuses.
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(ReadRaw(ws::GetRawOrderPath()), kRaw);
    // The wait dialog's run is looked up by its title; it must exist, or Run AI never used it.
    const testing::DialogRun* wait = host.LastRun("Goal Refinement");
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->texts.at(kWaitMessageLabelId), "Refining goal with AI provider...\r\nThis may take a minute.");
    EXPECT_EQ(ReadRaw(ws::GetRefinedOrderPath()), kPackage);
    // After the save, the block alone; after Run AI, message and block; a
    // rejected approval, the message alone.
    EXPECT_EQ(statuses[0].find("\r\n\r\n"), std::string::npos) << statuses[0];
    EXPECT_EQ(statuses[1].rfind("Refined goal package written.", 0), 0u) << statuses[1];
    EXPECT_NE(statuses[1].find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(statuses[2], "Approved goal package saved, but the board rejected it.\r\nREJECT: Too vague\r\n"
                           "Name the input format.");

    // The REJECT stays the latest decision: the window and the editor show it.
    Then(kGoalDefinitionTitle, {CloseBox()});
    const testing::DialogRun& again = OpenDefinition({Click(kGoalDefEditRawId)});
    // The stored REJECT still puts the board's feedback in place of the closing paragraph when the
    // window reopens.
    EXPECT_EQ(Text(again, kGoalDefStatusId),
              intake::BuildGoalStageStatusText() + "\r\n\r\nLatest board feedback:\r\nName the input format.");
    EXPECT_EQ(StageEditor().EditorCaption,
              "Describe the raw order for this project. You can type directly or dictate with Record + Transcribe + "
              "Insert.\r\n\r\nLatest board feedback to address:\r\nName the input format.");
    EXPECT_EQ(StageEditor().EditorStageLabel, "Goal Definition");

    // The gate now approves the package that was already refined, so no new refinement is needed.
    replies_.Set(kGoalGateLine, kApprove);
    const testing::DialogRun& approved = OpenDefinition({Click(kGoalDefApproveId)});
    const std::string block = intake::BuildGoalStageStatusText();
    // After the approval, the message comes first and the refreshed block follows it.
    EXPECT_EQ(Text(approved, kGoalDefStatusId), std::string(kApproved) + "\r\n\r\n" + block);
    EXPECT_NE(block.find("Approved snapshot"), std::string::npos) << block;
    // Approval marks the project's goal as ready.
    EXPECT_EQ(ws::ActiveProject().GoalReady, 1);
}

TEST_F(GoalWindows, ElaborationDraftsRejectsShowsFeedbackAndApproves) {
    // Elaboration needs an approved goal, so the test starts from the fixture's approved project.
    ApprovedProject();
    replies_.Set(kElaborateLine, kDossier);
    replies_.Set(kDossierGateLine, kReject);
    Then(kGoalElaborationTitle, {TickAfterJob()});  // the wait dialog shares the title
    std::vector<std::string> statuses;
    const auto status = [&statuses](platform::DialogWindow& w) { statuses.push_back(w.ItemText(kGoalElabStatusId)); };
    // Run AI writes the working dossier; Approve then sends it to the dossier gate, which rejects.
    OpenElaboration({Click(kGoalElabRunAiId), testing::Look(status), Click(kGoalElabApproveId), testing::Look(status)});
    ASSERT_EQ(statuses.size(), 2u);
    // After Run AI the refresh message leads, followed by an empty line and the stage block, which
    // begins with "Goal stage: ".
    EXPECT_EQ(statuses[0].rfind("Elaboration working dossier refreshed.\r\n\r\nGoal stage: ", 0), 0u) << statuses[0];
    // A rejected approval shows its message and feedback with no empty line, so the block is left
    // out.
    EXPECT_EQ(statuses[1].find("\r\n\r\n"), std::string::npos) << statuses[1];
    EXPECT_NE(statuses[1].find("Name the input format."), std::string::npos);

    // The working-dossier editor opened below closes without saving.
    Then(kGoalElaborationTitle, {CloseBox()});
    const testing::DialogRun& again = OpenElaboration({Click(kGoalElabEditWorkingId)});
    EXPECT_EQ(Text(again, kGoalElabStatusId),
              intake::BuildGoalStageStatusText() + "\r\n\r\nLatest board feedback:\r\nName the input format.");
    // The working-dossier caption names the approved snapshot's path and repeats the board's
    // latest feedback.
    EXPECT_EQ(StageEditor().EditorCaption,
              "Edit the elaboration working dossier. Capture execution context, active sub goals, constraints, "
              "evidence requirements, tests, and execution notes.\r\n\r\nApproved goal snapshot:\r\n" +
                  ws::GetGoalApprovalSnapshotPath() + "\r\n\r\nLatest board feedback:\r\nName the input format.");

    // Switching the dossier gate to approve lets the next click pass.
    replies_.Set(kDossierGateLine, kApprove);
    const testing::DialogRun& approved = OpenElaboration({Click(kGoalElabApproveId)});
    // Elaboration approval marks the project's elaboration as ready.
    EXPECT_EQ(ws::ActiveProject().ElaborationReady, 1);
    const std::string text = Text(approved, kGoalElabStatusId);
    // Whatever message leads, the status ends with the current stage block.
    EXPECT_EQ(text.substr(text.size() - intake::BuildGoalStageStatusText().size()), intake::BuildGoalStageStatusText());
}

// Each editor button opens its file with its texts and, after "Save +
// Close", runs its own bookkeeping: the stage words end as that operation
// alone leaves them. The definition shows the block alone afterwards, the
// elaboration its whole refresh.
TEST_F(GoalWindows, EachEditorButtonRunsItsOwnChangedOperation) {
    // One editor button: its window, the button, the editor's title, the file it opens, the stage
    // label, and the changed operation expected to run after Save + Close.
    struct Row {
        const char* window;
        int button;
        const char* title;
        std::string (*path)();
        const char* stage;
        void (*changed)();
    };
    // The raw-order and working-dossier editors share their window's title; Then queues those
    // behind the window's script.
    const Row rows[] = {
        {kGoalDefinitionTitle, kGoalDefEditRawId, kGoalDefinitionTitle, ws::GetRawOrderPath, "Goal Definition",
         intake::MarkRawOrderChanged},
        {kGoalDefinitionTitle, kGoalDefOpenRefinedId, "Refined Goal Package", ws::GetRefinedOrderPath,
         "Goal Definition / Refined", intake::MarkRefinedOrderChanged},
        {kGoalDefinitionTitle, kGoalDefOpenApprovedId, "Approved Goal Package", ws::GetApprovedGoalPackagePath,
         "Goal Definition / Approved", intake::MarkApprovedGoalPackageChanged},
        {kGoalElaborationTitle, kGoalElabEditWorkingId, kGoalElaborationTitle, ws::GetElaborationWorkingPath,
         "Goal Elaboration", intake::MarkElaborationWorkingChanged},
        {kGoalElaborationTitle, kGoalElabOpenApprovedId, "Approved Elaboration Dossier", ws::GetApprovedDossierPath,
         "Goal Elaboration / Approved", intake::MarkApprovedDossierChanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        // The expected stage words come from doing the same edit by hand and calling the operation
        // directly on a fresh approved project.
        ApprovedProject();
        WriteRaw(row.path(), "edited by hand");
        row.changed();
        const std::string expected = StageWords();
        // The project is reset again before the window route, so both routes start from the same
        // state and only the button's work differs.
        ApprovedProject();
        const bool definition = std::string(row.window) == kGoalDefinitionTitle;
        // The editor types the same text as the manual edit, so the file and the stage words can
        // match exactly.
        Then(row.title, SaveAndClose("edited by hand"));
        const testing::DialogRun& run = definition ? OpenDefinition({Click(row.button)})
                                                   : OpenElaboration({Click(row.button)});
        EXPECT_EQ(StageEditor().EditorTitle, row.title);
        EXPECT_EQ(StageEditor().EditorFilePath, row.path());
        EXPECT_EQ(StageEditor().EditorStageLabel, row.stage);
        EXPECT_EQ(ReadRaw(row.path()), "edited by hand");
        // Equal words show that the button ran its own operation and no other one.
        EXPECT_EQ(StageWords(), expected);
        // The definition status is the bare block, while the elaboration status keeps its closing
        // paragraph.
        EXPECT_EQ(Text(run, definition ? kGoalDefStatusId : kGoalElabStatusId),
                  definition ? intake::BuildGoalStageStatusText()
                             : intake::BuildGoalStageStatusText() + "\r\n\r\n" + kElaborationClosing);
    }
}

// "Save" inside the editor writes the file, but only "Save + Close" counts:
// without it the project and the status label stay as they were.
TEST_F(GoalWindows, AnEditorClosedWithoutSaveAndCloseChangesNothing) {
    ApprovedProject();
    // Taken before the window opens, so any change from the editor would show up as a difference.
    const std::string words = StageWords();
    // Save writes the file, and the close box then shuts the editor without Save + Close.
    Then("Approved Goal Package", {Type(kEditorTextId, "saved, then closed"), Click(kEditorSaveId), CloseBox()});
    const testing::DialogRun& run = OpenDefinition({Click(kGoalDefOpenApprovedId)});
    // The file does hold the saved text, so the write did happen.
    EXPECT_EQ(ReadRaw(ws::GetApprovedGoalPackagePath()), "saved, then closed");
    EXPECT_EQ(StageWords(), words);
    EXPECT_EQ(Text(run, kGoalDefStatusId), intake::BuildGoalStageStatusText() + "\r\n\r\n" + kDefinitionClosing);
    int statusWrites = 0;
    // Only one write to the status, the fill when the window opened, shows it was not refreshed
    // after the editor closed.
    for (const auto& [id, text] : run.textLog) statusWrites += id == kGoalDefStatusId ? 1 : 0;
    EXPECT_EQ(statusWrites, 1);
}

TEST_F(GoalWindows, WithoutAProjectTheWindowsOpenAndTheEditorsWriteNothing) {
    Reset();
    // With no project loaded, the workspace root is pointed at the workspaces root for the rest of
    // the test.
    ws::ActiveProject().WorkspaceRoot = ws::GetWorkspacesRoot();
    // Snapshot of every file under tmp, compared at the end to show that nothing was written.
    const auto before = FilesBelow(tmp.path());
    Then(kGoalDefinitionTitle, SaveAndClose("typed without a project"));
    Then("Goal Refinement", {TickAfterJob()});
    std::vector<std::string> statuses;
    const auto status = [&statuses](platform::DialogWindow& w) { statuses.push_back(w.ItemText(kGoalDefStatusId)); };
    // Run AI refuses first, then Approve refuses, and Edit raw still opens the editor, with no
    // file behind it.
    OpenDefinition({Click(kGoalDefRunAiId), testing::Look(status), Click(kGoalDefApproveId), testing::Look(status),
                    Click(kGoalDefEditRawId)});
    ASSERT_EQ(statuses.size(), 2u);
    // Run AI checks for a project before it starts any job.
    EXPECT_EQ(statuses[0], "Load or create a project first.");
    // Approval checks for a refined package, which a project-less session never has.
    EXPECT_EQ(statuses[1], "Run AI refinement first.");
    EXPECT_EQ(StageEditor().EditorFilePath, "");
    // The editor reports the save even though it had no path; the final snapshot shows no file was
    // written.
    EXPECT_EQ(StageEditor().EditorSaved, 1);

    // Both scripts share the elaboration title and run in this order: the wait dialog for Run AI,
    // then the working-dossier editor.
    Then(kGoalElaborationTitle, {TickAfterJob()});
    Then(kGoalElaborationTitle, SaveAndClose("typed without a project"));
    const testing::DialogRun& elaboration = OpenElaboration(
        {Click(kGoalElabRunAiId), testing::Look([&statuses](platform::DialogWindow& w) {
             statuses.push_back(w.ItemText(kGoalElabStatusId));
         }),
         Click(kGoalElabEditWorkingId)});
    // Elaboration's Run AI gives the same refusal without a project.
    EXPECT_EQ(statuses.back(), "Load or create a project first.");
    EXPECT_EQ(StageEditor().EditorFilePath, "");
    EXPECT_EQ(Text(elaboration, kGoalElabStatusId),
              intake::BuildGoalStageStatusText() + "\r\n\r\n" + kElaborationClosing);
    // No click in either window changed any file under tmp.
    EXPECT_EQ(FilesBelow(tmp.path()), before);
}

TEST_F(GoalWindows, WithoutAWorkerThreadRunAiSaysSoAlone) {
    // The next thread start fails, so Run AI cannot launch its worker.
    platform::InjectThreadStartFailures(1);
    const testing::DialogRun& run = OpenDefinition({Click(kGoalDefRunAiId)});
    // The failure message stands alone in the status, with no stage block after it.
    EXPECT_EQ(Text(run, kGoalDefStatusId), "Failed to start worker thread.");
    // No refinement wait dialog is opened when the worker cannot start.
    EXPECT_EQ(host.LastRun("Goal Refinement"), nullptr);
}

// The gate call runs on a thread of its own: held at the double, the window
// keeps repainting, and the approval ends once the double answers.
TEST_F(GoalWindows, ApprovalRunsOffTheWindowThreadWhileItRepaints) {
    Refined();
    replies_.Set(kGoalGateLine, kApprove);
    // The double keeps back its replies until Release, which makes the gate call wait.
    replies_.Hold();
    // Released from another thread after 400 ms, because the window's thread is busy running the
    // dialog.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        replies_.Release();
    });
    // Baseline taken before opening, so only repaints during this window are counted.
    const int repaints = host.repaints;
    const testing::DialogRun& run = OpenDefinition({Click(kGoalDefApproveId)});
    // Joined before the checks, so the releasing thread has ended by the time they run.
    release.join();
    // Repaints while the reply was held show that the window's thread kept running during the gate
    // call.
    EXPECT_GE(host.repaints - repaints, 3);
    // The approval finished once the double answered.
    EXPECT_EQ(Text(run, kGoalDefStatusId).rfind(kApproved, 0), 0u);
}

// While a job holds the worker slot, Run AI and the approvals refuse.
TEST_F(GoalWindows, ABusyWorkerRefusesRunAiAndApprovals) {
    Refined();
    // The job is a lambda with no captures, so it can only reach the flag through static storage.
    static std::atomic<bool> hold{true};
    // Set again in case the test runs more than once in the same process.
    hold = true;
    // The host closes any dialog titled "Busy" with its close box.
    host.ScriptFor("Busy", {CloseBox()});
    LaunchWorker(
        [](std::string& message) {
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Ends the job with a success result and a message once the flag drops.
            message = "done";
            return 1;
        },
        {}, "Busy", "a job", "that waits");
    // The refusals below are only meaningful while the slot is held.
    ASSERT_TRUE(IsWorkerBusy());
    // Prompt count before the clicks; an unchanged count shows that no refused action reached the
    // double.
    const int prompts = static_cast<int>(Prompts().size());
    std::vector<std::string> statuses;
    // Builds a Look step that records the status item `id` of whichever window runs it.
    const auto look = [&statuses](int id) {
        return testing::Look([&statuses, id](platform::DialogWindow& w) { statuses.push_back(w.ItemText(id)); });
    };
    OpenDefinition({Click(kGoalDefRunAiId), look(kGoalDefStatusId), Click(kGoalDefApproveId), look(kGoalDefStatusId)});
    OpenElaboration(
        {Click(kGoalElabRunAiId), look(kGoalElabStatusId), Click(kGoalElabApproveId), look(kGoalElabStatusId)});
    // Run AI and Approve, in both windows, each answered with the worker-busy message.
    EXPECT_EQ(statuses, std::vector<std::string>(4, kWorkerBusyMessage));
    EXPECT_EQ(static_cast<int>(Prompts().size()), prompts);
    // Lets the job end, then waits, so the slot is free before tear-down.
    hold = false;
    WaitForWorker();
}

// The log lines that Logs / Status reads back, as a real stage call on the
// double wrote them: its provider run and its route.
TEST_F(GoalWindows, DiagnosticsReadWhatARealStageCallLogged) {
    // The double replies to the prompt by its first line, "Review the parser.".
    replies_.Set("Review the parser.", kApprove);
    std::string reply, error;
    providers::RouteResolution route;
    // A direct stage call with no window involved; it writes its provider-run and route lines to
    // the log and fills `route`.
    providers::RunStageProvider(ws::GetStageKeyReview(), "", folder_, "Review the parser.\r\nIt reads keys.", reply,
                                error, route);
    const DiagnosticsTexts texts = BuildDiagnostics();
    // The latest run text begins with the provider key, the stage, the ok flag and the model.
    EXPECT_EQ(texts.latestRun.rfind("TAVENRIX | stage=REVIEW | ok=yes | model=", 0), 0u) << texts.latestRun;
    // The endpoint of the double's server comes on the next line.
    EXPECT_NE(texts.latestRun.find("\r\n" + server_.Url("/v1")), std::string::npos) << texts.latestRun;
    EXPECT_TRUE(IsOpenableRunFolder(texts.runFolder)) << texts.runFolder;
    // The trust text shows the review route as requested key to resolved key, then the reason,
    // then the testing route with nothing recorded.
    const std::string line = "Review route: " + route.RequestedRouteKey + " -> " +
                             route.ResolvedProviderKey + "\r\n" + route.ResolutionReason +
                             "\r\nTesting route: No stage resolution recorded yet.";
    EXPECT_NE(texts.trust.find(line), std::string::npos) << line << "\n" << texts.trust;
}

}  // namespace
}  // namespace mardotel::gui
