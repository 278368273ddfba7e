/*
 * Reads the tool bridge's settings with bounds applied and decides whether the execution step goes
 * through the bridge. Each getter clamps or defaults its raw value on every call.
 * ShouldUseToolBridge weighs the run override, the enabled flag and the EXECUTION stage route, in
 * that order.
 */
#include "tool_bridge/tool_bridge_settings.h"

#include <algorithm>

#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace {
// Upper bounds of the clamps below; the lower bound of each is 1.
constexpr int kMaxToolPasses = 4;
constexpr int kMaxActionsPerPlan = 24;
constexpr int kDefaultCommandTimeout = 300;
// The "Local Tool Agent" class of the provider registry.
constexpr int kLocalToolAgentClass = 1;
}  // namespace

bool IsToolBridgeEnabled() { return workspace::GetAppSettings().ToolBridgeEnabled != 0; }

std::string GetDefaultToolBridgeMcpUrl() { return "http://127.0.0.1:5555/mcp"; }

std::string GetToolBridgeMcpUrl() {
    const std::string url = workspace::Trim(workspace::GetAppSettings().ToolBridgeMcpUrl.str());
    return url.empty() ? GetDefaultToolBridgeMcpUrl() : url;
}

// For example, a setting of 0 gives 1 pass and a setting of 9 gives 4.
int GetMaxToolPasses() {
    return std::clamp(workspace::GetAppSettings().ToolBridgeMaxToolPasses, 1, kMaxToolPasses);
}

int GetMaxActionsPerPlan() {
    return std::clamp(workspace::GetAppSettings().ToolBridgeMaxActionsPerPlan, 1, kMaxActionsPerPlan);
}

int GetToolCommandTimeout() {
    return workspace::ClampTimeoutSeconds(workspace::GetAppSettings().ToolBridgeCommandTimeoutSeconds,
                                          kDefaultCommandTimeout);
}

bool ShouldUseToolBridge() {
    const std::string mode = workspace::NormalizeMatchKey(workspace::Overrides().ToolBridgeMode);
    if (mode == "OFF") return false;
    // This override turns the bridge on even when ToolBridgeEnabled is off.
    if (mode == "TAVENRIXMCP") return true;
    if (!IsToolBridgeEnabled()) return false;
    const std::string route = workspace::NormalizeMatchKey(workspace::GetStageRoute("EXECUTION"));
    if (route == "LMSTUDIO" || route == "TAVENRIX") return true;
    // The auto-local route counts only when FindFirstAutoLocalProvider gives a positive index
    // whose default class is kLocalToolAgentClass.
    if (route == workspace::NormalizeMatchKey(workspace::GetAutoLocalRouteKey())) {
        const int provider = workspace::FindFirstAutoLocalProvider("EXECUTION");
        return provider > 0 && workspace::GetDefaultProviderClass(provider) == kLocalToolAgentClass;
    }
    return false;
}

}  // namespace mardotel::tool_bridge
