/*
 * Turns command-line values into stage routing: it checks and stores per-stage provider routes,
 * resolves board specs into stored references, sets the active board's discussion mode, and
 * describes the resulting routes. ValidateCliRouteKey is the single check for a typed route, and
 * ApplyCliProviderRoutes walks the nine-stage table in order. ApplyCliBoardRouting loads the
 * presets first so that ResolveBoardSpec can match names.
 */
#include "cli/cli_routes.h"

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "providers/stage_resolution.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/provider_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

struct RoutedStage {
    const char* key;
    const char* label;
    const char* invalid;
};

// Index order must match CliOptions::Routes, since ApplyCliProviderRoutes pairs the two arrays by
// position.
const RoutedStage kRoutedStages[9] = {
    {"DEFINITION", "Definition", "Invalid definition provider route: "},
    {"ELABORATION", "Elaboration", "Invalid elaboration provider route: "},
    {"EXPERTBOARD", "ExpertBoard", "Invalid expert-board provider route: "},
    {"DISCUSSION", "Discussion", "Invalid discussion provider route: "},
    {"EXECUTION", "Execution", "Invalid execution provider route: "},
    {"REVIEW", "Review", "Invalid review provider route: "},
    {"TESTING", "Testing", "Invalid testing provider route: "},
    {"COMPLETION", "Completion", "Invalid completion provider route: "},
    {"TRANSCRIBE", "Transcribe", "Invalid transcribe provider route: "},
};

using workspace::IsBlank;

}  // namespace

// The trimmed, upper-cased value is first mapped from either special route's display text to its
// key. Transcribe keeps only a provider whose record can transcribe. Other stages take auto-local
// always, board-default only when board-driven, and otherwise a workflow-class provider. A key
// from GetProviderKey is returned, not the typed spelling.
std::string ValidateCliRouteKey(std::string_view stage, std::string_view value) {
    const std::string stageKey = workspace::CanonicalStageKey(stage);
    const std::string typed = workspace::Trim(value);
    if (typed.empty()) return {};
    const std::string v = workspace::UpperAscii(typed);
    const std::string autoLocal = workspace::GetAutoLocalRouteKey();
    const std::string boardDefault = workspace::GetBoardDefaultRouteKey();
    std::string route = v;
    if (v == workspace::NormalizeMatchKey(workspace::GetAutoLocalRouteDisplay())) route = autoLocal;
    if (v == workspace::NormalizeMatchKey(workspace::GetBoardDefaultRouteDisplay())) route = boardDefault;
    const int provider = workspace::FindProviderByKey(route);
    if (stageKey == "TRANSCRIBE") {
        const workspace::ProviderRecord* record = provider > 0 ? workspace::FindProviderRecord(provider) : nullptr;
        return record && record->CanTranscribe ? workspace::GetProviderKey(provider) : std::string();
    }
    if (route == autoLocal) return autoLocal;
    if (route == boardDefault) return workspace::IsBoardDrivenStage(stageKey) ? boardDefault : std::string();
    if (provider > 0 && workspace::IsWorkflowClassProvider(provider)) return workspace::GetProviderKey(provider);
    return {};
}

// Routes are set inside the loop, so if Review (index 5) is invalid, earlier stages stay changed
// and `message` holds only the error, not their summary.
bool ApplyCliProviderRoutes(const std::string (&routes)[9], std::string& message) {
    message.clear();
    std::string summary;
    for (int i = 0; i < 9; ++i) {
        if (IsBlank(routes[i])) continue;
        const std::string key = ValidateCliRouteKey(kRoutedStages[i].key, routes[i]);
        if (key.empty()) {
            message = kRoutedStages[i].invalid + routes[i];
            return false;
        }
        workspace::SetStageRoute(kRoutedStages[i].key, key);
        summary += std::string(kRoutedStages[i].label) + "=" + workspace::RouteKeyToDisplay(key) + "\r\n";
    }
    message = summary.empty() ? "Provider routing unchanged."
                              : "Provider routing updated.\r\n" + workspace::TrimTrailingNewlines(summary);
    return true;
}

