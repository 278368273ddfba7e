// The record of one stage call's provider resolution: which route was asked
// for, which provider was chosen and why, and which candidates were eligible,
// ineligible or excluded by policy. Owned by the caller of the resolution; no
// shared state. Texts keep at most one character less than the width noted.
#pragma once

#include <string>

namespace mardotel::providers {

struct RouteResolution {
    std::string StageKey;                  // 64: trimmed, upper case
    std::string BoardRef;                  // 128: as passed, trimmed
    std::string RequestedRouteKey;         // 64: AUTO_LOCAL, BOARD_DEFAULT or a provider key
    std::string RequestedRouteDisplay;     // 128
    std::string ResolvedProviderKey;       // 32: empty when resolution failed
    std::string ResolvedProviderDisplay;   // 64: empty when resolution failed
    std::string RouteDecision;             // 64: EXPLICIT_OVERRIDE, BOARD_DEFAULT or AUTO_LOCAL
    std::string RouteFallbackReason;       // 512
    std::string RouteFailedReason;         // 512: empty on success
    std::string EligibleCandidates;        // 512: display names joined by ", "
    std::string IneligibleCandidates;      // 512
    std::string PolicyExcludedCandidates;  // 512
    std::string ResolutionReason;          // 512: one sentence for humans
    int UsedBoardDefault = 0;
    int UsedAutoLocal = 0;
    int UsedFallback = 0;
};

// Back to the empty record: every text empty, every flag 0.
inline void ClearRouteResolution(RouteResolution& record) { record = RouteResolution{}; }

}  // namespace mardotel::providers
