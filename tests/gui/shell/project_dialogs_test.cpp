// The input box, the project picker and the snapshot dialog under the
// scripted host, against the texts, rectangles and checks they must show.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/shell/project_dialogs.h"
#include "gui/shell/snapshot_dialog.h"
#include "gui_fixture.h"
#include "project/project_snapshots.h"
#include "workspace/project_layout.h"

namespace mardotel::gui {
namespace {

using testing::Choose;
using testing::Click;
using testing::CloseBox;
using testing::SetCheck;
using testing::Type;

// Fixture adds nothing to GuiTest; each test drives dialogs through the scripted host member and
// checks the runs it records.
class ProjectDialogs : public testing::GuiTest {};

TEST_F(ProjectDialogs, InputBoxResults) {
    // One scripted run: the steps the host plays into the "Name it" box, the value ShowInputBox
    // must return and the text it must leave in its output argument.
    struct Case {
        const char* name;
        std::vector<testing::DialogStep> steps;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"OK keeps the typed text", {Type(kInputEditId, "Alpha\r\nBeta"), Click(kInputOkId)}, 1, "Alpha\r\nBeta"},
        {"OK with an empty text", {Type(kInputEditId, ""), Click(kInputOkId)}, 1, ""},
        {"Cancel gives the initial text back", {Type(kInputEditId, "changed"), Click(kInputCancelId)}, 0, "start"},
        {"the close box too", {Type(kInputEditId, "changed"), CloseBox()}, 0, "start"},
    };
    // ScriptFor binds each case's steps to the "Name it" title, so every call plays only its own
    // case's steps.
    for (const Case& c : cases) {
        host.ScriptFor("Name it", c.steps);
        // Seeded with "junk" so each case proves the output is overwritten: with the typed text on
        // OK (CR LF kept, empty allowed), and with the initial "start" on Cancel or the close box.
        std::string text = "junk";
        EXPECT_EQ(ShowInputBox("Name it", "Enter a name.", "start", true, text), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The last run is the close-box case; the layout checks hold for the multi-line box asked for
    // by the fourth argument true, a MultiEdit 86 high in a box 248 high.
    const testing::DialogRun& run = *host.LastRun("Name it");
    EXPECT_EQ(run.shown.width, 520);
    EXPECT_EQ(run.shown.height, 248);
    EXPECT_EQ(run.texts.at(kInputPromptId), "Enter a name.");
    EXPECT_EQ(run.texts.at(kInputHintId), "Enter a value and confirm.");
    EXPECT_EQ(run.items.at(kInputEditId).item.kind, platform::DialogItemKind::MultiEdit);
    EXPECT_EQ(run.items.at(kInputEditId).item.height, 86);
    EXPECT_EQ(run.items.at(kInputOkId).backColor, kButtonFace);
    EXPECT_EQ(run.items.at(kInputPromptId).backColor, kBlueBack);
}

TEST_F(ProjectDialogs, InputBoxPlacement) {
    std::string text;
    // With false the box is single-line, a plain Edit in a box 160 high; with no main window it
    // has no parent and is centred on the screen, and 700,460 is where a 520 x 160 box is centred
    // on a 1920 x 1080 screen.
    host.Script({Click(kInputOkId)});
    ShowInputBox("One", "p", "", false, text);
    const testing::DialogRun* alone = host.LastRun("One");
    EXPECT_EQ(alone->shown.height, 160);
    EXPECT_EQ(alone->items.at(kInputEditId).item.kind, platform::DialogItemKind::Edit);
    EXPECT_EQ(alone->screen.left, 700);
    EXPECT_EQ(alone->screen.top, 460);
    EXPECT_EQ(alone->parent, nullptr);
    // Over a dashboard at 20,20: owned by it and centred on it.
    auto* const dashboard = reinterpret_cast<platform::WindowHandle>(0x10);
    // otherWindows gives the host this handle's rectangle, read as left, top, width, height:
    // centring 520 x 160 in 1080 x 736 at 20,20 gives 20 + 280 = 300 and 20 + 288 = 308 on screen,
    // and 280 within the owner.
    host.otherWindows[dashboard] = {20, 20, 1080, 736};
    // Setting the main window handle is what makes the next box owned by the dashboard and centred
    // on it.
    MainWindowHandle() = dashboard;
    ShowInputBox("Two", "p", "", false, text);
    const testing::DialogRun* over = host.LastRun("Two");
    EXPECT_EQ(over->parent, dashboard);
    EXPECT_EQ(over->shown.left, 280);
    EXPECT_EQ(over->screen.left, 300);
    EXPECT_EQ(over->screen.top, 308);
}

TEST_F(ProjectDialogs, PickerListsOnlyProjects) {
    // A folder without a project layout must be left out of the list.
    std::filesystem::create_directories(Root() + "/Plain Folder");
    const std::string first = CreateLoaded("First");
    const std::string second = CreateLoaded("Second");
    // Which one the file system lists first decides which is "second".
    host.Script({});
    std::string folder;
    EXPECT_EQ(ShowLoadProjectDialog(folder), 0);
    const testing::ScriptedItem& list = host.LastRun("Load Mardotel Project")->items.at(kPickerListId);
    ASSERT_EQ(list.entries.size(), 2u);
    for (const std::string& entry : list.entries) EXPECT_TRUE(entry == "First" || entry == "Second") << entry;
    // The loaded project is selected, its path in the first status line.
    const int loadedIndex = list.entries[0] == "Second" ? 0 : 1;
    EXPECT_EQ(list.selected, loadedIndex);
    const auto& texts = host.LastRun("Load Mardotel Project")->texts;
    EXPECT_EQ(texts.at(kPickerStatus1Id), second);
    EXPECT_EQ(texts.at(kPickerStatus2Id), "Ready to load the selected Mardotel project.");
    EXPECT_EQ(texts.at(kPickerLineId), "Choose an existing Mardotel project from the current workspace root.");
    EXPECT_EQ(folder, "");

    // Nothing loaded: the first entry; Load gives the root, "/" and the entry.
    project::ResetProjectState();
    // The root is set explicitly after the reset so the picker keeps scanning the same folder;
    // with nothing loaded the selection falls to entry 0.
    workspace::ActiveProject().WorkspaceRoot = Root();
    host.Script({Click(kPickerLoadId)});
    EXPECT_EQ(ShowLoadProjectDialog(folder), 1);
    // The result is built from the root and the entry name, so it must equal one of the two paths
    // CreateLoaded returned.
    EXPECT_EQ(folder, Root() + "/" + list.entries[0]);
    EXPECT_TRUE(folder == first || folder == second);

    // Choosing the other entry shows its path; Cancel empties the result.
    const int other = 1;
    // Choose moves the selection and the first status line to entry 1; Cancel then empties the
    // folder that the previous Load had filled.
    host.Script({Choose(kPickerListId, other), Click(kPickerCancelId)});
    EXPECT_EQ(ShowLoadProjectDialog(folder), 0);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(host.LastRun("Load Mardotel Project")->texts.at(kPickerStatus1Id), Root() + "/" + list.entries[1]);
}

TEST_F(ProjectDialogs, PickerWithoutProjects) {
    std::filesystem::create_directories(Root() + "/Plain");
    // The scripted Load click targets a disabled button, so the host drops it, as run.dropped
    // records, and the picker returns 0 rather than 1.
    host.Script({Click(kPickerLoadId)});
    // Seeded with "x" to show the empty result is written even when nothing could be picked.
    std::string folder = "x";
    EXPECT_EQ(ShowLoadProjectDialog(folder), 0);
    EXPECT_EQ(folder, "");
    const testing::DialogRun& run = *host.LastRun("Load Mardotel Project");
    EXPECT_EQ(run.texts.at(kPickerStatus1Id), "No Mardotel projects found under the current workspace root.");
    EXPECT_EQ(run.texts.at(kPickerStatus2Id), "Create a project first or switch the Projects Root in Settings.");
    EXPECT_FALSE(run.items.at(kPickerLoadId).enabled);
    EXPECT_EQ(run.dropped, std::vector<int>{kPickerLoadId});
    // A missing root is the same empty picker.
    workspace::ActiveProject().WorkspaceRoot = tmp / "nowhere";
    host.Script({});
    EXPECT_EQ(ShowLoadProjectDialog(folder), 0);
    EXPECT_EQ(host.LastRun("Load Mardotel Project")->texts.at(kPickerStatus1Id),
              "No Mardotel projects found under the current workspace root.");
}

// Stage check boxes have consecutive ids from kSnapshotFirstStageId; the tests use indexes 0 to 8,
// nine stages.
int StageBox(int index) { return kSnapshotFirstStageId + index; }

TEST_F(ProjectDialogs, SnapshotChecksInOrder) {
    const char* title = "Save / Load Project Snapshot";
    host.Script({});
    // An empty script ends the dialog without OK, so it returns 0; with no project loaded the
    // folder defaults to Snapshots under the workspaces root, Save is preset and every stage is
    // checked.
    EXPECT_EQ(ShowSnapshotDialog(), 0);
    const testing::DialogRun* run = host.LastRun(title);
    EXPECT_EQ(run->texts.at(kSnapshotFolderId), workspace::GetWorkspacesRoot() + "/Snapshots");
    EXPECT_EQ(run->screen.left, 730);
    EXPECT_EQ(run->screen.top, 320);
    EXPECT_TRUE(run->items.at(kSnapshotSaveId).checked);
    EXPECT_FALSE(run->items.at(kSnapshotLoadId).checked);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(run->items.at(StageBox(i)).checked) << i;
    // The label text is read back exactly as given, doubled ampersand included.
    EXPECT_EQ(run->texts.at(StageBox(2)), "Definition && Elaboration");

    std::vector<testing::DialogStep> allOff;
    for (int i = 0; i < 9; ++i) allOff.push_back(SetCheck(StageBox(i), false));
    struct Case {
        const char* name;
        bool loadProject;
        std::vector<testing::DialogStep> steps;
        const char* message;
    };
    // Blank folder, all stages off and no project: the folder warning must come first, and three
    // spaces count as blank.
    std::vector<testing::DialogStep> blankAndOff = allOff;
    blankAndOff.push_back(Type(kSnapshotFolderId, "   "));
    std::vector<testing::DialogStep> noneChecked = allOff;
    // Each row passes one check more than the row before, so the rows fix the order of validation:
    // folder, then project, then stages.
    const Case cases[] = {
        {"blank folder before the project", false, blankAndOff, "Please select a snapshot folder."},
        {"no project", false, allOff, "No project is currently loaded. Load or create a project first."},
        {"no stage", true, noneChecked, "Please select at least one stage."},
    };
    for (const Case& c : cases) {
        // The project is created only for the last row and stays loaded afterwards, which the
        // final folder check relies on.
        if (c.loadProject) CreateLoaded("Snap Me");
        std::vector<testing::DialogStep> steps = c.steps;
        steps.push_back(Click(kSnapshotOkId));
        host.ScriptFor(title, steps);
        // Cleared per case so the size check proves the OK click raised exactly one message and no
        // success box.
        host.boxes.clear();
        EXPECT_EQ(ShowSnapshotDialog(), 0) << c.name;
        ASSERT_EQ(host.boxes.size(), 1u) << c.name;
        EXPECT_EQ(host.boxes[0].title, "Save / Load") << c.name;
        EXPECT_EQ(host.boxes[0].text, c.message) << c.name;
        EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Warning) << c.name;
    }
    // A loaded project's folder name is its sanitised name.
    EXPECT_EQ(host.LastRun(title)->texts.at(kSnapshotFolderId), workspace::GetWorkspacesRoot() + "/Snapshots/Snap_Me");
}

TEST_F(ProjectDialogs, SnapshotSavesGoalsAndLogsThenLoadFails) {
    const char* title = "Save / Load Project Snapshot";
    const std::string project = CreateLoaded("Snap");
    const std::string target = tmp / "snaps";
    std::vector<testing::DialogStep> steps;
    // Unchecks every stage but 1 and 8, so only those two stage folders may appear under the
    // target.
    for (int i = 0; i < 9; ++i)
        if (i != 1 && i != 8) steps.push_back(SetCheck(StageBox(i), false));
    steps.push_back(Type(kSnapshotFolderId, target));
    steps.push_back(Click(kSnapshotOkId));
    host.ScriptFor(title, steps);
    // OK with a typed folder, a loaded project and two stages saves the snapshot and returns 1.
    EXPECT_EQ(ShowSnapshotDialog(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Snapshot Saved");
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Information);
    // Mask 258: exactly the Goals and Logs stage folders were copied.
    std::vector<std::string> copied;
    for (const auto& entry : std::filesystem::directory_iterator(target)) copied.push_back(entry.path().filename());
    // Sorted on both sides because directory_iterator gives no order.
    std::sort(copied.begin(), copied.end());
    std::vector<std::string> expected;
    // Expected names come from the library's own stage name and folder functions rather than fixed
    // strings.
    for (int index : {1, 8})
        expected.push_back(
            std::filesystem::path(project::GetSnapshotStageFolder(project::GetSnapshotStageName(index))).filename());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copied, expected);

    // Loading from a folder that does not exist fails and the dialog stays.
    host.boxes.clear();
    // Checking Load must uncheck Save, as the last assertion shows; the failed load leaves the
    // dialog open, so the Cancel click after it is what ends the run with 0.
    host.ScriptFor(title, {SetCheck(kSnapshotLoadId, true), Type(kSnapshotFolderId, tmp / "missing"),
                           Click(kSnapshotOkId), Click(kSnapshotCancelId)});
    EXPECT_EQ(ShowSnapshotDialog(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Load Failed");
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Warning);
    EXPECT_FALSE(host.LastRun(title)->items.at(kSnapshotSaveId).checked);
}

TEST_F(ProjectDialogs, SnapshotBrowseFillsTheFolder) {
    const char* title = "Save / Load Project Snapshot";
    std::filesystem::create_directories(tmp / "picked");
    // The browse returns the queued folderAnswers entry; the host also records the folder the
    // browse started at.
    host.folderAnswers = {std::string(tmp / "picked")};
    host.ScriptFor(title, {Click(kSnapshotBrowseId)});
    ShowSnapshotDialog();
    ASSERT_EQ(host.browses.size(), 1u);
    EXPECT_EQ(host.browses[0].startFolder, workspace::GetWorkspacesRoot() + "/Snapshots");
    // The picked path replaces the folder text; the path converts to a string for the comparison.
    EXPECT_EQ(host.LastRun(title)->texts.at(kSnapshotFolderId), tmp / "picked");
}

}  // namespace
}  // namespace mardotel::gui
