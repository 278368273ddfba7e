/*
 * Decides which provider runs a stage and keeps a RouteResolution of why. ResolveStageProvider
 * clears the record, reads the stage's configured route and takes one of three ways (automatic
 * local order, board default, explicit key), then checks the chosen index for the stage:
 * transcription ability for the transcribe stage, workflow eligibility otherwise. Every text is
 * cut to its record width as it is stored. The formatters turn a finished record into a cfg
 * section, a one-line summary or a log line, and FillStageRouteCombo builds the route choices a
 * stage may offer.
 */
#include "providers/stage_resolution.h"

#include "boards/board_prompt_inputs.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/fixed_text.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

namespace ws = mardotel::workspace;

namespace {

// Record texts keep at most width - 1 bytes.
template <std::size_t W>
std::string Cut(std::string_view text) {
    // FixedText<W> keeps at most W - 1 bytes, so Cut<64> of a 70-byte stage key keeps 63.
    return ws::FixedText<W>(text).str();
}

std::string ProviderKeyOf(int index) {
    const ws::ProviderRecord* r = ws::FindProviderRecord(index);
    // An unknown index gives an empty key and name rather than failing.
    return r ? std::string(std::string_view(r->Key)) : std::string();
}

std::string DisplayNameOf(int index) {
    const ws::ProviderRecord* r = ws::FindProviderRecord(index);
    return r ? std::string(std::string_view(r->DisplayName)) : std::string();
}

// The list is cut again after each append, so once it reaches 511 bytes further names change
// nothing.
void AddCandidate(std::string& list, int index) { list = Cut<512>(ws::AppendListItem(list, DisplayNameOf(index))); }

// Walks the whole automatic order, classifying every candidate; the first
// eligible one is the pick. Returns the pick's index or 0.
int WalkAutoLocalOrder(RouteResolution& record) {
    const std::string order = ws::GetAutoLocalCandidateOrder();
    const int lines = ws::CountLines(order);
    int pick = 0;
    std::string pickKey;
    for (int i = 1; i <= lines; ++i) {
        const std::string key = ws::RemoveLineBreaks(ws::GetLineAt(order, i));
        const int index = ws::FindProviderByKey(key);
        // A key naming no provider is skipped and appears in none of the three lists.
        if (index == 0) continue;
        // Policy is checked before eligibility, so an excluded provider is listed as excluded even
        // when it is eligible.
        if (!ws::IsAutoLocalAllowedProvider(key)) {
            AddCandidate(record.PolicyExcludedCandidates, index);
        } else if (ws::IsProviderWorkflowEligible(index)) {
            AddCandidate(record.EligibleCandidates, index);
            // Only the first eligible candidate is picked, but the walk continues so every later
            // one is classified.
            if (pick == 0) {
                pick = index;
                pickKey = key;
            }
        } else {
            AddCandidate(record.IneligibleCandidates, index);
        }
    }
    // Any pick other than TAVENRIX is a fallback. With the order TAVENRIX then LMSTUDIO and
    // Tavenrix ineligible, LM Studio is picked, UsedFallback is 1 and the reason names Tavenrix.
    if (pick != 0 && ws::NormalizeMatchKey(pickKey) != "TAVENRIX") {
        record.UsedFallback = 1;
        record.RouteFallbackReason = ws::NormalizeMatchKey(pickKey) == "LMSTUDIO"
                                         ? "TAVENRIX was configured but not eligible."
                                         : "No eligible local endpoint provider was available.";
    }
    return pick;
}

// Returns 0 so a caller can return it at once; the resolved key and display stay empty, and only
// the record's copy of the sentence is cut.
int FailRouteResolution(RouteResolution& record, std::string& reason, std::string_view failedReason, std::string sentence) {
    record.RouteFailedReason = std::string(failedReason);
    reason = std::move(sentence);
    record.ResolutionReason = Cut<512>(reason);
    return 0;
}

// A log field stays on the log line.
std::string LogValue(std::string_view value) {
    // CRLF becomes one space before single breaks are replaced, so a pair does not leave two
    // blanks.
    std::string out = ws::ReplaceText(ws::Trim(value), "\r\n", " ");
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

int ResolveStageProvider(std::string_view stageText, std::string_view boardRefText, RouteResolution& record,
                         std::string& reason) {
    // Clearing first keeps a reused record from carrying fields of an earlier resolution.
    ClearRouteResolution(record);
    reason.clear();
    const std::string stage = ws::CanonicalStageKey(stageText);
    const std::string boardRef = ws::Trim(boardRefText);
    record.StageKey = Cut<64>(stage);
    record.BoardRef = Cut<128>(boardRef);

    const std::string route = ws::CanonicalizeStageRoute(stage, ws::GetStageRoute(stage));
    record.RequestedRouteKey = Cut<64>(route);
    record.RequestedRouteDisplay = Cut<128>(ws::RouteKeyToDisplay(route));

    int index = 0;
    if (route == ws::GetAutoLocalRouteKey()) {
        record.UsedAutoLocal = 1;
        record.RouteDecision = "AUTO_LOCAL";
        index = WalkAutoLocalOrder(record);
        if (index == 0) {
            std::string sentence = "Auto (Local First) found no eligible live provider for " + stage + ".";
            if (!ws::Trim(record.IneligibleCandidates).empty())
                sentence += " Ineligible=" + record.IneligibleCandidates + ".";
            if (!ws::Trim(record.PolicyExcludedCandidates).empty())
                sentence += " PolicyExcluded=" + record.PolicyExcludedCandidates + ".";
            return FailRouteResolution(record, reason, "NO_ELIGIBLE_PROVIDER", std::move(sentence));
        }
    } else if (route == ws::GetBoardDefaultRouteKey()) {
        record.UsedBoardDefault = 1;
        record.RouteDecision = "BOARD_DEFAULT";
        // The board's choice is upper-cased to match keys; an empty choice means the automatic
        // order.
        std::string preferred = ws::UpperAscii(ws::Trim(boards::GetBoardPreferredProvider(stage, boardRef)));
        if (preferred.empty()) preferred = ws::GetAutoLocalRouteKey();
        if (preferred != ws::GetAutoLocalRouteKey()) {
            // An unknown preferred key gives 0 here and fails below as unconfigured.
            index = ws::FindProviderByKey(preferred);
            record.ResolutionReason =
                Cut<512>("Board default resolved to explicit provider " + ws::RouteKeyToDisplay(preferred) + ".");
        } else {
            record.UsedAutoLocal = 1;
            index = WalkAutoLocalOrder(record);
            if (index == 0)
                return FailRouteResolution(record, reason, "NO_ELIGIBLE_PROVIDER",
                            "Board default resolved to Auto (Local First), but no eligible provider is available.");
        }
    } else {
        // The route itself is taken as a provider key.
        index = ws::FindProviderByKey(route);
        record.RouteDecision = "EXPLICIT_OVERRIDE";
        record.ResolutionReason = "Explicit stage route selected.";
    }

    if (index == 0)
        return FailRouteResolution(record, reason, "UNCONFIGURED_PROVIDER", "No provider is configured for " + stage + ".");
    // The transcribe stage asks for transcription ability and a valid setup instead of workflow
    // eligibility.
    if (stage == ws::GetStageKeyTranscribe()) {
        if (!ws::CanProviderTranscribe(index))
            return FailRouteResolution(record, reason, "PROVIDER_INELIGIBLE", DisplayNameOf(index) + " is not a transcribe provider.");
        std::string problem;
        if (!ws::ValidateProvider(index, problem)) return FailRouteResolution(record, reason, "PROVIDER_INELIGIBLE", problem);
    } else if (!ws::IsProviderWorkflowEligible(index)) {
        // An explicitly chosen ineligible provider is added to the ineligible list so the record
        // shows it.
        AddCandidate(record.IneligibleCandidates, index);
        return FailRouteResolution(record, reason, "PROVIDER_INELIGIBLE",
                    DisplayNameOf(index) + " is not workflow-eligible for " + stage + ".");
    }

    // These are filled before the automatic reason is formatted, because that reason names the
    // resolved display.
    record.ResolvedProviderKey = Cut<32>(ProviderKeyOf(index));
    record.ResolvedProviderDisplay = Cut<64>(DisplayNameOf(index));
    if (ws::Trim(record.RouteDecision).empty()) record.RouteDecision = "EXPLICIT_OVERRIDE";
    if (record.UsedAutoLocal == 1) {
        std::string why = FormatAutoLocalSelectionReason(record);
        // The board prefix replaces the explicit-board sentence with one saying the board led to
        // the automatic order.
        if (record.UsedBoardDefault == 1) why = "Board default resolved to Auto (Local First). " + why;
        record.ResolutionReason = Cut<512>(why);
    }
    return index;
}

int ResolveStageProviderIndex(std::string_view stage, std::string_view boardRef, std::string& reason) {
    RouteResolution scratch;
    // The record is discarded; only the index and reason reach the caller.
    return ResolveStageProvider(stage, boardRef, scratch, reason);
}

std::string FormatAutoLocalSelectionReason(const RouteResolution& record) {
    // Gives for example "Auto (Local First) selected X. Ineligible=Y." with each empty field left
    // out.
    std::string out = "Auto (Local First) selected " + ws::Trim(record.ResolvedProviderDisplay) + ".";
    auto add = [&out](std::string_view label, std::string_view value) {
        const std::string v = ws::Trim(value);
        if (!v.empty()) out += std::string(label) + v + ".";
    };
    add(" FallbackReason=", record.RouteFallbackReason);
    add(" Ineligible=", record.IneligibleCandidates);
    add(" PolicyExcluded=", record.PolicyExcludedCandidates);
    return out;
}

std::string FormatRouteResolutionCfg(const RouteResolution& r) {
    // Free texts are flattened to one line; keys and flags are only trimmed.
    auto flat = [](std::string_view v) { return ws::FlattenToSingleLine(ws::Trim(v)); };
    ws::CfgTextBuilder b;
    b.Section("RouteResolution")
        .Raw("StageKey", ws::Trim(r.StageKey))
        .Raw("BoardRef", ws::Trim(r.BoardRef))
        .Raw("RequestedRouteKey", ws::Trim(r.RequestedRouteKey))
        .Raw("RequestedRouteDisplay", flat(r.RequestedRouteDisplay))
        .Raw("ResolvedProviderKey", ws::Trim(r.ResolvedProviderKey))
        .Raw("ResolvedProviderDisplay", flat(r.ResolvedProviderDisplay))
        .Raw("RouteDecision", ws::Trim(r.RouteDecision))
        .Raw("RouteFallbackReason", flat(r.RouteFallbackReason))
        .Raw("RouteFailedReason", flat(r.RouteFailedReason))
        .Raw("EligibleCandidates", flat(r.EligibleCandidates))
        .Raw("IneligibleCandidates", flat(r.IneligibleCandidates))
        .Raw("PolicyExcludedCandidates", flat(r.PolicyExcludedCandidates))
        .Int("UsedBoardDefault", r.UsedBoardDefault)
        .Int("UsedAutoLocal", r.UsedAutoLocal)
        .Int("UsedFallback", r.UsedFallback)
        .Raw("ResolutionReason", flat(r.ResolutionReason));
    return b.Text(/*finalLineBreak=*/false);
}

std::string FormatRouteResolutionSummary(const RouteResolution& r) {
    std::string out = ws::RouteKeyToDisplay(r.RequestedRouteKey);
    auto add = [&out](std::string_view before, std::string_view value, std::string_view after) {
        const std::string v = ws::Trim(value);
        if (!v.empty()) out += std::string(before) + v + std::string(after);
    };
    // Empty fields are skipped: a failed resolution gives the requested route plus
    // "[decision=...]", "[failed=...]" and "(reason)", with no arrow.
    add(" -> ", r.ResolvedProviderDisplay, "");
    add(" [decision=", r.RouteDecision, "]");
    add(" [fallback=", r.RouteFallbackReason, "]");
    add(" [failed=", r.RouteFailedReason, "]");
    add(" (", r.ResolutionReason, ")");
    return out;
}

std::string DescribeStageRoute(std::string_view label, std::string_view stage, std::string_view boardRef) {
    RouteResolution scratch;
    std::string reason;
    const int index = ResolveStageProvider(stage, boardRef, scratch, reason);
    std::string out = ws::Trim(label).empty() ? std::string() : std::string(label) + ": ";
    if (index != 0) return out + FormatRouteResolutionSummary(scratch);
    // On failure the configured route is shown as stored, before canonicalizing, followed by the
    // reason.
    return out + ws::RouteKeyToDisplay(ws::GetStageRoute(stage)) + " (unresolved: " + reason + ")";
}

void LogStageResolution(const RouteResolution& r) {
    // Every text field goes through LogValue so the entry stays one line; the flags are written
    // through YesNoText.
    const std::string message =
        "Stage resolution | stage=" + LogValue(r.StageKey) + " | requested=" + LogValue(r.RequestedRouteKey) +
        " | RouteSelected=" + LogValue(r.ResolvedProviderKey) + " | RouteDecision=" + LogValue(r.RouteDecision) +
        " | RouteFallbackReason=" + LogValue(r.RouteFallbackReason) +
        " | RouteFailedReason=" + LogValue(r.RouteFailedReason) + " | boardRef=" + LogValue(r.BoardRef) +
        " | boardDefault=" + ws::YesNoText(r.UsedBoardDefault) + " | autoLocal=" + ws::YesNoText(r.UsedAutoLocal) +
        " | fallback=" + ws::YesNoText(r.UsedFallback) + " | reason=" + LogValue(r.ResolutionReason);
    ws::AppendLogLine(ws::GetAppLogPath(), message);
}

StageRouteChoices FillStageRouteCombo(std::string_view stageText, std::string_view configuredRoute) {
    StageRouteChoices choices;
    const std::string stage = ws::CanonicalStageKey(stageText);
    const std::string route = ws::UpperAscii(ws::CanonicalizeStageRoute(stage, configuredRoute));
    const bool transcribe = stage == ws::GetStageKeyTranscribe();
    auto add = [&choices](std::string text, bool selected) {
        choices.items.push_back(std::move(text));
        if (selected) choices.selected = static_cast<int>(choices.items.size()) - 1;
    };
    // The transcribe stage is never offered the automatic order, and only board-driven stages get
    // the board default.
    if (!transcribe) add(ws::GetAutoLocalRouteDisplay(), route == ws::GetAutoLocalRouteKey());
    if (ws::IsBoardDrivenStage(stage)) add(ws::GetBoardDefaultRouteDisplay(), route == ws::GetBoardDefaultRouteKey());
    // Indices 1 to kProviderCount; a provider is selected when its upper-cased trimmed key equals
    // the upper-cased route.
    for (int i = 1; i <= ws::kProviderCount; ++i) {
        const bool offered = transcribe ? ws::CanProviderTranscribe(i)
                                        : ws::IsWorkflowClassProvider(i) && ws::IsProviderWorkflowEligible(i);
        if (offered) add(DisplayNameOf(i), ws::UpperAscii(ws::Trim(ProviderKeyOf(i))) == route);
    }
    // When nothing matched the first item is selected; an empty list keeps the initial selection.
    if (choices.selected < 0 && !choices.items.empty()) choices.selected = 0;
    return choices;
}

}  // namespace mardotel::providers
