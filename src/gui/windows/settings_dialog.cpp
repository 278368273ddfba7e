/*
 * Builds and runs the three-page modal Settings window (General, Providers, Stage Routing) over
 * the process-wide AppSettings record. Every page's controls are in one template, and
 * ShowSettingsPage hides the two pages not chosen. The dialog procedure creates a SettingsDialog
 * at Init; its Show and Fill methods copy the record into the controls, and its Read methods copy
 * the controls back before each button acts. The record is therefore changed in memory on every
 * press, but written out only by "Save Provider" or "Save All". While a test, probe or model
 * refresh outlives its launcher, commands are refused and a timer waits for the job to end.
 */
#include "gui/windows/settings_dialog.h"

#include <memory>
#include <vector>

#include "boards/active_board.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/settings_jobs.h"
#include "providers/endpoint_models.h"
#include "providers/request_time_limit.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_limits.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItem;
using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

constexpr int kClientWidth = 1010;
constexpr int kClientHeight = 640;
constexpr int kTopBandHeight = 40;
constexpr int kPanelTop = 64;  // the spare height split evenly around the panel
constexpr int kPanelHeight = 470;
// 640 - 82 = 558. The panel ends at 64 + 470 = 534, leaving 24 pixels, the same gap as between the
// 40-pixel top band and the panel.
constexpr int kBottomTop = kClientHeight - 82;
constexpr Rgb kPageButtonBack = platform::MakeRgb(232, 241, 249);
// Interval of the timer that JobEnded starts when a job is still running after its launcher
// returned.
constexpr unsigned kLateJobPollMs = 250;
// The model-list fill runs on the window's thread: its request must end
// within seconds whatever LM Studio's address does.
constexpr std::int32_t kModelFillLimitMs = 4000;

// The pages are 1-based, so page_ - 1 indexes kPageHints. RunButton maps a page button with
// control - kSettingsGeneralButtonId + 1, so those three button ids must stay consecutive in this
// order.
enum SettingsPageNumber { kGeneralPage = 1, kProvidersPage = 2, kRoutingPage = 3 };

const char* const kPageHints[] = {
    "General: set roots, timeout seconds, and safe queue worker caps. Workers are clamped to 1..4.",
    "Providers: local tool agents must pass a capability probe before workflow stages may use them.",
    "Stage Routing: use Auto (Local First), explicit agents, and board defaults where supported.",
};

// Caption k belongs to provider index k + 1. RunButton picks the provider as control -
// kSettingsFirstProviderId + 1.
const char* const kProviderButtonCaptions[workspace::kProviderCount] = {"Codex",    "Kimi",     "OpenCode",
                                                                        "LM Studio", "Tavenrix", "OpenAI Whisper"};

// The time-outs and worker limits of the General page: what the box shows is
// the clamp of the setting, what "Save All" stores the clamp of the box's
// leading number, both with the row's default.
struct NumberRow {
    const char* caption;
    // A member pointer into AppSettings, so one loop can both show and store every row.
    int workspace::AppSettings::*setting;
    int fallback;
};

// Row k pairs with TimeoutBoxId(k) and with the caption id kGeneralFirstTimeoutId + 2k. Reordering
// the rows moves which setting each box edits.
const NumberRow kTimeoutRows[] = {
    {"Provider default", &workspace::AppSettings::TimeoutProviderDefaultSeconds, 300},
    {"Board/testing/review", &workspace::AppSettings::TimeoutProviderBoardSeconds, 900},
    {"Execution", &workspace::AppSettings::TimeoutProviderExecutionSeconds, 1800},
    {"Autopilot cycle", &workspace::AppSettings::TimeoutAutopilotCycleSeconds, 900},
    {"Acceptance helper", &workspace::AppSettings::TimeoutAcceptanceStepSeconds, 900},
    {"Build helper", &workspace::AppSettings::TimeoutBuildStepSeconds, 300},
};

// Row k pairs with WorkerBoxId(k) and with the caption id kGeneralFirstWorkerId + 2k. The rows are
// laid out three to a line.
const NumberRow kWorkerRows[] = {
    {"Default workers", &workspace::AppSettings::ParallelDefaultMaxWorkers, 1},
    {"LM Studio cap", &workspace::AppSettings::ParallelLmStudioMaxWorkers, 4},
    {"Tavenrix cap", &workspace::AppSettings::ParallelTavenrixMaxWorkers, 1},
    {"Batch filter", &workspace::AppSettings::ParallelStageBatchFilter, 4},
    {"Batch transform", &workspace::AppSettings::ParallelStageBatchTransform, 2},
    {"Batch review", &workspace::AppSettings::ParallelStageBatchReview, 4},
    {"Codex cap", &workspace::AppSettings::ParallelCodexMaxWorkers, 1},
    {"Kimi cap", &workspace::AppSettings::ParallelKimiMaxWorkers, 1},
    {"OpenCode cap", &workspace::AppSettings::ParallelOpenCodeMaxWorkers, 1},
};

// Indexed like kStageRouteKeys. Caption k sits above RouteListId(k).
const char* const kRouteCaptions[workspace::kStageRouteCount] = {
    "Goal Definition", "Goal Elaboration", "Expert Board Design", "Board Discussion", "Execution",
    "Review",          "Testing / Validation", "Completion",       "Transcribe"};

