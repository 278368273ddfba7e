/*
 * Runs the modal Batch Lab window over three process-wide stores: the batch record, the
 * simple-filter record and the item list. The template lays out source, filter, run, list and
 * status panels. Init paints them, and RefreshBatchLabView rewrites every control from the
 * records. A button command that uses the form first reads the controls back into the records. It
 * then calls a batch_lab operation or launches a model stage on the worker, and finally refreshes.
 * Failures go to LastError, which the status line shows ahead of LastSummary. While a worker job
 * outlives its wait dialog, every command but Close is refused, and a 250 ms timer waits for the
 * job to end before storing its outcome and refreshing.
 */
#include "gui/windows/batch_lab_window.h"

#include <array>

#include "batch_lab/batch_lists.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_review.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_texts.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/simple_filter.h"
#include "batch_lab/source_scan.h"
#include "boards/active_board.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/batch_extensions_dialog.h"
#include "gui/windows/batch_lab_jobs.h"
#include "gui/windows/stage_editor.h"
#include "providers/stage_resolution.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
namespace bl = mardotel::batch_lab;
namespace ws = mardotel::workspace;

namespace {

// The status line's last fallback, used when both LastError and LastSummary are blank.
constexpr const char* kReady = "Ready.";

// Text on background, one pair per group of controls.
struct Colors {
    // `text` is the foreground colour and `back` the background handed to SetControlColors.
    Rgb text, back;
};
// One pair per group of controls. Each button pair keeps its panel's text colour on a slightly
// stronger background.
constexpr Colors kBandColors{platform::MakeRgb(12, 74, 82), platform::MakeRgb(209, 236, 236)};
constexpr Colors kSourceColors{platform::MakeRgb(84, 68, 30), platform::MakeRgb(245, 238, 223)};
constexpr Colors kSourceButtonColors{platform::MakeRgb(84, 68, 30), platform::MakeRgb(236, 226, 190)};
constexpr Colors kFilterColors{platform::MakeRgb(104, 72, 18), platform::MakeRgb(247, 230, 191)};
constexpr Colors kFilterButtonColors{platform::MakeRgb(104, 72, 18), platform::MakeRgb(242, 217, 162)};
constexpr Colors kRunColors{platform::MakeRgb(26, 88, 58), platform::MakeRgb(221, 241, 229)};
constexpr Colors kRunButtonColors{platform::MakeRgb(26, 88, 58), platform::MakeRgb(210, 235, 216)};
constexpr Colors kStatusColors{platform::MakeRgb(40, 58, 78), platform::MakeRgb(227, 236, 245)};
constexpr Colors kValueColors{platform::MakeRgb(48, 56, 48), platform::MakeRgb(253, 250, 244)};
constexpr Colors kTextBoxColors{platform::MakeRgb(30, 48, 68), platform::MakeRgb(242, 246, 250)};

// Caption i belongs to the box at BatchFilterBoxId(i). The template builds the ninth box, index 8,
// as a combo and all the others as edit boxes.
constexpr std::array<const char*, 9> kFilterCaptions = {
    "Path contains", "Path not contains", "Filename contains", "Extension is", "Extension is not",
    "Size >",        "Size <",            "Status is",         "LLM Source"};
// One row per step (filter, transform, review) and one column per combo (provider, board, board
// action), addressed by BatchRunCaptionId and BatchRunComboId with the same step and column.
constexpr std::array<std::array<const char*, 3>, 3> kRunCaptions = {{
    {"Filter Provider", "Filter Board", "Board Action"},
    {"Transform Provider", "Transform Board", "Board Action"},
    {"Final Review Provider", "Review Board", "Board Action"},
}};
// The stage key of each step, in the same order as kRunCaptions. It is used both to fill and to
// read that step's provider route combo.
constexpr std::array<std::string_view, 3> kStepStageKeys = {bl::kBatchStageFilter, bl::kBatchStageTransform,
                                                            bl::kBatchStageReview};
// The index of each text is the selection FillBoardActionCombo picks: 0 for None, 1 for Improve
// Result, 2 for Retry With Reason.
constexpr std::array<const char*, 3> kBoardActionTexts = {"None", "Improve Result", "Retry With Reason"};

// These three groups decide which buttons get painted and which clicks IsBatchLabButton lets
// through. A new button missing from them is silently ignored by OnBatchLabCommand.
constexpr std::array<int, 8> kSourceButtons = {kBatchPickFolderId, kBatchExtensionsId, kBatchPreviewId,
                                               kBatchCreateListId, kBatchLoadId,       kBatchRescanId,
                                               kBatchSaveListId,   kBatchOpenFolderId};
constexpr std::array<int, 8> kFilterButtons = {kBatchApplySimpleId, kBatchApplyLlmId, kBatchFilterPromptId,
                                               kBatchSaveFilteredId, kBatchResetId,   kBatchMarkKeepId,
                                               kBatchMarkDropId,     kBatchMarkReviewId};
constexpr std::array<int, 6> kRunButtons = {kBatchPreparePromptId, kBatchRunPendingId, kBatchRetryFailedId,
                                            kBatchRunReviewId,     kBatchMergeId,      kBatchOpenOutputId};

// A 1240 by 760 window with a minimize box, centred over the main window. Source, filter and run
// panels fill the left column; the list and status panels fill the right.
platform::DialogTemplate BatchLabTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kBatchLabTitle;
    dialog.width = 1240;
    dialog.height = 760;
    dialog.minimizeBox = true;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    using K = DialogItemKind;
    auto& items = dialog.items;
    // The panels first, so every control lies on top of its panel.
    items = {
        {kBatchBandId, K::Label, " ", 0, 0, 1240, 54},
        {kBatchSourcePanelId, K::Label, " ", 12, 66, 588, 170},
        {kBatchFilterPanelId, K::Label, " ", 12, 248, 588, 214},
        {kBatchRunPanelId, K::Label, " ", 12, 474, 588, 238},
        {kBatchListPanelId, K::Label, " ", 612, 66, 616, 286},
        {kBatchStatusPanelId, K::Label, " ", 612, 364, 616, 348},
        {kBatchTitleId, K::Label, kBatchLabTitle, 16, 6, 1208, 22},
        {kBatchDescriptionId, K::Label,
         "Create persistent file lists, filter them with rules or AI, and run per-item transformations without "
         "disturbing the normal action-cycle workflow.",
         16, 30, 1208, 20},
        // Source: 66 .. 236.
        {kBatchSourceHeadingId, K::Label, "Source", 24, 72, 200, 20},
        {kBatchSourceCaptionId, K::Label, "Source Folder", 24, 98, 90, 20},
        {kBatchSourceFolderId, K::Edit, "", 118, 96, 292, 24},
        {kBatchPickFolderId, K::Button, "Pick Folder", 416, 95, 84, 26},
        {kBatchRecursiveId, K::CheckBox, "Recursive", 24, 126, 100, 22},
        {kBatchHiddenId, K::CheckBox, "Include Hidden", 130, 126, 130, 22},
        {kBatchExtensionsId, K::Button, "Extensions...", 506, 95, 84, 26},
        {kBatchIncludeCaptionId, K::Label, "Include Masks", 24, 156, 90, 20},
        {kBatchIncludeMasksId, K::Edit, "", 118, 154, 180, 24},
        {kBatchExcludeCaptionId, K::Label, "Exclude Masks", 306, 156, 90, 20},
        {kBatchExcludeMasksId, K::Edit, "", 400, 154, 190, 24},
        {kBatchMinSizeCaptionId, K::Label, "Min Size", 24, 184, 90, 20},
        {kBatchMinSizeId, K::Edit, "", 118, 182, 180, 24},
        {kBatchMaxSizeCaptionId, K::Label, "Max Size", 306, 184, 90, 20},
        {kBatchMaxSizeId, K::Edit, "", 400, 182, 190, 24},
        {kBatchPreviewId, K::Button, "Preview Matches", 24, 208, 130, 26},
        {kBatchCreateListId, K::Button, "Create List", 160, 208, 110, 26},
        // List: 66 .. 352.
        {kBatchListHeadingId, K::Label, "List", 624, 72, 120, 20},
        {kBatchLoadId, K::Button, "Load Batch", 752, 70, 100, 26},
        {kBatchRescanId, K::Button, "Rescan", 858, 70, 90, 26},
        {kBatchSaveListId, K::Button, "Save List", 954, 70, 100, 26},
        {kBatchOpenFolderId, K::Button, "Open Batch Folder", 1060, 70, 156, 26},
        {kBatchRawCountId, K::Label, "", 624, 102, 180, 20},
        {kBatchActiveCountId, K::Label, "", 810, 102, 180, 20},
        {kBatchCountsId, K::Label, "", 624, 126, 592, 36},
        {kBatchItemListId, K::ListBox, "", 624, 168, 592, 176},
    };
    // Filter: 248 .. 462; captions left of their boxes in two columns.
    items.push_back({kBatchFilterHeadingId, K::Label, "Filter", 24, 254, 200, 20});
    // Two columns of 282 pixels and rows 26 apart, with each box 114 pixels right of its caption.
    // For example, i = 3 lands in column 1, row 1, at left 306 and top 302. The ninth entry, i =
    // 8, goes to row 4 at left 24 and top 380, so its box ends at 302, just before the first
    // filter button at 306.
    for (int i = 0; i < 9; ++i) {
        const int column = i < 8 ? i % 2 : 0, row = i / 2;
        const int left = 24 + column * 282, top = 276 + row * 26;
        items.push_back({BatchFilterCaptionId(i), K::Label, kFilterCaptions[static_cast<size_t>(i)], left, top + 2,
                         110, 20});
        items.push_back({BatchFilterBoxId(i), i == 8 ? K::ComboBox : K::Edit, "", left + 114, top, 164, 24});
    }
    // The two filters beside the LLM Source choice, then two rows.
    const std::array<const char*, 8> filterButtonTexts = {"Apply Simple Filter", "Apply LLM Filter", "Filter Prompt...",
                                                          "Save Filtered List",  "Reset To Raw",     "Mark Keep",
                                                          "Mark Drop",           "Mark Review"};
    // These three arrays run parallel to kFilterButtons: entry i gives the text and position of
    // kFilterButtons[i].
    const std::array<int, 8> filterButtonLefts = {306, 448, 24, 170, 326, 24, 130, 236};
    const std::array<int, 8> filterButtonTops = {380, 380, 408, 408, 408, 436, 436, 436};
    const std::array<int, 8> filterButtonWidths = {136, 140, 140, 150, 120, 100, 100, 110};
    for (size_t i = 0; i < kFilterButtons.size(); ++i)
        items.push_back({kFilterButtons[i], K::Button, filterButtonTexts[i], filterButtonLefts[i], filterButtonTops[i],
                         filterButtonWidths[i], 24});
    // Run: 474 .. 712; each step a row of three captions over their combos.
    items.push_back({kBatchRunHeadingId, K::Label, "Run", 24, 480, 200, 20});
    // Step rows sit 50 pixels apart, and the three columns sit 190 pixels apart starting at left
    // 24. For example, the review step's captions are at top 604 and its combos at 624. The action
    // combo is 184 pixels wide, the others 180.
    for (int step = 0; step < 3; ++step)
        for (int k = 0; k < 3; ++k) {
            const int left = 24 + k * 190, top = 504 + step * 50;
            items.push_back({BatchRunCaptionId(step, k), K::Label,
                             kRunCaptions[static_cast<size_t>(step)][static_cast<size_t>(k)], left, top, 180, 20});
            items.push_back({BatchRunComboId(step, k), K::ComboBox, "", left, top + 20, k == 2 ? 184 : 180, 26});
        }
    const std::array<const char*, 6> runButtonTexts = {"Prepare Prompt", "Run Pending",   "Retry Failed",
                                                       "Run Review",     "Merge Outputs", "Open Output"};
    // The first four buttons share the row at top 652; the last two wrap to top 682 at lefts 24
    // and 166.
    for (size_t i = 0; i < kRunButtons.size(); ++i)
        items.push_back({kRunButtons[i], K::Button, runButtonTexts[i], 24 + static_cast<int>(i % 4) * 142,
                         i < 4 ? 652 : 682, 134, 26});
    // Status: 364 .. 712.
    items.push_back({kBatchStatusHeadingId, K::Label, "Status / Preview", 624, 370, 200, 20});
    // Three read-only text boxes, written only by RefreshBatchLabView (and by ShowJobStillRunning
    // for the status line).
    items.push_back({kBatchOverviewId, K::MultiEdit, "", 624, 394, 592, 118, platform::kItemReadOnly});
    items.push_back({kBatchDetailsId, K::MultiEdit, "", 624, 518, 592, 128, platform::kItemReadOnly});
    items.push_back({kBatchStatusLineId, K::MultiEdit, "", 624, 656, 448, 42, platform::kItemReadOnly});
    items.push_back({kBatchCloseId, K::Button, "Close", 1080, 664, 136, 28});
    return dialog;
}

