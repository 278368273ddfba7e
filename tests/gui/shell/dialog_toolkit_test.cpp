// The shared window routines under the scripted host: centring, the caret and
// insertion into edit boxes, the folder browser and message boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/shell/dialog_toolkit.h"
#include "platform/environment.h"
#include "support/environment_scope.h"
#include "support/scripted_dialog_host.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"

namespace mardotel::gui {
namespace {

using platform::DialogItemKind;
using platform::DialogMessage;
using testing::ScriptedDialogHost;

// The fixture puts the scripted host into the dialog slot before each case and clears the main
// window handle afterwards, because several cases assign MainWindowHandle and a leftover handle
// would change the next case's centring and browse owner.
class DialogToolkit : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDialogHost(&host_); }
    void TearDown() override { MainWindowHandle() = nullptr; }
    std::uint64_t clock_ = 0;
    // clock_ is declared above host_ so it is initialised first, as host_ is built from it.
    ScriptedDialogHost host_{clock_};
};

TEST_F(DialogToolkit, CentredPositions) {
    // The handles are plain numbers that serve only as keys into host_.otherWindows.
    auto* const dashboard = reinterpret_cast<WindowHandle>(0x10);
    auto* const other = reinterpret_cast<WindowHandle>(0x20);
    // The rectangle reads as x, y, width, height: centring 520 x 160 over the dashboard gives
    // (1080 - 520) / 2 = 280 and (736 - 160) / 2 = 288.
    host_.otherWindows[dashboard] = {20, 20, 1080, 736};
    host_.otherWindows[other] = {100, 50, 400, 300};
    struct Case {
        const char* name;
        WindowHandle main, parent;
        int width, height, x, y;
    };
    // The alone case implies a 1920 x 1080 screen: (1920 - 520) / 2 = 700 and (1080 - 160) / 2 =
    // 460. With another parent, the dashboard's centred point on screen (20 + 280, 20 + 288) is
    // made relative to that parent's origin (100, 50), giving 200 and 258. In the pushed-back
    // case, 600 x 500 centred on the other window is (-100, -100) relative, (0, -50) on screen; y
    // is clamped to 0, which is -50 relative. Odd differences like 1399 / 2 truncate to 699.
    const Case cases[] = {
        {"alone on the screen", nullptr, nullptr, 520, 160, 700, 460},
        {"over the dashboard, in its client coordinates", dashboard, dashboard, 520, 160, 280, 288},
        {"dashboard is the reference even for another parent", dashboard, other, 520, 160, 200, 258},
        {"no dashboard: the parent", nullptr, other, 200, 100, 100, 100},
        {"wider than the screen", nullptr, nullptr, 2000, 100, 0, 490},
        {"odd differences truncate", nullptr, nullptr, 521, 161, 699, 459},
        {"pushed back onto the screen", nullptr, other, 600, 500, -100, -50},
        {"unknown parent: the screen", nullptr, reinterpret_cast<WindowHandle>(0x99), 520, 160, 700, 460},
    };
    for (const Case& c : cases) {
        MainWindowHandle() = c.main;
        // Both outputs start at -1 so a call that leaves them untouched fails every case.
        int x = -1, y = -1;
        ComputeCenteredPosition(c.parent, c.width, c.height, x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST_F(DialogToolkit, CaretAndInsertion) {
    platform::DialogTemplate dialog;
    dialog.title = "Edit";
    dialog.items = {{5, DialogItemKind::MultiEdit, "abc", 0, 0, 100, 100}};
    struct Seen {
        int caretAfterSelection = -1, caretNoSelection = -1, missing = -1;
        std::string beyond, negative, middle;
    } seen;
    host_.Script({});
    platform::RunModalDialog(dialog, nullptr, [&](DialogWindow& w, DialogMessage m, int, std::intptr_t) {
        if (m != DialogMessage::Init) return std::intptr_t{0};
        // With a selection from 1 to 3, the caret reported is its end, 3.
        w.SetSelection(5, 1, 3);
        seen.caretAfterSelection = GetEditCaretPos(w, 5);
        w.SetSelection(5, 2, 2);
        seen.caretNoSelection = GetEditCaretPos(w, 5);
        // The two lookups of ids with no edit item are summed and the sum is expected to be 0.
        seen.missing = GetEditCaretPos(w, 6) + GetEditCaretPos(w, 0);
        // A position past the end appends, giving "abcX"; the negative position on the next call
        // inserts at the start, giving "YabcX".
        InsertEditText(w, 5, "X", 99);
        seen.beyond = w.ItemText(5);
        InsertEditText(w, 5, "Y", -4);
        seen.negative = w.ItemText(5);
        // Inserting CR LF at 2 yields "Ya\r\nbcX" and leaves the selection end at 2 + 2 = 4.
        InsertEditText(w, 5, "\r\n", 2);
        seen.middle = w.ItemText(5);
        InsertEditText(w, 0, "nothing", 0);
        return std::intptr_t{0};
    });
    EXPECT_EQ(seen.caretAfterSelection, 3);
    EXPECT_EQ(seen.caretNoSelection, 2);
    EXPECT_EQ(seen.missing, 0);
    EXPECT_EQ(seen.beyond, "abcX");
    EXPECT_EQ(seen.negative, "YabcX");
    EXPECT_EQ(seen.middle, "Ya\r\nbcX");
    // runLog.back() is the dialog just run; its item 5 records one undo step for each of the three
    // insertions, and focus on the edited box.
    const testing::ScriptedItem& item = host_.runLog.back()->items.at(5);
    EXPECT_EQ(item.selEnd, 4);  // after the inserted CR LF
    EXPECT_EQ(item.undo.size(), 3u);
    EXPECT_EQ(host_.runLog.back()->focus, 5);
}

TEST_F(DialogToolkit, FolderBrowser) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "real");
    auto* const dashboard = reinterpret_cast<WindowHandle>(0x10);
    MainWindowHandle() = dashboard;
    std::string chosen = "stale";
    // With no answers queued the browse fails and clears chosen from "stale" to empty, but still
    // shows one browser whose start folder loses its trailing slash and whose owner is the
    // dashboard.
    EXPECT_FALSE(BrowseForProjectFolder(dir / "start/", chosen));
    EXPECT_EQ(chosen, "");
    ASSERT_EQ(host_.browses.size(), 1u);
    EXPECT_EQ(host_.browses[0].title, "Select a Mardotel project folder");
    EXPECT_EQ(host_.browses[0].startFolder, dir / "start");
    EXPECT_EQ(host_.browses[0].owner, dashboard);

    // Answers are consumed in order: the first is trimmed of its blanks and names an existing
    // folder, so it succeeds; the second is still stored in chosen but fails because the folder
    // does not exist.
    host_.folderAnswers = {" " + (dir / "real") + " ", dir / "missing"};
    EXPECT_TRUE(BrowseForProjectFolder("", chosen));
    EXPECT_EQ(chosen, dir / "real");
    EXPECT_FALSE(BrowseForProjectFolder("", chosen));
    EXPECT_EQ(chosen, dir / "missing");
}

TEST_F(DialogToolkit, MessageBoxes) {
    ShowInfoMessageBox("Load or create a project first.", "Goal Definition");
    // A failed result shows a warning icon and a successful one an information icon.
    ShowResultMessageBox(false, "bad", "Project");
    ShowResultMessageBox(true, "good", "Project");
    ASSERT_EQ(host_.boxes.size(), 3u);
    EXPECT_EQ(host_.boxes[0].title, "Goal Definition");
    EXPECT_EQ(host_.boxes[0].icon, platform::MessageIcon::Information);
    EXPECT_EQ(host_.boxes[1].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(host_.boxes[2].icon, platform::MessageIcon::Information);
    EXPECT_EQ(host_.boxes[2].buttons, platform::MessageButtons::Ok);
}

// Fake openers first on PATH write what they were given, so a test sees which
// program opened what, and that the caller waited for it.
TEST_F(DialogToolkit, OpenersCreateWhatIsMissingAndWait) {
    testing::TempDir dir;
    const std::string bin = dir / "bin", log = dir / "opened.txt";
    std::filesystem::create_directories(bin);
    for (const char* name : {"xdg-open", "editor"}) {
        // Each fake opener sleeps before appending its name and argument to the log, so the log's
        // order shows each call returned only after its opener ended.
        const std::string script = "#!/bin/sh\nsleep 0.2\nprintf '%s %s\\n' " + std::string(name) + " \"$1\" >> " + log + "\n";
        testing::WriteRaw(bin + "/" + name, script);
        std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
    }
    testing::EnvironmentScope scope({"PATH", "MARDOTEL_EDITOR"});
    // bin comes first on PATH so the fake xdg-open is found before any real one.
    platform::SetEnvVar("PATH", bin + ":/usr/bin:/bin");
    std::string failure = "stale";
    // An empty path opens nothing, returns 0 and leaves failure empty rather than reporting an
    // error.
    EXPECT_EQ(OpenFolderInExplorer("", "nothing", failure), 0);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(OpenFileInNotepad("", "nothing", failure), 0);
    // The missing folder is created before it is opened.
    EXPECT_EQ(OpenFolderInExplorer(dir / "new/folder", "the folder", failure), 1);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/folder"));
    EXPECT_EQ(OpenFileInNotepad(dir / "notes.txt", "the notes", failure), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "notes.txt"));
    // Once MARDOTEL_EDITOR is set, files go to that editor instead of xdg-open, as the log's last
    // line shows.
    platform::SetEnvVar("MARDOTEL_EDITOR", bin + "/editor");
    const int repaintsBefore = host_.repaints;
    EXPECT_EQ(OpenFileInNotepad(dir / "notes.txt", "the notes", failure), 1);
    // The editor sleeps 200 ms: the windows repainted while it ran.
    EXPECT_GE(host_.repaints - repaintsBefore, 3);
    EXPECT_EQ(testing::ReadRaw(log), "xdg-open " + (dir / "new/folder") + "\nxdg-open " + (dir / "notes.txt") +
                                         "\neditor " + (dir / "notes.txt") + "\n");
}

// Where no opener can be started (a desktop without xdg-open, an editor
// that is not there) the openers say so and why, and log it; nothing claims
// to have opened.
TEST_F(DialogToolkit, OpenersThatCannotStartSaySoAndLogIt) {
    testing::TempDir dir;
    const std::string bin = dir / "empty-bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(dir / "program");
    // The program folder is redirected so the app log read at the end lies inside dir.
    testing::ProgramFolderScope program(dir / "program");
    testing::EnvironmentScope scope({"PATH", "MARDOTEL_EDITOR"});
    // PATH holds only an empty folder, so no xdg-open can be found.
    platform::SetEnvVar("PATH", bin);
    struct Case {
        const char* name;
        const char* editor;  // nullptr: unset
        bool file;
        std::string said;
    };
    // A blank editor value reads the same as an unset one; an editor that cannot be started is
    // named with its error number.
    const Case cases[] = {
        {"folder, no xdg-open", nullptr, false, "Could not open the cycles: no xdg-open found."},
        {"file, no xdg-open", nullptr, true, "Could not open the app log: no xdg-open found; set MARDOTEL_EDITOR."},
        {"file, blank editor", "  ", true, "Could not open the app log: no xdg-open found; set MARDOTEL_EDITOR."},
        {"file, editor missing", "/no/such/editor", true,
         "Could not open the app log: MARDOTEL_EDITOR: /no/such/editor could not be started (error 2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.editor != nullptr)
            platform::SetEnvVar("MARDOTEL_EDITOR", c.editor);
        else
            platform::UnsetEnvVar("MARDOTEL_EDITOR");
        std::string failure;
        const int opened = c.file ? OpenFileInNotepad(dir / "log.txt", "the app log", failure)
                                  : OpenFolderInExplorer(dir / "cycles", "the cycles", failure);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(failure, c.said);
        // Each failure message is also written to the app log behind the "Opener | " prefix.
        EXPECT_NE(testing::ReadRaw(workspace::GetAppLogPath()).find("Opener | " + c.said), std::string::npos);
    }
}

}  // namespace
}  // namespace mardotel::gui
