/*
 * Checks that ClearRouteResolution resets a fully populated RouteResolution. Every string field
 * should end up empty and each of the three Used flags should be 0.
 */
#include "providers/route_resolution.h"

#include <gtest/gtest.h>

#include <string>

namespace mardotel::providers {
namespace {

TEST(RouteRegistry, ClearRouteResolutionEmptiesEveryField) {
    RouteResolution r;
    r.StageKey = "EXECUTION";
    r.BoardRef = "CURRENT";
    r.RequestedRouteKey = "AUTO_LOCAL";
    r.RequestedRouteDisplay = "Auto (Local First)";
    r.ResolvedProviderKey = "KIMI";
    r.ResolvedProviderDisplay = "Kimi";
    r.RouteDecision = "AUTO_LOCAL";
    r.RouteFallbackReason = "x";
    r.RouteFailedReason = "x";
    r.EligibleCandidates = "Kimi";
    r.IneligibleCandidates = "Tavenrix";
    r.PolicyExcludedCandidates = "Codex";
    r.ResolutionReason = "x";
    // The flags are set to 1 so the reset to 0 is observable.
    r.UsedBoardDefault = r.UsedAutoLocal = r.UsedFallback = 1;
    ClearRouteResolution(r);
    // The list names all thirteen string fields set above, so none is left unchecked.
    for (const std::string* s :
         {&r.StageKey, &r.BoardRef, &r.RequestedRouteKey, &r.RequestedRouteDisplay, &r.ResolvedProviderKey,
          &r.ResolvedProviderDisplay, &r.RouteDecision, &r.RouteFallbackReason, &r.RouteFailedReason,
          &r.EligibleCandidates, &r.IneligibleCandidates, &r.PolicyExcludedCandidates, &r.ResolutionReason})
        EXPECT_TRUE(s->empty());
    EXPECT_EQ(r.UsedBoardDefault, 0);
    EXPECT_EQ(r.UsedAutoLocal, 0);
    EXPECT_EQ(r.UsedFallback, 0);
}

}  // namespace
}  // namespace mardotel::providers
