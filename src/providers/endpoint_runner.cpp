/*
 * Sends one prompt to an endpoint provider and judges the reply. CallEndpointProvider validates
 * the provider and opens a CallBudget, which puts one deadline on every HTTP request of the call.
 * It then resolves the model, makes or takes a run folder, and writes the prompt, meta and request
 * files. ConfigureClient sets up the chat client before the request JSON is built and sent.
 * Afterwards the masked raw response, the result and any error are written, one "Provider prompt"
 * line is logged, and the outcome maps to a ProviderRunCode. For stages listed in
 * kStructuredMarkers, a tool-capable reply must carry fixed markers.
 */
#include "providers/endpoint_runner.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "http/text_ops.h"
#include "http/thread_state.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/winhttp.h"
#include "json/encoding.h"
#include "model_clients/chat_completion.h"
#include "model_clients/chat_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "providers/endpoint_failure.h"
#include "providers/endpoint_models.h"
#include "providers/process_runner.h"
#include "providers/run_files.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_limits.h"
#include "workspace/runs_in_flight.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
namespace aiu = mardotel::model_clients;
using ws::Trim;

// The transport name is written to meta.txt and the log. Only kToolCapableTransport triggers the
// structured-reply check.
constexpr const char* kToolCapableTransport = "tool-capable-endpoint-agent";
constexpr const char* kPlainTransport = "plain-endpoint";
// A prompt holding this marker asks for a tool plan. Such a prompt gets the /no_think switch on
// kProviderLmStudio and skips the structured-reply check.
constexpr std::string_view kToolPlanMarker = "ToolPlanVersion=1";
constexpr std::string_view kNoThink = "/no_think";

// One required reply marker: the canonical stage key it belongs to, the upper-case text searched
// for in the reply, and the error text used when it is missing.
struct StructuredMarker {
    std::string_view stage;
    std::string_view marker;
    std::string_view message;
};

// Searched in this order; the first missing marker of a stage decides.
constexpr std::array<StructuredMarker, 19> kStructuredMarkers{{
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
    {kPlannerReplyRules, "DECISION=", "Planner response did not include Decision=."},
}};

// The stage column of kStructuredMarkers is compared with this key as it stands, so every entry
// there must already be in canonical form.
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
    // The value is in whole seconds, rounded down: 90500 ms shows as 90.
    meta += "\r\ntimeoutSeconds=" + std::to_string(ws::GetStageTimeoutMs(stage) / 1000);
    // A zero limit is marked as omitted. ConfigureClient passes any value below 1 to the client as
    // 0.
    meta += "\r\nmaxTokens=" + std::to_string(maxTokens) + (maxTokens == 0 ? " (omitted from request)" : "");
    meta += "\r\nrunFolder=" + std::string(runFolder);
    meta += "\r\ntimestamp=" + ws::GetTimestamp();
    return meta;
}

// LM Studio's reasoning models think at length before a tool plan; the
// switch asks them not to. A prompt that already starts with it is kept.
std::string WithNoThink(int index, std::string_view prompt) {
    // Only kProviderLmStudio prompts that carry the tool-plan marker are changed; every other
    // prompt is returned as it is.
    if (index != ws::kProviderLmStudio || prompt.find(kToolPlanMarker) == std::string_view::npos)
        return std::string(prompt);
    // Leading spaces are skipped before looking for an existing switch, so "  /no_think ..." is
    // not prefixed twice. Tabs or line breaks in front of it are not skipped.
    const std::size_t first = prompt.find_first_not_of(' ');
    if (first != std::string_view::npos && prompt.substr(first, kNoThink.size()) == kNoThink)
        return std::string(prompt);
    // The result is "/no_think", CR LF, then the unchanged prompt.
    return std::string(kNoThink) + "\r\n" + std::string(prompt);
}

