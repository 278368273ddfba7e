// The trust header that the execution and the validation result share field
// for field: who answered, whether the provider was healthy, whether the
// output was made up, the route decision, the result's own path and the
// time the call took. The cycle's trust checks (cycle/records/cycle_state.h)
// read these keys back from the result cfgs. Stateless helpers over the
// process-wide provider records.
#pragma once

#include <string>
#include <string_view>

#include "providers/route_resolution.h"
#include "workspace/fixed_text.h"

namespace mardotel::cycle {

struct TrustHeader {
    workspace::FixedText<64> CycleID;
    workspace::FixedText<32> Status;
    workspace::FixedText<32> ProviderKey;
    workspace::FixedText<32> ProviderUsed;
    int ProviderHealthy = 0;
    workspace::FixedText<128> ModelHint;
    int IsSynthetic = 0;
    workspace::FixedText<64> RouteDecision;
    workspace::FixedText<512> RouteFallbackReason;
    workspace::FixedText<512> EvidencePath;
    int DurationMs = 0;
};

// ProviderUsed from the route (else ProviderKey, which a blank ProviderKey
// then takes), the flags, the model hint, the route decision ("OFFLINE_SMOKE"
// when the route has none) and fallback reason, the path and the duration.
void FillTrustFields(TrustHeader& header, const providers::RouteResolution& route, int isSynthetic, int healthy,
                     std::string_view evidencePath, int durationMs);

// The model setting of a known provider (trimmed); any other non-blank key
// is its own hint.
std::string ResolveProviderModelHint(std::string_view providerKey);

// The header's key lines, then the same facts under "execution.*" keys, each
// ending in CR LF.
std::string SerializeTrustHeaderCfg(const TrustHeader& header);
// "Cycle: " to "Evidence Path: ", one line each ending in CR LF.
std::string FormatTrustHeaderMarkdown(const TrustHeader& header);

// Milliseconds since `startMs` of the monotonic clock, held to the 32-bit range.
int ElapsedMillisecondsSince(unsigned long long startMs);

}  // namespace mardotel::cycle
