// The dashboard, the program's main window: a column of workflow buttons, a
// row of tool buttons, four board choosers and four read-only status panes.
// After every command it refreshes its texts and the enabled state of its
// buttons from the active project. While a background job still runs (its
// wait dialog closed early) every command but the close box is refused and
// the panes keep their texts; a 250 ms timer refreshes once the job ended.
// The close box then asks first, and on yes the program ends as it does at
// Ctrl-C (platform/interrupts.h): no process is left behind holding the
// project for the job's time-out. Main thread only.
#pragma once

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 0 when closed; 0 at once when a dashboard is already open.
int ShowDashboard();
// 0 when no dashboard is open, else refreshes it and gives 1.
int RefreshDashboard();

// Ids: stage buttons in the column's order, the header's tool buttons, the
// four board lists, the four panes.
constexpr int kDashWorkspaceRootId = 10401;
constexpr int kDashNewProjectId = 10402;
constexpr int kDashLoadProjectId = 10403;
constexpr int kDashAdoptId = 10404;
constexpr int kDashSettingsId = 10405;
constexpr int kDashGoalDefinitionId = 10406;
constexpr int kDashGoalElaborationId = 10407;
constexpr int kDashActionCycleId = 10408;
constexpr int kDashLogsStatusId = 10409;
constexpr int kDashPromptSettingsId = 10411;
constexpr int kDashBatchLabId = 10412;
constexpr int kDashSaveLoadId = 10413;
constexpr int kDashExpertsBoardId = 10414;
constexpr int kDashQuickStartId = 10415;
constexpr int kDashDefaultBoardId = 10421;
constexpr int kDashGoalBoardId = 10422;
constexpr int kDashElabBoardId = 10423;
constexpr int kDashCycleBoardId = 10424;
constexpr int kDashProjectPaneId = 10431;
constexpr int kDashGoalPaneId = 10432;
constexpr int kDashRoutesPaneId = 10433;
constexpr int kDashStatusPaneId = 10434;
// The second description line of stage button i (from 0).
constexpr int DashSecondLineId(int stageIndex) { return 10452 + 2 * stageIndex; }
constexpr int kDashBusyTimerId = 10480;

}  // namespace mardotel::gui
