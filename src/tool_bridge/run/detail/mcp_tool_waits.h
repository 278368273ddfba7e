// The waits of an MCP tool action, which tests shorten. Internal to the tool
// runner and its tests.
#pragma once

#include <cstdint>

namespace mardotel::tool_bridge::detail {

struct McpToolWaits {
    // The launcher run's bound is the tool time-out (seconds, each
    // `secondMs` long) and a grace: past it the launcher is stuck and its
    // group is killed.
    std::uint64_t secondMs = 1000;
    std::uint64_t launcherGraceMs = 30000;
    // The pause between two looks for result.cfg.
    unsigned resultPollMs = 250;
    // How long the checked kill of a runner left behind waits for its end.
    std::uint64_t runnerKillWaitMs = 5000;
};

// A default-constructed value restores the waits.
void SetMcpToolWaitsForTesting(const McpToolWaits& waits);

}  // namespace mardotel::tool_bridge::detail