// The source and filter groups both hold exactly 8 ids, which the fixed inner bound of 8 relies
// on. Close and the item list are handled before this check is reached.
bool IsBatchLabButton(int control) {
    for (const auto* group : {kSourceButtons.data(), kFilterButtons.data()})
        for (size_t i = 0; i < 8; ++i)
            if (group[i] == control) return true;
    for (int id : kRunButtons)
        if (id == control) return true;
    return false;
}

// An empty text when nothing is selected (a negative index). The Read… helpers below therefore map
// an unselected combo to whatever their parser makes of "".
std::string SelectedComboText(const DialogWindow& window, int combo) {
    const int selected = window.SelectedEntry(combo);
    return selected < 0 ? std::string() : window.EntryText(combo, selected);
}

// Clearing first lets the refresh that runs after every command rebuild a combo without
// duplicating its entries.
void FillCombo(DialogWindow& window, int combo, const std::vector<std::string>& texts, int selected) {
    window.ClearEntries(combo);
    for (const std::string& text : texts) window.AddEntry(combo, text);
    window.SelectEntry(combo, selected);
}

// The providers layer builds the list of choices and picks the entry matching `routeKey`.
void FillRouteCombo(DialogWindow& window, int combo, std::string_view stageKey, const std::string& routeKey) {
    const providers::StageRouteChoices choices = providers::FillStageRouteCombo(stageKey, routeKey);
    FillCombo(window, combo, choices.items, choices.selected);
}

