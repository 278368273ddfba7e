// The Batch Lab window: the open batch of the loaded project field by field
// (source rules, simple-filter rules, the three model steps' provider, board
// and board action), its item list with counts, overview and the selected
// item's details, and the commands that scan, filter, mark, save, run, merge
// and review it. The model filter, the transformation and the final review
// run on the worker behind the wait dialog (batch_lab_jobs.h); everything
// else runs inside the command.
//
// The window keeps no state of its own: every field mirrors the batch
// records (batch_lab/batch_state.h). Only button commands and the item
// list's notifications refresh it; typing, check boxes and combos leave the
// controls as the user set them until a command that reads the fields
// copies them into the records. The status line is LastError, else
// LastSummary, else "Ready.".
//
// While a job whose wait dialog was closed early still runs, the window
// neither reads nor writes the records: each command but Close only says so
// in the status line, and a 250 ms timer refreshes the window once the
// thread has ended. ShowBatchLabDialog refuses to open meanwhile.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// Makes sure a batch of the loaded project is open, then shows the window
// modally over the dashboard; a failure (or a running job) is a "Batch Lab"
// message box with the warning icon and no window. 0.
int ShowBatchLabDialog();

// Keeps the open batch when it belongs to the loaded project and its state
// file exists; otherwise opens the project's latest batch, else creates
// one on the project folder. False with the reason in `message`.
bool EnsureBatchLabBatch(std::string& message);

void RefreshBatchLabView(platform::DialogWindow& window);
void FillBatchLabControls(platform::DialogWindow& window);
// Refills the list from the items and selects SelectedBatchItemIndex (made
// 1 when it is 0 or beyond the items), so with items one row is selected.
void RefreshBatchItemList(platform::DialogWindow& window);
void ApplyBatchLabColors(platform::DialogWindow& window);
// Copies every field of the window into the records; always 1, `message`
// empty.
int ReadBatchLabControls(platform::DialogWindow& window, std::string& message);

void FillBoardActionCombo(platform::DialogWindow& window, int combo, const std::string& boardAction);
void FillBatchSourceModeCombo(platform::DialogWindow& window, int combo, const std::string& sourceMode);
std::string ReadBatchRouteCombo(const platform::DialogWindow& window, int combo, const std::string& stageKey);
std::string ReadBatchBoardCombo(const platform::DialogWindow& window, int combo);
std::string ReadBatchBoardActionCombo(const platform::DialogWindow& window, int combo);
std::string ReadBatchSourceModeCombo(const platform::DialogWindow& window, int combo);
// The 1-based selected row of the item list; 0 when none.
int GetSelectedBatchItemRow(const platform::DialogWindow& window);

// Opens a prompt template in the stage editor; a save sets LastSummary to
// the title and " updated." and writes the batch state. Refreshes the window
// either way; does nothing for a blank path.
void OpenBatchPromptInEditor(const std::string& title, const std::string& caption, const std::string& promptPath,
                             const std::string& stageLabel, platform::DialogWindow& window);

inline constexpr const char* kBatchLabTitle = "Batch Lab";
inline constexpr const char* kBatchJobRunningMessage = "A Batch Lab job is still running.";

