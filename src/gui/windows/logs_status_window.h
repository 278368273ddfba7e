// The Logs / Status window: the diagnostics texts of logs_diagnostics.h in
// six areas, built once when the window opens, and eight buttons that open
// the application log in the editor, the Build folder, the project's log,
// cycle, execution and evidence folders and the latest provider run folder.
// The project buttons are enabled only with a project loaded; "Latest Run"
// only for an absolute run folder that exists (the path comes from log
// text, so the opener never gets anything else).
//
// Main thread only; the openers block the window (it repaints meanwhile).
#pragma once

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 1 when the window closed.
int ShowLogsStatusDialog();
void ApplyLogsStatusColors(platform::DialogWindow& window);
// Fills the six areas and the status line from BuildDiagnostics and enables
// "Latest Run" and the four project buttons.
void BuildDiagnosticsText(platform::DialogWindow& window);

inline constexpr const char* kLogsStatusTitle = "Logs / Status";

constexpr int kLogsTopBandId = 20901;
constexpr int kLogsTitleId = 20902;
constexpr int kLogsSubtitleId = 20903;
constexpr int kLogsMainPanelId = 20904;
constexpr int kLogsButtonBandId = 20905;
constexpr int kLogsBottomBandId = 20906;
constexpr int kLogsStatusId = 20907;
// The six areas, top to bottom, and their captions at 20931 + row.
constexpr int kLogsProjectAreaId = 20911;
constexpr int kLogsLatestRunAreaId = 20912;
constexpr int kLogsGoalGateAreaId = 20913;
constexpr int kLogsElaborationGateAreaId = 20914;
constexpr int kLogsCycleVerdictAreaId = 20915;
constexpr int kLogsTrustAreaId = 20916;
constexpr int LogsCaptionId(int row) { return 20931 + row; }
// The buttons, left to right.
constexpr int kLogsAppLogId = 20921;
constexpr int kLogsBuildId = 20922;
constexpr int kLogsProjectLogsId = 20923;
constexpr int kLogsLatestRunId = 20924;
constexpr int kLogsCyclesId = 20925;
constexpr int kLogsExecutionId = 20926;
constexpr int kLogsEvidenceId = 20927;
constexpr int kLogsCloseId = 20928;

}  // namespace mardotel::gui
