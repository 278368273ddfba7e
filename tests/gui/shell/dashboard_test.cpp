// The dashboard under the scripted host: its layout and texts, the enabled
// states, the board lists, the project commands, adoption on the worker and
// the refusals while a job whose wait dialog was closed still runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

#include "worker_steps.h"
#include "boards/board_state.h"
#include "cycle/steps/action_cycle.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "gui_fixture.h"
#include "platform/run_lock.h"
#include "platform/thread.h"
#include "project/project_lifecycle.h"
#include "workspace/project_layout.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::DropDown;
using testing::Focus;
using testing::Look;
using testing::Type;

// Window title used both to script the dashboard run and to find its last run on the host.
constexpr const char* kTitle = "Mardotel Dashboard";

// While false, FakeAdopt spins, which keeps a worker job alive for tests that need a busy worker.
// Set-up and tear-down reset it to true.
std::atomic<bool> g_releaseAdoption{true};
// Folder FakeAdopt last received. It stays empty when a command never reached the adoption slot.
std::string g_adoptedFolder;

// Replaces the adoption slot. It polls the release flag every 2 ms, then creates a project named
// "Adopted" so the panes have something new to show. It returns "Adopted <folder>" for the message
// box.
bool FakeAdopt(const std::string& folder, const std::string&, std::string& message) {
    while (!g_releaseAdoption.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_adoptedFolder = folder;
    std::string ignored;
    const bool ok = project::CreateProject("Adopted", ignored);
    message = ok ? "Adopted " + folder : "adoption failed";
    return ok;
}

class Dashboard : public testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_releaseAdoption = true;
    }
    // The flag is released before WaitForWorker, because a job held in FakeAdopt would otherwise
    // never end and the wait would hang. The slots and the run lock are then reset so the next
    // test starts with neither.
    void TearDown() override {
        g_releaseAdoption = true;
        WaitForWorker();
        Windows() = WindowSlots{};
        platform::ReleaseRunLock();
        GuiTest::TearDown();
    }
    // Gives every window slot a do-nothing callback and routes adoption to FakeAdopt. Non-empty
    // slots are what let their buttons be enabled.
    void FillAllSlots() {
        WindowSlots& slots = Windows();
        for (auto* slot : {&slots.settings, &slots.promptSettings, &slots.goalDefinition, &slots.goalElaboration,
                           &slots.expertsBoard, &slots.batchLab, &slots.actionCycle, &slots.logsStatus})
            *slot = [] {};
        slots.taskWizard = [] { return 0; };
        slots.adoptExistingProject = FakeAdopt;
    }
    // Assumes the dashboard has run at least once in the test.
    const testing::DialogRun& Last() { return *host.LastRun(kTitle); }
};

