// What every window shares: MainWindowHandle (the open dashboard, null when
// none), the theme palette, the application icon, small control routines,
// centring on the dashboard, the folder browser, message boxes and the
// openers of folders and files.
//
// Main thread only: MainWindowHandle and the routines below are the windows'
// own. Routines on a control id of 0 or less, or a control the window lacks,
// do nothing.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

using platform::DialogWindow;
using platform::Rgb;
using platform::WindowHandle;

// The open dashboard's window; set and cleared by the dashboard.
WindowHandle& MainWindowHandle();

// The palette.
constexpr Rgb kBlueText = platform::MakeRgb(24, 54, 86);
constexpr Rgb kBlueBack = platform::MakeRgb(214, 230, 246);
constexpr Rgb kAmberText = platform::MakeRgb(92, 70, 16);
constexpr Rgb kAmberBack = platform::MakeRgb(247, 238, 204);
constexpr Rgb kGreenText = platform::MakeRgb(24, 88, 58);
constexpr Rgb kGreenBack = platform::MakeRgb(219, 240, 228);
constexpr Rgb kTaupeText = platform::MakeRgb(86, 64, 60);
constexpr Rgb kTaupeBack = platform::MakeRgb(246, 239, 236);
constexpr Rgb kButtonFace = platform::MakeRgb(241, 230, 184);
constexpr Rgb kPaneText = platform::MakeRgb(36, 66, 48);
constexpr Rgb kPaneBack = platform::MakeRgb(236, 248, 241);
constexpr Rgb kWhite = platform::MakeRgb(255, 255, 255);
constexpr Rgb kPrimaryBack = platform::MakeRgb(24, 88, 58);

// Sets the application icon file as the window's icon when the file exists.
void ApplyAppIconToWindow(DialogWindow& window);
void ShowAppIconInControl(DialogWindow& window, int id);
void SetControlColors(DialogWindow& window, int id, Rgb text, Rgb back);
void SetControlText(DialogWindow& window, int id, const std::string& text);
void ShowDialogControl(DialogWindow& window, int id, bool shown);
// The end of the selection (the caret), a byte offset; 0 for no control.
int GetEditCaretPos(const DialogWindow& window, int id);
// Inserts at `position` (clamped to the text) as an undoable edit and gives
// the control the focus.
void InsertEditText(DialogWindow& window, int id, const std::string& text, int position);

// Where a width x height dialog opened over `parent` goes, in the parent's
// client coordinates (screen coordinates without a parent): centred on the
// dashboard, else the parent, else the screen, then kept on the screen.
void ComputeCenteredPosition(WindowHandle parent, int width, int height, int& x, int& y);

// Places a window that has no owner in the middle of the screen (truncating
// divisions, unclamped).
void PlaceOnScreenCentre(platform::DialogTemplate& dialog);

// The folder browser, owned by the dashboard when one is open. True only for
// a chosen folder that exists; `chosen` is what was chosen either way.
bool BrowseForProjectFolder(const std::string& startFolder, std::string& chosen);

void ShowInfoMessageBox(const std::string& text, const std::string& title);
// A message box owned by the dashboard: the information icon on success,
// the warning icon otherwise.
void ShowResultMessageBox(bool success, const std::string& text, const std::string& title);

// The openers: the folder (created first when missing) in the desktop's file
// manager (xdg-open); the file (created empty when missing) in the
// MARDOTEL_EDITOR program, else in the desktop's opener. Both wait for the
// program they start; the windows repaint meanwhile and take no input.
// 1 once it ran; 0 for an empty text, and 0 when no program could be started:
// then `failure` is "Could not open <what>: <why>." ("no xdg-open found",
// for a file with "; set MARDOTEL_EDITOR"), also written to the application
// log, and the caller shows it instead of its success text.
int OpenFolderInExplorer(const std::string& folder, const std::string& what, std::string& failure);
int OpenFileInNotepad(const std::string& file, const std::string& what, std::string& failure);

}  // namespace mardotel::gui
