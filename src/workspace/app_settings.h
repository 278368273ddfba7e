// The process-wide application settings: roots, time-outs, token limits, the
// tool-bridge settings, worker limits, the nine stage routes and the six
// provider records. The settings file that holds them is settings_file.h; the
// limits that combine them with the run-only overrides of the command line
// are run_limits.h.
//
// There is exactly one AppSettings for the process (GetAppSettings). It is
// read from the main thread and the one GUI worker of the moment; there is no
// lock, callers make sure only one of them changes it at a time. Whoever
// changes a setting calls SaveAppConfig (settings_file.h) right after.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "workspace/fixed_text.h"
#include "workspace/provider_record.h"

namespace mardotel::workspace {

constexpr int kProviderCount = 6;
constexpr int kStageRouteCount = 9;
// The stage keys in the order of the route array.
inline constexpr std::array<std::string_view, kStageRouteCount> kStageRouteKeys{
    "DEFINITION", "ELABORATION", "EXPERTBOARD", "DISCUSSION", "EXECUTION",
    "REVIEW",     "TESTING",     "COMPLETION",  "TRANSCRIBE"};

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
    int LimitMaxReplyMegabytes = 0;
    // In the stage order of the registry: DEFINITION ... TRANSCRIBE.
    std::array<FixedText<32>, kStageRouteCount> Routes;
    // Providers[0] is provider 1 (CODEX) ... Providers[5] is provider 6.
    std::array<ProviderRecord, kProviderCount> Providers;
    // The provider selected in the settings window.
    int SelectedProvider = 1;
};

AppSettings& GetAppSettings();

std::string GetArtifactsFolder();
std::string GetWorkspacesRoot();

std::string GetStageRoute(std::string_view stage);
void SetStageRoute(std::string_view stage, std::string_view routeKey);

}  // namespace mardotel::workspace
