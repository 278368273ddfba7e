/*
 * Builds the modal Logs / Status window from a fixed item template, fills its six areas and status
 * line from one BuildDiagnostics call at Init, and turns button presses into opener calls whose
 * message goes to the status line. LogsStatusTemplate lays out four bands, a caption and an area
 * per row, and a row of eight buttons. The dialog procedure ends the window on Close and passes
 * every other command to RunLogsButton. kAreaIds, kAreaCaptions, kAreaTops and kAreaHeights are
 * indexed by the same row, and kButtonIds and kButtonCaptions by the same column, so their orders
 * must stay matched. In this file the texts are built only at Init.
 */
#include "gui/windows/logs_status_window.h"

#include <string>

#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/logs_diagnostics.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;
namespace ws = mardotel::workspace;

namespace {

// Length of the four per-row arrays below; a new row must extend each of them, and its caption id
// follows from LogsCaptionId(row) = 20931 + row.
constexpr int kAreaCount = 6;
constexpr int kAreaIds[kAreaCount] = {kLogsProjectAreaId,         kLogsLatestRunAreaId,    kLogsGoalGateAreaId,
                                      kLogsElaborationGateAreaId, kLogsCycleVerdictAreaId, kLogsTrustAreaId};
constexpr const char* kAreaCaptions[kAreaCount] = {"Project",          "Latest Provider Run", "Goal Gate",
                                                   "Elaboration Gate", "Cycle Verdict",       "Trust / Artifacts"};
// One line is 16 pixels: three (name and folder, mode, data root), two, two,
// two and three lines, then the rest of the panel for the block that scrolls.
constexpr int kAreaTops[kAreaCount] = {92, 144, 180, 216, 252, 304};
// Each height is its line count times 16, so 48 is three lines and 32 is two. The Trust area runs
// from 304 to 402, inside the main panel, which ends at 86 + 322 = 408.
constexpr int kAreaHeights[kAreaCount] = {48, 32, 32, 32, 48, 98};
// Ids and captions pair by index. The template places button i at x = 18 + 104 * i, so Close (i =
// 7) spans 746 to 842, inside the button band's 12 to 848.
constexpr int kButtonIds[] = {kLogsAppLogId, kLogsBuildId,     kLogsProjectLogsId, kLogsLatestRunId,
                              kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId,    kLogsCloseId};
constexpr const char* kButtonCaptions[] = {"App Log", "Build",     "Proj Logs", "Latest Run",
                                           "Cycles",  "Execution", "Evidence",  "Close"};

// Sized to 860 by 540 and centred on the main window. The bands are listed first so the titles,
// captions and areas added after them lie on top.
platform::DialogTemplate LogsStatusTemplate() {
    platform::DialogTemplate dialog;
    dialog.title = kLogsStatusTitle;
    dialog.width = 860;
    dialog.height = 540;
    ComputeCenteredPosition(MainWindowHandle(), dialog.width, dialog.height, dialog.left, dialog.top);
    dialog.positioned = true;
    // Bands of 58, 322, 44 and 44 pixels with 12-pixel margins and 16 between.
    dialog.items = {
        {kLogsTopBandId, DialogItemKind::Label, " ", 12, 12, 836, 58},
        {kLogsMainPanelId, DialogItemKind::Label, " ", 12, 86, 836, 322},
        {kLogsButtonBandId, DialogItemKind::Label, " ", 12, 424, 836, 44},
        {kLogsBottomBandId, DialogItemKind::Label, " ", 12, 484, 836, 44},
        {kLogsTitleId, DialogItemKind::Label, kLogsStatusTitle, 24, 18, 300, 20},
        {kLogsSubtitleId, DialogItemKind::Label,
         "Inspect the latest provider run, stage gates, current cycle verdict, and jump directly into the active "
         "project diagnostics folders.",
         24, 40, 812, 24},
    };
    // Each row gets a 140-wide caption at x = 24 and a 664-wide area at x = 172, both at the row's
    // top. 172 + 664 = 836 stays 12 pixels inside the panel's right edge at 848.
    for (int row = 0; row < kAreaCount; ++row) {
        dialog.items.push_back(
            {LogsCaptionId(row), DialogItemKind::Label, kAreaCaptions[row], 24, kAreaTops[row], 140, 16});
        // Only the Trust row is an edit box, so only that area can scroll. Every other area is a
        // plain label that clips anything past its height.
        if (kAreaIds[row] == kLogsTrustAreaId) {
            // About thirty lines: a read-only box that scrolls, in the label's place.
            dialog.items.push_back({kLogsTrustAreaId, DialogItemKind::MultiEdit, "", 172, kAreaTops[row], 664,
                                    kAreaHeights[row], platform::kItemReadOnly});
        } else {
            dialog.items.push_back(
                {kAreaIds[row], DialogItemKind::Label, "", 172, kAreaTops[row], 664, kAreaHeights[row]});
        }
    }
    // The bound 8 is the length of kButtonIds. y = 431 centres the 30-pixel buttons in the band
    // from 424 to 468, leaving 7 pixels above and 7 below.
    for (int i = 0; i < 8; ++i)
        dialog.items.push_back({kButtonIds[i], DialogItemKind::Button, kButtonCaptions[i], 18 + 104 * i, 431, 96, 30});
    // Sits inside the bottom band (484 to 528), 12 pixels down from its top.
    dialog.items.push_back({kLogsStatusId, DialogItemKind::Label, "", 24, 496, 812, 20});
    return dialog;
}

// The opener's message for a button; empty for Close and ids not ours. The
// success texts are said only when the opener ran.
std::string RunLogsButton(int control) {
    // Receives the opener's own error text. Each case returns either its fixed success sentence or
    // this text.
    std::string failure;
    // Treats a non-zero result from the opener as success. `what` names the folder in the opener's
    // messages.
    const auto folder = [&failure](const std::string& path, const std::string& what, const char* said) {
        return OpenFolderInExplorer(path, what, failure) != 0 ? std::string(said) : failure;
    };
    switch (control) {
        case kLogsAppLogId:
            return OpenFileInNotepad(ws::GetAppLogPath(), "the app log", failure) != 0
                       ? "Opened the app log in Notepad."
                       : failure;
        case kLogsBuildId:
            return folder(ws::GetAppFolder() + "/Build", "the Build folder", "Opened the Build folder.");
        case kLogsProjectLogsId:
            return folder(ws::GetProjectLogsFolder(), "the current project log folder",
                          "Opened the current project log folder.");
        // Reads the log again at the press instead of reusing the Init refresh. The path is
        // checked for being absolute and existing before the opener sees it, and is trimmed before
        // it is opened.
        case kLogsLatestRunId: {
            std::string runFolder;
            GetLatestProviderRunText(runFolder);
            if (!IsOpenableRunFolder(runFolder)) return "No latest provider run folder is available yet.";
            return folder(ws::Trim(runFolder), "the latest provider run folder",
                          "Opened the latest provider run folder.");
        }
        case kLogsCyclesId:
            return folder(ws::GetCyclesFolder(), "the current project cycle folder",
                          "Opened the current project cycle folder.");
        case kLogsExecutionId:
            return folder(GetLoadedExecutionFolder(), "the current project execution folder",
                          "Opened the current project execution folder.");
        case kLogsEvidenceId:
            return folder(GetLoadedEvidenceFolder(), "the current project evidence folder",
                          "Opened the current project evidence folder.");
        default:
            return {};
    }
}

// Returns 0 for every message. The Close button and closing the window both end it with 1.
std::intptr_t LogsStatusDialogProc(DialogWindow& window, DialogMessage message, int control, std::intptr_t) {
    switch (message) {
        case DialogMessage::Init:
            ApplyAppIconToWindow(window);
            ApplyLogsStatusColors(window);
            BuildDiagnosticsText(window);
            break;
        case DialogMessage::Command:
            if (control == kLogsCloseId) {
                window.End(1);
                break;
            }
            // An empty result (an id this window does not handle) leaves the status line as it
            // was.
            if (const std::string said = RunLogsButton(control); !said.empty()) SetControlText(window, kLogsStatusId, said);
            break;
        case DialogMessage::Close:
            window.End(1);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// One BuildDiagnostics call supplies every text, so all areas describe the same log snapshot.
// "Latest Run" is enabled from that same refresh's run folder. The status text is set last.
void BuildDiagnosticsText(DialogWindow& window) {
    const DiagnosticsTexts t = BuildDiagnostics();
    SetControlText(window, kLogsProjectAreaId, t.project);
    SetControlText(window, kLogsLatestRunAreaId, t.latestRun);
    SetControlText(window, kLogsGoalGateAreaId, t.goalGate);
    SetControlText(window, kLogsElaborationGateAreaId, t.elaborationGate);
    SetControlText(window, kLogsCycleVerdictAreaId, t.cycleVerdict);
    SetControlText(window, kLogsTrustAreaId, t.trust);
    window.EnableItem(kLogsLatestRunId, IsOpenableRunFolder(t.runFolder));
    for (int id : {kLogsProjectLogsId, kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId})
        window.EnableItem(id, t.projectLoaded);
    SetControlText(window, kLogsStatusId, t.status);
}

// Each row's caption and area take the panel's amber, so they blend into it. The buttons keep the
// band's taupe text on the button face.
void ApplyLogsStatusColors(DialogWindow& window) {
    for (int id : {kLogsTopBandId, kLogsTitleId, kLogsSubtitleId}) SetControlColors(window, id, kBlueText, kBlueBack);
    SetControlColors(window, kLogsMainPanelId, kAmberText, kAmberBack);
    for (int row = 0; row < kAreaCount; ++row) {
        SetControlColors(window, LogsCaptionId(row), kAmberText, kAmberBack);
        SetControlColors(window, kAreaIds[row], kAmberText, kAmberBack);
    }
    SetControlColors(window, kLogsButtonBandId, kTaupeText, kTaupeBack);
    for (int id : kButtonIds) SetControlColors(window, id, kTaupeText, kButtonFace);
    for (int id : {kLogsBottomBandId, kLogsStatusId}) SetControlColors(window, id, kGreenText, kGreenBack);
}

// Returns 1 however the window was closed.
int ShowLogsStatusDialog() {
    platform::RunModalDialog(LogsStatusTemplate(), MainWindowHandle(), LogsStatusDialogProc);
    return 1;
}

}  // namespace mardotel::gui
