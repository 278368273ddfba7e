// The Board of Experts window: the shared expert library on the left (new,
// edit, delete), the active board's members and settings on the right (add,
// remove, reorder, enable; name, mode, policy, rounds and the three agents),
// and the predefined boards at the bottom (save, load, delete).
//
// The window owns no records: it shows the library, the active board and the
// presets of the boards library and calls their operations. With a project
// loaded each edit is saved by the operation that makes it; without one the
// window opens on a fresh working board that lives in memory until the next
// opening, unless it is saved as a predefined board. Refusals and failures
// go to the status line and leave the lists as they were.
//
// Main thread only; the expert editor it opens blocks it while a model call
// runs.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 1 when the window closed.
int ShowExpertsBoardDialog();

// Loads the project's active board, or makes the empty working board
// without a project; then the board's readiness.
void PrepareExpertsBoardState();
// The lists refilled (each non-empty one on its first row), the texts and
// settings controls from the records, then the details.
void RefreshExpertsBoardView(platform::DialogWindow& window);
void RefreshExpertsBoardDetails(platform::DialogWindow& window);
// The settings controls to UpdateActiveBoardSettings; its result and message.
int ApplyBoardSettingsFromControls(platform::DialogWindow& window, std::string& message);
// 1-based selected rows, -1 for none.
int GetSelectedLibraryRow(const platform::DialogWindow& window);
int GetSelectedMemberRow(const platform::DialogWindow& window);
int GetSelectedPresetRow(const platform::DialogWindow& window);

inline constexpr const char* kExpertsBoardTitle = "Board of Experts";

constexpr int kBoardHeaderBandId = 12101;
constexpr int kBoardLibraryPanelId = 12102;
constexpr int kBoardMembersPanelId = 12103;
constexpr int kBoardPresetsPanelId = 12104;
constexpr int kBoardIconId = 12105;
constexpr int kBoardTitleId = 12106;
constexpr int kBoardSubtitleId = 12107;
constexpr int kBoardLibraryHeadingId = 12108;
constexpr int kBoardLibraryDetailsId = 12109;
constexpr int kBoardLibraryCountId = 12110;
constexpr int kBoardLibraryListId = 12111;
constexpr int kBoardNewExpertId = 12112;
constexpr int kBoardEditExpertId = 12113;
constexpr int kBoardDeleteExpertId = 12114;
constexpr int kBoardAddMemberId = 12115;
constexpr int kBoardRemoveMemberId = 12116;
constexpr int kBoardHeadingId = 12117;
constexpr int kBoardMemberDetailsId = 12118;
constexpr int kBoardCountsId = 12119;
constexpr int kBoardMemberListId = 12120;
constexpr int kBoardUpId = 12121;
constexpr int kBoardDownId = 12122;
constexpr int kBoardEnabledId = 12123;
constexpr int kBoardEmptyHintId = 12124;
constexpr int kBoardNameCaptionId = 12125;
constexpr int kBoardNameId = 12126;
constexpr int kBoardSaveCurrentId = 12127;
constexpr int kBoardModeCaptionId = 12128;
constexpr int kBoardModeId = 12129;
constexpr int kBoardPolicyCaptionId = 12130;
constexpr int kBoardPolicyId = 12131;
constexpr int kBoardRoundsCaptionId = 12132;
constexpr int kBoardRoundsId = 12133;
constexpr int kBoardDesignAgentCaptionId = 12134;
constexpr int kBoardDesignAgentId = 12135;
constexpr int kBoardDiscussionAgentCaptionId = 12136;
constexpr int kBoardDiscussionAgentId = 12137;
constexpr int kBoardReviewAgentCaptionId = 12138;
constexpr int kBoardReviewAgentId = 12139;
constexpr int kBoardPresetsHeadingId = 12140;
constexpr int kBoardPresetsCountId = 12141;
constexpr int kBoardPresetsListId = 12142;
constexpr int kBoardSavePresetId = 12143;
constexpr int kBoardLoadPresetId = 12144;
constexpr int kBoardDeletePresetId = 12145;
constexpr int kBoardStatusId = 12146;
constexpr int kBoardCloseId = 12147;

}  // namespace mardotel::gui