// "PRESET:" is tested on the upper-cased text, but the typed text is returned, so the ID keeps its
// case. Otherwise the first loaded preset whose reference or name matches loosely wins; empty
// slots are skipped.
std::string ResolveBoardSpec(std::string_view spec, bool allowDefault) {
    const std::string typed = workspace::Trim(spec);
    if (typed.empty()) return {};
    const std::string upper = workspace::UpperAscii(typed);
    if (upper == "DEFAULT") return allowDefault ? "DEFAULT" : "";
    if (upper == "NONE" || upper == "CURRENT") return upper;
    if (upper.compare(0, 7, "PRESET:") == 0) return typed;
    const std::string key = workspace::NormalizeMatchKey(typed);
    for (int i = 1; i <= boards::BoardPresetCount(); ++i) {
        const boards::BoardPreset* preset = boards::GetBoardPreset(i);
        if (!preset) continue;
        const std::string ref = boards::MakePresetBoardRef(preset->BoardID.str());
        if (workspace::NormalizeMatchKey(ref) == key || workspace::NormalizeMatchKey(preset->BoardName.str()) == key)
            return ref;
    }
    return {};
}

// A blank argument leaves its reference alone, but a non-blank spec that resolves to nothing
// stores an empty one. The routing is saved even when nothing changed.
bool ApplyCliBoardRouting(std::string_view defaultBoard, std::string_view goalBoard, std::string_view elabBoard,
                          std::string_view cycleBoard, std::string& message) {
    boards::LoadBoardPresets();
    boards::StageBoards& routing = boards::GetStageBoards();
    if (!IsBlank(defaultBoard)) routing.DefaultBoardRef = ResolveBoardSpec(defaultBoard, false);
    if (!IsBlank(goalBoard)) routing.GoalDefinitionBoardRef = ResolveBoardSpec(goalBoard, true);
    if (!IsBlank(elabBoard)) routing.GoalElaborationBoardRef = ResolveBoardSpec(elabBoard, true);
    if (!IsBlank(cycleBoard)) routing.ActionCycleBoardRef = ResolveBoardSpec(cycleBoard, true);
    const bool saved = boards::SaveStageBoardRouting();
    message = saved ? "Board routing updated." : "Could not save stage board routing.";
    return saved;
}

// The decision policy and round limit get defaults only when blank or below 1. Without a loaded
// project the change stays in memory.
bool ApplyCliDiscussionMode(std::string_view mode, std::string& message) {
    if (IsBlank(mode)) return true;
    const std::string normalized = boards::NormalizeDiscussionMode(mode);
    boards::ActiveBoard& board = boards::GetActiveBoardSettings();
    board.DiscussionMode = normalized;
    if (IsBlank(board.DecisionPolicy.str())) board.DecisionPolicy = boards::GetDefaultDecisionPolicy();
    if (board.MaxRounds < 1) board.MaxRounds = boards::GetDefaultMaxRounds();
    if (workspace::IsProjectLoaded()) boards::SaveActiveBoard();
    message = "Discussion mode set to " + normalized + ".";
    return true;
}

// The action-cycle board is resolved once and shown for Discussion and Review; Expert Board always
// shows "CURRENT".
std::string BuildCliResolvedRoutesText() {
    const std::string cycleBoard = boards::ResolveStageBoardRef("ACTION_CYCLE");
    const struct {
        const char* label;
        const char* stage;
        std::string board;
    } lines[] = {
        {"Definition", "DEFINITION", ""},    {"Elaboration", "ELABORATION", ""},
        {"Expert Board", "EXPERTBOARD", "CURRENT"}, {"Discussion", "DISCUSSION", cycleBoard},
        {"Execution", "EXECUTION", ""},      {"Review", "REVIEW", cycleBoard},
        {"Testing", "TESTING", ""},          {"Completion", "COMPLETION", ""},
        {"Transcribe", "TRANSCRIBE", ""},
    };
    std::string text;
    for (const auto& l : lines) {
        if (!text.empty()) text += "\r\n";
        text += providers::DescribeStageRoute(l.label, l.stage, l.board);
    }
    return text;
}

}  // namespace mardotel::cli