// The resolved routes text: label per stage and where its board comes from.
enum class BoardSource { None, Current, ActionCycle };
struct ResolvedRow {
    const char* label;
    BoardSource board;
};
// Same order as kStageRouteKeys. Expert Board gets the board "CURRENT", Discussion and Review the
// board resolved for "ACTION_CYCLE", and every other stage an empty board.
const ResolvedRow kResolvedRows[workspace::kStageRouteCount] = {
    {"Definition", BoardSource::None},   {"Elaboration", BoardSource::None},
    {"Expert Board", BoardSource::Current}, {"Discussion", BoardSource::ActionCycle},
    {"Execution", BoardSource::None},    {"Review", BoardSource::ActionCycle},
    {"Testing", BoardSource::None},      {"Completion", BoardSource::None},
    {"Transcribe", BoardSource::None},
};

// The address whose automatic model-list fill failed in this run, and why. A
// failed fill writes no list, so without this every visit to the page would
// wait for the server again; "Refresh Models" still asks it at any time.
struct FailedModelFill {
    std::string url;
    std::string message;
};
// Process-wide and kept between openings. Only the most recent failed address is remembered.
FailedModelFill& LastFailedModelFill() {
    static FailedModelFill failed;
    return failed;
}

// --- the window and its control groups -------------------------------------

std::vector<int> ProviderPageIds() {
    // The two range loops cover the page only while every field and button id of the page lies
    // within them.
    std::vector<int> ids;
    for (int k = 0; k < workspace::kProviderCount; ++k) ids.push_back(kSettingsFirstProviderId + k);
    for (int id = kProviderSelectedId; id <= kProviderMessageId; ++id) ids.push_back(id);
    for (int id = kProviderAutoConfigureId; id <= kProviderSaveId; ++id) ids.push_back(id);
    return ids;
}

std::vector<int> GeneralPageIds() {
    std::vector<int> ids = {kGeneralRootCaptionId, kGeneralRootId, kGeneralRuntimeLineId, kGeneralWorkersLineId,
                            kGeneralToolBridgeLineId};
    // 12 and 18 are six and nine caption-and-box pairs. The page is covered only while each
    // group's ids form one consecutive run.
    for (int k = 0; k < 12; ++k) ids.push_back(kGeneralFirstTimeoutId + k);
    for (int k = 0; k < 18; ++k) ids.push_back(kGeneralFirstWorkerId + k);
    for (int id = kGeneralBridgeSwitchId; id <= kGeneralCommandTimeoutId; ++id) ids.push_back(id);
    return ids;
}

std::vector<int> RoutingPageIds() {
    std::vector<int> ids;
    // Covers every caption, route list and the resolved text, which lie in one consecutive run of
    // ids.
    for (int id = kRoutingFirstId; id <= kRoutingResolvedId; ++id) ids.push_back(id);
    return ids;
}

// Route captions are at even offsets (kRoutingFirstId + 2k), so an odd offset below the resolved
// caption is a list. For example, kRoutingFirstId + 3 is route 1's list.
bool IsRouteList(int control) {
    return control > kRoutingFirstId && control < kRoutingResolvedCaptionId && (control - kRoutingFirstId) % 2 == 1;
}

void AddProviderPage(std::vector<DialogItem>& items) {
    // top = 78. The provider buttons stack 40 pixels apart, so the sixth starts at 78 + 200 = 278.
    const int top = kPanelTop + 14;
    for (int k = 0; k < workspace::kProviderCount; ++k)
        items.push_back({kSettingsFirstProviderId + k, DialogItemKind::Button, kProviderButtonCaptions[k], 20,
                         top + 40 * k, 140, 30});
    // The right column starts at 180 + 285 + 10 = 475, and values at 320. wide = 580 ends the
    // fields at 760, before the action buttons at 790.
    const int x = 180;      // the fields' column
    const int wide = 580;   // across both field columns
    const int half = 285;
    const int right = x + half + 10;
    const int valueX = x + 140;
    const unsigned hidden = platform::kItemHidden;
    const std::vector<DialogItem> rows = {
        {kProviderSelectedId, DialogItemKind::Label, "Selected Provider: ", x, top, 400, 20},
        {kProviderEnabledId, DialogItemKind::CheckBox, "Enabled", x + 420, top - 2, 160, 24},
        {kProviderClassCaptionId, DialogItemKind::Label, "Provider Class", x, top + 30, 135, 20},
        {kProviderClassId, DialogItemKind::Label, "", valueX, top + 30, wide - 140, 20},
        {kProviderEligibleCaptionId, DialogItemKind::Label, "Workflow Eligible", x, top + 54, 135, 20},
        {kProviderReadinessId, DialogItemKind::Label, "", valueX, top + 54, wide - 140, 20},
        {kProviderPathCaptionId, DialogItemKind::Label, "Executable Path", x, top + 82, wide, 20},
        {kProviderPathId, DialogItemKind::Edit, "", x, top + 102, wide, 24},
        {kProviderWorkDirCaptionId, DialogItemKind::Label, "Working Directory", x, top + 134, half, 20},
        {kProviderWorkDirId, DialogItemKind::Edit, "", x, top + 154, half, 24},
        {kProviderOutputDirCaptionId, DialogItemKind::Label, "Output Directory", right, top + 134, half, 20},
        {kProviderOutputDirId, DialogItemKind::Edit, "", right, top + 154, half, 24},
        {kProviderKeyCaptionId, DialogItemKind::Label, "API Key / Token", x, top + 186, half, 20, hidden},
        {kProviderKeyId, DialogItemKind::Edit, "", x, top + 206, half, 24, hidden | platform::kItemSecret},
        {kProviderModelCaptionId, DialogItemKind::Label, "Selected Model", right, top + 186, half, 20},
        {kProviderModelListId, DialogItemKind::ComboBox, "", right, top + 206, half, 24, hidden},
        {kProviderModelTextId, DialogItemKind::Label, "", right, top + 208, half, 20},
        {kProviderStatusCaptionId, DialogItemKind::Label, "Status", x, top + 242, 135, 20},
        {kProviderStatusId, DialogItemKind::Label, "", valueX, top + 242, wide - 140, 20},
        {kProviderProbeCaptionId, DialogItemKind::Label, "Capability Probe", x, top + 266, 135, 20, hidden},
        {kProviderProbeStatusId, DialogItemKind::Label, "", valueX, top + 266, 150, 20, hidden},
        {kProviderLastProbeCaptionId, DialogItemKind::Label, "Last Probe", right, top + 266, 90, 20, hidden},
        {kProviderLastProbeId, DialogItemKind::Label, "", right + 95, top + 266, half - 95, 20, hidden},
        {kProviderMessageCaptionId, DialogItemKind::Label, "Last Message", x, top + 294, wide, 20},
        {kProviderMessageId, DialogItemKind::Label, "", x, top + 316, wide, 40},
    };
    items.insert(items.end(), rows.begin(), rows.end());
    const char* const buttons[] = {"Auto-Configure", "Test", "Capability Probe", "Refresh Models", "Save Provider"};
    for (int k = 0; k < 5; ++k) {
        const int id = kProviderAutoConfigureId + k;
        // Probe and Refresh start hidden like their rows. The other three buttons show whenever
        // the Providers page does.
        const bool conditional = id == kProviderProbeId || id == kProviderRefreshId;
        items.push_back({id, DialogItemKind::Button, buttons[k], 790, top + 40 * k, 190, 30,
                         conditional ? hidden : 0u});
    }
}

