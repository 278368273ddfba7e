/*
 * Turns the settings and the command-line overrides into the numbers a run uses: time-outs, token
 * limits, reply size and worker counts. Each getter reads GetAppSettings() and Overrides() on
 * every call, lets a positive override beat the setting, then passes the value through one of the
 * clamps below. Worker counts are the smallest of a global, a stage and a provider limit.
 */
#include "workspace/run_limits.h"

#include <algorithm>
#include <string>

#include "workspace/app_settings.h"
#include "workspace/detail/int_clamp.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

constexpr int kMinTimeoutSeconds = 30;
constexpr int kMaxTimeoutSeconds = 7200;
constexpr int kMaxTokensCap = 512000;
constexpr int kMaxWorkers = 4;

}  // namespace

// A value of 0 or less takes defaultValue, and everything is then held to 30..7200. With default
// 300: 0 gives 300, 10 gives 30 and 9000 gives 7200.
int ClampTimeoutSeconds(long long value, int defaultValue) {
    if (value <= 0) value = defaultValue;
    return detail::ClampToInt(std::clamp<long long>(value, kMinTimeoutSeconds, kMaxTimeoutSeconds));
}

// Only a negative value takes the default. 0 stays 0, and only the 512000 cap applies.
int ClampMaxTokens(long long value, int defaultValue) {
    if (value < 0) value = defaultValue;
    return detail::ClampToInt(std::min<long long>(value, kMaxTokensCap));
}

// Works like the timeout clamp but into 1..4. With default 1, 0 gives 1 and 7 gives 4.
int ClampWorkerCount(long long value, int defaultValue) {
    if (value <= 0) value = defaultValue;
    return detail::ClampToInt(std::clamp<long long>(value, 1, kMaxWorkers));
}

int GetDefaultProviderTimeout() { return 300; }
int GetDefaultBoardTimeout() { return 900; }
int GetDefaultExecutionTimeout() { return 1800; }
int GetDefaultMaxTokens() { return 4096; }
int GetDefaultAutopilotCycleTimeout() { return 900; }
int GetDefaultAcceptanceStepTimeout() { return 900; }
int GetDefaultBuildStepTimeout() { return 300; }

// The order of assignments sets precedence: ExecutionTimeoutSeconds beats ProviderTimeoutSeconds,
// which beats the setting. For example, setting 1800, provider override 600 and execution override
// 0 give EXECUTION 600.
int GetStageTimeoutSeconds(std::string_view stageKey) {
    const AppSettings& s = GetAppSettings();
    const workspace::CliRuntimeOverrides& o = workspace::Overrides();
    const std::string stage = CanonicalStageKey(stageKey);
    if (stage == "EXECUTION") {
        int value = s.TimeoutProviderExecutionSeconds;
        if (o.ProviderTimeoutSeconds > 0) value = o.ProviderTimeoutSeconds;
        if (o.ExecutionTimeoutSeconds > 0) value = o.ExecutionTimeoutSeconds;
        return ClampTimeoutSeconds(value, GetDefaultExecutionTimeout());
    }
    // Only these four stage words use the board setting. Every other word falls through to the
    // default provider timeout.
    if (stage == "TESTING" || stage == "REVIEW" || stage == "DISCUSSION" || stage == "EXPERTBOARD") {
        int value = s.TimeoutProviderBoardSeconds;
        if (o.ProviderTimeoutSeconds > 0) value = o.ProviderTimeoutSeconds;
        return ClampTimeoutSeconds(value, GetDefaultBoardTimeout());
    }
    int value = s.TimeoutProviderDefaultSeconds;
    if (o.ProviderTimeoutSeconds > 0) value = o.ProviderTimeoutSeconds;
    return ClampTimeoutSeconds(value, GetDefaultProviderTimeout());
}

long long GetStageTimeoutMs(std::string_view stageKey) {
    return static_cast<long long>(GetStageTimeoutSeconds(stageKey)) * 1000;
}

int GetAutopilotCycleTimeout() {
    int value = GetAppSettings().TimeoutAutopilotCycleSeconds;
    if (workspace::Overrides().AutopilotCycleTimeoutSeconds > 0) value = workspace::Overrides().AutopilotCycleTimeoutSeconds;
    return ClampTimeoutSeconds(value, GetDefaultAutopilotCycleTimeout());
}

// LM Studio clamps with default 0, so a negative setting yields 0 rather than 4096. Other indexes
// get 4096 without reading any setting.
int GetEndpointMaxTokens(int providerIndex) {
    const AppSettings& s = GetAppSettings();
    switch (providerIndex) {
        case kProviderLmStudio: return ClampMaxTokens(s.EndpointLmStudioMaxTokens, 0);
        case kProviderTavenrix: return ClampMaxTokens(s.EndpointTavenrixMaxTokens, GetDefaultMaxTokens());
        case kProviderOpenAi: return ClampMaxTokens(s.EndpointOpenAiMaxTokens, GetDefaultMaxTokens());
        default: return GetDefaultMaxTokens();
    }
}