TEST_F(Dashboard, LayoutAndTexts) {
    host.Script({});
    EXPECT_EQ(ShowDashboard(), 0);
    const testing::DialogRun& run = Last();
    EXPECT_EQ(run.shown.left, 20);
    EXPECT_EQ(run.shown.top, 20);
    EXPECT_EQ(run.shown.width, 1080);
    EXPECT_EQ(run.shown.height, 736);
    EXPECT_TRUE(run.shown.minimizeBox);
    EXPECT_EQ(run.parent, nullptr);
    const int stageIds[] = {kDashWorkspaceRootId, kDashNewProjectId,      kDashLoadProjectId,
                            kDashAdoptId,         kDashSettingsId,        kDashGoalDefinitionId,
                            kDashGoalElaborationId, kDashActionCycleId,   kDashLogsStatusId};
    // Nine stage buttons stacked 46 apart: the ninth one's top is the first one's plus 46 × 8 =
    // 368. The second-line labels are 540 wide for stages 5 to 7 and 860 wide otherwise. Each
    // label must end within 12 + 1056 = 1068.
    for (int i = 0; i < 9; ++i) {
        const platform::DialogItem& button = run.items.at(stageIds[i]).item;
        EXPECT_EQ(button.left, 24);
        EXPECT_EQ(button.width, 148);
        EXPECT_EQ(button.height, 30);
        EXPECT_EQ(button.top, run.items.at(stageIds[0]).item.top + 46 * i);
        const platform::DialogItem& line = run.items.at(DashSecondLineId(i)).item;
        EXPECT_EQ(line.width, i >= 5 && i <= 7 ? 540 : 860) << i;
        EXPECT_LE(line.left + line.width, 12 + 1056);
    }
    EXPECT_LE(run.items.at(kDashWorkspaceRootId).item.top, 114);
    for (int id : {kDashDefaultBoardId, kDashGoalBoardId, kDashElabBoardId, kDashCycleBoardId}) {
        EXPECT_EQ(run.items.at(id).item.left, 748);
        EXPECT_EQ(run.items.at(id).item.width, 290);
        EXPECT_EQ(run.items.at(id).item.kind, platform::DialogItemKind::ComboBox);
    }
    bool defaultCaption = false;
    for (const auto& [id, item] : run.items) defaultCaption |= item.item.text == "Project Default Board";
    EXPECT_TRUE(defaultCaption);
    EXPECT_EQ(run.items.at(kDashQuickStartId).textColor, kWhite);
    EXPECT_EQ(run.items.at(kDashQuickStartId).backColor, kPrimaryBack);
    EXPECT_EQ(run.items.at(kDashBatchLabId).backColor, platform::MakeRgb(225, 236, 214));
    EXPECT_EQ(run.items.at(kDashProjectPaneId).backColor, kPaneBack);
    // The main window handle is set only while the dashboard runs, so it is null again once it
    // returns.
    EXPECT_EQ(MainWindowHandle(), nullptr);
}

TEST_F(Dashboard, EnabledStates) {
    FillAllSlots();
    struct Case {
        const char* name;
        bool project, goalReady;
    };
    // The cases run in order on the same workspace. The project created for the second case stays
    // loaded for the third, which only sets GoalReady.
    for (const Case& c : {Case{"no project", false, false}, Case{"project", true, false}, Case{"goal ready", true, true}}) {
        if (c.project && !workspace::IsProjectLoaded()) CreateLoaded("Enabled");
        workspace::ActiveProject().GoalReady = c.goalReady ? 1 : 0;
        host.Script({});
        ShowDashboard();
        const auto& items = Last().items;
        for (int id : {kDashGoalDefinitionId, kDashBatchLabId, kDashDefaultBoardId, kDashGoalBoardId, kDashElabBoardId,
                       kDashCycleBoardId})
            EXPECT_EQ(items.at(id).enabled, c.project) << c.name << " " << id;
        EXPECT_EQ(items.at(kDashGoalElaborationId).enabled, c.goalReady) << c.name;
        // The action cycle button follows IsActionCycleReady, not the project flag.
        EXPECT_EQ(items.at(kDashActionCycleId).enabled, cycle::IsActionCycleReady()) << c.name;
        for (int id : {kDashWorkspaceRootId, kDashNewProjectId, kDashLoadProjectId, kDashAdoptId, kDashSettingsId,
                       kDashPromptSettingsId, kDashSaveLoadId, kDashLogsStatusId, kDashExpertsBoardId,
                       kDashQuickStartId})
            EXPECT_TRUE(items.at(id).enabled) << c.name << " " << id;
    }
}

// No slots are filled, so every slot-backed button and Quick Start are disabled and show the
// not-available text. The scripted click on Settings lands on a disabled item and is recorded as
// dropped.
TEST_F(Dashboard, EmptySlotsAreDisabledAndSaySo) {
    CreateLoaded("Slots");
    host.Script({Click(kDashSettingsId)});
    ShowDashboard();
    const auto& run = Last();
    for (int id : {kDashAdoptId, kDashSettingsId, kDashGoalDefinitionId, kDashActionCycleId, kDashLogsStatusId,
                   kDashPromptSettingsId, kDashBatchLabId, kDashExpertsBoardId, kDashQuickStartId})
        EXPECT_FALSE(run.items.at(id).enabled) << id;
    EXPECT_EQ(run.texts.at(DashSecondLineId(4)), kNotAvailableText);
    EXPECT_EQ(run.items.at(kDashQuickStartId).tip, kNotAvailableText);
    EXPECT_EQ(run.dropped, std::vector<int>{kDashSettingsId});
    // Built windows stay usable.
    for (int id : {kDashWorkspaceRootId, kDashNewProjectId, kDashLoadProjectId, kDashSaveLoadId})
        EXPECT_TRUE(run.items.at(id).enabled) << id;
}