void AddGeneralPage(std::vector<DialogItem>& items) {
    const int top = kPanelTop + 14;
    items.push_back({kGeneralRootCaptionId, DialogItemKind::Label, "Projects Root", 20, top, 300, 20});
    items.push_back({kGeneralRootId, DialogItemKind::Edit, "", 20, top + 20, 960, 24});
    items.push_back({kGeneralRuntimeLineId, DialogItemKind::Label,
                     "Runtime / Timeouts: seconds; 0 uses defaults; valid range is 30 to 7200.", 20, top + 56, 960,
                     20});
    // Even k goes in the left column (x 20), odd k in the right (x 340), two rows per line. For
    // example, k = 5 lands at x 340, y = 78 + 82 + 60 = 220.
    for (int k = 0; k < 6; ++k) {
        const int x = k % 2 == 0 ? 20 : 340;
        const int y = top + 82 + 30 * (k / 2);
        items.push_back({kGeneralFirstTimeoutId + 2 * k, DialogItemKind::Label, kTimeoutRows[k].caption, x, y + 2, 170, 20});
        items.push_back({TimeoutBoxId(k), DialogItemKind::Edit, "", x + 175, y, 90, 24});
    }
    items.push_back({kGeneralWorkersLineId, DialogItemKind::Label,
                     "Parallelism / Queue: workers are clamped to 1..4; unsafe shared-state stages stay serial.", 20,
                     top + 178, 960, 20});
    // Three columns at x 20, 340 and 660. For example, k = 7 lands at x 340, y = 78 + 204 + 60 =
    // 342.
    for (int k = 0; k < 9; ++k) {
        const int x = 20 + 320 * (k % 3);
        const int y = top + 204 + 30 * (k / 3);
        items.push_back({kGeneralFirstWorkerId + 2 * k, DialogItemKind::Label, kWorkerRows[k].caption, x, y + 2, 150, 20});
        items.push_back({WorkerBoxId(k), DialogItemKind::Edit, "", x + 155, y, 70, 24});
    }
    // bridge = 378. The lower row's boxes end at 378 + 60 + 24 = 462, inside the panel's 534.
    const int bridge = top + 300;
    const std::vector<DialogItem> rows = {
        {kGeneralToolBridgeLineId, DialogItemKind::Label,
         "Tool Bridge: provider proposes actions; Tavenrix MCP applies files/commands and records evidence.", 20, bridge,
         960, 20},
        {kGeneralBridgeSwitchId, DialogItemKind::Edit, "", 20, bridge + 26, 40, 24},
        {kGeneralMcpUrlCaptionId, DialogItemKind::Label, "MCP URL", 75, bridge + 28, 80, 20},
        {kGeneralMcpUrlId, DialogItemKind::Edit, "", 160, bridge + 26, 440, 24},
        {kGeneralKeyProviderCaptionId, DialogItemKind::Label, "Key Provider", 620, bridge + 28, 110, 20},
        {kGeneralKeyProviderId, DialogItemKind::Edit, "", 735, bridge + 26, 160, 24},
        {kGeneralPassesCaptionId, DialogItemKind::Label, "Passes", 20, bridge + 62, 70, 20},
        {kGeneralPassesId, DialogItemKind::Edit, "", 95, bridge + 60, 60, 24},
        {kGeneralMaxActionsCaptionId, DialogItemKind::Label, "Max actions", 175, bridge + 62, 100, 20},
        {kGeneralMaxActionsId, DialogItemKind::Edit, "", 280, bridge + 60, 60, 24},
        {kGeneralCommandTimeoutCaptionId, DialogItemKind::Label, "Command timeout", 360, bridge + 62, 140, 20},
        {kGeneralCommandTimeoutId, DialogItemKind::Edit, "", 505, bridge + 60, 80, 24},
    };
    items.insert(items.end(), rows.begin(), rows.end());
}