// Panels and band.
constexpr int kBatchBandId = 24001;
constexpr int kBatchSourcePanelId = 24002;
constexpr int kBatchFilterPanelId = 24003;
constexpr int kBatchRunPanelId = 24004;
constexpr int kBatchListPanelId = 24005;
constexpr int kBatchStatusPanelId = 24006;
constexpr int kBatchTitleId = 24010;
constexpr int kBatchDescriptionId = 24011;
// Source.
constexpr int kBatchSourceHeadingId = 24020;
constexpr int kBatchSourceCaptionId = 24021;
constexpr int kBatchSourceFolderId = 24022;
constexpr int kBatchPickFolderId = 24023;
constexpr int kBatchRecursiveId = 24024;
constexpr int kBatchHiddenId = 24025;
constexpr int kBatchExtensionsId = 24026;
constexpr int kBatchIncludeCaptionId = 24027;
constexpr int kBatchIncludeMasksId = 24028;
constexpr int kBatchExcludeCaptionId = 24029;
constexpr int kBatchExcludeMasksId = 24030;
constexpr int kBatchMinSizeCaptionId = 24031;
constexpr int kBatchMinSizeId = 24032;
constexpr int kBatchMaxSizeCaptionId = 24033;
constexpr int kBatchMaxSizeId = 24034;
constexpr int kBatchPreviewId = 24035;
constexpr int kBatchCreateListId = 24036;
// List.
constexpr int kBatchListHeadingId = 24040;
constexpr int kBatchLoadId = 24041;
constexpr int kBatchRescanId = 24042;
constexpr int kBatchSaveListId = 24043;
constexpr int kBatchOpenFolderId = 24044;
constexpr int kBatchRawCountId = 24045;
constexpr int kBatchActiveCountId = 24046;
constexpr int kBatchCountsId = 24047;
constexpr int kBatchItemListId = 24048;
// Filter: caption i at kBatchFilterFirstId + 2i, its box at + 2i + 1, i =
// 0..8 in the order Path contains, Path not contains, Filename contains,
// Extension is, Extension is not, Size >, Size <, Status is, LLM Source.
constexpr int kBatchFilterHeadingId = 24050;
constexpr int kBatchFilterFirstId = 24051;
constexpr int BatchFilterCaptionId(int i) { return kBatchFilterFirstId + 2 * i; }
constexpr int BatchFilterBoxId(int i) { return kBatchFilterFirstId + 2 * i + 1; }
constexpr int kBatchPathContainsId = BatchFilterBoxId(0);
constexpr int kBatchPathNotContainsId = BatchFilterBoxId(1);
constexpr int kBatchFileNameContainsId = BatchFilterBoxId(2);
constexpr int kBatchExtensionIsId = BatchFilterBoxId(3);
constexpr int kBatchExtensionIsNotId = BatchFilterBoxId(4);
constexpr int kBatchSizeGreaterId = BatchFilterBoxId(5);
constexpr int kBatchSizeLessId = BatchFilterBoxId(6);
constexpr int kBatchStatusIsId = BatchFilterBoxId(7);
constexpr int kBatchSourceModeId = BatchFilterBoxId(8);
constexpr int kBatchApplySimpleId = 24070;
constexpr int kBatchApplyLlmId = 24071;
constexpr int kBatchFilterPromptId = 24072;
constexpr int kBatchSaveFilteredId = 24073;
constexpr int kBatchResetId = 24074;
constexpr int kBatchMarkKeepId = 24075;
constexpr int kBatchMarkDropId = 24076;
constexpr int kBatchMarkReviewId = 24077;
// Run: step s (0 filter, 1 transform, 2 review) has its provider, board and
// action captions and combos at kBatchRunFirstId + 6s + 0..5 (caption, combo
// for each in that order).
constexpr int kBatchRunHeadingId = 24080;
constexpr int kBatchRunFirstId = 24081;
constexpr int BatchRunCaptionId(int step, int k) { return kBatchRunFirstId + 6 * step + 2 * k; }
constexpr int BatchRunComboId(int step, int k) { return kBatchRunFirstId + 6 * step + 2 * k + 1; }
constexpr int BatchRouteComboId(int step) { return BatchRunComboId(step, 0); }
constexpr int BatchBoardComboId(int step) { return BatchRunComboId(step, 1); }
constexpr int BatchActionComboId(int step) { return BatchRunComboId(step, 2); }
constexpr int kBatchPreparePromptId = 24100;
constexpr int kBatchRunPendingId = 24101;
constexpr int kBatchRetryFailedId = 24102;
constexpr int kBatchRunReviewId = 24103;
constexpr int kBatchMergeId = 24104;
constexpr int kBatchOpenOutputId = 24105;
// Status.
constexpr int kBatchStatusHeadingId = 24110;
constexpr int kBatchOverviewId = 24111;
constexpr int kBatchDetailsId = 24112;
constexpr int kBatchStatusLineId = 24113;
constexpr int kBatchCloseId = 24114;
constexpr int kBatchBusyTimerId = 24120;

}  // namespace mardotel::gui