// A value outside 1..4096 becomes 64 instead of being pulled to the nearest bound, so 5000 gives
// 64.
int ClampReplyMegabytes(long long value) {
    return value < 1 || value > 4096 ? kDefaultMaxReplyMegabytes : static_cast<int>(value);
}

// The shift by 20 turns megabytes into bytes: 64 gives 67108864.
unsigned long long GetMaxReplyBytes() {
    return static_cast<unsigned long long>(ClampReplyMegabytes(GetAppSettings().LimitMaxReplyMegabytes)) << 20;
}

// Any mode that does not normalize to OFF counts as on, including the default SAFE.
bool IsParallelModeOn() { return NormalizeMatchKey(workspace::Overrides().ParallelMode) != "OFF"; }

// Splits at ';', CR or LF and returns the number after '=' in the first entry whose key matches.
// Entries without '=' are skipped, and no match gives 0. For example, "CODEX=2;KIMI=3" with "KIMI"
// gives 3.
int ReadKeyValueListNumber(std::string_view list, std::string_view key) {
    const std::string wanted = NormalizeMatchKey(key);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(";\r\n", start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view entry = list.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos && NormalizeMatchKey(entry.substr(0, eq)) == wanted)
            return detail::ClampToInt(LeadingNumber(Trim(entry.substr(eq + 1))));
        start = end + 1;
    }
    return 0;
}

// A missing or non-positive override falls back to the provider's setting. Keys not listed, such
// as OPENAI, get 1.
int GetProviderMaxWorkers(std::string_view providerKey) {
    const AppSettings& s = GetAppSettings();
    const std::string key = NormalizeMatchKey(providerKey);
    int value = ReadKeyValueListNumber(workspace::Overrides().ProviderWorkers, key);
    if (value <= 0) {
        if (key == "LMSTUDIO") value = s.ParallelLmStudioMaxWorkers;
        else if (key == "TAVENRIX") value = s.ParallelTavenrixMaxWorkers;
        else if (key == "CODEX") value = s.ParallelCodexMaxWorkers;
        else if (key == "KIMI") value = s.ParallelKimiMaxWorkers;
        else if (key == "OPENCODE") value = s.ParallelOpenCodeMaxWorkers;
        else value = 1;
    }
    return ClampWorkerCount(value, 1);
}

// BATCHRUN shares the BatchTransform setting and VALIDATION the Testing one. Other stages use the
// default-workers setting.
int GetStageMaxWorkers(std::string_view stageKey) {
    const AppSettings& s = GetAppSettings();
    const std::string key = NormalizeMatchKey(stageKey);
    int value = ReadKeyValueListNumber(workspace::Overrides().StageWorkers, key);
    if (value <= 0) {
        if (key == "BATCHFILTER") value = s.ParallelStageBatchFilter;
        else if (key == "BATCHTRANSFORM" || key == "BATCHRUN") value = s.ParallelStageBatchTransform;
        else if (key == "BATCHREVIEW") value = s.ParallelStageBatchReview;
        else if (key == "EXPERTBOARD") value = s.ParallelStageExpertBoard;
        else if (key == "DISCUSSION") value = s.ParallelStageDiscussion;
        else if (key == "EXECUTION") value = s.ParallelStageExecution;
        else if (key == "TESTING" || key == "VALIDATION") value = s.ParallelStageTesting;
        else if (key == "REVIEW") value = s.ParallelStageReview;
        else if (key == "AUTOPILOT") value = s.ParallelStageAutopilot;
        else if (key == "COMPLETION") value = s.ParallelStageCompletion;
        else value = s.ParallelDefaultMaxWorkers;
    }
    return ClampWorkerCount(value, 1);
}

// The global cap is lowered to the stage and provider limits, then to itemCount when positive. For
// example, override 4, DISCUSSION 4, LMSTUDIO 4 and 3 items give 3.
int ComputeParallelWorkers(std::string_view stageKey, std::string_view providerKey, int itemCount) {
    if (!IsParallelModeOn()) return 1;
    const workspace::CliRuntimeOverrides& o = workspace::Overrides();
    int workers = o.ParallelWorkers > 0 ? ClampWorkerCount(o.ParallelWorkers, 1)
                                        : ClampWorkerCount(GetAppSettings().ParallelDefaultMaxWorkers, 1);
    workers = std::min({workers, GetStageMaxWorkers(stageKey), GetProviderMaxWorkers(providerKey)});
    if (itemCount > 0 && itemCount < workers) workers = itemCount;
    return ClampWorkerCount(workers, 1);
}

}  // namespace mardotel::workspace