void AddRoutingPage(std::vector<DialogItem>& items) {
    const int top = kPanelTop + 14;
    for (int k = 0; k < workspace::kStageRouteCount; ++k) {
        // Routes 0 to 3 fill the left column; the other five go in the right one at x 290. k = 8
        // lands at y = 78 + 54 * 4 = 294.
        const int x = k < 4 ? 20 : 290;
        const int y = top + 54 * (k < 4 ? k : k - 4);
        items.push_back({kRoutingFirstId + 2 * k, DialogItemKind::Label, kRouteCaptions[k], x, y, 250, 20});
        items.push_back({RouteListId(k), DialogItemKind::ComboBox, "", x, y + 22, 250, 24});
    }
    items.push_back({kRoutingResolvedCaptionId, DialogItemKind::Label, "Resolved Result", 560, top, 430, 20});
    // Ends at 78 + 22 + 420 = 520, inside the panel.
    items.push_back({kRoutingResolvedId, DialogItemKind::Label, "", 560, top + 22, 430, 420});
}

platform::DialogTemplate SettingsTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = "Mardotel Settings";
    dialog.width = kClientWidth;
    dialog.height = kClientHeight;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    // Centred on the main window. The band, page buttons and panel come first, then the pages,
    // then the bottom row.
    dialog.items = {
        {kSettingsTopBandId, DialogItemKind::Label, "", 0, 0, kClientWidth, kTopBandHeight},
        {kSettingsGeneralButtonId, DialogItemKind::Button, "General", 20, 6, 150, 28},
        {kSettingsProvidersButtonId, DialogItemKind::Button, "Providers", 180, 6, 150, 28},
        {kSettingsRoutingButtonId, DialogItemKind::Button, "Stage Routing", 340, 6, 150, 28},
        {kSettingsMainPanelId, DialogItemKind::Label, "", 0, kPanelTop, kClientWidth, kPanelHeight},
    };
    // Page controls come after the panel so they lie on it.
    AddGeneralPage(dialog.items);
    AddProviderPage(dialog.items);
    AddRoutingPage(dialog.items);
    const std::vector<DialogItem> bottom = {
        {kSettingsBottomBandId, DialogItemKind::Label, "", 0, kBottomTop, kClientWidth, 82},
        {kSettingsStatusId, DialogItemKind::Label, "", 20, kBottomTop + 10, 740, 40},
        {kSettingsSaveAllId, DialogItemKind::Button, "Save All", 780, kBottomTop + 24, 100, 32},
        {kSettingsCloseId, DialogItemKind::Button, "Close", 890, kBottomTop + 24, 100, 32},
    };
    dialog.items.insert(dialog.items.end(), bottom.begin(), bottom.end());
    return dialog;
}

// `items` is used only for its ids and kinds; Init passes a freshly built template.
void ApplySettingsColors(DialogWindow& window, const std::vector<DialogItem>& items) {
    SetControlColors(window, kSettingsTopBandId, kBlueText, kBlueBack);
    for (int id : {kSettingsGeneralButtonId, kSettingsProvidersButtonId, kSettingsRoutingButtonId})
        SetControlColors(window, id, kBlueText, kPageButtonBack);
    SetControlColors(window, kSettingsMainPanelId, kAmberText, kAmberBack);
    SetControlColors(window, kSettingsBottomBandId, kGreenText, kGreenBack);
    SetControlColors(window, kSettingsStatusId, kGreenText, kGreenBack);
    for (int id : {kSettingsSaveAllId, kSettingsCloseId}) SetControlColors(window, id, kAmberText, kButtonFace);
    // The pages: captions on the panel's amber, buttons in the button colours;
    // boxes and lists keep the system's.
    for (const DialogItem& item : items) {
        // Skips ids outside the pages' range (bands, page buttons, bottom row), which got their
        // colours above. Edit boxes and lists fall through both branches.
        if (item.id < kSettingsFirstProviderId || item.id > kRoutingResolvedId) continue;
        if (item.kind == DialogItemKind::Label || item.kind == DialogItemKind::CheckBox)
            SetControlColors(window, item.id, kAmberText, kAmberBack);
        else if (item.kind == DialogItemKind::Button)
            SetControlColors(window, item.id, kAmberText, kButtonFace);
    }
}

// --- the dialog's state ----------------------------------------------------

class SettingsDialog {
public:
    // Every list starts with no kept entry. FillStageRouteCombos sets them again on each fill.
    explicit SettingsDialog(DialogWindow& window) : window_(window) {
        for (int& entry : keptRoute_) entry = -1;
    }

    void Init();
    void OnCommand(int control);
    void OnTimer(int timer);

private:
    workspace::AppSettings& Settings() { return workspace::GetAppSettings(); }
    // Repairs the record itself: an out-of-range value such as 0 or 7 becomes 1 and stays so in
    // the settings.
    int SelectedIndex() {
        int& index = Settings().SelectedProvider;
        if (index < 1 || index > workspace::kProviderCount) index = 1;
        return index;
    }
    void Status(const std::string& text) { SetControlText(window_, kSettingsStatusId, text); }

    void ShowSettingsPage();
    void ShowProviderPage();
    void FillLmStudioModelList();
    void ReadProviderPageFields();
    void ShowGeneralSettings();
    void ReadGeneralSettings();
    void FillStageRouteCombos();
    void ReadStageRouteCombos();
    void RefreshResolved() { SetControlText(window_, kRoutingResolvedId, BuildResolvedRoutesText()); }
    // After a job's launcher: false when the job still runs, and then the
    // dialog waits for it without touching the records.
    bool JobEnded();
    void RunButton(int control);

