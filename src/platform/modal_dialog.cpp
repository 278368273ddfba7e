/*
 * Forwards dialog, message-box, folder-browse and window-geometry calls to one registered
 * DialogHost, which is held in an atomic pointer that any thread may set or read. Each call loads
 * the pointer once, so its null check and its call use the same host. With no host, each call
 * gives a fixed fallback: kNoDialogHost, 0, false, or a 1920 by 1080 screen.
 */
#include "platform/modal_dialog.h"

#include <atomic>

namespace mardotel::platform {
namespace {

std::atomic<DialogHost*> g_host{nullptr};

}  // namespace

void SetDialogHost(DialogHost* host) { g_host.store(host); }

DialogHost* CurrentDialogHost() { return g_host.load(); }

int RunModalDialog(const DialogTemplate& dialog, WindowHandle parent, const DialogProcedure& procedure) {
    DialogHost* host = g_host.load();
    if (host == nullptr) return kNoDialogHost;
    return host->RunModal(dialog, parent, procedure);
}

// The defaults are written first, so a host that leaves either value untouched still yields a
// size.
void GetScreenSize(int& width, int& height) {
    width = 1920;
    height = 1080;
    if (DialogHost* host = g_host.load()) host->ScreenSize(width, height);
}

bool GetWindowRect(WindowHandle window, DialogRect& rect) {
    DialogHost* host = g_host.load();
    // A null window is refused before any host is asked.
    return window != nullptr && host != nullptr && host->WindowRect(window, rect);
}

bool GetClientOrigin(WindowHandle window, int& left, int& top) {
    DialogHost* host = g_host.load();
    return window != nullptr && host != nullptr && host->ClientOrigin(window, left, top);
}

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& title, MessageIcon icon,
                   MessageButtons buttons) {
    DialogHost* host = g_host.load();
    return host == nullptr ? 0 : host->MessageBox(owner, text, title, icon, buttons);
}

bool BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& startFolder,
                     std::string& chosen) {
    // Cleared first, so `chosen` is empty whenever no host answers.
    chosen.clear();
    DialogHost* host = g_host.load();
    return host != nullptr && host->BrowseFolder(owner, title, startFolder, chosen);
}

void RepaintDialogWindows() {
    if (DialogHost* host = g_host.load()) host->RepaintWindows();
}

}  // namespace mardotel::platform
