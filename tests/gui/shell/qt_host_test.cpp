// The Qt host module, loaded as the program loads it, on the offscreen
// platform with one 1920 x 1080 screen without frames: geometry, texts,
// colours, CR LF and carets, and that only the user's acts notify.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/gui_host.h"
#include "offscreen_host.h"
#include "platform/environment.h"
#include "platform/modal_dialog.h"
#include "support/temp_dir.h"

// Qt keeps its application, fonts and plugins for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // Each line names a library or module pattern whose leaks LeakSanitizer should not report.
    return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:mardotel_qt\n";
}

namespace mardotel::gui {
namespace {

using platform::DialogItemKind;
using platform::DialogMessage;

class QtHost : public ::testing::Test {
protected:
    // Opens the Qt host once for the whole suite and keeps its status and message in statics for
    // every test.
    static void SetUpTestSuite() {
        std::string message;
        status_ = testing::OpenOffscreenGuiHost(message);
        message_ = message;
    }
    // Every test stops here with the host's message if loading did not reach Ready; status_ starts
    // as Missing.
    void SetUp() override { ASSERT_EQ(status_, GuiHostStatus::Ready) << message_; }
    static inline GuiHostStatus status_ = GuiHostStatus::Missing;
    static inline std::string message_;
};

TEST_F(QtHost, ScreenAndPlacement) {
    int width = 0, height = 0;
    platform::GetScreenSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    platform::DialogTemplate dialog;
    dialog.title = "Placed";
    dialog.width = 520;
    dialog.height = 160;
    // positioned with left and top asks for an exact place; with no frames the client origin and
    // the window rectangle must equal that place and size.
    dialog.positioned = true;
    dialog.left = 700;
    dialog.top = 460;
    dialog.items = {{11, DialogItemKind::Button, "Go", 24, 100, 88, 24}};
    platform::DialogRect rect;
    int originX = -1, originY = -1;
    const int result = platform::RunModalDialog(dialog, nullptr, [&](platform::DialogWindow& w, DialogMessage m, int id, std::intptr_t) {
        // The timer lets geometry be read after Init has returned and the dialog is up; End(42)
        // makes 42 the value RunModalDialog returns.
        if (m == DialogMessage::Init) w.StartTimer(5, 10);
        if (m == DialogMessage::Timer && id == 5) {
            platform::GetWindowRect(w.Handle(), rect);
            platform::GetClientOrigin(w.Handle(), originX, originY);
            w.End(42);
        }
        return std::intptr_t{0};
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(originX, 700);
    EXPECT_EQ(originY, 460);
    EXPECT_EQ(rect.width, 520);
    EXPECT_EQ(rect.height, 160);
}

TEST_F(QtHost, TextsCaretsAndNoSelfNotification) {
    platform::DialogTemplate dialog;
    dialog.title = "Edits";
    dialog.width = 400;
    dialog.height = 300;
    dialog.items = {
        {21, DialogItemKind::MultiEdit, "", 10, 10, 300, 100},
        {22, DialogItemKind::Edit, "", 10, 120, 300, 22},
        {23, DialogItemKind::ComboBox, "", 10, 150, 300, 24},
        {24, DialogItemKind::ListBox, "", 10, 180, 300, 60},
        {25, DialogItemKind::Label, "A && B <b>x</b>", 10, 250, 300, 20},
        {26, DialogItemKind::CheckBox, "Definition && Elaboration", 10, 272, 300, 20},
    };
    int commands = 0;
    std::string multi, caretText, label, button;
    int caret = -1, selected = -1, listCount = -1;
    // Every change below is made by code, not by the user, so commands must stay 0: setting texts,
    // entries, selections and checks sends no Command.
    platform::RunModalDialog(dialog, nullptr, [&](platform::DialogWindow& w, DialogMessage m, int, std::intptr_t) {
        if (m == DialogMessage::Command) ++commands;
        if (m != DialogMessage::Init) return std::intptr_t{0};
        w.SetItemText(21, "one\r\nzwei \xC3\xBC\r\nthree");
        multi = w.ItemText(21);
        // Byte 12 is just after "ü" (two bytes) on the second line.
        w.SetSelection(21, 12, 12);
        int start = 0;
        // "one\r\n" is 5 bytes, "zwei " 5 more and the character 2: offset 12 reads back as a byte
        // offset, and InsertEditText puts "!" there.
        w.Selection(21, start, caret);
        InsertEditText(w, 21, "!", caret);
        caretText = w.ItemText(21);
        w.SetItemText(22, "line");
        for (const char* entry : {"a", "b", "c"}) w.AddEntry(23, entry);
        w.SelectEntry(23, 2);
        selected = w.SelectedEntry(23);
        w.AddEntry(24, "x");
        w.SelectEntry(24, 0);
        listCount = w.EntryCount(24);
        w.SetChecked(26, true);
        w.SetItemColors(11, kAmberText, kButtonFace);
        label = w.ItemText(25);
        button = w.ItemText(26);
        w.End(0);
        return std::intptr_t{0};
    });
    // CR LF survives the round trip through the multi-line edit.
    EXPECT_EQ(multi, "one\r\nzwei \xC3\xBC\r\nthree");
    EXPECT_EQ(caret, 12);
    EXPECT_EQ(caretText, "one\r\nzwei \xC3\xBC!\r\nthree");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(listCount, 1);
    EXPECT_EQ(commands, 0);
    EXPECT_EQ(label, "A && B <b>x</b>");  // plain text, as given
    EXPECT_EQ(button, "Definition && Elaboration");
}

TEST_F(QtHost, OtherThreadsAreRefused) {
    int result = 0;
    // RunModalDialog is called from a thread other than the one that opened the host, and must
    // refuse with -1 instead of showing the dialog.
    std::thread other([&] {
        platform::DialogTemplate dialog;
        dialog.title = "Elsewhere";
        dialog.width = dialog.height = 100;
        result = platform::RunModalDialog(dialog, nullptr, [](auto&, auto, int, std::intptr_t) { return std::intptr_t{0}; });
    });
    other.join();
    EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace mardotel::gui
