// The modal-dialog seam: a dialog described by a template (title, position,
// client size, frame, items by id, kind, text and pixel rectangle) and driven
// by a procedure that the host calls with the dialog's messages. The
// procedure acts on the dialog only through DialogWindow: items (added,
// texts, enable, show, colours, focus, icon, list and combo entries, check
// states, edit carets and insertions), window timers, the window's rectangle
// and handle, the left button as the window saw it, ending with a result and
// the host's tick count. Beside the
// dialogs the host shows message boxes and the folder browser and answers the
// screen size and a window's rectangle. The GUI fills the host slot when its
// first window opens; with no host, nothing can be shown: dialogs give
// kNoDialogHost, message boxes 0, the browser nothing.
//
// Sizes and positions are client pixels. A dialog with an owner is placed in
// the owner's client coordinates: the host adds the owner's client origin.
// Edit texts are CR LF between lines in both directions; carets are byte
// offsets into that UTF-8 text.
//
// Notifications come only from the user (a click, a choice, typing, focus, a
// drop-down about to open), never from texts or states the program sets, so
// a procedure that refreshes on every command never feeds itself.
//
// Threads: a host runs the dialog's loop on the caller's thread and calls the
// procedure there; a host bound to one thread (the Qt host: the main thread)
// answers -1 to every other. The slot itself is set once (tests set and clear
// it around a case).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mardotel::platform {

// A window as the GUI knows it; null for none.
using WindowHandle = void*;

enum class DialogItemKind {
    Label,        // static text, plain (never markup)
    Button,
    Edit,         // one line, bordered, scrolling horizontally
    MultiEdit,    // several lines, bordered, vertical scroll bar
    ListBox,      // notifying, vertical scroll bar
    ComboBox,     // drop-down list, no typing
    CheckBox,
    OptionButton, // one of a group: the items of one kind in one dialog
};

// Item styles, or-ed into DialogItem::style.
enum : unsigned {
    kItemCentered = 1u << 0,  // label text centred
    kItemBorder = 1u << 1,    // label with a frame
    kItemReadOnly = 1u << 2,  // edit boxes: for display
    kItemNotify = 1u << 3,    // labels: clicks notify; labels and buttons: gaining the focus notifies
    kItemDisabled = 1u << 4,  // starts disabled
    kItemHidden = 1u << 5,    // starts hidden
    // One-line edits holding a secret: shown masked, never copied out; the
    // procedure still reads the real text.
    kItemSecret = 1u << 6,
};

struct DialogItem {
    int id = 0;
    DialogItemKind kind = DialogItemKind::Label;
    std::string text;
    int left = 0, top = 0, width = 0, height = 0;
    unsigned style = 0;
};

struct DialogRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// 0xRRGGBB.
using Rgb = std::uint32_t;
constexpr Rgb MakeRgb(int red, int green, int blue) {
    return (static_cast<Rgb>(red & 255) << 16) | (static_cast<Rgb>(green & 255) << 8) | static_cast<Rgb>(blue & 255);
}

struct DialogTemplate {
    std::string title;
    // Where the window's client area goes: screen pixels without an owner,
    // the owner's client pixels with one. Without a position the host centres
    // the window on the screen.
    bool positioned = false;
    int left = 0, top = 0;
    int width = 0, height = 0;
    bool captionAndSystemMenu = true;  // a title bar with a close box
    bool minimizeBox = false;
    std::vector<DialogItem> items;
};

enum class DialogMessage {
    Init,     // before the dialog shows
    Command,  // a control notified: control = its id, param = a DialogNotify
    Timer,    // a window timer fired: control = the timer's id
    Close,    // the close box (or the system's close); answered non-zero, the window stays
    Destroy,  // the dialog goes away; the last message
};

// The notification code of a Command, in the procedure's param.
enum DialogNotify : std::intptr_t {
    kNotifyClicked = 0,     // button, check box, option button, notifying label
    kNotifySelChange = 1,   // list or combo: the user chose an entry
    kNotifySetFocus = 2,    // an edit box, list or combo (or a notifying label or button) gained the focus by the user
    kNotifyDropDown = 3,    // a combo's list is about to open
    kNotifyEditChange = 4,  // the user typed into an edit box
    // An edit box lost the focus to another control of its window by the
    // user (a click, a key). It comes before what that act does there: a
    // click on a button arrives after the focus loss of the box it left.
    kNotifyKillFocus = 5,
};

enum class MessageIcon { Information, Warning, Error, Question };
// Yes/No boxes answer Enter with Yes, their default button, and Escape with No.
enum class MessageButtons { Ok, YesNo };
// What a message box answers.
constexpr int kMessageOk = 1;
constexpr int kMessageYes = 6;
constexpr int kMessageNo = 7;

