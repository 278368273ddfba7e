// The Action Cycle window: what the next action cycle will use (project,
// goal, sub-goal, cycle, board, readiness, routes), what the current cycle
// has produced, the trust fields of its results, the last verdict and the
// next action. "Start / Continue Cycle" runs one cycle on the worker behind
// the wait dialog; five buttons open the cycle's Markdown files in the stage
// text editor; "Advance Manually" closes the active sub-goal.
//
// The window keeps no state of its own: every text is read from the active
// project record, the sub-goal list and the cycle files. While the cycle
// still runs (its wait dialog closed early) every button but Close is
// refused and the labels keep their texts; a 250 ms timer refreshes the
// window and the dashboard once the job ended.
//
// Main thread only; the cycle itself runs on the worker thread.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 1 when the window closed.
int ShowActionCycleDialog();

void RefreshActionCycleView(platform::DialogWindow& window);
std::string BuildCycleReadinessText();
std::string BuildCycleArtifactStatusText();
std::string BuildTrustEvidenceText();
std::string BuildTrustEvidenceLine(const std::string& cfgPath, const std::string& label);
// The key's value as read; `defaultValue` when missing or blank.
std::string GetCfgValueOrDefault(const std::string& cfgText, const std::string& key,
                                 const std::string& defaultValue);
std::string GetActionCycleBoardRef();
void OpenCycleArtifactInEditor(const std::string& title, const std::string& caption, const std::string& mdPath,
                               const std::string& stageLabel);
// 1 when the sub-goal was closed; `message` is always set.
int AdvanceSubGoalManually(std::string& message);
// The cycle's success flag (1 or 0) and its message; 0 and an empty text
// when the wait dialog was closed while the cycle runs on.
int StartActionCycleWorker(std::string& message);

inline constexpr const char* kActionCycleTitle = "Action Cycle";

constexpr int kCycleHeaderBandId = 21001;
constexpr int kCycleUpperPanelId = 21002;
constexpr int kCycleLowerPanelId = 21003;
constexpr int kCycleHeadingId = 21004;
constexpr int kCycleDescriptionId = 21005;
// Caption i at 21006 + 2i, its value at 21007 + 2i, in the order Project,
// Goal, Active SubGoal, Cycle ID, Board, Board Mode, Readiness, Last
// Verdict, Retry Count.
constexpr int CycleCaptionId(int row) { return 21006 + 2 * row; }
constexpr int CycleValueId(int row) { return 21007 + 2 * row; }
constexpr int kCycleProjectValueId = CycleValueId(0);
constexpr int kCycleGoalValueId = CycleValueId(1);
constexpr int kCycleSubGoalValueId = CycleValueId(2);
constexpr int kCycleIdValueId = CycleValueId(3);
constexpr int kCycleBoardValueId = CycleValueId(4);
constexpr int kCycleModeValueId = CycleValueId(5);
constexpr int kCycleReadinessValueId = CycleValueId(6);
constexpr int kCycleVerdictValueId = CycleValueId(7);
constexpr int kCycleRetryValueId = CycleValueId(8);
constexpr int kCycleStartId = 21030;
constexpr int kCycleOpenDiscussionId = 21031;
constexpr int kCycleOpenWorkOrderId = 21032;
constexpr int kCycleOpenExecutionId = 21033;
constexpr int kCycleOpenValidationId = 21034;
constexpr int kCycleOpenReviewId = 21035;
constexpr int kCycleAdvanceId = 21036;
constexpr int kCycleNextCaptionId = 21040;
constexpr int kCycleNextValueId = 21041;
constexpr int kCycleStatusId = 21042;
constexpr int kCycleCloseId = 21050;
constexpr int kCycleBusyTimerId = 21060;

}  // namespace mardotel::gui
