/*
 * Shared window helpers: a process-wide slot for the dashboard's handle, which owns message boxes
 * and the folder browser and anchors centring; setters that ignore control ids of 0 or less; and
 * openers that start xdg-open or the MARDOTEL_EDITOR program and block until it exits while the
 * windows keep repainting. An opener that cannot start produces one "Could not open" text, which
 * is logged and handed back for the caller to show.
 */
#include "gui/shell/dialog_toolkit.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/process.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

// A function-local static, so every caller shares one handle from first use; the reference return
// lets the dashboard set it and clear it back to null.
WindowHandle& MainWindowHandle() {
    static WindowHandle handle = nullptr;
    return handle;
}

void ApplyAppIconToWindow(DialogWindow& window) {
    const std::string icon = workspace::GetAppIconPath();
    if (workspace::FileExists(icon)) window.SetWindowIcon(icon);
}

void ShowAppIconInControl(DialogWindow& window, int id) {
    const std::string icon = workspace::GetAppIconPath();
    if (id > 0 && workspace::FileExists(icon)) window.ShowIconInItem(id, icon);
}

void SetControlColors(DialogWindow& window, int id, Rgb text, Rgb back) {
    if (id > 0) window.SetItemColors(id, text, back);
}

void SetControlText(DialogWindow& window, int id, const std::string& text) {
    if (id > 0) window.SetItemText(id, text);
}

void ShowDialogControl(DialogWindow& window, int id, bool shown) {
    if (id > 0) window.ShowItem(id, shown);
}

// The caret is the selection's end; a negative end from the window comes back as 0, as does a
// missing control.
int GetEditCaretPos(const DialogWindow& window, int id) {
    if (id <= 0 || !window.HasItem(id)) return 0;
    int start = 0, end = 0;
    window.Selection(id, start, end);
    return std::max(end, 0);
}

// Inserts by collapsing the selection to the clamped point and replacing that empty selection, so
// existing text is kept: with "abc" (length 3), position 7 becomes 3 and the text is appended, and
// position -2 becomes 0 and it is prefixed.
void InsertEditText(DialogWindow& window, int id, const std::string& text, int position) {
    if (id <= 0 || !window.HasItem(id)) return;
    const int length = static_cast<int>(window.ItemText(id).size());
    position = std::clamp(position, 0, length);
    window.SetSelection(id, position, position);
    window.ReplaceSelection(id, text);
    window.FocusItem(id);
}

// Clamping happens in screen coordinates before the parent's client origin is subtracted. A
// 520x160 box over a reference at left 100, top 50, size 800x600 gives 240, 270, and with a client
// origin of 108, 80 it becomes 132, 190. A box 2000 wide on a 1920 screen gets max(-80, 0) = 0.
void ComputeCenteredPosition(WindowHandle parent, int width, int height, int& x, int& y) {
    const WindowHandle reference = MainWindowHandle() != nullptr ? MainWindowHandle() : parent;
    // A null parent takes the reference's place, so the result is still made relative to that
    // window's client area.
    if (parent == nullptr) parent = reference;
    int screenWidth = 0, screenHeight = 0;
    platform::GetScreenSize(screenWidth, screenHeight);
    platform::DialogRect rect;
    if (reference != nullptr && platform::GetWindowRect(reference, rect)) {
        x = (rect.width - width) / 2 + rect.left;
        y = (rect.height - height) / 2 + rect.top;
    } else {
        x = (screenWidth - width) / 2;
        y = (screenHeight - height) / 2;
    }
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x + width > screenWidth) x = std::max(screenWidth - width, 0);
    if (y + height > screenHeight) y = std::max(screenHeight - height, 0);
    int originX = 0, originY = 0;
    if (parent != nullptr && platform::GetClientOrigin(parent, originX, originY)) {
        x -= originX;
        y -= originY;
    }
}

void PlaceOnScreenCentre(platform::DialogTemplate& dialog) {
    int screenWidth = 0, screenHeight = 0;
    platform::GetScreenSize(screenWidth, screenHeight);
    dialog.positioned = true;
    dialog.left = (screenWidth - dialog.width) / 2;
    dialog.top = (screenHeight - dialog.height) / 2;
}