    DialogWindow& window_;
    // 1-based, matching SettingsPageNumber.
    int page_ = kGeneralPage;
    // Per route list: the entry that stands for a stored route whose provider
    // is not ready (-1 when none), and that route.
    int keptRoute_[workspace::kStageRouteCount];
    // Meaningful only where keptRoute_ for the same index is 0 or more.
    std::string storedRoute_[workspace::kStageRouteCount];
};

// The selected provider is repaired before any page reads it. All pages are filled once, then
// ShowSettingsPage hides the two not shown. page_ is set before ShowProviderPage, so its
// conditional rows start hidden.
void SettingsDialog::Init() {
    ApplyAppIconToWindow(window_);
    ApplySettingsColors(window_, SettingsTemplate().items);
    page_ = kGeneralPage;
    SelectedIndex();
    SetControlText(window_, kGeneralRootId, Settings().ProjectsRoot.str());
    ShowGeneralSettings();
    ShowProviderPage();
    FillStageRouteCombos();
    ShowSettingsPage();
}

void SettingsDialog::ShowSettingsPage() {
    // The generic loop shows every Providers control, the conditional ones included.
    // ShowProviderPage must run after it to hide the rows that do not apply.
    const std::vector<int> pages[] = {GeneralPageIds(), ProviderPageIds(), RoutingPageIds()};
    for (int k = 0; k < 3; ++k)
        for (int id : pages[k]) ShowDialogControl(window_, id, k + 1 == page_);
    if (page_ == kProvidersPage) ShowProviderPage();
    if (page_ == kRoutingPage) {
        // The lists are refilled on each visit, so readiness gained from a probe since the last
        // visit shows.
        FillStageRouteCombos();
        RefreshResolved();
    }
    Status(kPageHints[page_ - 1]);
}

void SettingsDialog::ShowProviderPage() {
    const int index = SelectedIndex();
    // Provider indexes are 1-based; the record array is 0-based.
    const workspace::ProviderRecord& record = Settings().Providers[static_cast<std::size_t>(index - 1)];
    SetControlText(window_, kProviderSelectedId, "Selected Provider: " + record.DisplayName.str());
    window_.SetChecked(kProviderEnabledId, record.Enabled != 0);
    SetControlText(window_, kProviderClassId, workspace::GetProviderClassName(record.ProviderClass));
    SetControlText(window_, kProviderReadinessId, workspace::FormatProviderReadiness(index));
    SetControlText(window_, kProviderPathCaptionId,
                   workspace::IsEndpointProvider(index) ? "Endpoint URL" : "Executable Path");
    SetControlText(window_, kProviderPathId, record.PathOrUrl.str());
    SetControlText(window_, kProviderWorkDirId, record.WorkingDir.str());
    SetControlText(window_, kProviderOutputDirId, record.OutputDir.str());
    SetControlText(window_, kProviderKeyId, record.ApiKey.str());
    SetControlText(window_, kProviderStatusId, record.LastStatus.str());
    SetControlText(window_, kProviderProbeStatusId, record.CapabilityProbeStatus.str());
    SetControlText(window_, kProviderLastProbeId, record.LastCapabilityProbeStamp.str());
    SetControlText(window_, kProviderMessageId, record.LastMessage.str());

    // The conditional rows show only on the Providers page itself.
    const bool onPage = page_ == kProvidersPage;
    const bool lmStudio = workspace::IsLmStudioProvider(index);
    // The key rows show only for LM Studio and OpenAI.
    const bool keyed = lmStudio || workspace::IsOpenAiProvider(index);
    const bool probeable = workspace::IsProbeableProvider(index);
    for (int id : {kProviderKeyCaptionId, kProviderKeyId}) ShowDialogControl(window_, id, onPage && keyed);
    for (int id : {kProviderProbeCaptionId, kProviderProbeStatusId, kProviderLastProbeCaptionId, kProviderLastProbeId,
                   kProviderProbeId})
        ShowDialogControl(window_, id, onPage && probeable);
    for (int id : {kProviderModelListId, kProviderRefreshId}) ShowDialogControl(window_, id, onPage && lmStudio);
    ShowDialogControl(window_, kProviderModelTextId, onPage && !lmStudio);

    // Runs whenever LM Studio is selected, including at Init while another page is shown. It may
    // therefore ask the server before the window first appears.
    if (lmStudio) {
        FillLmStudioModelList();
    } else {
        SetControlText(window_, kProviderModelTextId, workspace::GetProviderDefaultModelText(index));
    }
}