// The same `false` is passed here and in ReadBatchBoardCombo, so a board reference survives the
// round trip from combo text and back.
void FillBoardCombo(DialogWindow& window, int combo, const std::string& boardRef) {
    const boards::BoardRefChoices choices = boards::ListBoardRefChoices(boardRef, false);
    FillCombo(window, combo, choices.texts, choices.selected);
}

// The job of the last launch whose wait dialog was closed early has ended
// meanwhile: a failure is shown as a failed command's would have been.
void StoreEndedJobOutcome() {
    // Only a job that ended with a 0 flag writes its message to LastError. A successful job leaves
    // the record as the stage itself left it. When no late job is pending, nothing changes.
    int code = 0;
    std::string message;
    if (TakeEndedBatchLabJob(code, message) && code == 0) bl::Batch().LastError = message;
}

// Tells the user whether the worker is busy with a job started here or with another window's job.
// The timer polls until the worker is idle.
void ShowJobStillRunning(DialogWindow& window) {
    SetControlText(window, kBatchStatusLineId, IsBatchLabJobRunning() ? kBatchJobRunningMessage : kWorkerBusyMessage);
    window.StartTimer(kBatchBusyTimerId, 250);
}

void SetLastError(const std::string& message) { bl::Batch().LastError = message; }

// Rows are 1-based, and 0 means no selection, so out-of-range indexes do nothing. The decision,
// its reason ("Manually marked " plus the decision word) and a timestamp are written to the item,
// and the lists are saved right away. A failed save leaves no message in the record.
void MarkSelectedItem(DialogWindow& window, std::string_view decision) {
    bl::SelectedBatchItemIndex() = GetSelectedBatchItemRow(window);
    const int index = bl::SelectedBatchItemIndex();
    if (index < 1 || index > bl::BatchItemCount()) return;
    bl::BatchItem& item = bl::BatchItems()[static_cast<size_t>(index - 1)];
    item.FilterStatus = decision;
    item.FilterReason = "Manually marked " + std::string(decision) + ".";
    item.UpdatedAt = ws::GetTimestamp();
    std::string message;
    bl::SaveBatchLists(message);
}