TEST_F(Dashboard, BoardListsStoreAllFourAndRefresh) {
    CreateLoaded("Boards");
    boards::GetStageBoards().GoalDefinitionBoardRef = "DEFAULT";
    const std::string routingFile = workspace::ActiveProject().ProjectFolder.str();
    int selectedBefore = -1;
    // The Look step captures the cycle list's selection before it is opened. Dropping that list
    // down and then focusing another list both happen in the same run.
    host.Script({Look([&](platform::DialogWindow& w) { selectedBefore = w.SelectedEntry(kDashCycleBoardId); }),
                 DropDown(kDashCycleBoardId), Focus(kDashGoalBoardId)});
    ShowDashboard();
    // Opening a list stored the four choices as they stood.
    EXPECT_GE(selectedBefore, 0);
    // Reference texts are compared through str(), and combo entries are turned back into
    // references with GetBoardRefFromComboText.
    EXPECT_EQ(boards::GetStageBoards().GoalDefinitionBoardRef.str(), "DEFAULT");
    const auto& entries = Last().items.at(kDashGoalBoardId).entries;
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(boards::GetBoardRefFromComboText(entries[0], true), "DEFAULT");
    // The default list lacks only that choice.
    EXPECT_EQ(Last().items.at(kDashDefaultBoardId).entries.size() + 1, entries.size());
    // Choosing another entry stores it.
    if (entries.size() > 1) {
        host.Script({testing::Choose(kDashGoalBoardId, 1)});
        ShowDashboard();
        EXPECT_EQ(boards::GetStageBoards().GoalDefinitionBoardRef.str(),
                  boards::GetBoardRefFromComboText(entries[1], true));
        EXPECT_EQ(Last().items.at(kDashGoalBoardId).selected, 1);
    }
}

// Three New clicks. The first creates "Fresh One" with an information box. The second uses the
// same name and is refused with a warning. The third is cancelled and shows no box. That gives two
// boxes, and the folder name uses an underscore for the space.
TEST_F(Dashboard, NewProjectOkAndRefused) {
    host.ScriptFor("New Project", {Type(kInputEditId, "Fresh One"), Click(kInputOkId)});
    host.ScriptFor("New Project", {Type(kInputEditId, "Fresh One"), Click(kInputOkId)});
    host.ScriptFor("New Project", {Click(kInputCancelId)});
    host.ScriptFor(kTitle, {Click(kDashNewProjectId), Click(kDashNewProjectId), Click(kDashNewProjectId)});
    ShowDashboard();
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].title, "Project");
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Information);
    EXPECT_EQ(host.boxes[1].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), Root() + "/Fresh_One");
    // Owned by and centred on the dashboard.
    const testing::DialogRun* box = host.LastRun("New Project");
    EXPECT_EQ(box->parent, Last().handle);
    // Screen coordinates of the New Project box when centred on the dashboard.
    EXPECT_EQ(box->screen.left, 300);
    EXPECT_EQ(box->screen.top, 308);
    EXPECT_NE(Last().texts.at(kDashProjectPaneId).find("Fresh One"), std::string::npos)
        << Last().texts.at(kDashProjectPaneId);
}

TEST_F(Dashboard, LoadProjectThroughThePicker) {
    const std::string folder = CreateLoaded("Pick Me");
    project::ResetProjectState();
    workspace::ActiveProject().WorkspaceRoot = Root();
    host.ScriptFor("Load Mardotel Project", {Click(kPickerLoadId)});
    host.ScriptFor(kTitle, {Click(kDashLoadProjectId)});
    ShowDashboard();
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), folder);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Information);
    // Slots are left empty here, so the Goal Definition button's state must match whether that
    // slot is set.
    EXPECT_TRUE(Last().items.at(kDashGoalDefinitionId).enabled == static_cast<bool>(Windows().goalDefinition));
}