bool BrowseForProjectFolder(const std::string& startFolder, std::string& chosen) {
    const std::string start = workspace::TrimTrailingBackslashes(startFolder);
    std::string picked;
    platform::BrowseForFolder(MainWindowHandle(), "Select a Mardotel project folder", start, picked);
    chosen = workspace::Trim(picked);
    // The result rests only on whether the trimmed pick is non-empty and names an existing folder.
    return !chosen.empty() && workspace::FolderExists(chosen);
}

void ShowInfoMessageBox(const std::string& text, const std::string& title) {
    platform::ShowMessageBox(MainWindowHandle(), text, title, platform::MessageIcon::Information);
}

void ShowResultMessageBox(bool success, const std::string& text, const std::string& title) {
    platform::ShowMessageBox(MainWindowHandle(), text, title,
                             success ? platform::MessageIcon::Information : platform::MessageIcon::Warning);
}

namespace {

// How often the windows repaint while an opener runs.
constexpr std::uint64_t kRepaintEveryMs = 30;

// Waits for a started opener, however long the user keeps it open; the
// windows repaint meanwhile but take no input. Its outputs are of no
// interest. False with the reason when it could not be started.
bool RunOpener(const std::string& program, const std::string& target, std::string& why) {
    platform::ProcessRequest request;
    request.program = program;
    request.arguments = {target};
    // The opener may hand the target to a program it leaves running (a file
    // manager, a browser): a started process's group is not ended when it
    // ends, so that one stays.
    platform::StartedProcess opener;
    int systemError = 0;
    // Any status other than Finished counts as not started, and the platform's error code goes
    // into the reason.
    if (opener.Start(request, systemError) != platform::ProcessStatus::Finished) {
        why = program + " could not be started (error " + std::to_string(systemError) + ")";
        return false;
    }
    while (!opener.Wait(kRepaintEveryMs)) platform::RepaintDialogWindows();
    return true;
}

// The desktop's opener, which a desktop may lack: false with "no xdg-open
// found" when it is missing.
bool StartDesktopOpener(const std::string& target, std::string& why) {
    // The PATH lookup gives a fixed reason text that OpenFileInNotepad matches word for word to
    // add its MARDOTEL_EDITOR hint, so both strings must change together.
    if (platform::FindExecutableOnPath("xdg-open").empty()) {
        why = "no xdg-open found";
        return false;
    }
    return RunOpener("xdg-open", target, why);
}

// Always gives 0, so callers can return its result as their own failure code.
int OpenerFailed(const std::string& what, const std::string& why, std::string& failure) {
    failure = "Could not open " + what + ": " + why + ".";
    workspace::AppLog("Opener | " + failure);
    return 0;
}

}  // namespace

int OpenFolderInExplorer(const std::string& folder, const std::string& what, std::string& failure) {
    failure.clear();
    // An empty folder gives 0 with `failure` left empty, which is how callers tell it apart from a
    // failed start.
    if (folder.empty()) return 0;
    if (!workspace::FolderExists(folder)) workspace::EnsureFolder(folder);
    std::string why;
    return StartDesktopOpener(folder, why) ? 1 : OpenerFailed(what, why, failure);
}

int OpenFileInNotepad(const std::string& file, const std::string& what, std::string& failure) {
    failure.clear();
    if (file.empty()) return 0;
    if (!workspace::FileExists(file)) workspace::WriteTextFile(file, "");
    // The variable is trimmed, so one set to nothing but blanks counts as unset.
    const std::string editor = workspace::Trim(platform::GetEnvVar("MARDOTEL_EDITOR").value_or(""));
    std::string why;
    // A set editor that fails to start is reported with a MARDOTEL_EDITOR prefix and does not fall
    // back to xdg-open.
    if (!editor.empty()) return RunOpener(editor, file, why) ? 1 : OpenerFailed(what, "MARDOTEL_EDITOR: " + why, failure);
    if (StartDesktopOpener(file, why)) return 1;
    return OpenerFailed(what, why == "no xdg-open found" ? why + "; set MARDOTEL_EDITOR" : why, failure);
}

}  // namespace mardotel::gui
