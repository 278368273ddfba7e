/*
 * Runs a prompt on the provider a stage resolves to and keeps provider records current.
 * RunStageProvider resolves and logs the route, then RunProviderRequestAsRunStep marks the run
 * step around RunProviderRequest, which checks the provider, picks its coding-agent runner or
 * endpoint call by index, reports the result to an observer and rewrites any time-out into one
 * logged form. DetectProviderInstall and RefreshLmStudioModels change the shared provider record
 * in place and save the settings.
 */
#include "providers/stage_provider_run.h"

#include <cassert>

#include "platform/interrupts.h"
#include "providers/coding_agents.h"
#include "providers/endpoint_models.h"
#include "providers/endpoint_runner.h"
#include "providers/provider_call_observer.h"
#include "providers/process_runner.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_limits.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using ws::Trim;

constexpr std::size_t kModelNameLimit = 127;

// Any endpoint index other than the two named gets the OpenAI wording.
std::string EndpointDetectionMessage(int index, const std::string& url) {
    switch (index) {
        case ws::kProviderLmStudio: return "Configured LM Studio endpoint at " + url;
        case ws::kProviderTavenrix: return "Configured Tavenrix endpoint at " + url;
        default: return "Configured OpenAI endpoint at " + url;
    }
}

// Stamps and saves the failure so it outlasts the call, and returns false so a caller can return
// it directly.
bool RefreshFailed(ws::ProviderRecord& record, const std::string& message) {
    record.LastStatus = "Test Failed";
    record.LastMessage = message;
    record.LastTestStamp = ws::GetTimestamp();
    ws::SaveAppConfig();
    return false;
}

// The provider call is the run's step while it lasts, so an interrupted run
// can say where it stopped.
ProviderRunCode RunProviderRequestAsRunStep(int index, std::string_view stage, std::string_view workingFolder,
                                            std::string_view prompt, std::string& reply, std::string& error,
                                            std::string_view replyRules) {
    // The step is cleared after the call; a run interrupted during it reports this stage and
    // provider key.
    platform::NoteRunStep(ws::UpperAscii(Trim(stage)) + " provider call (" + ws::GetProviderKey(index) + ")");
    const ProviderRunCode code = RunProviderRequest(index, stage, workingFolder, prompt, reply, error, replyRules);
    platform::NoteRunStep({});
    return code;
}

}  // namespace

ProviderRunCode RunStageProvider(std::string_view stage, std::string_view boardRef, std::string_view workingFolder,
                                 std::string_view prompt, std::string& reply, std::string& error,
                                 RouteResolution& record, std::string_view replyRules) {
    reply.clear();
    error.clear();
    std::string reason;
    const int index = ResolveStageProvider(stage, boardRef, record, reason);
    // Logged before the index is checked, so a failed resolution is logged as well.
    LogStageResolution(record);
    if (index == 0) {
        error = Trim(reason).empty() ? "Could not resolve a provider for " + std::string(stage) + "." : reason;
        // The same number as the endpoint runner's "no run folder"; it means no provider here
        // because no runner ran.
        return kProviderRunUnresolved;
    }
    return RunProviderRequestAsRunStep(index, stage, workingFolder, prompt, reply, error, replyRules);
}

ProviderRunCode RunResolvedStageProvider(int providerIndex, std::string_view stage, std::string_view workingFolder,
                                         std::string_view prompt, std::string& reply, std::string& error,
                                         const RouteResolution& record) {
    assert(providerIndex != 0);
    LogStageResolution(record);
    // No reply rules are passed, so an endpoint answer is checked by the stage's own format.
    return RunProviderRequestAsRunStep(providerIndex, stage, workingFolder, prompt, reply, error, {});
}

