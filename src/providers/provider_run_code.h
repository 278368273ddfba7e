// The codes of a provider call (ProviderRunCode): 0 is success, every other
// value a failure. The child-process runner's own codes (96 to 99, 124) live
// beside it in process_runner.h; a coding agent's exit code passes through
// unchanged.
#pragma once

namespace mardotel::providers {

using ProviderRunCode = int;

constexpr ProviderRunCode kProviderRunOk = 0;
constexpr ProviderRunCode kProviderRunNoText = 1;          // the endpoint returned no text
constexpr ProviderRunCode kProviderRunUnstructured = 2;    // a structured reply was needed
constexpr ProviderRunCode kProviderRunNotStored = 3;       // a queue worker could not store its outcome
// 995 means two things: here, the endpoint runner found no run folder; from
// RunStageProvider (kProviderRunUnresolved, stage_provider_run.h), no provider
// resolved for the stage. The caller tells them apart by which it called.
// A coding agent's reply beyond Limit.MaxReplyMegabytes: a cut reply would
// pass for the whole answer, so the call fails (the run folder keeps it all).
constexpr ProviderRunCode kProviderRunReplyTooLarge = 990;
constexpr ProviderRunCode kProviderRunNoFolder = 995;      // no run folder (endpoint runner)
constexpr ProviderRunCode kProviderRunNoModel = 996;       // no model could be chosen
constexpr ProviderRunCode kProviderRunInvalidEndpoint = 997;  // the endpoint's settings are invalid
constexpr ProviderRunCode kProviderRunNotEndpoint = 998;   // not an endpoint provider

}  // namespace mardotel::providers