// A job's failure is stored only once its thread has ended: while it runs
// on, the records are its own.
void StoreJobFailure(int result, const std::string& message) {
    // A 0 flag while the worker is still busy means the wait dialog was closed early and the
    // message is empty. That outcome is collected later by StoreEndedJobOutcome.
    if (result == 0 && !IsWorkerBusy()) SetLastError(message);
}

// Each case stores its own success text or failure in the batch record. The caller refreshes the
// view afterwards.
void RunBatchLabCommand(DialogWindow& window, int control) {
    bl::BatchRecord& batch = bl::Batch();
    std::string message;
    // Reads the form into the records before a command that depends on it. ReadBatchLabControls
    // never reports a failure, so its message is discarded.
    const auto read = [&window] {
        std::string ignored;
        ReadBatchLabControls(window, ignored);
    };
    switch (control) {
        case kBatchPickFolderId: {
            // The picker starts at the batch's source folder, or at the project folder when that
            // is blank. Cancelling changes nothing.
            const std::string start =
                ws::IsBlank(batch.SourceFolder.str()) ? ws::ActiveProject().ProjectFolder.str() : batch.SourceFolder.str();
            std::string chosen;
            if (BrowseForProjectFolder(start, chosen)) {
                batch.SourceFolder = bl::TrimFolderPath(chosen);
                batch.LastSummary = "Source folder selected.";
            }
            break;
        }
        case kBatchExtensionsId:
            // The dialog changes the record in memory only; the state is written here, and only
            // when the user saved.
            if (ShowBatchExtensionsDialog() == 1) {
                bl::SaveBatchState(message);
                batch.LastSummary = "Source rules updated.";
            }
            break;
        case kBatchPreviewId:
            read();
            // A failed preview says why, like Create List.
            if (bl::ScanBatchSource(message))
                batch.LastSummary = "Preview refreshed from current source rules.";
            else
                SetLastError(message);
            break;
        // Create List and Rescan run the same scan. Unlike Preview, success leaves LastSummary as
        // it was.
        case kBatchCreateListId:
        case kBatchRescanId:
            read();
            if (!bl::ScanBatchSource(message)) SetLastError(message);
            break;
        case kBatchLoadId:
            if (!bl::LoadLatestBatch(message)) SetLastError(message);
            break;
        // Both buttons write the same list files; only the summary text differs.
        case kBatchSaveListId:
        case kBatchSaveFilteredId:
            read();
            if (bl::SaveBatchLists(message))
                batch.LastSummary = control == kBatchSaveListId ? "Batch files saved." : "Filtered list saved.";
            else
                SetLastError(message);
            break;
        case kBatchOpenFolderId:
            // A 0 result with an empty message sets no error.
            if (OpenFolderInExplorer(bl::GetCurrentBatchFolder(), "the batch folder", message) == 0 && !message.empty())
                SetLastError(message);
            break;
        case kBatchApplySimpleId:
            read();
            if (!bl::RunSimpleFilter(message)) SetLastError(message);
            break;
        case kBatchApplyLlmId: {
            // Reading first makes the provider, board and action chosen in the combos reach the
            // stage through the record.
            read();
            const int result = StartBatchLlmFilter(message);
            StoreJobFailure(result, message);
            break;
        }
        case kBatchFilterPromptId:
            OpenBatchPromptInEditor("Batch Filter Prompt",
                                    "Prompt template used for LLM filtering. Keep the Decision=KEEP/DROP/REVIEW "
                                    "contract.",
                                    bl::GetFilterPromptFilePath(), "Batch Lab / Filter Prompt", window);
            break;
        case kBatchResetId:
            // The filter rules are reset without reading the form, so the refresh that follows
            // shows the reset rules in place of anything typed. A successful reload also clears
            // LastError.
            bl::ResetSimpleFilterRules();
            if (bl::LoadBatchItems(message)) {
                batch.LastSummary = "Filter view reset to stored raw list.";
                batch.LastError = "";
            } else {
                SetLastError(message);
            }
            break;
        case kBatchMarkKeepId:
            // These act on the list's current selection, not on the stored index, which
            // MarkSelectedItem updates first.
            MarkSelectedItem(window, bl::kFilterKeep);
            break;
        case kBatchMarkDropId:
            MarkSelectedItem(window, bl::kFilterDrop);
            break;
        case kBatchMarkReviewId:
            MarkSelectedItem(window, bl::kFilterReview);
            break;
        case kBatchPreparePromptId:
            OpenBatchPromptInEditor("Batch Transform Prompt",
                                    "Prompt template used for per-item transformation. Keep the placeholders if you "
                                    "want dynamic item context.",
                                    bl::GetTransformPromptFilePath(), "Batch Lab / Transform Prompt", window);
            break;
        case kBatchRunPendingId:
        case kBatchRetryFailedId: {
            // The retry flag is 1 only for Retry Failed; Run Pending passes 0.
            read();
            // The window always transforms the kept items.
            const int result = StartBatchTransform(std::string(bl::kSourceModeActive),
                                                   control == kBatchRetryFailedId ? 1 : 0, message);
            StoreJobFailure(result, message);
            break;
        }
        case kBatchRunReviewId: {
            read();
            const int result = StartBatchFinalReview(message);
            StoreJobFailure(result, message);
            break;
        }
        case kBatchMergeId:
            // Merge and Load use the records as stored, without reading the form first.
            if (!bl::MergeBatchOutputs(message)) SetLastError(message);
            break;
        case kBatchOpenOutputId:
            if (OpenFolderInExplorer(bl::GetItemOutputsFolder(), "the item outputs folder", message) == 0 &&
                !message.empty())
                SetLastError(message);
            break;
        default:
            break;
    }
}

