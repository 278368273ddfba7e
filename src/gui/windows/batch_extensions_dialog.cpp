/*
 * Builds and runs the modal Batch Extensions dialog over the process-wide batch record. The
 * template lays out a header band, a form panel with four rule boxes, two check boxes and two size
 * boxes, and a footer band with Save and Cancel. Init paints the bands and copies the record into
 * the controls. Save copies the controls back into the record before ending with 1; Cancel and the
 * close box end with 0 and leave the record as it was. The two size-box helpers are defined
 * outside the anonymous namespace because the Batch Lab window formats and reads its own size
 * boxes with them too.
 */
#include "gui/windows/batch_extensions_dialog.h"

#include "batch_lab/batch_state.h"
#include "gui/shell/dialog_toolkit.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// Three text-on-background pairs: the header band with its heading and description, the form
// panel, and the footer band.
constexpr Rgb kHeaderText = platform::MakeRgb(12, 74, 82);
constexpr Rgb kHeaderBack = platform::MakeRgb(209, 236, 236);
constexpr Rgb kFormText = platform::MakeRgb(84, 68, 30);
constexpr Rgb kFormBack = platform::MakeRgb(245, 238, 223);
constexpr Rgb kFooterText = platform::MakeRgb(30, 48, 68);
constexpr Rgb kFooterBack = platform::MakeRgb(227, 236, 245);

// A fixed 720 by 440 layout centred over the main window; `positioned` makes the dialog use the
// computed left and top. The three bands come first in the item list, ahead of the controls placed
// over them.
platform::DialogTemplate BatchExtensionsTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kBatchExtensionsTitle;
    dialog.width = 720;
    dialog.height = 440;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    dialog.items = {
        {kExtHeaderBandId, DialogItemKind::Label, " ", 0, 0, 720, 52},
        {kExtFormPanelId, DialogItemKind::Label, " ", 12, 64, 696, 292},
        {kExtFooterBandId, DialogItemKind::Label, " ", 0, 392, 720, 48},
        {kExtHeadingId, DialogItemKind::Label, "Extensions and Source Rules", 16, 6, 400, 20},
        {kExtDescriptionId, DialogItemKind::Label,
         "Edit extension and mask rules for this batch. Use separators like ; or commas.", 16, 28, 688, 18},
        {kExtIncludedCaptionId, DialogItemKind::Label, "Included Extensions", 24, 72, 316, 18},
        {kExtIncludedId, DialogItemKind::MultiEdit, "", 24, 92, 316, 46},
        {kExtExcludedCaptionId, DialogItemKind::Label, "Excluded Extensions", 376, 72, 320, 18},
        {kExtExcludedId, DialogItemKind::MultiEdit, "", 376, 92, 320, 46},
        {kExtIncludeMasksCaptionId, DialogItemKind::Label, "Include Masks", 24, 148, 316, 18},
        {kExtIncludeMasksId, DialogItemKind::MultiEdit, "", 24, 168, 316, 46},
        {kExtExcludeMasksCaptionId, DialogItemKind::Label, "Exclude Masks", 376, 148, 320, 18},
        {kExtExcludeMasksId, DialogItemKind::MultiEdit, "", 376, 168, 320, 46},
        {kExtRecursiveId, DialogItemKind::CheckBox, "Recursive", 24, 232, 150, 22},
        {kExtHiddenId, DialogItemKind::CheckBox, "Include Hidden / System", 184, 232, 220, 22},
        {kExtMinSizeCaptionId, DialogItemKind::Label, "Min Size (bytes)", 24, 272, 130, 20},
        {kExtMinSizeId, DialogItemKind::Edit, "", 160, 270, 150, 24},
        {kExtMaxSizeCaptionId, DialogItemKind::Label, "Max Size (bytes)", 376, 272, 130, 20},
        {kExtMaxSizeId, DialogItemKind::Edit, "", 512, 270, 150, 24},
        {kExtSaveId, DialogItemKind::Button, "Save", 516, 402, 90, 28},
        {kExtCancelId, DialogItemKind::Button, "Cancel", 614, 402, 90, 28},
        {kExtStatusId, DialogItemKind::Label, "Ready.", 16, 406, 480, 20},
    };
    return dialog;
}