class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string ItemText(int id) const = 0;
    // (Re)starts the timer `id` firing every `periodMs`.
    virtual bool StartTimer(int id, unsigned periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    // Ends the modal loop once the current message returns.
    virtual void End(int result) = 0;
    // Milliseconds, wrapping at 32 bits; compare by unsigned difference.
    virtual std::uint32_t Ticks() const = 0;

    // Calls on an id the window lacks do nothing and answer false, 0, -1 or
    // an empty text.
    virtual bool HasItem(int id) const = 0;
    virtual bool AddItem(const DialogItem& item) = 0;  // false for a taken id
    virtual void EnableItem(int id, bool enabled) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    virtual void ShowItem(int id, bool shown) = 0;
    virtual bool IsItemShown(int id) const = 0;
    virtual void SetItemColors(int id, Rgb text, Rgb back) = 0;
    virtual void FocusItem(int id) = 0;
    // The text shown while the pointer rests on the control.
    virtual void SetItemTip(int id, const std::string& text) = 0;
    // An icon file as the window's icon, or as a label's image.
    virtual void SetWindowIcon(const std::string& iconPath) = 0;
    virtual void ShowIconInItem(int id, const std::string& iconPath) = 0;
    // List boxes and combo boxes; indexes from 0, -1 for none.
    virtual void ClearEntries(int id) = 0;
    virtual int AddEntry(int id, const std::string& text) = 0;  // the new index
    virtual int EntryCount(int id) const = 0;
    virtual std::string EntryText(int id, int index) const = 0;
    virtual void SelectEntry(int id, int index) = 0;
    virtual int SelectedEntry(int id) const = 0;
    // Check boxes and option buttons.
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;
    // Edit boxes: the selection as byte offsets; `end` is the caret.
    virtual void SetSelection(int id, int start, int end) = 0;
    virtual void Selection(int id, int& start, int& end) const = 0;
    // Replaces the selection as an edit the user can undo.
    virtual void ReplaceSelection(int id, const std::string& text) = 0;
    // The window's handle, for owners and MainWindowHandle.
    virtual WindowHandle Handle() const = 0;
    // The left mouse button as this window last saw it: true from a press
    // delivered to the window (a control or the background under it) until
    // the release; `x`,`y` where that press or release was, in client
    // pixels. A press on another window, one that covers this one included,
    // is never seen here, so a window polling the button acts only on its own.
    virtual bool LeftButtonDown(int& x, int& y) const {
        x = y = 0;
        return false;
    }
};

// The procedure's answer is what the message asked of it (0 when nothing).
using DialogProcedure =
    std::function<std::intptr_t(DialogWindow& window, DialogMessage message, int control, std::intptr_t param)>;

constexpr int kNoDialogHost = -1;

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Shows the dialog modally owned by `parent` until the procedure ends
    // it (or it is closed): the result given to End, 0 when the close box
    // ended it without one, -1 when it could not be shown.
    virtual int RunModal(const DialogTemplate& dialog, WindowHandle parent, const DialogProcedure& procedure) = 0;

    // The primary screen's size in pixels.
    virtual void ScreenSize(int& width, int& height) const = 0;
    // The screen rectangle of a window's frame, and the screen position of
    // its client area; false for a window the host does not know.
    virtual bool WindowRect(WindowHandle window, DialogRect& rect) const = 0;
    virtual bool ClientOrigin(WindowHandle window, int& left, int& top) const = 0;
    // A message box: kMessageOk, kMessageYes or kMessageNo; 0 when not shown.
    virtual int MessageBox(WindowHandle owner, const std::string& text, const std::string& title, MessageIcon icon,
                           MessageButtons buttons) = 0;
    // The folder browser: true and the chosen folder, false when cancelled.
    virtual bool BrowseFolder(WindowHandle owner, const std::string& title, const std::string& startFolder,
                              std::string& chosen) = 0;
    // Paints what changed in the open windows, then returns. No input, timer
    // or close reaches a procedure meanwhile (input waits for the loop). For
    // a window whose thread waits on something else, so it still repaints.
    virtual void RepaintWindows() = 0;
};

// The host slot; null clears it. The host outlives its use.
void SetDialogHost(DialogHost* host);
DialogHost* CurrentDialogHost();
// kNoDialogHost when the slot is empty.
int RunModalDialog(const DialogTemplate& dialog, WindowHandle parent, const DialogProcedure& procedure);
// Through the host in the slot; without one: a 1920 x 1080 screen, no
// window rectangles, no message box (0), no folder (false).
void GetScreenSize(int& width, int& height);
bool GetWindowRect(WindowHandle window, DialogRect& rect);
bool GetClientOrigin(WindowHandle window, int& left, int& top);
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& title, MessageIcon icon,
                   MessageButtons buttons = MessageButtons::Ok);
bool BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& startFolder,
                     std::string& chosen);
// Nothing without a host.
void RepaintDialogWindows();

}  // namespace mardotel::platform