// Builds the list from the models cache file. When the cache is blank and an address is set, it
// asks the server once per address per run, under the 4-second limit, and on success reads the
// cache again. The current model is added if missing, and the entry matching it is selected.
void SettingsDialog::FillLmStudioModelList() {
    const int index = workspace::kProviderLmStudio;
    workspace::ProviderRecord& record = Settings().Providers[static_cast<std::size_t>(index - 1)];
    const std::string current = workspace::Trim(record.ModelName.str());
    const std::string cachePath = providers::GetLmStudioModelsCachePath();
    std::string list = workspace::ReadTextFile(cachePath);
    const std::string url = workspace::Trim(record.PathOrUrl.str());
    FailedModelFill& failed = LastFailedModelFill();
    if (workspace::Trim(list).empty() && !url.empty()) {
        // The page is not shown until the server has answered or the short
        // limit has passed; an address that failed before is not asked again.
        std::string message;
        bool loaded = false;
        // The same address that failed earlier in this run: its message is reused without asking.
        // Changing the address asks again.
        if (failed.url == url) {
            message = failed.message;
        } else {
            // Its scope covers only the RefreshLmStudioModels call.
            const providers::RequestTimeLimit limit(kModelFillLimitMs);
            loaded = providers::RefreshLmStudioModels(message);
            // Only failures are remembered. A later success at another address leaves this one
            // recorded.
            if (!loaded) failed = {url, message};
        }
        if (loaded) {
            list = workspace::ReadTextFile(cachePath);
        } else if (!workspace::Trim(message).empty()) {
            // The status and message change in the record in memory. A save writes them like any
            // other field.
            record.LastStatus = "Test Failed";
            record.LastMessage = message;
            SetControlText(window_, kProviderStatusId, record.LastStatus.str());
            SetControlText(window_, kProviderMessageId, record.LastMessage.str());
        }
    }
    // Keeps the stored model selectable even when the server does not list it. Current "m1" and
    // list "a\r\nb" give "m1\r\na\r\nb".
    if (!current.empty() && !providers::ListContainsLine(list, current))
        list = list.empty() ? current : current + "\r\n" + list;

    window_.ClearEntries(kProviderModelListId);
    const std::string currentKey = workspace::NormalizeMatchKey(current);
    int matched = -1;
    workspace::ForEachLine(list, [&](std::string_view line) {
        const std::string item = workspace::Trim(workspace::RemoveLineBreaks(line));
        if (item.empty()) return false;
        const int added = window_.AddEntry(kProviderModelListId, item);
        // Overwrites on every match, so the last matching entry is selected.
        if (workspace::NormalizeMatchKey(item) == currentKey) matched = added;
        return false;
    });
    // With no entries nothing is selected. ReadProviderPageFields then leaves ModelName alone,
    // because ComboHasItems is false.
    if (window_.EntryCount(kProviderModelListId) > 0)
        window_.SelectEntry(kProviderModelListId, matched >= 0 ? matched : 0);
}

// HasItem is checked first, so an id absent from the window gives false instead of a count.
bool ComboHasItems(const DialogWindow& window, int id) { return window.HasItem(id) && window.EntryCount(id) > 0; }

std::string GetComboSelectedText(const DialogWindow& window, int id) {
    if (!window.HasItem(id)) return {};
    const int selected = window.SelectedEntry(id);
    return selected < 0 ? std::string() : window.EntryText(id, selected);
}

// Unlike SelectedIndex, an out-of-range index is left as is and nothing is read. For probeable
// providers only, a changed Enabled flag or a change in one of the five fields flags a new probe.
// A difference that NormalizeMatchKey maps away does not count.
void SettingsDialog::ReadProviderPageFields() {
    const int index = Settings().SelectedProvider;
    if (index < 1 || index > workspace::kProviderCount) return;
    workspace::ProviderRecord& record = Settings().Providers[static_cast<std::size_t>(index - 1)];
    const int wasEnabled = record.Enabled;
    const std::string before[] = {record.PathOrUrl.str(), record.WorkingDir.str(), record.OutputDir.str(),
                                  record.ApiKey.str(), record.ModelName.str()};
    record.Enabled = window_.IsChecked(kProviderEnabledId) ? 1 : 0;
    record.PathOrUrl = window_.ItemText(kProviderPathId);
    record.WorkingDir = window_.ItemText(kProviderWorkDirId);
    record.OutputDir = window_.ItemText(kProviderOutputDirId);
    record.ApiKey = window_.ItemText(kProviderKeyId);
    // The model is read only for LM Studio, and only while its list has entries.
    if (workspace::IsLmStudioProvider(index) && ComboHasItems(window_, kProviderModelListId)) {
        // The model is only ever replaced from the page, never cleared.
        const std::string chosen = workspace::Trim(GetComboSelectedText(window_, kProviderModelListId));
        if (!chosen.empty()) record.ModelName = chosen;
    }
    if (!workspace::IsProbeableProvider(index)) return;
    const std::string after[] = {record.PathOrUrl.str(), record.WorkingDir.str(), record.OutputDir.str(),
                                 record.ApiKey.str(), record.ModelName.str()};
    bool changed = wasEnabled != record.Enabled;
    // Stops at the first difference.
    for (int k = 0; k < 5 && !changed; ++k)
        changed = workspace::NormalizeMatchKey(before[k]) != workspace::NormalizeMatchKey(after[k]);
    if (changed) workspace::MarkProviderReprobeRequired(index, "Provider settings changed. Run Capability Probe again.");
}

void SettingsDialog::ShowGeneralSettings() {
    workspace::AppSettings& settings = Settings();
    // Shows clamped values, so the boxes never show a number the clamp would reject. The bridge
    // fields come from the tool_bridge getters, except the key provider.
    for (int k = 0; k < 6; ++k)
        SetControlText(window_, TimeoutBoxId(k),
                       std::to_string(workspace::ClampTimeoutSeconds(settings.*kTimeoutRows[k].setting,
                                                                     kTimeoutRows[k].fallback)));
    for (int k = 0; k < 9; ++k)
        SetControlText(window_, WorkerBoxId(k),
                       std::to_string(workspace::ClampWorkerCount(settings.*kWorkerRows[k].setting,
                                                                  kWorkerRows[k].fallback)));
    SetControlText(window_, kGeneralBridgeSwitchId, settings.ToolBridgeEnabled != 0 ? "1" : "0");
    SetControlText(window_, kGeneralMcpUrlId, tool_bridge::GetToolBridgeMcpUrl());
    SetControlText(window_, kGeneralKeyProviderId, settings.ToolBridgeApiKeyProvider.str());
    SetControlText(window_, kGeneralPassesId, std::to_string(tool_bridge::GetMaxToolPasses()));
    SetControlText(window_, kGeneralMaxActionsId, std::to_string(tool_bridge::GetMaxActionsPerPlan()));
    SetControlText(window_, kGeneralCommandTimeoutId, std::to_string(tool_bridge::GetToolCommandTimeout()));
}

