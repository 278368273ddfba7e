// The process-wide application settings: roots, time-outs, token limits, the
// tool-bridge settings, worker limits, the nine stage routes and the six
// provider records; the settings file that holds them; and the getters that
// combine them with the run-only overrides of the command line.
//
// There is exactly one AppSettings for the process (GetAppSettings). It is
// read from the main thread and the one GUI worker of the moment; there is no
// lock, callers make sure only one of them changes it at a time. Loading never
// fails: missing or malformed values take defaults and clamps. Whoever changes
// a setting calls SaveAppConfig right after. A settings file that exists but
// cannot be read is never written over during that run.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "workspace/fixed_text.h"
#include "workspace/provider_records.h"

namespace mardotel::workspace {

constexpr int kProviderCount = 6;
constexpr int kStageRouteCount = 9;

struct AppSettings {
    FixedText<512> ProjectsRoot;
    FixedText<512> ArtifactRoot;
    int TimeoutProviderDefaultSeconds = 0;
    int TimeoutProviderBoardSeconds = 0;
    int TimeoutProviderExecutionSeconds = 0;
    int EndpointLmStudioMaxTokens = 0;
    int EndpointTavenrixMaxTokens = 0;
    int EndpointOpenAiMaxTokens = 0;
    int TimeoutAutopilotCycleSeconds = 0;
    int TimeoutAcceptanceStepSeconds = 0;
    int TimeoutBuildStepSeconds = 0;
    int ToolBridgeEnabled = 0;
    FixedText<32> ToolBridgeProvider;
    FixedText<512> ToolBridgeMcpUrl;
    FixedText<32> ToolBridgeApiKeyProvider;
    int ToolBridgeMaxToolPasses = 0;
    int ToolBridgeMaxActionsPerPlan = 0;
    int ToolBridgeCommandTimeoutSeconds = 0;
    int ToolBridgeAllowWebTools = 0;
    int ToolBridgeAllowCommandExec = 0;
    int ParallelDefaultMaxWorkers = 0;
    int ParallelLmStudioMaxWorkers = 0;
    int ParallelTavenrixMaxWorkers = 0;
    int ParallelCodexMaxWorkers = 0;
    int ParallelKimiMaxWorkers = 0;
    int ParallelOpenCodeMaxWorkers = 0;
    int ParallelStageBatchFilter = 0;
    int ParallelStageBatchTransform = 0;
    int ParallelStageBatchReview = 0;
    int ParallelStageExpertBoard = 0;
    int ParallelStageDiscussion = 0;
    int ParallelStageExecution = 0;
    int ParallelStageTesting = 0;
    int ParallelStageReview = 0;
    int ParallelStageAutopilot = 0;
    int ParallelStageCompletion = 0;
    // In the stage order of the registry: DEFINITION ... TRANSCRIBE.
    std::array<FixedText<32>, kStageRouteCount> Routes;
    // Providers[0] is provider 1 (CODEX) ... Providers[5] is provider 6.
    std::array<ProviderRecord, kProviderCount> Providers;
    // The provider selected in the settings window.
    int SelectedProvider = 1;
};

AppSettings& GetAppSettings();

void InitAppSettings();
int LoadAppConfig();  // always 1
bool SaveAppConfig();

int ClampTimeoutSeconds(long long value, int defaultValue);
int ClampMaxTokens(long long value, int defaultValue);
int ClampWorkerCount(long long value, int defaultValue);
int GetDefaultProviderTimeout();
int GetDefaultBoardTimeout();
int GetDefaultExecutionTimeout();
int GetDefaultMaxTokens();
int GetDefaultAutopilotCycleTimeout();
int GetDefaultAcceptanceStepTimeout();
int GetDefaultBuildStepTimeout();

int GetStageTimeoutSeconds(std::string_view stageKey);
long long GetStageTimeoutMs(std::string_view stageKey);
int GetAutopilotCycleTimeout();
int GetEndpointMaxTokens(int providerIndex);

bool IsParallelModeOn();
int ReadKeyValueListNumber(std::string_view list, std::string_view key);
int GetProviderMaxWorkers(std::string_view providerKey);
int GetStageMaxWorkers(std::string_view stageKey);
int ComputeParallelWorkers(std::string_view stageKey, std::string_view providerKey, int itemCount);

std::string GetArtifactsFolder();
std::string GetWorkspacesRoot();

std::string GetStageRoute(std::string_view stage);
void SetStageRoute(std::string_view stage, std::string_view routeKey);
std::string CanonicalizeStageRoute(std::string_view stage, std::string_view route);

}  // namespace mardotel::workspace
