/*
 * Two modal dialogs, owned by the dashboard window and centred on it when one is open, otherwise
 * on the screen: a one- or multi-line text input box and a picker of projects under the active
 * workspace root. Each is built from a template whose empty labels paint coloured bands behind the
 * real controls. Its callback colours the controls on Init and ends the dialog with 1 on confirm
 * or 0 on cancel. Callers get 1 with the text or folder filled in, else 0 with the input restored
 * or the folder empty.
 */
#include "gui/shell/project_dialogs.h"

#include <vector>

#include "base/text.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "platform/fs.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// Empty labels that serve only as coloured backgrounds; the code colours them and never reads
// them.
constexpr int kInputTopBandId = 10801;
constexpr int kInputMiddleBandId = 10803;
constexpr int kInputBottomBandId = 10805;

constexpr int kPickerHeaderBandId = 10851;
constexpr int kPickerListBandId = 10854;
constexpr int kPickerFooterBandId = 10857;

platform::DialogTemplate InputBoxTemplate(const std::string& title, const std::string& prompt, bool multiLine) {
    platform::DialogTemplate dialog;
    dialog.title = title;
    dialog.width = 520;
    // The bottom band follows the height: single-line gives bottomTop 124 and a middle band 44
    // high from y 76, and multi-line gives 212 and 132, enough for the 86-high edit starting at y
    // 88.
    dialog.height = multiLine ? 248 : 160;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    const int editHeight = multiLine ? 86 : 20;
    const int bottomTop = dialog.height - 36;
    dialog.items = {
        {kInputTopBandId, DialogItemKind::Label, "", 12, 12, 496, 60},
        {kInputPromptId, DialogItemKind::Label, prompt, 24, 24, 472, 28},
        {kInputMiddleBandId, DialogItemKind::Label, "", 12, 76, 496, bottomTop - 80},
        {kInputEditId, multiLine ? DialogItemKind::MultiEdit : DialogItemKind::Edit, "", 24, 88, 472, editHeight},
        {kInputBottomBandId, DialogItemKind::Label, "", 12, bottomTop, 496, 30},
        {kInputHintId, DialogItemKind::Label, "", 24, bottomTop + 6, 280, 18},
        {kInputOkId, DialogItemKind::Button, "OK", 312, bottomTop + 3, 88, 24},
        {kInputCancelId, DialogItemKind::Button, "Cancel", 408, bottomTop + 3, 88, 24},
    };
    return dialog;
}

// The trimmed workspace root of the active project; the picker reads it anew on each dialog
// message.
std::string PickerRoot() { return workspace::Trim(workspace::ActiveProject().WorkspaceRoot.str()); }

// Any trailing backslashes are dropped from the root before one slash is added, so a root ending
// in backslashes does not leave a doubled separator.
std::string PickerPath(const std::string& root, const std::string& entry) {
    return workspace::TrimTrailingBackslashes(root) + "/" + entry;
}

// The status lines and the Load button follow the list selection; with nothing selected, Load is
// disabled and the second status line keeps its text.
void UpdateProjectPickerStatus(DialogWindow& window, const std::string& root) {
    const int selected = window.SelectedEntry(kPickerListId);
    if (selected < 0) {
        SetControlText(window, kPickerStatus1Id, "No project selected.");
        window.EnableItem(kPickerLoadId, false);
        return;
    }
    SetControlText(window, kPickerStatus1Id,
                   PickerPath(root, workspace::Trim(window.EntryText(kPickerListId, selected))));
    SetControlText(window, kPickerStatus2Id, "Ready to load the selected Mardotel project.");
    window.EnableItem(kPickerLoadId, true);
}

void FillProjectFolderList(DialogWindow& window, const std::string& root, const std::string& currentFolder) {
    // Compared in ASCII upper case, so a current folder /w/Alpha matches the listed path /w/ALPHA.
    const std::string current = base::UpperAscii(workspace::TrimTrailingBackslashes(currentFolder));
    window.ClearEntries(kPickerListId);
    int currentIndex = -1;
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(root, entries, true);  // an unreadable root lists no project
    for (const platform::DirEntry& entry : entries) {
        const std::string& name = entry.name;
        const std::string path = PickerPath(root, name);
        // Only folders the workspace recognises as managed projects are listed; other entries are
        // skipped.
        if (!workspace::IsManagedProjectFolder(path)) continue;
        const int index = window.AddEntry(kPickerListId, name);
        if (base::UpperAscii(path) == current) currentIndex = index;
    }
    // With no project listed, both status lines explain why, Load stays disabled and nothing is
    // selected.
    if (window.EntryCount(kPickerListId) == 0) {
        SetControlText(window, kPickerStatus1Id, "No Mardotel projects found under the current workspace root.");
        SetControlText(window, kPickerStatus2Id, "Create a project first or switch the Projects Root in Settings.");
        window.EnableItem(kPickerLoadId, false);
        return;
    }
    // Preselects the open project when it is listed, else the first entry, then brings the status
    // lines and the Load button in line with it.
    window.SelectEntry(kPickerListId, currentIndex >= 0 ? currentIndex : 0);
    UpdateProjectPickerStatus(window, root);
}

