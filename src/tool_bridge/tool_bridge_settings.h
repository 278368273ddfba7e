// The tool bridge's switch and the accessors through which the bridge reads
// its settings (ToolBridge.* in the application settings). ShouldUseToolBridge
// decides, each time the cycle's execution step runs, whether the step goes
// through the tool bridge or through the ordinary stage provider call; the
// command line's --tool-bridge (off / tavenrix-mcp) overrides the settings for
// one run. Read-only over the process-wide settings and run overrides; never
// fail.
#pragma once

#include <string>

namespace mardotel::tool_bridge {

bool IsToolBridgeEnabled();
// Trimmed; the default endpoint when blank.
std::string GetToolBridgeMcpUrl();
std::string GetDefaultToolBridgeMcpUrl();
int GetMaxToolPasses();      // 1..4
int GetMaxActionsPerPlan();  // 1..24
int GetToolCommandTimeout(); // 30..7200, 300 when unset
bool ShouldUseToolBridge();

}  // namespace mardotel::tool_bridge
