// The modal-dialog seam: a dialog described by a template (title, size, items
// by id, kind, text and pixel rectangle) and driven by a procedure that the
// host calls with the dialog's messages. The procedure acts on the dialog
// only through DialogWindow: item texts, window timers, ending with a result
// and the host's tick count. The GUI fills the host slot at start-up; with no
// host, nothing can be shown and callers get kNoDialogHost.
//
// Threads: a host runs the dialog's loop on the caller's thread and calls the
// procedure there; the slot itself is set once at start-up (tests set and
// clear it around a case).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mardotel::platform {

// An owner window as the GUI knows it; null for none.
using WindowHandle = void*;

enum class DialogItemKind { Label, Button };

struct DialogItem {
    int id = 0;
    DialogItemKind kind = DialogItemKind::Label;
    std::string text;
    int left = 0, top = 0, width = 0, height = 0;
};

struct DialogTemplate {
    std::string title;
    int width = 0, height = 0;
    bool captionAndSystemMenu = true;  // a title bar with a close box
    std::vector<DialogItem> items;
};

enum class DialogMessage {
    Init,     // before the dialog shows
    Command,  // a button pressed: control = its id
    Timer,    // a window timer fired: control = the timer's id
    Close,    // the close box (or the system's close)
    Destroy,  // the dialog goes away; the last message
};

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
};

// The host slot; null clears it. The host outlives its use.
void SetDialogHost(DialogHost* host);
// kNoDialogHost when the slot is empty.
int RunModalDialog(const DialogTemplate& dialog, WindowHandle parent, const DialogProcedure& procedure);

}  // namespace mardotel::platform