// The whole endpoint call's time: one deadline for every request of it
// (model listing and lookup, chat), each of which is given what is left as
// its whole time and ends at the deadline whatever the server sends. The
// thread's own HTTP time-outs and deadline come back when the call ends.
class CallBudget {
public:
    // Members are initialised in declaration order. The comma expression in ready_ therefore sets
    // up the HTTP layer before the getters read the thread's current time-outs, and deadline_ can
    // use the clamped limitMs_. A limit of 0 or below becomes 1 ms, so the budget is never
    // open-ended.
    explicit CallBudget(long long limitMs)
        : ready_((http::HTP_EnsureInitialized(), true)),
          limitMs_(std::max<long long>(limitMs, 1)),
          deadline_(platform::MonotonicMilliseconds() + static_cast<std::uint64_t>(limitMs_)),
          resolve_(http::HTP_GetResolveTimeout()),
          connect_(http::HTP_GetConnectTimeout()),
          send_(http::HTP_GetSendTimeout()),
          receive_(http::HTP_GetReceiveTimeout()),
          maxReply_(http::HTP_GetMaxReplyBytes()),
          outerDeadline_(http::HTP_GetDeadline()) {
        // A failure of an earlier call must not be taken for this one's.
        http::HTP_ClearError(0);
        // The reply size bound comes from the settings for this call only; the destructor puts
        // back the previous bound.
        http::HTP_SetMaxReplyBytes(ws::GetMaxReplyBytes());
        // A caller's own deadline that comes sooner still holds.
        if (outerDeadline_ != 0) deadline_ = std::min(deadline_, outerDeadline_);
        // Example: a 60000 ms limit at monotonic time 1000 gives 61000. An outer deadline of 30000
        // lowers it to 30000.
        http::HTP_SetDeadline(deadline_);
    }
    ~CallBudget() {
        // The values read at construction are put back on every return path, because the budget
        // lives on the caller's stack.
        http::HTP_SetTimeouts(Stored(resolve_), Stored(connect_), Stored(send_), Stored(receive_));
        http::HTP_SetMaxReplyBytes(maxReply_);
        http::HTP_SetDeadline(outerDeadline_);
    }
    CallBudget(const CallBudget&) = delete;
    CallBudget& operator=(const CallBudget&) = delete;

    // Caps the idle limits of the next requests by what is left; false when
    // nothing is. (The deadline itself holds for every request regardless.)
    bool Bound() {
        const std::uint64_t now = platform::MonotonicMilliseconds();
        if (now >= deadline_) return false;
        // The remaining time is clamped to INT32_MAX, so the cast to the setter's 32-bit type
        // cannot wrap.
        const auto left = static_cast<std::int32_t>(std::min<std::uint64_t>(deadline_ - now, INT32_MAX));
        // A positive default is capped at what is left; a default of 0 or below, meaning no limit
        // of its own, is replaced by what is left. Example: with 8000 ms left, a default of 60000
        // becomes 8000 and one of 5000 stays 5000.
        const auto cap = [left](std::int32_t own) { return own > 0 ? std::min(own, left) : left; };
        http::HTP_SetTimeouts(cap(http::kDefaultResolveTimeout), cap(http::kDefaultConnectTimeout),
                              cap(http::kDefaultSendTimeout), left);
        return true;
    }
    bool RanOut() const { return platform::MonotonicMilliseconds() >= deadline_; }
    // The reason a request that ran out of the call's time gives.
    std::string TimedOutReason(const std::string& endpoint) const {
        // The figure is the configured limit rounded up to whole seconds, not the time actually
        // spent: 1500 ms reads "2 s".
        return " (" + endpoint + ": timed out after " + std::to_string((limitMs_ + 999) / 1000) + " s)";
    }

private:
    // A stored 0 means no limit, which the setter takes as -1.
    static std::int32_t Stored(std::int32_t ms) { return ms == 0 ? -1 : ms; }

    bool ready_;
    long long limitMs_;
    std::uint64_t deadline_;
    std::int32_t resolve_, connect_, send_, receive_;
    std::uint64_t maxReply_;
    std::uint64_t outerDeadline_;
};

// " (<url>: <reason>)" when the last request failed below HTTP (no server
// reached, the connection or TLS failed, a reply unusable or above the
// bound), else "". The URL is the endpoint's base, which never holds the key.
std::string TransportReason(const std::string& endpoint) {
    namespace wh = platform::winhttp;
    const auto reason = [&](const std::string& why) { return " (" + endpoint + ": " + why + ")"; };
    // The code belongs to the most recent request on this thread. Any code not listed gives an
    // empty reason, so the caller's text stays unchanged.
    switch (http::HTP_GetLastError()) {
        case wh::kErrorCannotConnect: return reason("connection refused");
        case wh::kErrorNameNotResolved: return reason("host name not resolved");
        case wh::kErrorConnectionError: return reason("connection reset");
        case wh::kErrorTimeout: return reason("timed out");
        case wh::kErrorSecureFailure: return reason("TLS failure");
        case wh::kErrorCertDateInvalid: return reason("TLS failure: certificate expired or not yet valid");
        case wh::kErrorCertNameInvalid: return reason("TLS failure: certificate name mismatch");
        case wh::kErrorInvalidServerResponse: return reason("invalid server response");
        case wh::kErrorRedirectFailed: return reason("redirect failed");
        case http::kErrorReplyTooLarge:
            // Shifting right by 20 turns bytes into whole MiB, rounded down.
            return reason("reply larger than the limit of " + std::to_string(http::HTP_GetMaxReplyBytes() >> 20) +
                          " MiB (Limit.MaxReplyMegabytes)");
        default: return {};
    }
}

