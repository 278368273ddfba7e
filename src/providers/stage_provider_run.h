// The one door through which the workflow runs a prompt on a provider:
// RunStageProvider resolves the stage's provider, logs the route and hands the
// prompt to RunProviderRequest, which checks the provider once more and runs
// it on its coding agent or its endpoint. Every time-out, however the runner
// reported it, comes back as code 124 with a "PROVIDER_TIMEOUT | " text that
// is also logged. Beside them: detection of a provider's tool or default
// endpoint and the refresh of LM Studio's model list, which change and save
// the provider's record.
//
// Runs on the caller's thread (one provider call at a time per process); the
// provider records are changed without locks. Every failure is a
// ProviderRunCode with a text; nothing raises.
#pragma once

#include <string>
#include <string_view>

#include "providers/provider_run_code.h"
#include "providers/route_resolution.h"

namespace mardotel::providers {

// Codes of the request checks and dispatch.
constexpr ProviderRunCode kProviderRunNotTranscriber = 991;  // OPENAI is not a workflow provider
constexpr ProviderRunCode kProviderRunNotEligible = 992;
constexpr ProviderRunCode kProviderRunNotWorkflow = 993;
constexpr ProviderRunCode kProviderRunInvalid = 994;
// The same number as kProviderRunNoFolder (provider_run_code.h), the endpoint
// runner's "no run folder": from RunStageProvider it means no provider
// resolved, since the stage never reached a runner.
constexpr ProviderRunCode kProviderRunUnresolved = 995;  // no provider for the stage
constexpr ProviderRunCode kProviderRunNotWired = 999;

// The route is logged before the provider runs, on success and failure
// alike; `record` holds the resolution afterwards either way. `replyRules`
// names the reply format an endpoint's answer is checked by when it is not
// the stage's own (see CallEndpointProvider).
ProviderRunCode RunStageProvider(std::string_view stage, std::string_view boardRef, std::string_view workingFolder,
                                 std::string_view prompt, std::string& reply, std::string& error,
                                 RouteResolution& record, std::string_view replyRules = {});

// RunStageProvider for a caller that resolved the stage's provider itself
// (`record`, whose resolution gave the non-zero `providerIndex`) and has
// changed no setting since: logs that route and runs, resolving nothing again.
ProviderRunCode RunResolvedStageProvider(int providerIndex, std::string_view stage, std::string_view workingFolder,
                                         std::string_view prompt, std::string& reply, std::string& error,
                                         const RouteResolution& record);

// Validation (994), class (993) and eligibility (992) in that order, then the
// run with the stage's time-out. Endpoints get no working folder. A coding
// agent may also write below `runFolder` when it is given (a queue job's own
// folder, outside the working folder, where its evidence may go).
ProviderRunCode RunProviderRequest(int providerIndex, std::string_view stage, std::string_view workingFolder,
                                   std::string_view prompt, std::string& reply, std::string& error,
                                   std::string_view replyRules = {}, std::string_view runFolder = {});

// RunProviderRequest with no stage: the default provider time-out applies.
ProviderRunCode RunProviderDirect(int providerIndex, std::string_view workingFolder, std::string_view prompt,
                                  std::string& reply, std::string& error);

// Stores the tool found (coding agents) or the default base URL (endpoints,
// which then need a new capability probe) and saves the settings. False with
// "No install or endpoint detected." when nothing was found. A coding agent's
// message is left as the caller passed it.
bool DetectProviderInstall(int providerIndex, std::string& message);

// Fetches LM Studio's model list, keeps a configured model the server lists
// (loosely) or takes the first one, writes the list to the model cache and
// saves the settings. A failed listing leaves the model and the cache alone.
bool RefreshLmStudioModels(std::string& message);

// "http://127.0.0.1:5555/mcp"
std::string GetDefaultMcpUrl();

}  // namespace mardotel::providers
