// The run-time limits: the clamps and defaults of time-outs, token limits and
// worker counts, and the getters that combine the settings (app_settings.h)
// with the run-only overrides of the command line (run_context.h). Read-only;
// same thread rules as AppSettings. Never fails: values out of range are
// clamped, unknown keys take the defaults.
#pragma once

#include <string_view>

namespace mardotel::workspace {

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

// The largest reply of a model endpoint, and the most of an agent's output,
// kept in memory: "Limit.MaxReplyMegabytes" (1 ... 4096, 64 by default).
inline constexpr int kDefaultMaxReplyMegabytes = 64;
int ClampReplyMegabytes(long long value);
unsigned long long GetMaxReplyBytes();

bool IsParallelModeOn();
int ReadKeyValueListNumber(std::string_view list, std::string_view key);
int GetProviderMaxWorkers(std::string_view providerKey);
int GetStageMaxWorkers(std::string_view stageKey);
int ComputeParallelWorkers(std::string_view stageKey, std::string_view providerKey, int itemCount);

}  // namespace mardotel::workspace
