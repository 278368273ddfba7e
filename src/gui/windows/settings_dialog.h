// The Settings dialog: three pages (General, Providers, Stage Routing) over
// the process's settings record, which it edits in place; "Save Provider"
// and "Save All" write the whole record to the settings file.
//
// Main thread only. The provider page is read back into the selected
// provider record before every button but "Close"; a route list is read back
// on any of its notifications; the General page only by "Save All". Outcomes
// go to the status line, never to message boxes. While the GUI's worker slot
// is busy (a job whose wait dialog was closed early) the dialog touches no
// settings record: every control but "Close" answers the busy text, and a
// 250 ms timer refills the pages once the job has ended.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// Shows the dialog modally, owned by the dashboard; 0.
int ShowSettingsDialog();

// The nine stages' resolved routes, CR LF between lines, none after.
std::string BuildResolvedRoutesText();

// Frame.
constexpr int kSettingsTopBandId = 11300;
constexpr int kSettingsGeneralButtonId = 11301;
constexpr int kSettingsProvidersButtonId = 11302;
constexpr int kSettingsRoutingButtonId = 11303;
constexpr int kSettingsMainPanelId = 11304;
constexpr int kSettingsBottomBandId = 11305;
constexpr int kSettingsStatusId = 11306;
constexpr int kSettingsSaveAllId = 11307;
constexpr int kSettingsCloseId = 11308;
constexpr int kSettingsLateJobTimerId = 11310;

// Providers page: the provider buttons are kSettingsFirstProviderId + 0..5.
constexpr int kSettingsFirstProviderId = 11401;
constexpr int kProviderSelectedId = 11410;
constexpr int kProviderEnabledId = 11411;
constexpr int kProviderClassCaptionId = 11412;
constexpr int kProviderClassId = 11413;
constexpr int kProviderEligibleCaptionId = 11414;
constexpr int kProviderReadinessId = 11415;
constexpr int kProviderPathCaptionId = 11416;
constexpr int kProviderPathId = 11417;
constexpr int kProviderWorkDirCaptionId = 11418;
constexpr int kProviderWorkDirId = 11419;
constexpr int kProviderOutputDirCaptionId = 11420;
constexpr int kProviderOutputDirId = 11421;
constexpr int kProviderKeyCaptionId = 11422;
constexpr int kProviderKeyId = 11423;
constexpr int kProviderModelCaptionId = 11424;
constexpr int kProviderModelListId = 11425;
constexpr int kProviderModelTextId = 11426;
constexpr int kProviderStatusCaptionId = 11427;
constexpr int kProviderStatusId = 11428;
constexpr int kProviderProbeCaptionId = 11429;
constexpr int kProviderProbeStatusId = 11430;
constexpr int kProviderLastProbeCaptionId = 11431;
constexpr int kProviderLastProbeId = 11432;
constexpr int kProviderMessageCaptionId = 11433;
constexpr int kProviderMessageId = 11434;
constexpr int kProviderAutoConfigureId = 11440;
constexpr int kProviderTestId = 11441;
constexpr int kProviderProbeId = 11442;
constexpr int kProviderRefreshId = 11443;
constexpr int kProviderSaveId = 11444;

// General page.
constexpr int kGeneralRootCaptionId = 11500;
constexpr int kGeneralRootId = 11501;
constexpr int kGeneralRuntimeLineId = 11502;
// Time-outs: caption kGeneralFirstTimeoutId + 2k, box + 2k + 1, k = 0..5
// (Provider default, Board/testing/review, Execution, Autopilot cycle,
// Acceptance helper, Build helper).
constexpr int kGeneralFirstTimeoutId = 11510;
constexpr int kGeneralWorkersLineId = 11530;
// Workers: caption kGeneralFirstWorkerId + 2k, box + 2k + 1, k = 0..8.
constexpr int kGeneralFirstWorkerId = 11540;
constexpr int kGeneralToolBridgeLineId = 11560;
constexpr int kGeneralBridgeSwitchId = 11561;
constexpr int kGeneralMcpUrlCaptionId = 11562;
constexpr int kGeneralMcpUrlId = 11563;
constexpr int kGeneralKeyProviderCaptionId = 11564;
constexpr int kGeneralKeyProviderId = 11565;
constexpr int kGeneralPassesCaptionId = 11566;
constexpr int kGeneralPassesId = 11567;
constexpr int kGeneralMaxActionsCaptionId = 11568;
constexpr int kGeneralMaxActionsId = 11569;
constexpr int kGeneralCommandTimeoutCaptionId = 11570;
constexpr int kGeneralCommandTimeoutId = 11571;

// Stage Routing page: caption kRoutingFirstId + 2k, list + 2k + 1, k = 0..8
// in stage order.
constexpr int kRoutingFirstId = 11580;
constexpr int kRoutingResolvedCaptionId = 11598;
constexpr int kRoutingResolvedId = 11599;

constexpr int TimeoutBoxId(int k) { return kGeneralFirstTimeoutId + 2 * k + 1; }
constexpr int WorkerBoxId(int k) { return kGeneralFirstWorkerId + 2 * k + 1; }
constexpr int RouteListId(int k) { return kRoutingFirstId + 2 * k + 1; }

}  // namespace mardotel::gui
