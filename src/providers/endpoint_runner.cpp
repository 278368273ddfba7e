#include "providers/endpoint_runner.h"

#include <array>
#include <cstdint>

#include "http/text_ops.h"
#include "json/encoding.h"
#include "model_clients/chat_completion.h"
#include "model_clients/chat_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "providers/endpoint_models.h"
#include "providers/process_runner.h"
#include "providers/run_files.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_limits.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
namespace aiu = mardotel::model_clients;
using ws::Trim;

constexpr const char* kToolCapableTransport = "tool-capable-endpoint-agent";
constexpr const char* kPlainTransport = "plain-endpoint";
constexpr std::string_view kToolPlanMarker = "ToolPlanVersion=1";
constexpr std::string_view kNoThink = "/no_think";

struct StructuredMarker {
    std::string_view stage;
    std::string_view marker;
    std::string_view message;
};

// Searched in this order; the first missing marker of a stage decides.
constexpr std::array<StructuredMarker, 18> kStructuredMarkers{{
    {"CAPABILITY_PROBE", "STATUS=", "Capability probe response did not include Status=."},
    {"CAPABILITY_PROBE", "SUMMARY=", "Capability probe response did not include Summary=."},
    {"CAPABILITY_PROBE", "<<EVIDENCE", "Capability probe response did not include <<Evidence>>."},
    {"EXECUTION", "STATUS=", "Execution response did not include Status=."},
    {"EXECUTION", "SUMMARY=", "Execution response did not include Summary=."},
    {"EXECUTION", "<<COMMANDSATTEMPTED", "Execution response did not include <<CommandsAttempted>>."},
    {"EXECUTION", "<<FILECHANGES", "Execution response did not include <<FileChanges>>."},
    {"EXECUTION", "<<PRODUCEDARTIFACTS", "Execution response did not include <<ProducedArtifacts>>."},
    {"EXECUTION", "<<ERRORS", "Execution response did not include <<Errors>>."},
    {"TESTING", "STATUS=", "Validation response did not include Status=."},
    {"TESTING", "SUMMARY=", "Validation response did not include Summary=."},
    {"TESTING", "CONFIDENCE=", "Validation response did not include Confidence=."},
    {"TESTING", "<<ASSERTIONS", "Validation response did not include <<Assertions>>."},
    {"TESTING", "<<EVIDENCEPATHS", "Validation response did not include <<EvidencePaths>>."},
    {"TESTING", "<<FAILEDCHECKS", "Validation response did not include <<FailedChecks>>."},
    {"REVIEW", "DECISION=", "Review response did not include Decision=."},
    {"REVIEW", "SUMMARY=", "Review response did not include Summary=."},
    {"REVIEW", "<<FEEDBACK", "Review response did not include <<Feedback>>."},
}};

std::string StageKey(std::string_view stage) { return ws::CanonicalStageKey(stage); }

bool IsEndpointIndex(int index) {
    return index == ws::kProviderLmStudio || index == ws::kProviderTavenrix || index == ws::kProviderOpenAi;
}

std::string MetaText(int index, std::string_view stage, std::string_view transport, std::string_view endpoint,
                     std::string_view model, std::string_view runFolder) {
    const int maxTokens = ws::GetEndpointMaxTokens(index);
    std::string meta = "provider=" + ws::GetProviderKey(index);
    meta += "\r\nstage=" + std::string(stage);
    meta += "\r\ntransport=" + std::string(transport);
    meta += "\r\nendpoint=" + std::string(endpoint);
    meta += "\r\nmodel=" + std::string(model);
    meta += "\r\ntimeoutSeconds=" + std::to_string(ws::GetStageTimeoutMs(stage) / 1000);
    meta += "\r\nmaxTokens=" + std::to_string(maxTokens) + (maxTokens == 0 ? " (omitted from request)" : "");
    meta += "\r\nrunFolder=" + std::string(runFolder);
    meta += "\r\ntimestamp=" + ws::GetTimestamp();
    return meta;
}

// LM Studio's reasoning models think at length before a tool plan; the
// switch asks them not to. A prompt that already starts with it is kept.
std::string WithNoThink(int index, std::string_view prompt) {
    if (index != ws::kProviderLmStudio || prompt.find(kToolPlanMarker) == std::string_view::npos)
        return std::string(prompt);
    const std::size_t first = prompt.find_first_not_of(' ');
    if (first != std::string_view::npos && prompt.substr(first, kNoThink.size()) == kNoThink)
        return std::string(prompt);
    return std::string(kNoThink) + "\r\n" + std::string(prompt);
}

void ConfigureClient(int index, const std::string& model, const std::string& endpoint) {
    const int maxTokens = ws::GetEndpointMaxTokens(index);
    aiu::AIU_Initialize();
    aiu::AIU_SetAPI_Key(ws::GetProviderApiKey(index));
    aiu::AIU_SetModel(model);
    aiu::AIU_SetChatEndpoint(endpoint + "/chat/completions");
    aiu::AIU_SetResponsesEndpoint(endpoint + "/responses");
    aiu::AIU_SetCopyToClipboard(0);
    aiu::AIU_SetMaxToken(maxTokens < 1 ? 0u : static_cast<std::uint32_t>(maxTokens));
}

}  // namespace