void SettingsDialog::ReadGeneralSettings() {
    workspace::AppSettings& settings = Settings();
    // Only the box's leading number counts, so text after it is dropped.
    const auto number = [this](int id) { return workspace::LeadingNumber(window_.ItemText(id)); };
    for (int k = 0; k < 6; ++k)
        settings.*kTimeoutRows[k].setting =
            workspace::ClampTimeoutSeconds(number(TimeoutBoxId(k)), kTimeoutRows[k].fallback);
    for (int k = 0; k < 9; ++k)
        settings.*kWorkerRows[k].setting = workspace::ClampWorkerCount(number(WorkerBoxId(k)), kWorkerRows[k].fallback);
    settings.ToolBridgeEnabled = number(kGeneralBridgeSwitchId) != 0 ? 1 : 0;
    settings.ToolBridgeMcpUrl = window_.ItemText(kGeneralMcpUrlId);
    settings.ToolBridgeApiKeyProvider = window_.ItemText(kGeneralKeyProviderId);
    // Tool passes reuse the worker clamp, with 4 as the default.
    settings.ToolBridgeMaxToolPasses = workspace::ClampWorkerCount(number(kGeneralPassesId), 4);
    const long long actions = number(kGeneralMaxActionsId);
    // Keeps 1 to 24. Anything else, such as 0, -3 or 30, becomes 24.
    settings.ToolBridgeMaxActionsPerPlan = actions <= 0 || actions > 24 ? 24 : static_cast<int>(actions);
    settings.ToolBridgeCommandTimeoutSeconds = workspace::ClampTimeoutSeconds(number(kGeneralCommandTimeoutId), 300);
    // Shows the stored values again, so each box shows what was kept rather than what was typed.
    ShowGeneralSettings();
}

void SettingsDialog::FillStageRouteCombos() {
    for (int k = 0; k < workspace::kStageRouteCount; ++k) {
        const std::string_view stage = workspace::kStageRouteKeys[static_cast<std::size_t>(k)];
        const std::string stored = workspace::GetStageRoute(stage);
        // Returns the display items of ready providers and the index of the stored route's entry,
        // or -1.
        providers::StageRouteChoices choices = providers::FillStageRouteCombo(stage, stored);
        // The lists offer only providers ready for work; a stored route to one
        // that is not (LM Studio not probed yet) stays in its list as itself,
        // so that a save does not swap it silently for the first choice.
        keptRoute_[k] = -1;
        const std::string canonical = workspace::CanonicalizeStageRoute(stage, stored);
        const int provider = workspace::FindProviderByKey(canonical);
        // True only when the selected item maps back to the stored route's canonical key.
        const bool shown = choices.selected >= 0 &&
                           workspace::NormalizeMatchKey(workspace::RouteDisplayToKey(
                               choices.items[static_cast<std::size_t>(choices.selected)])) ==
                               workspace::NormalizeMatchKey(canonical);
        // A stored route naming a known provider but not offered gets its own last entry and is
        // selected. For example, with three items the kept entry is index 3.
        if (!shown && provider != 0) {
            choices.items.push_back(workspace::GetProviderDisplayName(provider) + " (not ready)");
            choices.selected = keptRoute_[k] = static_cast<int>(choices.items.size()) - 1;
            storedRoute_[k] = canonical;
        }
        window_.ClearEntries(RouteListId(k));
        for (const std::string& item : choices.items) window_.AddEntry(RouteListId(k), item);
        window_.SelectEntry(RouteListId(k), choices.selected);
    }
}

void SettingsDialog::ReadStageRouteCombos() {
    for (int k = 0; k < workspace::kStageRouteCount; ++k) {
        const std::string_view stage = workspace::kStageRouteKeys[static_cast<std::size_t>(k)];
        // When the kept entry is still selected, the stored route is written back unchanged;
        // otherwise the shown text is mapped to a key. Every route is written on each read,
        // including unchanged ones.
        const std::string key = keptRoute_[k] >= 0 && window_.SelectedEntry(RouteListId(k)) == keptRoute_[k]
                                    ? storedRoute_[k]
                                    : workspace::RouteDisplayToKey(GetComboSelectedText(window_, RouteListId(k)));
        workspace::SetStageRoute(stage, workspace::CanonicalizeStageRoute(stage, key));
    }
}

// Returns true at once when no job runs. Otherwise it shows the busy message and starts the poll
// timer; OnTimer finishes the refresh later.
bool SettingsDialog::JobEnded() {
    if (!IsWorkerBusy()) return true;
    Status(kWorkerBusyMessage);
    window_.StartTimer(kSettingsLateJobTimerId, kLateJobPollMs);
    return false;
}

// Other timers are ignored, and the timer keeps firing while the job runs. Once the job has ended,
// the page, route lists and resolved text are redrawn. The job's message is gone, so the selected
// provider's last message is shown instead.
void SettingsDialog::OnTimer(int timer) {
    if (timer != kSettingsLateJobTimerId || IsWorkerBusy()) return;
    window_.KillTimer(kSettingsLateJobTimerId);
    ShowProviderPage();
    FillStageRouteCombos();
    RefreshResolved();
    Status(Settings().Providers[static_cast<std::size_t>(SelectedIndex() - 1)].LastMessage.str());
}