// Flags stored as ints show as checked when nonzero. A size bound of 0 or less shows as an empty
// box.
void FillExtensionsDialog(DialogWindow& window) {
    const batch_lab::BatchRecord& batch = batch_lab::Batch();
    SetControlText(window, kExtIncludedId, batch.IncludedExtensions);
    SetControlText(window, kExtExcludedId, batch.ExcludedExtensions);
    SetControlText(window, kExtIncludeMasksId, batch.IncludeMasks);
    SetControlText(window, kExtExcludeMasksId, batch.ExcludeMasks);
    window.SetChecked(kExtRecursiveId, batch.Recursive != 0);
    window.SetChecked(kExtHiddenId, batch.IncludeHidden != 0);
    SetControlText(window, kExtMinSizeId, FormatBatchSizeBox(batch.MinSizeBytes));
    SetControlText(window, kExtMaxSizeId, FormatBatchSizeBox(batch.MaxSizeBytes));
}

// Writes into the record in memory only; nothing reaches disk here. An empty or non-numeric size
// box reads back as 0, which the Batch Lab window's own size boxes also show as empty. For
// example, a box holding "1500" stores 1500.
void SaveExtensionsDialog(const DialogWindow& window) {
    batch_lab::BatchRecord& batch = batch_lab::Batch();
    // The fields cut what does not fit at a character boundary.
    batch.IncludedExtensions = window.ItemText(kExtIncludedId);
    batch.ExcludedExtensions = window.ItemText(kExtExcludedId);
    batch.IncludeMasks = window.ItemText(kExtIncludeMasksId);
    batch.ExcludeMasks = window.ItemText(kExtExcludeMasksId);
    batch.Recursive = window.IsChecked(kExtRecursiveId) ? 1 : 0;
    batch.IncludeHidden = window.IsChecked(kExtHiddenId) ? 1 : 0;
    batch.MinSizeBytes = ReadBatchSizeBox(window, kExtMinSizeId);
    batch.MaxSizeBytes = ReadBatchSizeBox(window, kExtMaxSizeId);
}

// Returns 0 for every message. Save writes the record before End(1), so the caller finds the edits
// in place once the modal call returns. Commands from any other control are ignored.
std::intptr_t BatchExtensionsDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            for (int id : {kExtHeaderBandId, kExtHeadingId, kExtDescriptionId})
                SetControlColors(window, id, kHeaderText, kHeaderBack);
            SetControlColors(window, kExtFormPanelId, kFormText, kFormBack);
            SetControlColors(window, kExtFooterBandId, kFooterText, kFooterBack);
            FillExtensionsDialog(window);
            break;
        case DialogMessage::Command:
            if (control == kExtSaveId) {
                SaveExtensionsDialog(window);
                window.End(1);
            } else if (control == kExtCancelId) {
                window.End(0);
            }
            break;
        case DialogMessage::Close:
            window.End(0);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// For example, 2048 gives "2048", while 0 and -5 both give an empty box.
std::string FormatBatchSizeBox(std::int64_t bytes) { return bytes > 0 ? std::to_string(bytes) : std::string(); }

// Casts whatever LeadingNumber returns to a 64-bit count, so the box and the record agree only on
// whole numbers.
std::int64_t ReadBatchSizeBox(const DialogWindow& window, int id) {
    return static_cast<std::int64_t>(workspace::LeadingNumber(window.ItemText(id)));
}

// Any result other than 1 counts as 0, so the caller sees only saved or not saved.
int ShowBatchExtensionsDialog() {
    const int result = platform::RunModalDialog(BatchExtensionsTemplate(), MainWindowHandle(), BatchExtensionsDialogProc);
    return result == 1 ? 1 : 0;
}

}  // namespace mardotel::gui
