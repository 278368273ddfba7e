// A dialog host that plays a script instead of a user: each step moves the
// shared clock on, may run an action (a test hook, or a user's act on the
// window: typing, choosing, checking), then delivers one message. A timer
// message comes only while that timer runs; a command to a disabled or hidden
// control is dropped, as a user could not send it. When the script ends
// before the dialog does, the close box is pressed.
//
// Scripts are kept per dialog title (each run of that title takes the next
// one), with a default script for titles that have none; a procedure may open
// further dialogs while it runs, and they play their own scripts. Message
// boxes and the folder browser answer from queues and are recorded.
//
// What a run did to its window is kept: `runLog` holds one record per run,
// and the flat fields (texts, timers, ...) mirror the innermost running
// dialog, or the last one that ended.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/modal_dialog.h"

namespace mardotel::testing {

struct DialogStep {
    DialogStep() = default;
    DialogStep(std::uint64_t ms, platform::DialogMessage m, int id, std::function<void()> hook = {})
        : advanceMs(ms), message(m), control(id), before(std::move(hook)) {}

    std::uint64_t advanceMs = 0;
    platform::DialogMessage message = platform::DialogMessage::Timer;
    int control = 0;
    std::function<void()> before;  // runs after the clock moved, before the message
    std::intptr_t param = 0;       // the notification code of a command
    // The user's act on the window before the message (skipped with it).
    std::function<void(platform::DialogWindow&)> act;
};

// Steps as a user makes them.
DialogStep Click(int id, std::uint64_t ms = 0);
DialogStep Tick(int timerId, std::uint64_t ms);
DialogStep CloseBox(std::uint64_t ms = 0);
DialogStep Type(int id, std::string text);             // the whole text replaced
DialogStep Choose(int id, int index);                  // a list or combo entry
DialogStep Focus(int id);                              // the control gains the focus
DialogStep LeaveFocus(int id);                         // the control loses the focus to another
DialogStep DropDown(int id);                           // a combo's list opens
DialogStep SetCheck(int id, bool checked);             // check box or option button
DialogStep Look(std::function<void(platform::DialogWindow&)> act);  // a test's look at the window
// The left button pressed at client `x`,`y` of the window, or released; the
// window's LeftButtonDown answers it. No message follows (the window polls).
DialogStep PressLeft(int x, int y);
DialogStep ReleaseLeft();

// What the record and the text log hold for a secret box (kItemSecret).
inline constexpr const char* kSecretMask = "********";

struct ScriptedItem {
    platform::DialogItem item;
    bool enabled = true, shown = true;
    bool colored = false;
    platform::Rgb textColor = 0, backColor = 0;
    std::vector<std::string> entries;
    int selected = -1;
    bool checked = false;
    int selStart = 0, selEnd = 0;
    std::string icon, tip;
    std::vector<std::string> undo;  // texts before each undoable insertion
};

struct DialogRun {
    platform::DialogTemplate shown;
    platform::WindowHandle parent = nullptr;
    platform::WindowHandle handle = nullptr;
    platform::DialogRect screen;  // where the client area went
    std::map<int, ScriptedItem> items;
    std::map<int, std::string> texts;
    std::vector<std::pair<int, std::string>> textLog;
    std::map<int, unsigned> timers;
    std::vector<int> timersStarted, timersKilled;
    std::vector<int> dropped;  // commands a user could not have sent
    std::string windowIcon;
    int focus = 0;
    bool pointerDown = false;
    int pointerX = 0, pointerY = 0;
    bool ended = false;
    int result = 0;
};

struct ShownMessageBox {
    platform::WindowHandle owner = nullptr;
    std::string text, title;
    platform::MessageIcon icon = platform::MessageIcon::Information;
    platform::MessageButtons buttons = platform::MessageButtons::Ok;
};

struct FolderBrowse {
    platform::WindowHandle owner = nullptr;
    std::string title, startFolder;
};

class ScriptedDialogHost : public platform::DialogHost {
public:
    // `clock` (milliseconds) is shared with the test and its devices; the
    // window's ticks are its low 32 bits.
    explicit ScriptedDialogHost(std::uint64_t& clock);
    ~ScriptedDialogHost() override;  // leaves the host slot empty

    // The default script, for every title without one of its own.
    void Script(std::vector<DialogStep> steps) { script_ = std::move(steps); }
    // The script of the next run of `title`.
    void ScriptFor(const std::string& title, std::vector<DialogStep> steps) {
        titled_[title].push_back(std::move(steps));
    }

    int RunModal(const platform::DialogTemplate& dialog, platform::WindowHandle parent,
                 const platform::DialogProcedure& procedure) override;
    void ScreenSize(int& width, int& height) const override;
    bool WindowRect(platform::WindowHandle window, platform::DialogRect& rect) const override;
    bool ClientOrigin(platform::WindowHandle window, int& left, int& top) const override;
    int MessageBox(platform::WindowHandle owner, const std::string& text, const std::string& title,
                   platform::MessageIcon icon, platform::MessageButtons buttons) override;
    bool BrowseFolder(platform::WindowHandle owner, const std::string& title, const std::string& startFolder,
                      std::string& chosen) override;
    void RepaintWindows() override { ++repaints; }

    // The records of the runs that ended or run, in the order they started.
    std::vector<std::shared_ptr<DialogRun>> runLog;
    // The last run of `title` (started or ended); null when none.
    const DialogRun* LastRun(const std::string& title) const;

    // Mirror of the innermost running dialog, else the last that ended.
    platform::DialogTemplate shown;
    platform::WindowHandle parent = nullptr;
    std::map<int, std::string> texts;
    std::vector<std::pair<int, std::string>> textLog;
    std::map<int, unsigned> timers;
    std::vector<int> timersStarted, timersKilled;
    int runs = 0;
    int repaints = 0;  // RepaintWindows calls

    int screenWidth = 1920, screenHeight = 1080;
    // Windows other than dialogs, for the rectangles they answer.
    std::map<platform::WindowHandle, platform::DialogRect> otherWindows;

    std::vector<ShownMessageBox> boxes;
    std::deque<int> boxAnswers;  // empty: OK, or No for a Yes/No box
    std::vector<FolderBrowse> browses;
    std::deque<std::optional<std::string>> folderAnswers;  // empty or nullopt: cancelled
    // Runs when a message box or the browser is shown (a test's look at the
    // state at that moment).
    std::function<void(const ShownMessageBox&)> onBox;

    // Copies `run` into the flat fields when it is the innermost running one,
    // or has just `ended`.
    void Mirror(const DialogRun& run, bool ended = false);

private:
    std::uint64_t& clock_;
    std::vector<DialogStep> script_;
    std::map<std::string, std::deque<std::vector<DialogStep>>> titled_;
    std::vector<DialogRun*> running_;
};

}  // namespace mardotel::testing