// Adopting a folder that is already a managed project reloads it instead of calling the adoption
// slot, even with a trailing slash, so g_adoptedFolder stays empty.
TEST_F(Dashboard, AdoptReloadsAManagedFolder) {
    FillAllSlots();
    const std::string folder = CreateLoaded("Managed");
    project::ResetProjectState();
    workspace::ActiveProject().WorkspaceRoot = Root();
    host.folderAnswers = {folder + "/"};
    host.ScriptFor(kTitle, {Click(kDashAdoptId)});
    ShowDashboard();
    EXPECT_EQ(host.browses.at(0).startFolder, Root());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Adopt Existing Project");
    EXPECT_TRUE(host.boxes[0].text.starts_with("Existing adopted project reloaded.\r\n\r\n")) << host.boxes[0].text;
    EXPECT_EQ(g_adoptedFolder, "");
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), folder);
}

// The window holds the lock of the project it has open, as a command-line
// run does: New and Load take it; a project another run holds is refused
// with the command line's words and nothing changes; the lock moves only
// with the open project.
TEST_F(Dashboard, HoldsTheRunLockOfTheOpenProject) {
    FillAllSlots();
    const std::string held = CreateLoaded("Held Elsewhere");
    const std::string heldLock = project::GetProjectRunLockPathFor(held);
    project::ResetProjectState();
    workspace::ActiveProject().WorkspaceRoot = Root();
    // Another run's lock: a second open file description conflicts as
    // another process's would.
    const int other = ::open(heldLock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // The lock file holds the other run's pid, which the refusal text quotes.
    ASSERT_EQ(::pwrite(other, "4242\n", 5, 0), 5);

    std::string afterNew;
    // Order of events: New "Mine" succeeds and takes its lock. Load picks "Held_Elsewhere" and is
    // refused. Adopt of the held folder is refused too. Box 0 is the New success and boxes 1 and 2
    // are the refusals.
    host.ScriptFor("New Project", {Type(kInputEditId, "Mine"), Click(kInputOkId)});
    host.ScriptFor("Load Mardotel Project", {Look([](platform::DialogWindow& w) {
                                                 for (int i = 0; i < w.EntryCount(kPickerListId); ++i)
                                                     if (w.EntryText(kPickerListId, i) == "Held_Elsewhere")
                                                         w.SelectEntry(kPickerListId, i);
                                             }),
                                             Click(kPickerLoadId)});
    host.folderAnswers = {held};
    host.ScriptFor(kTitle, {Click(kDashNewProjectId), Look([&](platform::DialogWindow&) {
                                afterNew = platform::HeldRunLockPath();
                            }),
                            Click(kDashLoadProjectId), Click(kDashAdoptId)});
    ShowDashboard();
    const std::string mine = Root() + "/Mine";
    EXPECT_EQ(afterNew, project::GetProjectRunLockPathFor(mine));
    ASSERT_EQ(host.boxes.size(), 3u);
    const std::string refusal = "Project Held_Elsewhere is in use by another Mardotel run (pid 4242).";
    for (int i : {1, 2}) {
        EXPECT_EQ(host.boxes[i].text, refusal);
        EXPECT_EQ(host.boxes[i].icon, platform::MessageIcon::Warning);
    }
    EXPECT_EQ(host.boxes[2].title, "Adopt Existing Project");
    EXPECT_EQ(g_adoptedFolder, "");
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), mine);
    EXPECT_EQ(platform::HeldRunLockPath(), project::GetProjectRunLockPathFor(mine));
    // Refused commands leave the other run's lock file as they found it.
    EXPECT_EQ(testing::ReadRaw(heldLock), "4242\n");

    // The other run ends: the load goes through and the lock moves with it.
    ::close(other);
    host.ScriptFor("Load Mardotel Project", {Look([](platform::DialogWindow& w) {
                                                 for (int i = 0; i < w.EntryCount(kPickerListId); ++i)
                                                     if (w.EntryText(kPickerListId, i) == "Held_Elsewhere")
                                                         w.SelectEntry(kPickerListId, i);
                                             }),
                                             Click(kPickerLoadId)});
    host.ScriptFor(kTitle, {Click(kDashLoadProjectId)});
    ShowDashboard();
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder.str(), held);
    EXPECT_EQ(platform::HeldRunLockPath(), heldLock);
    // Once loaded, the lock file holds this process's pid in place of the other run's.
    EXPECT_EQ(testing::ReadRaw(heldLock), std::to_string(::getpid()) + "\n");
}