ProviderRunCode CallEndpointProvider(int providerIndex, std::string_view stage, std::string_view prompt,
                                     std::string& reply, std::string& error, std::string_view runFolder) {
    reply.clear();
    error.clear();
    if (!IsEndpointIndex(providerIndex)) {
        error = "This provider is not an endpoint-backed workflow provider.";
        return kProviderRunNotEndpoint;
    }
    std::string problem;
    if (!ws::ValidateProvider(providerIndex, problem)) {
        error = problem;
        return kProviderRunInvalidEndpoint;
    }
    const ws::ProviderRecord& record = *ws::FindProviderRecord(providerIndex);
    const std::string endpoint =
        ws::TrimTrailingSlashes(record.PathOrUrl.str(), GetDefaultEndpointBaseUrl(providerIndex));
    std::string model;
    if (!ResolveProviderModel(providerIndex, model, problem)) {
        error = problem;
        return kProviderRunNoModel;
    }
    std::string folder = Trim(runFolder);
    if (folder.empty()) folder = ws::MakeProviderRunFolder(providerIndex);
    if (!ws::EnsureFolder(folder)) {
        error = "Could not create provider run folder: " + folder;
        return kProviderRunNoFolder;
    }

    const std::string transport = GetEndpointTransport(providerIndex, stage);
    WriteRunTextFile(JoinPath(folder, "prompt.txt"), prompt);
    WriteRunTextFile(JoinPath(folder, "meta.txt"), MetaText(providerIndex, stage, transport, endpoint, model, folder));

    const std::string sent = WithNoThink(providerIndex, prompt);
    const std::u16string wide = http::HTP_Utf8ToWide(sent);
    ConfigureClient(providerIndex, model, endpoint);
    const std::string request = aiu::AIU_CreatePromptChatJSON(wide, {}, {});
    if (!Trim(request).empty()) WriteRunTextFile(JoinPath(folder, "request.json"), request);

    reply = ws::TrimTrailingNewlines(json::WideToAnsi(aiu::AIU_ChatCompletion(wide)));
    const std::string raw = json::WideToAnsi(aiu::AIU_GetLastRawResponse());
    if (!Trim(raw).empty()) WriteRunTextFile(JoinPath(folder, "response.json"), raw);
    const bool gotText = !Trim(reply).empty();
    if (gotText) WriteRunTextFile(JoinPath(folder, "result.txt"), reply);
    if (aiu::AIU_GetLastErrorCode() != 0) {
        error = ws::TrimTrailingNewlines(json::WideToAnsi(aiu::AIU_GetLastError()));
        if (error.empty()) error = "Endpoint provider call failed.";
        WriteRunTextFile(JoinPath(folder, "error.txt"), error);
    }

    ws::AppLog("Provider prompt | key=" + ws::GetProviderKey(providerIndex) + " | stage=" + std::string(stage) +
               " | transport=" + transport + " | endpoint=" + endpoint + " | model=" + model +
               " | runFolder=" + folder + " | ok=" + (gotText ? "yes" : "no"));

    std::string missing;
    if (sent.find(kToolPlanMarker) == std::string::npos && StageNeedsStructuredResponse(stage) &&
        transport == kToolCapableTransport && !ValidateStructuredResponse(stage, reply, missing)) {
        error = "Tool-capable endpoint agent returned a non-structured response. " + missing;
        WriteRunTextFile(JoinPath(folder, "error.txt"), error);
        return kProviderRunUnstructured;
    }
    if (!gotText) {
        if (error.empty()) error = "Endpoint provider returned no text.";
        return kProviderRunNoText;
    }
    return kProviderRunOk;
}

std::string GetEndpointTransport(int providerIndex, std::string_view stage) {
    const bool toolCapable = providerIndex == ws::kProviderLmStudio || providerIndex == ws::kProviderTavenrix;
    return toolCapable && StageKey(stage) != ws::GetStageKeyTranscribe() ? kToolCapableTransport : kPlainTransport;
}

bool StageNeedsStructuredResponse(std::string_view stage) {
    const std::string key = StageKey(stage);
    for (const StructuredMarker& m : kStructuredMarkers)
        if (m.stage == key) return true;
    return false;
}

bool ValidateStructuredResponse(std::string_view stage, std::string_view reply, std::string& missing) {
    missing.clear();
    const std::string key = StageKey(stage);
    const std::string upper = ws::UpperAscii(reply);
    for (const StructuredMarker& m : kStructuredMarkers) {
        if (m.stage != key || upper.find(m.marker) != std::string::npos) continue;
        missing = m.message;
        return false;
    }
    return true;
}

bool IsTimeoutOutcome(int code, std::string_view text) {
    if (code == kRunTimedOut) return true;
    const std::string key = ws::NormalizeMatchKey(text);
    return key.find(ws::NormalizeMatchKey("timeout")) != std::string::npos ||
           key.find(ws::NormalizeMatchKey("timed out")) != std::string::npos;
}

}  // namespace mardotel::providers