void ApplyProjectPickerColors(DialogWindow& window) {
    for (int id : {kPickerHeaderBandId, kPickerTitleId, kPickerLineId}) SetControlColors(window, id, kBlueText, kBlueBack);
    for (int id : {kPickerListBandId, kPickerStatus1Id}) SetControlColors(window, id, kAmberText, kAmberBack);
    for (int id : {kPickerFooterBandId, kPickerStatus2Id}) SetControlColors(window, id, kGreenText, kGreenBack);
    for (int id : {kPickerOpenRootId, kPickerLoadId, kPickerCancelId})
        SetControlColors(window, id, kAmberText, kButtonFace);
}

}  // namespace

int ShowInputBox(const std::string& title, const std::string& prompt, const std::string& initialText,
                 bool multiLine, std::string& text) {
    // Preset so that the Init handler fills the edit with the initial text.
    text = initialText;
    const int result = platform::RunModalDialog(
        InputBoxTemplate(title, prompt, multiLine), MainWindowHandle(),
        [&text](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
            if (message == DialogMessage::Init) {
                ApplyAppIconToWindow(window);
                for (int id : {kInputTopBandId, kInputPromptId}) SetControlColors(window, id, kBlueText, kBlueBack);
                SetControlColors(window, kInputMiddleBandId, kAmberText, kAmberBack);
                for (int id : {kInputBottomBandId, kInputHintId}) SetControlColors(window, id, kGreenText, kGreenBack);
                for (int id : {kInputOkId, kInputCancelId}) SetControlColors(window, id, kAmberText, kButtonFace);
                SetControlText(window, kInputEditId, text);
                SetControlText(window, kInputHintId, "Enter a value and confirm.");
            } else if (message == DialogMessage::Command && control == kInputOkId) {
                // Only OK copies the edit into `text`; any other ending gives a result other than
                // 1, and the reset below puts the initial text back.
                text = window.ItemText(kInputEditId);
                window.End(1);
            } else if (message == DialogMessage::Command && control == kInputCancelId) {
                window.End(0);
            }
            return std::intptr_t{0};
        });
    if (result != 1) text = initialText;
    return result == 1 ? 1 : 0;
}

int ShowLoadProjectDialog(std::string& folder) {
    folder.clear();
    platform::DialogTemplate dialog;
    dialog.title = "Load Mardotel Project";
    dialog.width = 560;
    dialog.height = 344;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    dialog.items = {
        {kPickerHeaderBandId, DialogItemKind::Label, "", 12, 12, 536, 64},
        {kPickerTitleId, DialogItemKind::Label, "Load Project", 24, 20, 512, 20},
        {kPickerLineId, DialogItemKind::Label, "", 24, 44, 512, 20},
        {kPickerListBandId, DialogItemKind::Label, "", 12, 84, 536, 186},
        {kPickerListId, DialogItemKind::ListBox, "", 30, 96, 500, 138},
        {kPickerStatus1Id, DialogItemKind::Label, "", 24, 242, 512, 20},
        {kPickerFooterBandId, DialogItemKind::Label, "", 12, 278, 536, 54},
        {kPickerStatus2Id, DialogItemKind::Label, "", 24, 284, 224, 42},
        {kPickerOpenRootId, DialogItemKind::Button, "Open Root", 256, 292, 88, 24},
        {kPickerLoadId, DialogItemKind::Button, "Load", 352, 292, 88, 24},
        {kPickerCancelId, DialogItemKind::Button, "Cancel", 448, 292, 88, 24},
    };
    const int result = platform::RunModalDialog(
        dialog, MainWindowHandle(), [&folder](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
            // Computed on every message, so Open Root and Load both use the root as it is at the
            // moment of the click.
            const std::string root = PickerRoot();
            if (message == DialogMessage::Init) {
                folder.clear();
                ApplyAppIconToWindow(window);
                ApplyProjectPickerColors(window);
                SetControlText(window, kPickerLineId,
                               "Choose an existing Mardotel project from the current workspace root.");
                // The active project's folder is passed so that it starts selected when it is
                // listed.
                FillProjectFolderList(window, root, workspace::ActiveProject().ProjectFolder.str());
            } else if (message == DialogMessage::Command) {
                if (control == kPickerListId) {
                    UpdateProjectPickerStatus(window, root);
                } else if (control == kPickerOpenRootId) {
                    std::string failure;
                    // An empty root returns 0 with no failure text, so only a real start failure
                    // replaces the status line.
                    if (OpenFolderInExplorer(root, root, failure) == 0 && !failure.empty())
                        SetControlText(window, kPickerStatus2Id, failure);
                } else if (control == kPickerLoadId) {
                    const int selected = window.SelectedEntry(kPickerListId);
                    // Load with nothing selected does nothing, and the dialog stays open.
                    if (selected >= 0) {
                        folder = PickerPath(root, workspace::Trim(window.EntryText(kPickerListId, selected)));
                        window.End(1);
                    }
                } else if (control == kPickerCancelId) {
                    folder.clear();
                    window.End(0);
                }
            }
            return std::intptr_t{0};
        });
    // Any ending but Load clears the folder, and the trimmed result must also be non-empty for the
    // dialog to give 1.
    if (result != 1) folder.clear();
    folder = workspace::Trim(folder);
    return result == 1 && !folder.empty() ? 1 : 0;
}

}  // namespace mardotel::gui
