// What the settings windows ask of a provider: the capability probe (LM
// Studio's chat ping that must echo a token; the gateway's MCP probe script
// for TAVENRIX), the connection test (a coding agent echoes a token, an
// endpoint lists its models) and whether speech-to-text can run.
//
// Each probe starts, once the provider validates, by clearing the provider's
// capability flags, leaves a probe folder below the provider's output folder
// (request, raw reply, "[ProbeResult]" and "[ProbeVerdict]" files) and saves
// the changed record at once. The ping never makes a provider proven or
// workflow-eligible; a passed MCP probe proves the gateway but leaves it not
// workflow-eligible.
//
// Runs on the caller's thread (the GUI's one worker thread), one at a time:
// records and the settings file are written without locks. Failures are a
// false (0) result with a message for the window; nothing raises. The
// gateway key travels only in the probe script's environment
// (MARDOTEL_PROBE_API_KEY), never on a command line or in a file.
#pragma once

#include <string>

namespace mardotel::providers {

// Non-zero when the probe passed (ping echoed, or MCP probe passed).
int RunCapabilityProbe(int providerIndex, std::string& message);

// Runs Tools/mardotel_tavenrix_mcp_probe.sh into `probeFolder`; true when the
// script's verdict is PASSED. A run that leaves no result changes nothing.
bool RunTavenrixMcpProbe(const std::string& probeFolder, const std::string& stamp, std::string& message);

// 1 when the test passed.
int TestProviderConnection(int providerIndex, std::string& message);

// True when the provider that transcribes (OPENAI when none resolves) has an
// API key.
bool IsTranscriptionConfigured();

}  // namespace mardotel::providers