ProviderRunCode RunProviderRequest(int providerIndex, std::string_view stage, std::string_view workingFolder,
                                   std::string_view prompt, std::string& reply, std::string& error,
                                   std::string_view replyRules, std::string_view runFolder) {
    reply.clear();
    error.clear();
    // Validation comes first and fills `error` itself; class and eligibility get a sentence naming
    // the provider.
    if (!ws::ValidateProvider(providerIndex, error)) return kProviderRunInvalid;
    const std::string display = ws::GetProviderDisplayName(providerIndex);
    if (!ws::IsWorkflowClassProvider(providerIndex)) {
        error = display + " is not a workflow provider.";
        return kProviderRunNotWorkflow;
    }
    if (!ws::IsProviderWorkflowEligible(providerIndex)) {
        error = display + " is not workflow-eligible.";
        return kProviderRunNotEligible;
    }
    const std::string stageKey = ws::CanonicalStageKey(stage);
    // An empty stage, as RunProviderDirect passes, takes whatever time-out GetStageTimeoutMs gives
    // that key; coding agents get it as 32-bit milliseconds, endpoints as the full value.
    const long long timeoutMs = ws::GetStageTimeoutMs(stageKey);
    const auto runnerTimeout = static_cast<std::int32_t>(timeoutMs);

    ProviderRunCode code = 0;
    // Built before dispatch and finished with the runner's own code, so the observer sees that
    // code before any time-out rewrite below.
    ObservedProviderCall observed(providerIndex, stageKey);
    switch (providerIndex) {
        case ws::kProviderCodex:
            code = RunCodexCli(workingFolder, prompt, reply, error, runnerTimeout, runFolder);
            break;
        case ws::kProviderKimi: code = RunKimiCli(workingFolder, prompt, reply, error, runnerTimeout); break;
        case ws::kProviderOpenCode:
            code = RunOpenCodeCli(workingFolder, prompt, reply, error, runnerTimeout, runFolder);
            break;
        case ws::kProviderLmStudio:
        case ws::kProviderTavenrix:
            code = CallEndpointProvider(providerIndex, stageKey, prompt, reply, error, {}, replyRules, timeoutMs);
            break;
        case ws::kProviderOpenAi:
            error = "OpenAI Whisper / Transcribe is not a workflow provider.";
            code = kProviderRunNotTranscriber;
            break;
        default:
            error = "This provider is not wired for workflow execution.";
            code = kProviderRunNotWired;
            break;
    }
    observed.Finish(code);

    // One shape for every time-out, whoever noticed it: the caller and the log
    // see the provider, the stage, the limit and the runner's own reason.
    if (IsTimeoutOutcome(code, error)) {
        if (Trim(error).empty()) error = "Provider call timed out.";
        // 600000 ms gives TimeoutSeconds=600; the division truncates, so 1500 ms gives 1. The
        // runner's message becomes the TimeoutReason field.
        error = "PROVIDER_TIMEOUT | ProviderUsed=" + ws::GetProviderKey(providerIndex) + " | Stage=" + stageKey +
                " | TimeoutSeconds=" + std::to_string(timeoutMs / 1000) + " | TimeoutReason=" + error;
        ws::AppLog(error);
        code = kRunTimedOut;
    }
    return code;
}

ProviderRunCode RunProviderDirect(int providerIndex, std::string_view workingFolder, std::string_view prompt,
                                  std::string& reply, std::string& error) {
    return RunProviderRequest(providerIndex, "", workingFolder, prompt, reply, error);
}

bool DetectProviderInstall(int providerIndex, std::string& message) {
    ws::ProviderRecord* record = ws::FindProviderRecord(providerIndex);
    std::string found;
    switch (providerIndex) {
        case ws::kProviderCodex: found = GetCodexCliPath(); break;
        case ws::kProviderKimi: found = GetKimiCliPath(); break;
        case ws::kProviderOpenCode: found = GetOpenCodeCliPath(); break;
        default:
            found = GetDefaultEndpointBaseUrl(providerIndex);
            // For endpoints the message is set before the check below, which overwrites it when no
            // URL was found.
            if (!found.empty()) message = EndpointDetectionMessage(providerIndex, found);
            break;
    }
    // A found path without a record also fails; in that case nothing is stored or saved.
    if (Trim(found).empty() || !record) {
        message = "No install or endpoint detected.";
        if (record) {
            record->LastStatus = "Detection Failed";
            record->LastMessage = message;
        }
        return false;
    }
    record->PathOrUrl = found;
    record->AutoDetected = 1;
    // Runs for every detection, coding agents included, since the stored path or URL has changed.
    ws::MarkProviderReprobeRequired(providerIndex, "Provider endpoint changed. Run Capability Probe again.");
    record->LastStatus = "Detected";
    record->LastMessage = message;
    record->LastTestStamp = ws::GetTimestamp();
    ws::SaveAppConfig();
    return true;
}

bool RefreshLmStudioModels(std::string& message) {
    message.clear();
    ws::ProviderRecord& record = *ws::FindProviderRecord(ws::kProviderLmStudio);
    // This early return stamps the record without saving it.
    if (Trim(record.PathOrUrl).empty()) {
        message = "Endpoint URL is empty.";
        record.LastStatus = "Test Failed";
        record.LastMessage = message;
        return false;
    }
    std::string models;
    if (!FetchProviderModels(ws::GetProviderKey(ws::kProviderLmStudio), record.PathOrUrl.str(),
                             ws::GetProviderApiKey(ws::kProviderLmStudio), models, message))
        return RefreshFailed(record, message);

    // An empty model, or one the list lacks, becomes the list's first line without line breaks,
    // cut to 127 characters to fit the record.
    if (Trim(record.ModelName).empty() || !ListContainsLine(models, record.ModelName.str()))
        record.ModelName = ws::RemoveLineBreaks(ws::GetLineAt(models, 1)).substr(0, kModelNameLimit);
    record.LastStatus = "Models Loaded";
    record.LastMessage = message;
    record.LastTestStamp = ws::GetTimestamp();
    ws::EnsureFolder(ws::GetAppFolder() + "/Config");
    // The folder is ensured first; the cache holds the list as fetched plus one CRLF.
    ws::WriteTextFile(GetLmStudioModelsCachePath(), models + "\r\n");
    ws::SaveAppConfig();
    return true;
}

std::string GetDefaultMcpUrl() { return "http://127.0.0.1:5555/mcp"; }

}  // namespace mardotel::providers
