/*
 * Resolves a batch stage's route to one provider and sends the prompt to it.
 * ResolveBatchStageRoute turns the requested route key into a provider index and records each step
 * in a RouteResolution. CallBatchStage logs that record and runs the request only when an index
 * was found.
 */
#include "batch_lab/batch_stage_call.h"

#include "boards/board_prompt_inputs.h"
#include "boards/board_state.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

std::string CanonicalOrAutoLocal(std::string_view stage, std::string_view route) {
    std::string canonical = ws::CanonicalizeStageRoute(stage, route);
    // A route that canonicalizes to blank falls back to the auto-local key.
    return ws::IsBlank(canonical) ? ws::GetAutoLocalRouteKey() : canonical;
}

}  // namespace

int ResolveBatchStageRoute(std::string_view stageKey, std::string_view routeKey, std::string_view boardRef,
                           providers::RouteResolution& record, std::string& error) {
    error.clear();
    providers::ClearRouteResolution(record);
    const std::string stage = ws::UpperAscii(ws::Trim(stageKey));
    std::string route = CanonicalOrAutoLocal(stage, routeKey);
    record.StageKey = stage;
    record.BoardRef = std::string(boardRef);
    // RequestedRouteKey keeps the route as asked, before any board default is replaced below.
    record.RequestedRouteKey = route;
    record.RequestedRouteDisplay = ws::RouteKeyToDisplay(route);

    // A board default becomes the board's preferred provider for this stage, which itself falls
    // back to auto-local when blank.
    if (route == ws::GetBoardDefaultRouteKey()) {
        record.UsedBoardDefault = 1;
        route = CanonicalOrAutoLocal(stage, boards::GetBoardPreferredProvider(stage, boardRef));
    }
    int index = 0;
    // Index 0 means "no provider" throughout. Every failure returns it, with error set.
    if (route != ws::GetAutoLocalRouteKey()) {
        index = ws::FindProviderByKey(route);
        if (index == 0) {
            error = "Unknown provider route: " + route;
            return 0;
        }
        if (!ws::IsProviderWorkflowEligible(index)) {
            error = "The selected provider is not workflow-eligible.";
            return 0;
        }
    } else {
        record.UsedAutoLocal = 1;
        index = ws::FindFirstAutoLocalProvider(stage);
        if (index == 0) {
            error = "No eligible provider is currently available for " + stage + ".";
            return 0;
        }
        // Only that one provider key counts as the plain local choice. Any other first auto-local
        // provider sets UsedFallback.
        if (ws::GetProviderKey(index) != "TAVENRIX") record.UsedFallback = 1;
    }
    record.ResolvedProviderKey = ws::GetProviderKey(index);
    record.ResolvedProviderDisplay = ws::GetProviderDisplayName(index);
    // A board default that resolved locally to another provider gives a reason like "Resolved from
    // <route>; board=<name>; local-first; fallback provider".
    std::string reason = "Resolved from " + ws::RouteKeyToDisplay(record.RequestedRouteKey);
    if (record.UsedBoardDefault) reason += "; board=" + boards::GetBoardRefDisplayName(boardRef);
    if (record.UsedAutoLocal) reason += "; local-first";
    if (record.UsedFallback) reason += "; fallback provider";
    record.ResolutionReason = reason;
    return index;
}

providers::ProviderRunCode CallBatchStage(std::string_view stageKey, std::string_view routeKey,
                                          std::string_view boardRef, std::string_view workingFolder,
                                          std::string_view prompt, std::string& reply, std::string& error,
                                          providers::RouteResolution& record) {
    reply.clear();
    const int index = ResolveBatchStageRoute(stageKey, routeKey, boardRef, record, error);
    // An unresolved route skips both the log and the request.
    if (index == 0) return providers::kProviderRunUnresolved;
    providers::LogStageResolution(record);
    return providers::RunProviderRequest(index, record.StageKey, workingFolder, prompt, reply, error);
}

}  // namespace mardotel::batch_lab