// The order matters. Close is honoured even while a job runs, other controls' notifications are
// dropped, and the busy check comes before the list is touched. After a command, a job still
// running skips the refresh, since the records belong to that job. Any refresh rewrites the
// controls from the records, so form edits that the command did not read are replaced.
void OnBatchLabCommand(DialogWindow& window, int control, std::intptr_t code) {
    if (control == kBatchCloseId) {
        window.End(0);
        return;
    }
    const bool list = control == kBatchItemListId;
    // Typing, check boxes and combos wait for a command that reads them.
    if (!list && !IsBatchLabButton(control)) return;
    // A job whose wait dialog was closed early owns the records until it ends.
    if (IsWorkerBusy()) return ShowJobStillRunning(window);
    if (list) {
        // Only selection-change and click notifications move the stored selection; other list
        // notifications just refresh.
        if (code == platform::kNotifySelChange || code == platform::kNotifyClicked)
            bl::SelectedBatchItemIndex() = GetSelectedBatchItemRow(window);
    } else {
        RunBatchLabCommand(window, control);
        if (IsWorkerBusy()) return ShowJobStillRunning(window);
    }
    RefreshBatchLabView(window);
}

// Always returns 0. Destroy kills the busy timer so it cannot fire after the window is gone.
std::intptr_t BatchLabDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t param) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyBatchLabColors(window);
            RefreshBatchLabView(window);
            break;
        case DialogMessage::Command:
            OnBatchLabCommand(window, control, param);
            break;
        case DialogMessage::Timer:
            // The timer keeps running while the worker is busy. Once the worker is idle it is
            // stopped, the late job's outcome is stored and the view is refreshed once.
            if (control == kBatchBusyTimerId && !IsWorkerBusy()) {
                window.KillTimer(kBatchBusyTimerId);
                StoreEndedJobOutcome();
                RefreshBatchLabView(window);
            }
            break;
        case DialogMessage::Close:
            window.End(0);
            break;
        case DialogMessage::Destroy:
            window.KillTimer(kBatchBusyTimerId);
            break;
    }
    return 0;
}

}  // namespace