// Only buttons and route lists act. Edits and the Enabled box are ignored, and are read with the
// next button.
void SettingsDialog::OnCommand(int control) {
    if (control == kSettingsCloseId) {
        window_.End(0);
        return;
    }
    const bool button = (control >= kSettingsGeneralButtonId && control <= kSettingsRoutingButtonId) ||
                        control == kSettingsSaveAllId ||
                        (control >= kSettingsFirstProviderId &&
                         control < kSettingsFirstProviderId + workspace::kProviderCount) ||
                        (control >= kProviderAutoConfigureId && control <= kProviderSaveId);
    if (!button && !IsRouteList(control)) return;
    // A job that outlived its wait dialog still writes the records.
    if (!JobEnded()) return;
    // Any notification from a route list writes every route into the record in memory and redraws
    // the resolved text.
    if (IsRouteList(control)) {
        ReadStageRouteCombos();
        RefreshResolved();
        Status("Resolved provider view refreshed.");
        return;
    }
    // Runs before every button, including page and provider switches. The current provider's edits
    // reach its record before SelectedProvider changes in RunButton.
    ReadProviderPageFields();
    RunButton(control);
}

void SettingsDialog::RunButton(int control) {
    workspace::AppSettings& settings = Settings();
    if (control >= kSettingsGeneralButtonId && control <= kSettingsRoutingButtonId) {
        page_ = control - kSettingsGeneralButtonId + 1;
        ShowSettingsPage();
        return;
    }
    if (control >= kSettingsFirstProviderId && control < kSettingsFirstProviderId + workspace::kProviderCount) {
        // Button k selects provider k + 1.
        settings.SelectedProvider = control - kSettingsFirstProviderId + 1;
        ShowProviderPage();
        return;
    }
    const int index = SelectedIndex();
    // Indexes the array afresh on each call.
    const auto record = [&]() -> workspace::ProviderRecord& {
        return settings.Providers[static_cast<std::size_t>(index - 1)];
    };
    std::string message;
    switch (control) {
        case kProviderAutoConfigureId:
            providers::DetectProviderInstall(index, message);
            ShowProviderPage();
            Status(message);
            break;
        case kProviderTestId: {
            // If the test still runs, the dialog returns here and OnTimer redraws the page once it
            // ends.
            StartProviderTest(index, message);
            if (!JobEnded()) return;
            // The page's model-list fill may ask the server too: the rows and
            // the status line keep the test's own outcome.
            const std::string status = record().LastStatus.str(), said = record().LastMessage.str();
            ShowProviderPage();
            record().LastStatus = status;
            record().LastMessage = said;
            SetControlText(window_, kProviderStatusId, status);
            SetControlText(window_, kProviderMessageId, said);
            Status(said);
            break;
        }
        case kProviderProbeId:
            StartCapabilityProbe(index, message);
            if (!JobEnded()) return;
            ShowProviderPage();
            FillStageRouteCombos();
            RefreshResolved();
            Status(message);
            break;
        case kProviderRefreshId:
            StartModelRefresh(message);
            if (!JobEnded()) return;
            ShowProviderPage();
            Status(message);
            break;
        case kProviderSaveId:
            // Saves the whole application configuration, named after the selected provider.
            Status(record().DisplayName.str() +
                   (workspace::SaveAppConfig() ? " configuration saved." : " configuration could not be saved."));
            break;
        case kSettingsSaveAllId: {
            // Root, General fields and routes go into the record before the save. The active
            // project's workspace root is updated even when the save fails.
            settings.ProjectsRoot = window_.ItemText(kGeneralRootId);
            ReadGeneralSettings();
            ReadStageRouteCombos();
            const bool saved = workspace::SaveAppConfig();
            workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
            RefreshResolved();
            Status(saved ? "Settings saved." : "Settings could not be saved.");
            break;
        }
        default: break;
    }
}

}  // namespace

// One line per stage route, joined by "\r\n" with no final break. The action-cycle board is
// resolved once for the whole text.
std::string BuildResolvedRoutesText() {
    std::string text;
    const std::string actionCycleBoard = boards::ResolveStageBoardRef("ACTION_CYCLE");
    for (int k = 0; k < workspace::kStageRouteCount; ++k) {
        const ResolvedRow& row = kResolvedRows[k];
        const std::string board = row.board == BoardSource::Current       ? "CURRENT"
                                  : row.board == BoardSource::ActionCycle ? actionCycleBoard
                                                                          : "";
        if (k > 0) text += "\r\n";
        text += providers::DescribeStageRoute(row.label, workspace::kStageRouteKeys[static_cast<std::size_t>(k)], board);
    }
    return text;
}

// The SettingsDialog lives from Init until this function returns; commands and timers before Init
// are ignored. Close ends the window with 0, and 0 is always returned.
int ShowSettingsDialog() {
    std::unique_ptr<SettingsDialog> dialog;
    platform::RunModalDialog(SettingsTemplate(), MainWindowHandle(),
                             [&dialog](DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
                                 switch (message) {
                                     case DialogMessage::Init:
                                         dialog = std::make_unique<SettingsDialog>(window);
                                         dialog->Init();
                                         break;
                                     case DialogMessage::Command:
                                         if (dialog) dialog->OnCommand(control);
                                         break;
                                     case DialogMessage::Timer:
                                         // For timer messages `control` carries the timer's id.
                                         if (dialog) dialog->OnTimer(control);
                                         break;
                                     case DialogMessage::Close: window.End(0); break;
                                     default: break;
                                 }
                                 return std::intptr_t{0};
                             });
    return 0;
}

}  // namespace mardotel::gui
