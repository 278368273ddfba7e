// Quick Start under the scripted host with the real adoption (offline: the
// file scan stands in for the model): the start state taken from a queued
// launch, the steps, the validations, New Folder, the finish by load and by
// adoption with the route and raw order it stores, Transcribe on dictation
// doubles, and the whole flow ending at the dashboard.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include "worker_steps.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/quick_start.h"
#include "gui/shell/task_dialogs.h"
#include "gui/shell/task_selection.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "gui_fixture.h"
#include "intake/project_adoption.h"
#include "platform/run_lock.h"
#include "platform/thread.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/provider_registry.h"

namespace mardotel::gui {
namespace {

using testing::Choose;
using testing::Click;
using testing::DialogStep;
using testing::Look;
using testing::Type;

// Title of the wait dialog shown while adoption runs; scripts tick it after the job so the wizard
// can go on.
constexpr const char* kAdoptWaitTitle = "Quick Start - Adopting Project";

// Maps the slot's argument order (folder, goal, message) onto AdoptExistingProject's (folder,
// message, goal).
bool RealAdopt(const std::string& folder, const std::string& goal, std::string& message) {
    return intake::AdoptExistingProject(folder, message, goal);
}

// Controls for the dictation doubles, set per row: the path FakeRecord hands back, whether each
// double succeeds, and the text FakeTranscribe returns.
std::string g_recorded;
int g_recordResult = 1, g_transcribeResult = 1;
std::string g_transcript;

// The path is set even when recording is cancelled; on success a small file is written there so
// the wizard has a recording to remove afterwards.
int FakeRecord(platform::WindowHandle, std::string& wavPath, std::string& message) {
    wavPath = g_recorded;
    if (g_recordResult == 0) {
        message = "Recording cancelled.";
        return 0;
    }
    testing::WriteRaw(wavPath, "RIFF");
    return 1;
}

// Ignores the recording path; on failure it leaves the text untouched and returns 0 with an
// HTTP-style message.
int FakeTranscribe(const std::string&, std::string& text, std::string& message) {
    if (g_transcribeResult == 0) {
        message = "Transcription failed: HTTP 500";
        return 0;
    }
    text = g_transcript;
    return 1;
}

class QuickStartWizard : public testing::GuiTest {
protected:
    // Installs the real adoption and task wizard in the window slots and saves the settings, which
    // TearDown restores after the provider edits below.
    void SetUp() override {
        GuiTest::SetUp();
        Windows().adoptExistingProject = RealAdopt;
        Windows().taskWizard = RunTaskSelectionWizard;
        saved_ = workspace::GetAppSettings();
        // Two eligible providers, in registry order: LM Studio and Tavenrix
        // (endpoints of the workflow class; nothing is called).
        auto& providers = workspace::GetAppSettings().Providers;
        // Every provider is disabled first, so exactly the two named ones end up eligible;
        // provider ids count from 1, hence i + 1.
        for (std::size_t i = 0; i < providers.size(); ++i) {
            providers[i].Enabled = 0;
            if (i + 1 != workspace::kProviderLmStudio && i + 1 != workspace::kProviderTavenrix) continue;
            providers[i].Enabled = 1;
            providers[i].ProviderClass = 2;
            providers[i].IsCli = 0;
            providers[i].PathOrUrl = "http://127.0.0.1:9/v1";
            providers[i].WorkingDir = Program();
        }
        // A blank DEFINITION route, which the wizard turns into AUTO_LOCAL.
        workspace::SetStageRoute("DEFINITION", "");
    }
    void TearDown() override {
        // Waits for the worker before resetting slots, launch, state, run lock and settings, so no
        // background job sees them half reset.
        WaitForWorker();
        Windows() = WindowSlots{};
        LaunchRequest() = ProjectLaunchRequest{};
        ResetQuickStartState();
        platform::ReleaseRunLock();
        workspace::GetAppSettings() = saved_;
        GuiTest::TearDown();
    }
    // Valid only after a test has run the wizard, since it dereferences the last Quick Start run.
    const testing::DialogRun& Wizard() { return *host.LastRun(kQuickStartTitle); }
    workspace::AppSettings saved_;
    // Texts of every message box shown since the host's list was last cleared, in order.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : host.boxes) texts.push_back(box.text);
        return texts;
    }
};

TEST_F(QuickStartWizard, StartStateFromTheQueuedLaunch) {
    // The queued launch is trimmed: outer blanks and trailing slashes go from the folder, outer
    // blanks from the prompt while its inner CR LF stays; the kind is trimmed and upper-cased.
    QueueProjectLaunch(" /Work/My_Book// ", "  Task: Write a Book\r\nProject: B  ");
    InitQuickStartState(" write_book ");
    const QuickStartState& state = QuickStart();
    // A queued launch starts on step 3, the goal step, and InitQuickStartState consumes it, as the
    // emptied request below shows.
    EXPECT_EQ(state.CurrentStep, 3);
    EXPECT_EQ(state.TaskKind.str(), "WRITE_BOOK");
    EXPECT_EQ(state.WorkFolder.str(), "/Work/My_Book");
    EXPECT_EQ(state.GoalPrompt.str(), "Task: Write a Book\r\nProject: B");
    // A blank route is AUTO_LOCAL once canonical: no provider of that key.
    EXPECT_EQ(state.SelectedProviderKey.str(), "AUTO_LOCAL");
    EXPECT_EQ(LaunchRequest().LaunchPending, 0);
    EXPECT_EQ(LaunchRequest().LaunchFolder.str(), "");
    EXPECT_EQ(LaunchRequest().LaunchPrompt.str(), "");

    // Nothing queued, a loaded project with a raw order: its folder and order.
    const std::string folder = CreateLoaded("Goals");
    testing::WriteRaw(workspace::GetRawOrderPathFor(folder), "  Ship the parser.  \r\n");
    // The stage route is upper-cased into the provider key; with nothing queued the wizard starts
    // at step 1 and the raw order is read with its outer blanks trimmed.
    workspace::SetStageRoute("DEFINITION", "tavenrix");
    InitQuickStartState("");
    EXPECT_EQ(state.CurrentStep, 1);
    EXPECT_EQ(state.WorkFolder.str(), folder);
    EXPECT_EQ(state.GoalPrompt.str(), "Ship the parser.");
    EXPECT_EQ(state.SelectedProviderKey.str(), "TAVENRIX");

    // No project: the workspaces root and the kind's default goal.
    project::ResetProjectState();
    InitQuickStartState("BUG_FIX");
    EXPECT_EQ(state.WorkFolder.str(), workspace::GetWorkspacesRoot());
    EXPECT_EQ(state.GoalPrompt.str(), GetDefaultQuickStartGoal("BUG_FIX"));
    // Kinds without their own default get the generic goal.
    EXPECT_EQ(GetDefaultQuickStartGoal("other"), "Start a complete Mardotel flow for this task.");
}

TEST_F(QuickStartWizard, WindowAndSteps) {
    QueueProjectLaunch(Root(), "Task: Add Tests\r\nProject: X");
    std::vector<std::vector<int>> shownPerStep;
    std::vector<std::string> nextTexts, footers;
    std::vector<bool> backEnabled;
    // Records, per visit, which of the five step-specific items are shown, the Next caption, the
    // footer and whether Back is enabled.
    const auto look = [&](platform::DialogWindow& w) {
        std::vector<int> shown;
        for (int id : {kQsProviderListId, kQsFolderEditId, kQsGoalEditId, kQsAdoptCheckId, kQsTranscribeId})
            if (w.IsItemShown(id)) shown.push_back(id);
        shownPerStep.push_back(shown);
        nextTexts.push_back(w.ItemText(kQsNextId));
        footers.push_back(w.ItemText(kQsFooterTitleId));
        backEnabled.push_back(w.IsItemEnabled(kQsBackId));
    };
    // The visits are steps 3, 2 and 1 in that order; the final Next takes step 1 to 2 and Cancel
    // then ends the run with 0.
    host.ScriptFor(kQuickStartTitle, {Look(look), Click(kQsBackId), Look(look), Click(kQsBackId), Look(look),
                                      Click(kQsNextId), Click(kQsCancelId)});
    EXPECT_EQ(RunQuickStart("ADD_TESTS"), 0);
    const testing::DialogRun& run = Wizard();
    EXPECT_EQ(std::vector<int>({run.shown.left, run.shown.top, run.shown.width, run.shown.height}),
              std::vector<int>({40, 40, 720, 520}));
    EXPECT_EQ(shownPerStep, (std::vector<std::vector<int>>{{kQsGoalEditId, kQsAdoptCheckId, kQsTranscribeId},
                                                           {kQsFolderEditId},
                                                           {kQsProviderListId}}));
    EXPECT_EQ(nextTexts, (std::vector<std::string>{"Start", "Next >", "Next >"}));
    EXPECT_EQ(footers, (std::vector<std::string>{"Quick Start: Step 3 / 3", "Quick Start: Step 2 / 3",
                                                 "Quick Start: Step 1 / 3"}));
    // Back is off only on step 1.
    EXPECT_EQ(backEnabled, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(run.items.at(kQsAdoptCheckId).checked);
    // No dictation in the slots: Transcribe is off and says why.
    EXPECT_FALSE(run.items.at(kQsTranscribeId).enabled);
    EXPECT_EQ(run.items.at(kQsTranscribeId).tip, kNotAvailableText);
    EXPECT_EQ(run.texts.at(kQsGoalEditId), "Task: Add Tests\r\nProject: X");
    // Only eligible workflow providers; AUTO_LOCAL names none, so the first.
    EXPECT_EQ(run.items.at(kQsProviderListId).entries,
              (std::vector<std::string>{workspace::GetProviderDisplayName(workspace::kProviderLmStudio),
                                        workspace::GetProviderDisplayName(workspace::kProviderTavenrix)}));
    EXPECT_EQ(run.items.at(kQsProviderListId).selected, 0);
    // The three bottom buttons share one row at top 462, 96 apart: each 90 wide with 6 between.
    for (const auto& [id, x] : std::vector<std::pair<int, int>>{{kQsBackId, 414}, {kQsNextId, 510}, {kQsCancelId, 606}}) {
        const auto& item = run.items.at(id).item;
        EXPECT_EQ(std::vector<int>({item.left, item.top, item.width, item.height}), std::vector<int>({x, 462, 90, 28}));
    }
    EXPECT_EQ(run.items.at(kQsGoalEditId).item.width, 660);
    EXPECT_EQ(run.items.at(kQsGoalEditId).item.height, 160);
    // Step 1 to 2 went on without a message; the folder status names the folder.
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(run.texts.at(kQsFolderStatusId), "Using: " + Root());
    // Cancelled: the launch was consumed all the same.
    EXPECT_EQ(LaunchRequest().LaunchPending, 0);
}

TEST_F(QuickStartWizard, Validations) {
    struct Row {
        const char* name;
        std::vector<DialogStep> steps;
        // Queued replies for the wizard's message boxes; the missing-folder row answers No to the
        // create question.
        std::deque<int> answers;
        std::string message;
    };
    const std::string missing = tmp / "not-yet";
    // "  123456789  " trims to nine characters, one short of the ten required; " / " counts as no
    // folder at all.
    const std::vector<Row> rows = {
        {"nine characters and blanks", {Type(kQsGoalEditId, "  123456789  "), Click(kQsNextId)}, {},
         "Please be a bit more descriptive (at least 10 characters)."},
        {"blank goal", {Type(kQsGoalEditId, "   "), Click(kQsNextId)}, {},
         "Please enter a brief description of your goal."},
        {"no folder", {Click(kQsBackId), Type(kQsFolderEditId, " / "), Click(kQsNextId)}, {},
         "Please enter or browse to a project folder."},
        {"missing folder, not created",
         {Click(kQsBackId), Type(kQsFolderEditId, missing), Click(kQsNextId)},
         {platform::kMessageNo},
         "The selected folder does not exist."},
    };
    // Each row queues a launch, so it starts on step 3 and the folder rows go Back to step 2
    // first; none reaches a finish, so the wizard returns 0 after the warning.
    for (const Row& row : rows) {
        host.boxes.clear();
        host.boxAnswers = row.answers;
        host.ScriptFor(kQuickStartTitle, row.steps);
        QueueProjectLaunch(Root(), "Task: a long enough goal");
        EXPECT_EQ(RunQuickStart("WRITE_DOCS"), 0) << row.name;
        ASSERT_FALSE(host.boxes.empty()) << row.name;
        EXPECT_EQ(host.boxes.back().text, row.message) << row.name;
        EXPECT_EQ(host.boxes.back().title, "Quick Start") << row.name;
        EXPECT_EQ(host.boxes.back().icon, platform::MessageIcon::Warning) << row.name;
    }
    // The question before a missing folder: Yes is what Enter answers.
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, "Folder does not exist.\r\n\r\nCreate it now?");
    EXPECT_EQ(host.boxes[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Question);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // No eligible provider: an empty list, and step 1 asks for one.
    for (auto& provider : workspace::GetAppSettings().Providers) provider.Enabled = 0;
    host.boxes.clear();
    host.ScriptFor(kQuickStartTitle, {Click(kQsNextId)});
    EXPECT_EQ(RunQuickStart(""), 0);
    EXPECT_EQ(Wizard().items.at(kQsProviderListId).entries.size(), 0u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select a provider."});
}

// A new book's folder does not exist yet: "Start" asks, creates it, adopts
// it with the goal, stores the route and the raw order, then says so.
TEST_F(QuickStartWizard, FinishByAdoption) {
    const std::string folder = tmp / "Books/My_Book";
    const std::string prompt = "Task: Write a Book\r\nProject: My Book!\r\nPrompt: Write it.";
    QueueProjectLaunch(folder, prompt);
    // Yes answers the create question; the wait dialog's script ticks once the adoption job has
    // run.
    host.boxAnswers = {platform::kMessageYes};
    host.ScriptFor(kAdoptWaitTitle, {testing::TickAfterJob()});
    host.ScriptFor(kQuickStartTitle, {Click(kQsNextId)});
    // Result 1: the folder was created, adopted and loaded, and the wizard closed.
    EXPECT_EQ(RunQuickStart("WRITE_BOOK"), 1);
    ASSERT_EQ(host.boxes.size(), 2u) << host.boxes.back().text;
    EXPECT_EQ(host.boxes[0].text, "Folder does not exist.\r\n\r\nCreate it now?");
    EXPECT_TRUE(host.boxes[1].text.starts_with("Project ready!\r\n\r\n")) << host.boxes[1].text;
    EXPECT_EQ(host.boxes[1].title, "Quick Start");
    EXPECT_EQ(host.boxes[1].icon, platform::MessageIcon::Information);
    ASSERT_TRUE(workspace::IsProjectLoaded());
    // The new folder must now be a managed project folder, and the prompt is both the raw order
    // and the goal summary, unchanged.
    EXPECT_TRUE(workspace::IsManagedProjectFolder(folder));
    EXPECT_EQ(testing::ReadRaw(workspace::GetRawOrderPath()), prompt);
    EXPECT_EQ(workspace::ActiveProject().GoalSummary.str(), prompt);
    // Step 1 never shown: the blank route's canonical form is what is stored.
    EXPECT_EQ(workspace::GetStageRoute("DEFINITION"), "AUTO_LOCAL");
    // The route also reaches the saved configuration file under the program folder.
    EXPECT_NE(testing::ReadRaw(Program() + "/Config/Mardotel.cfg").find("AUTO_LOCAL"), std::string::npos);
    EXPECT_EQ(host.LastRun(kAdoptWaitTitle)->shown.title, kAdoptWaitTitle);
    EXPECT_EQ(Worker().ExtraText, "");
}

// A folder that holds a project is loaded, not adopted; going back to
// step 1 and choosing another provider stores that one.
TEST_F(QuickStartWizard, FinishByLoadWithAnotherProvider) {
    const std::string folder = CreateLoaded("Shop");
    // Unloaded again so the wizard must load the folder itself; as it already holds a project, no
    // adoption wait dialog appears.
    project::ResetProjectState();
    QueueProjectLaunch(folder, "Task: Fix a Bug\r\nProject: Shop\r\nBug description: crash");
    // Back twice from step 3 reaches step 1; entry 1 is Tavenrix in registry order; the three
    // Nexts go 1 to 2, 2 to 3, then Start.
    host.ScriptFor(kQuickStartTitle, {Click(kQsBackId), Click(kQsBackId), Choose(kQsProviderListId, 1),
                                      Click(kQsNextId), Click(kQsNextId), Click(kQsNextId)});
    EXPECT_EQ(RunQuickStart("BUG_FIX"), 1);
    EXPECT_EQ(host.LastRun(kAdoptWaitTitle), nullptr);
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), folder);
    EXPECT_EQ(workspace::GetStageRoute("DEFINITION"), "TAVENRIX");
    // The raw order is written into the loaded project's folder exactly as queued.
    EXPECT_EQ(testing::ReadRaw(workspace::GetRawOrderPathFor(folder)),
              "Task: Fix a Bug\r\nProject: Shop\r\nBug description: crash");
    EXPECT_EQ(Wizard().texts.at(kQsProviderStatusId), "Selected: Tavenrix");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].starts_with("Project ready!"));
}

