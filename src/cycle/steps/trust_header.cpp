/*
 * Fills, writes out and times the trust header of a step result. FillTrustFields takes a provider
 * call's route and the caller's flags, and ResolveProviderModelHint looks the used provider up in
 * the registry. The two formatters turn the same header into cfg key lines and into Markdown
 * lines. ElapsedMillisecondsSince supplies the DurationMs value that callers pass in.
 */
#include "cycle/steps/trust_header.h"

#include <climits>

#include "platform/clock.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

void FillTrustFields(TrustHeader& header, const providers::RouteResolution& route, int isSynthetic, int healthy,
                     std::string_view evidencePath, int durationMs) {
    // ProviderUsed is settled first because a blank ProviderKey is then filled from it; when both
    // the route's provider and the key are blank, both fields stay blank.
    header.ProviderUsed = ws::Trim(route.ResolvedProviderKey).empty() ? header.ProviderKey.str()
                                                                       : route.ResolvedProviderKey;
    if (ws::Trim(header.ProviderKey).empty()) header.ProviderKey = header.ProviderUsed;
    header.ProviderHealthy = healthy;
    header.IsSynthetic = isSynthetic;
    // The hint is looked up from the settled ProviderUsed, so a route that resolved to another
    // provider reports that provider's model.
    header.ModelHint = ResolveProviderModelHint(header.ProviderUsed);
    header.RouteDecision = ws::Trim(route.RouteDecision).empty() ? std::string("OFFLINE_SMOKE") : route.RouteDecision;
    header.RouteFallbackReason = ws::Trim(route.RouteFallbackReason);
    header.EvidencePath = evidencePath;
    header.DurationMs = durationMs;
}

std::string ResolveProviderModelHint(std::string_view providerKey) {
    const int index = ws::FindProviderByKey(providerKey);
    // Indexes are 1-based, so a lookup result of 0 or less counts as unknown and no record is
    // read.
    if (const ws::ProviderRecord* record = index > 0 ? ws::FindProviderRecord(index) : nullptr)
        return ws::Trim(record->ModelName);
    // An unknown non-blank key is returned as passed, without trimming.
    return ws::Trim(providerKey).empty() ? std::string() : std::string(providerKey);
}

std::string SerializeTrustHeaderCfg(const TrustHeader& h) {
    // The synthetic flag goes out three times: as IsSynthetic's number, as SyntheticOutput's yes
    // or no, and again under execution.synthetic.
    const std::string synthetic = h.IsSynthetic != 0 ? "yes" : "no";
    ws::CfgTextBuilder b;
    // The model hint and the fallback reason are flattened to one line so their text cannot spill
    // into further cfg lines.
    b.Raw("CycleID", h.CycleID)
        .Raw("Status", h.Status)
        .Raw("ProviderKey", h.ProviderKey)
        .Raw("ProviderUsed", h.ProviderUsed)
        .Int("ProviderHealthy", h.ProviderHealthy)
        .Raw("ModelHint", ws::FlattenToSingleLine(h.ModelHint))
        .Int("IsSynthetic", h.IsSynthetic)
        .Raw("SyntheticOutput", synthetic)
        .Raw("RouteDecision", h.RouteDecision)
        .Raw("RouteFallbackReason", ws::FlattenToSingleLine(h.RouteFallbackReason))
        .Raw("EvidencePath", h.EvidencePath)
        .Int("DurationMs", h.DurationMs)
        .Raw("execution.provider", h.ProviderUsed)
        .Raw("execution.synthetic", synthetic)
        .Raw("execution.model", ws::FlattenToSingleLine(h.ModelHint))
        .Raw("execution.route", h.RouteDecision)
        .Int("execution.duration_ms", h.DurationMs)
        .Raw("execution.evidence_path", h.EvidencePath);
    return b.Text();
}

std::string FormatTrustHeaderMarkdown(const TrustHeader& h) {
    return "Cycle: " + h.CycleID.str() + "\r\nStatus: " + h.Status.str() + "\r\nProvider: " + h.ProviderKey.str() +
           "\r\nProvider Used: " + h.ProviderUsed.str() + "\r\nSynthetic Output: " +
           (h.IsSynthetic != 0 ? "yes" : "no") + "\r\nModel: " + h.ModelHint.str() + "\r\nRoute: " +
           h.RouteDecision.str() + "\r\nDuration Ms: " + std::to_string(h.DurationMs) +
           "\r\nEvidence Path: " + h.EvidencePath.str() + "\r\n";
}

int ElapsedMillisecondsSince(unsigned long long startMs) {
    const unsigned long long now = platform::MonotonicMilliseconds();
    // A clock reading at or before the start gives 0, so unsigned subtraction never wraps.
    const unsigned long long elapsed = now > startMs ? now - startMs : 0;
    // A span past INT_MAX is clamped to INT_MAX instead of turning into a negative int.
    return elapsed > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(elapsed);
}

}  // namespace mardotel::cycle