// Needs a loaded project. The open batch is kept only when it has an ID, belongs to the active
// project (folders compared after TrimFolderPath) and its state file exists. Otherwise the latest
// batch is loaded, and failing that a new one is created. On failure `message` comes from the last
// attempt.
bool EnsureBatchLabBatch(std::string& message) {
    message.clear();
    if (!ws::IsProjectLoaded()) {
        message = "Load a project first.";
        return false;
    }
    ws::EnsureFolder(bl::GetProjectBatchesRoot());
    const bl::BatchRecord& batch = bl::Batch();
    // A batch of another project would run with this project's context and
    // folder: only this project's own batch stays open.
    const bool ownBatch = bl::TrimFolderPath(batch.ProjectFolder.str()) ==
                          bl::TrimFolderPath(ws::ActiveProject().ProjectFolder.str());
    if (!ws::IsBlank(batch.BatchID.str()) && ownBatch && ws::FileExists(bl::GetBatchStateFilePath())) return true;
    if (bl::LoadLatestBatch(message)) return true;
    return bl::CreateBatch("", "", message);
}

// Panels, headings and captions share their panel's pair, and Close takes the run buttons' pair.
// The filter and run boxes and combos are not painted here.
void ApplyBatchLabColors(DialogWindow& window) {
    const auto paint = [&window](std::initializer_list<int> ids, Colors colors) {
        for (int id : ids) SetControlColors(window, id, colors.text, colors.back);
    };
    paint({kBatchBandId, kBatchTitleId, kBatchDescriptionId}, kBandColors);
    paint({kBatchSourcePanelId, kBatchListPanelId, kBatchSourceHeadingId, kBatchListHeadingId, kBatchIncludeCaptionId,
           kBatchExcludeCaptionId, kBatchMinSizeCaptionId, kBatchMaxSizeCaptionId},
          kSourceColors);
    for (int id : kSourceButtons) paint({id}, kSourceButtonColors);
    paint({kBatchFilterPanelId, kBatchFilterHeadingId}, kFilterColors);
    for (int i = 0; i < 9; ++i) paint({BatchFilterCaptionId(i)}, kFilterColors);
    for (int id : kFilterButtons) paint({id}, kFilterButtonColors);
    paint({kBatchRunPanelId, kBatchRunHeadingId}, kRunColors);
    for (int id : kRunButtons) paint({id}, kRunButtonColors);
    paint({kBatchCloseId}, kRunButtonColors);
    paint({kBatchStatusPanelId, kBatchStatusHeadingId}, kStatusColors);
    paint({kBatchSourceFolderId, kBatchRawCountId, kBatchActiveCountId, kBatchCountsId}, kValueColors);
    paint({kBatchOverviewId, kBatchDetailsId, kBatchStatusLineId}, kTextBoxColors);
}

void FillBoardActionCombo(DialogWindow& window, int combo, const std::string& boardAction) {
    // The stored word is trimmed and upper-cased before it is compared with the two action
    // constants. Any other word, a blank one included, selects None.
    const std::string word = ws::UpperAscii(ws::Trim(boardAction));
    int selected = 0;
    if (word == bl::kBoardActionImproveResult) selected = 1;
    if (word == bl::kBoardActionRetryWithReason) selected = 2;
    FillCombo(window, combo, {kBoardActionTexts.begin(), kBoardActionTexts.end()}, selected);
}

void FillBatchSourceModeCombo(DialogWindow& window, int combo, const std::string& sourceMode) {
    // Anything but the trimmed, upper-cased active-mode constant selects Raw List.
    const bool active = ws::UpperAscii(ws::Trim(sourceMode)) == bl::kSourceModeActive;
    FillCombo(window, combo, {"Raw List", "Active List"}, active ? 1 : 0);
}

std::string ReadBatchRouteCombo(const DialogWindow& window, int combo, const std::string& stageKey) {
    // Turns the combo text back into a route key and then into the canonical route for the step's
    // stage.
    return ws::CanonicalizeStageRoute(stageKey, ws::RouteDisplayToKey(SelectedComboText(window, combo)));
}

std::string ReadBatchBoardCombo(const DialogWindow& window, int combo) {
    return boards::GetBoardRefFromComboText(SelectedComboText(window, combo), false);
}

std::string ReadBatchBoardActionCombo(const DialogWindow& window, int combo) {
    return bl::ParseBoardActionDisplayName(SelectedComboText(window, combo));
}

std::string ReadBatchSourceModeCombo(const DialogWindow& window, int combo) {
    // The texts are compared through NormalizeMatchKey. No selection gives an empty text, which
    // reads as the raw mode.
    return ws::NormalizeMatchKey(SelectedComboText(window, combo)) == ws::NormalizeMatchKey("Active List")
               ? std::string(bl::kSourceModeActive)
               : std::string(bl::kSourceModeRaw);
}