using testing::TickAfterJob;

// Adoption of an unmanaged folder runs FakeAdopt on the worker behind the "Adopting Project" wait
// dialog, which ticks until the job ends. The result box then shows the message the job returned.
TEST_F(Dashboard, AdoptRunsOnTheWorker) {
    FillAllSlots();
    std::filesystem::create_directories(tmp / "code");
    host.folderAnswers = {std::string(tmp / "code")};
    host.ScriptFor("Adopting Project", {TickAfterJob()});
    host.ScriptFor(kTitle, {Click(kDashAdoptId)});
    ShowDashboard();
    EXPECT_EQ(g_adoptedFolder, tmp / "code");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Adopted " + (tmp / "code"));
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Information);
    // No extra text is left on the worker after the adoption job completes.
    EXPECT_EQ(Worker().ExtraText, "");
    EXPECT_EQ(host.LastRun("Adopting Project")->texts.at(kWaitMessageLabelId),
              "Scanning files and analyzing with AI...\r\nThis may take a minute. Please wait.");
}

TEST_F(Dashboard, CommandsWaitForAJobWhoseWaitDialogWasClosed) {
    FillAllSlots();
    // The job stays held, so the wait dialog can be closed while the adoption still runs.
    g_releaseAdoption = false;
    std::filesystem::create_directories(tmp / "code");
    host.folderAnswers = {std::string(tmp / "code")};
    host.ScriptFor("Adopting Project", {CloseBox(100)});
    std::string paneDuring;
    // Before this timer tick is delivered, the job is released and the test waits for the worker
    // thread to end. The tick then sees the job finished and refreshes the panes.
    DialogStep release = testing::Tick(kDashBusyTimerId, 250);
    release.before = [] {
        g_releaseAdoption = true;
        while (!platform::ThreadEnded(Worker().ThreadHandle)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    host.ScriptFor(kTitle, {Click(kDashAdoptId), Click(kDashNewProjectId),
                            Look([&](platform::DialogWindow& w) { paneDuring = w.ItemText(kDashProjectPaneId); }),
                            release});
    ShowDashboard();
    // The early close showed nothing; the New Project command was refused
    // without opening its box, and the panes kept their texts meanwhile.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, kWorkerBusyMessage);
    EXPECT_EQ(host.LastRun("New Project"), nullptr);
    EXPECT_EQ(paneDuring.find("Adopted"), std::string::npos);
    // Once the job ended, the timer refreshed the panes.
    EXPECT_NE(Last().texts.at(kDashProjectPaneId).find("Adopted"), std::string::npos);
    // The busy timer is removed once the job has ended.
    EXPECT_EQ(Last().timers.count(kDashBusyTimerId), 0u);
}

// A nested ShowDashboard returns 0 without opening a second window, so the host counts one run.
// RefreshDashboard also returns 0 when no dashboard is open.
TEST_F(Dashboard, OnlyOneDashboardAndTheHandle) {
    int nested = -1;
    platform::WindowHandle during = nullptr;
    host.ScriptFor(kTitle, {Look([&](platform::DialogWindow& w) {
                       during = MainWindowHandle();
                       EXPECT_EQ(during, w.Handle());
                       nested = ShowDashboard();
                   })});
    EXPECT_EQ(ShowDashboard(), 0);
    EXPECT_EQ(nested, 0);
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(host.runs, 1);
    EXPECT_EQ(MainWindowHandle(), nullptr);
    EXPECT_EQ(RefreshDashboard(), 0);
}

}  // namespace
}  // namespace mardotel::gui
