// Which of the six providers answers a stage, and why. ResolveStageProvider
// reads the stage's configured route from the settings, canonicalises it and
// resolves it: a named provider, the board's preferred provider, or the
// local-first automatic order (TAVENRIX, LMSTUDIO, KIMI, OPENCODE; CODEX is
// never taken automatically). Every candidate is classified into the record's
// eligible, ineligible and policy-excluded lists; a failure leaves what was
// filled so far in the record so it can be written and logged like a success.
//
// The record renders as the "[RouteResolution]" block, a one-line summary, a
// labelled route description and the "Stage resolution | " log line.
// Nothing is cached: each call reads the current settings and provider
// records (process-wide, unlocked; one provider job at a time per process).
// Resolution never fails by exception; index 0 means no provider.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "providers/route_resolution.h"

namespace mardotel::providers {

// The provider index 1..6, or 0 with the failure sentence in `reason` (also
// stored in ResolutionReason). On success `reason` is empty.
int ResolveStageProvider(std::string_view stage, std::string_view boardRef, RouteResolution& record,
                         std::string& reason);
int ResolveStageProviderIndex(std::string_view stage, std::string_view boardRef, std::string& reason);

std::string FormatAutoLocalSelectionReason(const RouteResolution& record);
std::string FormatRouteResolutionCfg(const RouteResolution& record);
std::string FormatRouteResolutionSummary(const RouteResolution& record);
// Resolves without running or logging; never fails and changes no setting.
std::string DescribeStageRoute(std::string_view label, std::string_view stage, std::string_view boardRef);
void LogStageResolution(const RouteResolution& record);

// The routes a settings window offers for a stage, by display text, and the
// one to select (0-based; -1 when there is no choice at all).
struct StageRouteChoices {
    std::vector<std::string> items;
    int selected = -1;
};
StageRouteChoices FillStageRouteCombo(std::string_view stage, std::string_view configuredRoute);

}  // namespace mardotel::providers