int GetSelectedBatchItemRow(const DialogWindow& window) {
    // Converts the list's 0-based index to the 1-based row used for items. For example, the third
    // row (index 2) gives 3, and no selection gives 0.
    const int selected = window.SelectedEntry(kBatchItemListId);
    return selected < 0 ? 0 : selected + 1;
}

// Rewrites every control from the two records, which discards unsaved typing. The three run rows
// are filled from pointers to the per-step fields, in kStepStageKeys order.
void FillBatchLabControls(DialogWindow& window) {
    const bl::BatchRecord& batch = bl::Batch();
    const bl::SimpleFilterRecord& filter = bl::SimpleFilter();
    SetControlText(window, kBatchSourceFolderId, batch.SourceFolder);
    SetControlText(window, kBatchIncludeMasksId, batch.IncludeMasks);
    SetControlText(window, kBatchExcludeMasksId, batch.ExcludeMasks);
    SetControlText(window, kBatchMinSizeId, FormatBatchSizeBox(batch.MinSizeBytes));
    SetControlText(window, kBatchMaxSizeId, FormatBatchSizeBox(batch.MaxSizeBytes));
    window.SetChecked(kBatchRecursiveId, batch.Recursive != 0);
    window.SetChecked(kBatchHiddenId, batch.IncludeHidden != 0);
    SetControlText(window, kBatchPathContainsId, filter.PathContains);
    SetControlText(window, kBatchPathNotContainsId, filter.PathNotContains);
    SetControlText(window, kBatchFileNameContainsId, filter.FileNameContains);
    SetControlText(window, kBatchExtensionIsId, filter.ExtensionIs);
    SetControlText(window, kBatchExtensionIsNotId, filter.ExtensionIsNot);
    SetControlText(window, kBatchSizeGreaterId, FormatBatchSizeBox(filter.SizeGreaterThan));
    SetControlText(window, kBatchSizeLessId, FormatBatchSizeBox(filter.SizeLessThan));
    SetControlText(window, kBatchStatusIsId, filter.StatusIs);
    FillBatchSourceModeCombo(window, kBatchSourceModeId, filter.SourceMode);
    const std::array<const std::string*, 3> routes = {&batch.FilterProviderRouteKey.str(),
                                                      &batch.TransformProviderRouteKey.str(),
                                                      &batch.ReviewProviderRouteKey.str()};
    const std::array<const std::string*, 3> boardRefs = {&batch.FilterBoardRef.str(), &batch.TransformBoardRef.str(),
                                                         &batch.ReviewBoardRef.str()};
    const std::array<const std::string*, 3> actions = {&batch.FilterBoardAction.str(),
                                                       &batch.TransformBoardAction.str(),
                                                       &batch.ReviewBoardAction.str()};
    for (size_t step = 0; step < 3; ++step) {
        const int s = static_cast<int>(step);
        FillRouteCombo(window, BatchRouteComboId(s), kStepStageKeys[step], *routes[step]);
        FillBoardCombo(window, BatchBoardComboId(s), *boardRefs[step]);
        FillBoardActionCombo(window, BatchActionComboId(s), *actions[step]);
    }
}

// Always returns 1 with `message` cleared; no field is validated. Min and max sizes are stored as
// read, without comparing them.
int ReadBatchLabControls(DialogWindow& window, std::string& message) {
    message.clear();
    bl::BatchRecord& batch = bl::Batch();
    bl::SimpleFilterRecord& filter = bl::SimpleFilter();
    // The root stays "/", where trimming every separator would leave nothing.
    batch.SourceFolder = bl::TrimFolderPath(window.ItemText(kBatchSourceFolderId));
    batch.IncludeMasks = window.ItemText(kBatchIncludeMasksId);
    batch.ExcludeMasks = window.ItemText(kBatchExcludeMasksId);
    batch.MinSizeBytes = ReadBatchSizeBox(window, kBatchMinSizeId);
    batch.MaxSizeBytes = ReadBatchSizeBox(window, kBatchMaxSizeId);
    batch.Recursive = window.IsChecked(kBatchRecursiveId) ? 1 : 0;
    batch.IncludeHidden = window.IsChecked(kBatchHiddenId) ? 1 : 0;
    filter.PathContains = window.ItemText(kBatchPathContainsId);
    filter.PathNotContains = window.ItemText(kBatchPathNotContainsId);
    filter.FileNameContains = window.ItemText(kBatchFileNameContainsId);
    filter.ExtensionIs = window.ItemText(kBatchExtensionIsId);
    filter.ExtensionIsNot = window.ItemText(kBatchExtensionIsNotId);
    filter.SizeGreaterThan = ReadBatchSizeBox(window, kBatchSizeGreaterId);
    filter.SizeLessThan = ReadBatchSizeBox(window, kBatchSizeLessId);
    filter.StatusIs = window.ItemText(kBatchStatusIsId);
    filter.SourceMode = ReadBatchSourceModeCombo(window, kBatchSourceModeId);
    // Canonicalizes each step's route combo against that step's stage key, so steps 0 to 2 map to
    // filter, transform and review.
    const auto route = [&window](int step) {
        return ReadBatchRouteCombo(window, BatchRouteComboId(step),
                                   std::string(kStepStageKeys[static_cast<size_t>(step)]));
    };
    batch.FilterProviderRouteKey = route(0);
    batch.TransformProviderRouteKey = route(1);
    batch.ReviewProviderRouteKey = route(2);
    batch.FilterBoardRef = ReadBatchBoardCombo(window, BatchBoardComboId(0));
    batch.TransformBoardRef = ReadBatchBoardCombo(window, BatchBoardComboId(1));
    batch.ReviewBoardRef = ReadBatchBoardCombo(window, BatchBoardComboId(2));
    batch.FilterBoardAction = ReadBatchBoardActionCombo(window, BatchActionComboId(0));
    batch.TransformBoardAction = ReadBatchBoardActionCombo(window, BatchActionComboId(1));
    batch.ReviewBoardAction = ReadBatchBoardActionCombo(window, BatchActionComboId(2));
    return 1;
}

