/*
 * Builds, shows and acts on the snapshot dialog: a fixed template with Save and Load options, one
 * check box per project stage and a folder field, filled with defaults each time the window
 * initialises. On "OK", RunSnapshot checks its inputs, calls the project's save or load routine
 * with a stage mask and shows that routine's message. Only a success ends the window with 1, so
 * after a failure the choices stay in place for another try.
 */
#include "gui/shell/snapshot_dialog.h"

#include "gui/shell/dialog_toolkit.h"
#include "project/project_snapshots.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// Ids used only inside this file; the ids the header exports fill the gaps between them.
constexpr int kSnapshotBackId = 10920;
constexpr int kSnapshotModeId = 10902;
constexpr int kSnapshotStagesId = 10905;
constexpr int kSnapshotFolderCaptionId = 10906;

constexpr const char* kStageCaptions[project::kSnapshotStageCount] = {
    "Project State", "Goals", "Definition && Elaboration", "Experts", "Cycles",
    "Evidence",      "Execution", "Batches",               "Logs"};

// The first item is a blank label as large as the whole dialog, coloured white in
// SetSnapshotDialogColors to serve as its background.
platform::DialogTemplate SnapshotTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = "Save / Load Project Snapshot";
    dialog.width = 460;
    dialog.height = 440;
    PlaceOnScreenCentre(dialog);
    dialog.items = {
        {kSnapshotBackId, DialogItemKind::Label, "", 0, 0, 460, 440},
        {kSnapshotTitleId, DialogItemKind::Label, "Project Snapshot", 12, 12, 436, 28},
        {kSnapshotModeId, DialogItemKind::Label, "Mode", 20, 52, 100, 20},
        {kSnapshotSaveId, DialogItemKind::OptionButton, "Save", 130, 50, 100, 22},
        {kSnapshotLoadId, DialogItemKind::OptionButton, "Load", 240, 50, 100, 22},
        {kSnapshotStagesId, DialogItemKind::Label, "Stages to include", 20, 82, 200, 20},
        {kSnapshotFolderCaptionId, DialogItemKind::Label, "Snapshot folder", 20, 246, 200, 20},
        {kSnapshotFolderId, DialogItemKind::Edit, "", 20, 270, 340, 22},
        {kSnapshotBrowseId, DialogItemKind::Button, "Browse...", 368, 269, 72, 24},
        {kSnapshotNoteId, DialogItemKind::Label, "Saves or restores selected project stages to/from a snapshot folder.",
         20, 306, 420, 40},
        {kSnapshotOkId, DialogItemKind::Button, "OK", 250, 396, 90, 28},
        {kSnapshotCancelId, DialogItemKind::Button, "Cancel", 350, 396, 90, 28},
    };
    // Stages 0 to 4 go in a left column at x 30 and the rest in a right column at x 240, each 26
    // units lower than the one before from y 106. Stage 6 sits at x 240, y 132, and stage 4, the
    // lowest, ends at y 232, above the folder caption at 246.
    for (int index = 0; index < project::kSnapshotStageCount; ++index) {
        const bool left = index < 5;
        dialog.items.push_back({kSnapshotFirstStageId + index, DialogItemKind::CheckBox, kStageCaptions[index],
                                left ? 30 : 240, 106 + 26 * (left ? index : index - 5), 200, 22});
    }
    return dialog;
}

// Without a loaded project, the bare Snapshots folder under the workspaces root; with one, a
// subfolder named from the project name passed through SanitizeFolderName.
std::string DefaultSnapshotFolder() {
    const std::string root = workspace::GetWorkspacesRoot() + "/Snapshots";
    if (!workspace::IsProjectLoaded()) return root;
    return root + "/" + workspace::SanitizeFolderName(workspace::ActiveProject().ProjectName.str());
}

void SetSnapshotDialogColors(DialogWindow& window) {
    SetControlColors(window, kSnapshotBackId, kBlueText, kWhite);
    SetControlColors(window, kSnapshotTitleId, kBlueText, kBlueBack);
    for (int id : {kSnapshotModeId, kSnapshotStagesId, kSnapshotFolderCaptionId})
        SetControlColors(window, id, kBlueText, kWhite);
    SetControlColors(window, kSnapshotNoteId, platform::MakeRgb(100, 100, 100), kWhite);
}

void Warn(const std::string& text) {
    platform::ShowMessageBox(nullptr, text, "Save / Load", platform::MessageIcon::Warning);
}

void RunSnapshot(DialogWindow& window) {
    // Checks run in this order, and the first failure warns and returns with the dialog still
    // open: a folder that is blank after trimming, no loaded project, then no stage ticked.
    const std::string folder = workspace::Trim(window.ItemText(kSnapshotFolderId));
    if (folder.empty()) return Warn("Please select a snapshot folder.");
    if (!workspace::IsProjectLoaded()) return Warn("No project is currently loaded. Load or create a project first.");
    int mask = 0;
    // Each ticked box adds its stage's bit from GetSnapshotStageBit; with every box unticked the
    // mask stays 0.
    for (int index = 0; index < project::kSnapshotStageCount; ++index)
        if (window.IsChecked(kSnapshotFirstStageId + index)) mask |= project::GetSnapshotStageBit(index);
    if (mask == 0) return Warn("Please select at least one stage.");
    std::string message;
    // The mode is read from the Save option alone; whenever it is not checked the Load path runs.
    const bool save = window.IsChecked(kSnapshotSaveId);
    const bool ok = save ? project::SaveProjectSnapshot(folder, mask, message)
                         : project::LoadProjectSnapshot(folder, mask, message);
    const char* title = save ? (ok ? "Snapshot Saved" : "Save Failed") : (ok ? "Snapshot Loaded" : "Load Failed");
    platform::ShowMessageBox(nullptr, message, title,
                             ok ? platform::MessageIcon::Information : platform::MessageIcon::Warning);
    if (ok) window.End(1);
}

}  // namespace

// Command messages are handled without looking at the notification code, and there is no Close
// case here. Any end code other than 1 is folded to 0 by the final comparison.
int ShowSnapshotDialog() {
    const int result = platform::RunModalDialog(
        SnapshotTemplate(), nullptr, [](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
            if (message == DialogMessage::Init) {
                ApplyAppIconToWindow(window);
                SetSnapshotDialogColors(window);
                // Each opening starts in Save mode with every stage ticked and the default folder,
                // whatever the previous run chose.
                window.SetChecked(kSnapshotSaveId, true);
                window.SetChecked(kSnapshotLoadId, false);
                for (int index = 0; index < project::kSnapshotStageCount; ++index)
                    window.SetChecked(kSnapshotFirstStageId + index, true);
                SetControlText(window, kSnapshotFolderId, DefaultSnapshotFolder());
            } else if (message == DialogMessage::Command) {
                if (control == kSnapshotBrowseId) {
                    std::string chosen;
                    // Browsing starts from the folder currently in the field and leaves the field
                    // unchanged when the browser is cancelled.
                    if (BrowseForProjectFolder(window.ItemText(kSnapshotFolderId), chosen))
                        SetControlText(window, kSnapshotFolderId, chosen);
                } else if (control == kSnapshotOkId) {
                    RunSnapshot(window);
                } else if (control == kSnapshotCancelId) {
                    window.End(0);
                }
            }
            return std::intptr_t{0};
        });
    return result == 1 ? 1 : 0;
}

}  // namespace mardotel::gui