TEST_F(QuickStartWizard, NewFolder) {
    std::filesystem::create_directories(Root() + "/Taken");
    QueueProjectLaunch(Root(), "Task: anything at all");
    // Two scripts for one title are played in order: the first "New Folder" run gets "Taken", the
    // second "Fresh Start!".
    host.ScriptFor("New Folder", {Type(kInputEditId, "Taken"), Click(kInputOkId)});
    host.ScriptFor("New Folder", {Type(kInputEditId, "Fresh Start!"), Click(kInputOkId)});
    host.ScriptFor(kQuickStartTitle, {Click(kQsBackId), Click(kQsNewFolderId), Click(kQsNewFolderId), Click(kQsCancelId)});
    RunQuickStart("FILE_SET");
    // "Taken" exists, so only a warning; the second name becomes Fresh_Start, space to underscore
    // and "!" dropped, is created under the root and is put into the folder edit.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"A folder with that name already exists."});
    EXPECT_EQ(host.boxes[0].title, "New Folder");
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/Fresh_Start"));
    EXPECT_EQ(Wizard().texts.at(kQsFolderEditId), Root() + "/Fresh_Start");
    EXPECT_EQ(Wizard().texts.at(kQsFolderStatusId), "New folder created: " + Root() + "/Fresh_Start");
    EXPECT_NE(host.LastRun("New Folder")->texts.at(kInputPromptId).find("It will be created under:\r\n" + Root()),
              std::string::npos);
}