// Rebuilds the list from items 1 to count. A stored selection outside that range falls back to the
// first row; for example, 7 becomes 1 when there are 5 items. With no items the stored index is
// left alone and no row is selected.
void RefreshBatchItemList(DialogWindow& window) {
    const int count = bl::BatchItemCount();
    window.ClearEntries(kBatchItemListId);
    for (int i = 1; i <= count; ++i) window.AddEntry(kBatchItemListId, bl::FormatBatchItemRow(i));
    int& selected = bl::SelectedBatchItemIndex();
    if (count > 0 && (selected <= 0 || selected > count)) selected = 1;
    if (count > 0) window.SelectEntry(kBatchItemListId, selected - 1);
}

// The title gets " | " and the batch name appended when the name is not blank. The status line
// shows LastError, or LastSummary when that is blank, or "Ready." when both are blank.
void RefreshBatchLabView(DialogWindow& window) {
    const bl::BatchRecord& batch = bl::Batch();
    const std::string name = batch.BatchName.str();
    SetControlText(window, kBatchTitleId,
                   ws::IsBlank(name) ? std::string(kBatchLabTitle) : std::string(kBatchLabTitle) + " | " + name);
    FillBatchLabControls(window);
    RefreshBatchItemList(window);
    SetControlText(window, kBatchRawCountId, "Raw Count: " + std::to_string(batch.RawItemCount));
    SetControlText(window, kBatchActiveCountId, "Active Count: " + std::to_string(batch.ActiveItemCount));
    SetControlText(window, kBatchCountsId, bl::FormatBatchCounts());
    SetControlText(window, kBatchOverviewId, bl::FormatBatchStatusText());
    SetControlText(window, kBatchDetailsId, bl::FormatSelectedItemDetails());
    std::string status = batch.LastError.str();
    if (ws::IsBlank(status)) status = batch.LastSummary.str();
    if (ws::IsBlank(status)) status = kReady;
    SetControlText(window, kBatchStatusLineId, status);
}

// A blank path returns without refreshing. Only a saved edit (result 1) sets the summary and
// writes the batch state; the view is refreshed whether or not the user saved.
void OpenBatchPromptInEditor(const std::string& title, const std::string& caption, const std::string& promptPath,
                             const std::string& stageLabel, DialogWindow& window) {
    if (ws::IsBlank(promptPath)) return;
    if (ShowStageEditor(title, caption, promptPath, stageLabel) == 1) {
        bl::Batch().LastSummary = title + " updated.";
        std::string ignored;
        bl::SaveBatchState(ignored);
    }
    RefreshBatchLabView(window);
}

// Refuses to open while any worker job runs. Before ensuring a batch, it collects the outcome of a
// late job that ended while the window was closed, so a failure is stored before the window opens.
// Always returns 0.
int ShowBatchLabDialog() {
    if (IsWorkerBusy()) {
        platform::ShowMessageBox(MainWindowHandle(),
                                 IsBatchLabJobRunning() ? kBatchJobRunningMessage : kWorkerBusyMessage, kBatchLabTitle,
                                 platform::MessageIcon::Warning);
        return 0;
    }
    StoreEndedJobOutcome();
    std::string message;
    if (!EnsureBatchLabBatch(message)) {
        platform::ShowMessageBox(MainWindowHandle(), message, kBatchLabTitle, platform::MessageIcon::Warning);
        return 0;
    }
    platform::RunModalDialog(BatchLabTemplate(), MainWindowHandle(), BatchLabDialogProc);
    return 0;
}

}  // namespace mardotel::gui
