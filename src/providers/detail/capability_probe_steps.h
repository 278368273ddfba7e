// Steps of the capability probe that tests reach directly: the four-step
// probe (no provider of the six takes it today, as every probeable one is an
// endpoint), the generated MCP launcher and the waits of the gateway probe.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::providers::detail {

// Asks the provider to write, read, run and verify in `probeFolder` and
// judges the files it left. Non-zero when all four capabilities showed.
int RunFourStepProbe(int providerIndex, const std::string& probeFolder, const std::string& stamp,
                     const std::string& token, std::string& message);

// run_mcp_probe.sh: "#!/bin/sh" and one exec line of the script into the
// console file, every value single-quoted. LF line ends.
std::string BuildMcpProbeLauncher(const std::string& scriptPath, const std::string& mcpUrl,
                                  const std::string& apiBaseUrl, const std::string& probeFolder,
                                  const std::string& consolePath);

struct McpProbeWaits {
    std::uint64_t launcherTimeoutMs = 120000;
    int resultPolls = 80;
    unsigned resultPollMs = 250;
};
// Tests shorten the waits; a default-constructed value restores them.
void SetMcpProbeWaitsForTesting(const McpProbeWaits& waits);

}  // namespace mardotel::providers::detail