TEST_F(QuickStartWizard, TranscribeOnDoubles) {
    Windows().recordDictation = FakeRecord;
    Windows().transcribeRecording = FakeTranscribe;
    // Every row records to the same path; the last check shows the wizard removes it after each
    // attempt, failed or not.
    g_recorded = tmp / "dictation.wav";
    struct Row {
        const char* name;
        int record, transcribe;
        std::string transcript, goal, status;
    };
    // The status shows at most 60 bytes of the transcript plus "...": 61 bytes are cut to 60,
    // exactly 60 stay whole, and 59 bytes followed by a 2-byte character are cut at 59 so the
    // character is not split.
    const std::string sixty(60, 'a');
    const std::string accented = std::string(59, 'b') + "\xC3\xA9" + "c";  // a 2-byte character on byte 60
    // On success the goal gains a blank line and the full transcript; when either double fails the
    // goal stays "Task: T" and the failure message becomes the status.
    const std::vector<Row> rows = {
        {"61 characters", 1, 1, sixty + "z", "Task: T\r\n\r\n" + sixty + "z", "Transcribed: " + sixty + "..."},
        {"exactly 60", 1, 1, sixty, "Task: T\r\n\r\n" + sixty, "Transcribed: " + sixty},
        {"cut before a character", 1, 1, accented, "Task: T\r\n\r\n" + accented,
         "Transcribed: " + std::string(59, 'b') + "..."},
        {"recording failed", 0, 1, "", "Task: T", "Recording cancelled."},
        {"transcription failed", 1, 0, "", "Task: T", "Transcription failed: HTTP 500"},
    };
    for (const Row& row : rows) {
        g_recordResult = row.record;
        g_transcribeResult = row.transcribe;
        g_transcript = row.transcript;
        QueueProjectLaunch(Root(), "Task: T");
        host.ScriptFor(kQuickStartTitle, {Click(kQsTranscribeId), Click(kQsCancelId)});
        RunQuickStart("WRITE_DOCS");
        EXPECT_EQ(Wizard().texts.at(kQsGoalEditId), row.goal) << row.name;
        EXPECT_EQ(Wizard().texts.at(kQsGoalStatusId), row.status) << row.name;
        EXPECT_FALSE(std::filesystem::exists(g_recorded)) << row.name;
    }
}