void ConfigureClient(int index, const std::string& model, const std::string& endpoint) {
    const int maxTokens = ws::GetEndpointMaxTokens(index);
    // This is applied again on every call, so the key, model and URLs are those of this provider.
    // Both URLs hang off the same base: ".../v1" gives ".../v1/chat/completions".
    aiu::AIU_Initialize();
    aiu::AIU_SetAPI_Key(ws::GetProviderApiKey(index));
    aiu::AIU_SetModel(model);
    aiu::AIU_SetChatEndpoint(endpoint + "/chat/completions");
    aiu::AIU_SetResponsesEndpoint(endpoint + "/responses");
    aiu::AIU_SetCopyToClipboard(0);
    // Values below 1 become 0.
    aiu::AIU_SetMaxToken(maxTokens < 1 ? 0u : static_cast<std::uint32_t>(maxTokens));
}

}  // namespace

ProviderRunCode CallEndpointProvider(int providerIndex, std::string_view stage, std::string_view prompt,
                                     std::string& reply, std::string& error, std::string_view runFolder,
                                     std::string_view replyRules, long long timeoutMs) {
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
    // A blank PathOrUrl falls back to the provider's default base. Trailing slashes are dropped so
    // the appended paths do not double them.
    const std::string endpoint =
        ws::TrimTrailingSlashes(record.PathOrUrl.str(), GetDefaultEndpointBaseUrl(providerIndex));
    // A timeoutMs of 0 or below means the stage's configured time-out.
    CallBudget budget(timeoutMs > 0 ? timeoutMs : ws::GetStageTimeoutMs(stage));
    std::string model;
    // Bound() runs first, so the requests of the model lookup are capped by the budget. When the
    // time is already gone, the lookup is skipped and resolved is false.
    const bool resolved = budget.Bound() && ResolveProviderModel(providerIndex, model, problem);
    // The deadline is checked before other failures, so a listing cut off by it reports
    // kRunTimedOut rather than kProviderRunNoModel.
    if (!resolved && budget.RanOut()) {
        error = (Trim(problem).empty() ? std::string("Model listing failed.") : problem) +
                budget.TimedOutReason(endpoint);
        return kRunTimedOut;
    }
    if (!resolved) {
        // A listing that failed below HTTP gets the transport reason appended; otherwise the
        // message stands alone.
        error = problem + TransportReason(endpoint);
        return kProviderRunNoModel;
    }
    std::string folder = Trim(runFolder);
    const bool ownFolder = folder.empty();
    if (ownFolder) folder = ws::MakeProviderRunFolder(providerIndex);
    if (!ws::EnsureFolder(folder)) {
        error = "Could not create provider run folder: " + folder;
        return kProviderRunNoFolder;
    }
    // The run's files hold the prompt and the reply: the folder this call
    // made is its owner's only, as the settings are (a caller's folder keeps
    // its mode; the files are private either way).
    if (ownFolder) platform::SetFileMode(folder, 0700);
    // The guard lives until the call returns, which covers every file write and the request below.
    const ws::RunInFlight inFlight(folder);

    const std::string transport = GetEndpointTransport(providerIndex, stage);
    // prompt.txt keeps the prompt as the caller gave it. The form actually sent, with any
    // /no_think, shows in request.json.
    WriteRunTextFile(JoinPath(folder, "prompt.txt"), prompt);
    WriteRunTextFile(JoinPath(folder, "meta.txt"), MetaText(providerIndex, stage, transport, endpoint, model, folder));

    const std::string sent = WithNoThink(providerIndex, prompt);
    const std::u16string wide = http::HTP_Utf8ToWide(sent);
    ConfigureClient(providerIndex, model, endpoint);
    const std::string request = aiu::AIU_CreatePromptChatJSON(wide, {}, {});
    // request.json is written only when the built request is not blank.
    if (!Trim(request).empty()) WriteRunTextFile(JoinPath(folder, "request.json"), request);

    // A server may quote the key back: nothing from its reply is kept or
    // passed on with the key in it.
    if (budget.Bound())
        reply = aiu::MaskApiKey(ws::TrimTrailingNewlines(json::WideToAnsi(aiu::AIU_ChatCompletion(wide))));
    // A call that passed the deadline but still produced text counts as a success. Only an empty
    // reply after the deadline is a time-out.
    const bool timedOut = budget.RanOut() && Trim(reply).empty();
    // The raw response is read even after a failure, so an error body is kept in response.json,
    // with the key masked.
    const std::string raw = aiu::MaskApiKey(json::WideToAnsi(aiu::AIU_GetLastRawResponse()));
    if (!Trim(raw).empty()) WriteRunTextFile(JoinPath(folder, "response.json"), raw);
    const bool gotText = !Trim(reply).empty();
    if (gotText) WriteRunTextFile(JoinPath(folder, "result.txt"), reply);
    std::string reason;
    if (aiu::AIU_GetLastErrorCode() != 0 || timedOut) {
        error = aiu::MaskApiKey(ws::TrimTrailingNewlines(json::WideToAnsi(aiu::AIU_GetLastError())));
        if (error.empty()) error = "Endpoint provider call failed.";
        // WithServerMessage reads this thread's last HTTP reply. It puts the server's own message
        // first when that reply carried an error status.
        error = WithServerMessage(error);
        // A time-out takes its reason from the budget, anything else from the transport error
        // code. The same suffix also ends the log line.
        reason = timedOut ? budget.TimedOutReason(endpoint) : TransportReason(endpoint);
        error += reason;
        WriteRunTextFile(JoinPath(folder, "error.txt"), error);
    }

    ws::AppLog("Provider prompt | key=" + ws::GetProviderKey(providerIndex) + " | stage=" + std::string(stage) +
               " | transport=" + transport + " | endpoint=" + endpoint + " | model=" + model +
               " | runFolder=" + folder + " | ok=" + (gotText ? "yes" : "no") + reason);
    // A time-out returns before the structure check, so error.txt keeps the failure text.
    if (timedOut) return kRunTimedOut;

    std::string missing;
    // When replyRules is given, it picks the marker set in place of the stage: passing
    // kPlannerReplyRules, for instance, requires Decision=.
    const std::string_view rules = Trim(replyRules).empty() ? stage : replyRules;
    // The check applies only to the tool-capable transport, to prompts without the tool-plan
    // marker, and to stages that have markers. An empty reply fails it on its first marker, so it
    // is reported as unstructured rather than as no text.
    if (sent.find(kToolPlanMarker) == std::string::npos && StageNeedsStructuredResponse(rules) &&
        transport == kToolCapableTransport && !ValidateStructuredResponse(rules, reply, missing)) {
        error = "Tool-capable endpoint agent returned a non-structured response. " + missing;
        WriteRunTextFile(JoinPath(folder, "error.txt"), error);
        return kProviderRunUnstructured;
    }
    if (!gotText) {
        // An earlier client error is kept; the generic text is used only when none was set.
        if (error.empty()) error = "Endpoint provider returned no text.";
        return kProviderRunNoText;
    }
    return kProviderRunOk;
}

std::string GetEndpointTransport(int providerIndex, std::string_view stage) {
    const bool toolCapable = providerIndex == ws::kProviderLmStudio || providerIndex == ws::kProviderTavenrix;
    // Only kProviderLmStudio and kProviderTavenrix are tool-capable, and never on the transcribe
    // stage.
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
    // Markers are matched as substrings of the upper-cased reply, so "status=ok" satisfies
    // STATUS=. The order of the table decides which missing marker is reported.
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
    // Besides kRunTimedOut, any text whose normalized form contains the normalized "timeout" or
    // "timed out" counts, so an error message alone can mark a run as timed out.
    return key.find(ws::NormalizeMatchKey("timeout")) != std::string::npos ||
           key.find(ws::NormalizeMatchKey("timed out")) != std::string::npos;
}

}  // namespace mardotel::providers