// The whole flow from the selection dialog: a finished Quick Start opens the
// dashboard when none is open, and none from inside the dashboard.
TEST_F(QuickStartWizard, FlowEndsAtTheDashboardOnce) {
    const std::string work = tmp / "Work";
    std::filesystem::create_directories(work);
    // The folder browse answers with work, and Yes answers the create question for work/My_Book.
    host.folderAnswers = {work};
    host.boxAnswers = {platform::kMessageYes};
    // Start without a choice opens the book dialog; the title "My Book!" becomes the folder
    // My_Book.
    host.ScriptFor(kTaskSelectionTitle, {Click(kTaskStartId)});
    host.ScriptFor("New Book Project", {Type(TaskFieldId(kRoleTitle), "My Book!"), Type(TaskFieldId(kRoleAuthor), "A"),
                                        Click(TaskBrowseId(kRoleOutputFolder)), Click(kTaskDialogActionId)});
    host.ScriptFor(kAdoptWaitTitle, {testing::TickAfterJob()});
    host.ScriptFor(kQuickStartTitle, {Click(kQsNextId)});
    host.ScriptFor("Mardotel Dashboard", {});
    EXPECT_EQ(RunTaskSelectionWizard(), 1);
    EXPECT_NE(host.LastRun("Mardotel Dashboard"), nullptr);
    // "Task: Write a Book" is 18 bytes and CR LF two more, so the stored raw order begins with
    // exactly these 20 bytes.
    EXPECT_EQ(testing::ReadRaw(workspace::GetRawOrderPathFor(work + "/My_Book")).substr(0, 20),
              "Task: Write a Book\r\n");

    // From the dashboard's Quick Start: the flow runs, no second dashboard.
    platform::ReleaseRunLock();
    project::ResetProjectState();
    // Runs recorded before this point are skipped when counting dashboards below.
    const int runsBefore = host.runs;
    host.folderAnswers = {work};
    // Entry 8 opens the documentation task; its browse gets the same work folder.
    host.ScriptFor(kTaskSelectionTitle, {Choose(kTaskListId, 8), Click(kTaskStartId)});
    host.ScriptFor("Write Documentation", {Type(TaskFieldId(kRoleFocusAreas), "usage"),
                                           Click(TaskBrowseId(kRoleProjectFolder)), Click(kTaskDialogActionId)});
    host.ScriptFor(kAdoptWaitTitle, {testing::TickAfterJob()});
    host.ScriptFor(kQuickStartTitle, {Click(kQsNextId)});
    // The dashboard's Quick Start click runs the whole flow from inside it; the dashboard returns
    // 0 and must be the only dashboard counted.
    host.ScriptFor("Mardotel Dashboard", {Click(kDashQuickStartId)});
    EXPECT_EQ(ShowDashboard(), 0);
    int dashboards = 0;
    for (std::size_t i = static_cast<std::size_t>(runsBefore); i < host.runLog.size(); ++i)
        dashboards += host.runLog[i]->shown.title == "Mardotel Dashboard" ? 1 : 0;
    EXPECT_EQ(dashboards, 1);
    EXPECT_NE(host.LastRun(kQuickStartTitle), nullptr);
    // rfind at position 0 checks that the loaded folder starts with work.
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str().rfind(work, 0), 0u);
}

}  // namespace
}  // namespace mardotel::gui
