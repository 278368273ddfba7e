/*
 * Runs the local model server's advanced chats. A text or vision messages array is built, the
 * model selector is resolved to a primary and an optional fallback instance, and each attempt
 * tries the primary and then the fallback through the tool mode. Tool modes 0 to 2 pick one route
 * (plain chat, local tool loop, remote MCP); modes 3 and 4 run two routes in turn when the first
 * comes back blank. A selector with a non-local provider prefix goes to the external provider
 * instead. Errors go to the client's shared state, and the busy count is held while local attempts
 * run.
 */
#include "model_clients/lms/lms_advanced_chat.h"

#include <algorithm>

#include "json/error_state.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/detail/lms_image_file.h"
#include "model_clients/lms/detail/lms_messages_text.h"
#include "model_clients/lms/detail/lms_retry_sleep.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/lms_chat.h"
#include "model_clients/lms/lms_cloud_bridge.h"
#include "model_clients/lms/lms_load_table.h"
#include "model_clients/lms/lms_locks.h"
#include "model_clients/lms/lms_mcp_chat.h"
#include "model_clients/lms/lms_mcp_settings.h"
#include "model_clients/lms/lms_model_resolution.h"
#include "model_clients/lms/lms_server_urls.h"
#include "model_clients/lms/lms_tool_loop.h"
#include "platform/clock.h"

namespace mardotel::model_clients {

namespace {

using detail::Wide;

// The replacement pause set by tests, kept in a function-local static; null means the platform
// sleep is used.
detail::LmsSleepFunction& RetrySleep() {
    static detail::LmsSleepFunction sleep = nullptr;
    return sleep;
}

void PauseBetweenAttempts(unsigned ms) {
    if (RetrySleep() != nullptr)
        RetrySleep()(ms);
    else
        platform::SleepMilliseconds(ms);
}

bool IsBlank16(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

// Holds one count of the busy counter for a scope.
class BusyScope {
public:
    BusyScope() { LMS_EnterBusy(); }
    ~BusyScope() { LMS_LeaveBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Tries mode `first`, and only a blank answer leads to mode `second`. The first mode's error is
// saved so that, when the second is also blank and leaves no error text, the caller still sees why
// the first failed. An error text set by the second run is kept instead.
std::u16string RunFirstThenSecond(std::int32_t first, std::int32_t second, const char* switchLine,
                                  const std::string& instance, const std::u16string& messages, float temperature,
                                  std::int32_t maxTokens, const std::string& label, const std::string& url,
                                  const std::u16string& allowedTools) {
    std::u16string answer =
        LMS_AdvancedChatOnce(first, instance, messages, temperature, maxTokens, label, url, allowedTools);
    if (!IsBlank16(answer)) return answer;
    detail::LmsClientState& s = detail::LmsState();
    const std::int32_t savedCode = s.lastErrorCode;
    const std::string savedText = s.lastErrorText;
    json::WriteDebugLog(4, switchLine);
    answer = LMS_AdvancedChatOnce(second, instance, messages, temperature, maxTokens, label, url, allowedTools);
    if (IsBlank16(answer) && detail::IsBlank(s.lastErrorText)) detail::SetLmsError(savedCode, savedText);
    return answer;
}

}  // namespace

void detail::SetLmsRetrySleepForTests(LmsSleepFunction sleep) { RetrySleep() = sleep; }

// Mode 1 runs the local tool loop, mode 2 the remote MCP route, and any other value a plain chat
// completion. The MCP label, URL and allowed tools matter only to mode 2's fallback.
std::u16string LMS_AdvancedChatOnce(std::int32_t mode, const std::string& instance, const std::u16string& messages,
                                    float temperature, std::int32_t maxTokens, const std::string& mcpLabel,
                                    const std::string& mcpUrl, const std::u16string& allowedTools) {
    const std::string base = detail::LmsState().baseUrl;
    if (mode == 1) {
        json::WriteDebugLog(2, "LMS advanced chat: mode=local_only endpoint=" + base + "/chat/completions");
        return LMS_ChatWithToolLoop(instance, messages, temperature, maxTokens, 6);
    }
    if (mode == 2) {
        json::WriteDebugLog(2, "LMS advanced chat: mode=remote_only preferring native endpoint=" +
                                   LMS_GetNativeChatURL() + ", fallback=" + base + "/responses" +
                                   ", server_label=" + mcpLabel + ", server_url=" + mcpUrl);
        // The native MCP route is tried first; only a blank answer falls back to the responses
        // endpoint with the label, URL and allowed tools.
        std::u16string answer = LMS_NativeMcpChatCompletion(instance, messages, temperature, maxTokens, "", true);
        if (!IsBlank16(answer)) return answer;
        json::WriteDebugLog(4, "LMS advanced chat: native MCP path returned empty result, falling back to /v1/responses.");
        return LMS_RemoteMcpChatCompletion(instance, messages, temperature, maxTokens, mcpLabel, mcpUrl, allowedTools);
    }
    json::WriteDebugLog(2, "LMS advanced chat: mode=none endpoint=" + base + "/chat/completions");
    return LMS_ChatCompletion(instance, messages, temperature, maxTokens);
}

std::u16string LMS_AdvancedChatWithModeSwitch(std::int32_t mode, const std::string& instance,
                                              const std::u16string& messages, float temperature,
                                              std::int32_t maxTokens, const std::string& mcpLabel,
                                              const std::string& mcpUrl, const std::u16string& allowedTools) {
    // Mode 3 is local then remote, mode 4 is remote then local, and any value outside 0..4 runs as
    // 0.
    if (mode == 3)
        return RunFirstThenSecond(1, 2, "LMS advanced chat: local_only returned empty result, switching to remote_only.",
                                  instance, messages, temperature, maxTokens, mcpLabel, mcpUrl, allowedTools);
    if (mode == 4)
        return RunFirstThenSecond(2, 1, "LMS advanced chat: remote_only returned empty result, switching to local_only.",
                                  instance, messages, temperature, maxTokens, mcpLabel, mcpUrl, allowedTools);
    if (mode < 0 || mode > 2) mode = 0;
    return LMS_AdvancedChatOnce(mode, instance, messages, temperature, maxTokens, mcpLabel, mcpUrl, allowedTools);
}

std::u16string LMS_ChatWithHistoryAdvanced(const std::string& modelSelector, const std::u16string& messagesJson,
                                           float temperature, std::int32_t maxTokens, std::int32_t toolMode,
                                           std::int32_t attempts, std::int32_t allowFallback,
                                           const std::string& mcpLabel, const std::string& mcpUrl,
                                           const std::u16string& allowedTools) {
    detail::EnsureLmsInitialized();
    detail::LmsClientState& s = detail::LmsState();
    // Attempts come from the argument, else the client setting, else 3, and are clamped to 1..10.
    // An argument of 0 with a setting of 0 gives 3; an argument of 25 gives 10.
    if (attempts < 1) attempts = s.retryAttempts < 1 ? 3 : s.retryAttempts;
    attempts = std::clamp(attempts, 1, 10);
    if (toolMode < 0 || toolMode > 4) toolMode = 0;
    const std::string label = LMS_GetMcpServerLabel(mcpLabel);
    const std::string url = LMS_NormalizeMcpUrl(mcpUrl);
    // The base delay is kept within 350..5000 ms: below 50 becomes 350, and above 5000 becomes
    // 5000. The pause grows with the attempt number, so 350 gives pauses of 350, 700 and 1050 ms
    // over three attempts; a pause also follows the final failed attempt.
    std::int32_t delay = s.retryDelayMs;
    if (delay < 50) delay = 350;
    if (delay > 5000) delay = 5000;

    const std::string selector = detail::TrimSpaces(modelSelector);
    // Error and reasoning are cleared so that blank results below can be told apart from stale
    // ones.
    detail::SetLmsError(0, "");
    s.lastReasoning.clear();
    json::WriteDebugLog(2, "LMS_ChatWithHistoryAdvanced: tool_mode=" + LMS_GetToolModeName(toolMode) +
                               ", remote_label=" + label + ", remote_url=" + url);

    std::string provider, model;
    std::string request = selector;
    // A provider prefix other than "local" bypasses the local server. Tool modes 2 and above need
    // the local server and are refused with 708, while mode 1 asks the external provider for
    // tools. A "local" prefix is stripped, and the rest is resolved as usual.
    if (LMS_ParseProviderPrefix(selector, provider, model)) {
        if (provider != "local") {
            if (toolMode >= 2) {
                detail::SetLmsError(708, "Advanced LM Studio remote MCP mode is only supported for local LM Studio "
                                         "models.");
                return {};
            }
            return LMS_CallExternalProvider(provider, model, u"", messagesJson, temperature, maxTokens, toolMode == 1);
        }
        request = model;
    }

    // The busy count is held from here to every return, the failure paths included.
    const BusyScope busy;
    std::string primary, fallback;
    // Resolution may already have set an error text; for a blank primary, that text is kept and a
    // default is supplied only when none is set.
    LMS_ResolveModelSelection(request, allowFallback != 0 ? 1 : 0, primary, fallback);
    if (detail::IsBlank(primary)) {
        s.lastErrorCode = 705;
        if (s.lastErrorText.empty()) s.lastErrorText = "No currently loaded model available.";
        return {};
    }
    std::u16string answer;
    // Each attempt notes the slot request before calling, then tries the primary and, if set, the
    // fallback. The first non-blank answer ends the loop without a pause.
    for (std::int32_t i = 1; i <= attempts; ++i) {
        LMS_NoteSlotRequest(primary);
        answer = LMS_AdvancedChatWithModeSwitch(toolMode, primary, messagesJson, temperature, maxTokens, label, url,
                                                allowedTools);
        if (!IsBlank16(answer)) break;
        if (!fallback.empty()) {
            LMS_NoteSlotRequest(fallback);
            answer = LMS_AdvancedChatWithModeSwitch(toolMode, fallback, messagesJson, temperature, maxTokens, label,
                                                    url, allowedTools);
            if (!IsBlank16(answer)) break;
        }
        PauseBetweenAttempts(static_cast<unsigned>(delay * i));
    }
    // When all attempts are blank, 706 is recorded only if no other code was set, and its text
    // names the attempt count.
    if (IsBlank16(answer)) {
        if (s.lastErrorCode == 0) s.lastErrorCode = 706;
        if (detail::IsBlank(s.lastErrorText))
            s.lastErrorText = "LM Studio advanced chat returned empty assistant content after " +
                              std::to_string(attempts) + " attempts.";
    }
    return answer;
}

std::u16string LMS_BuildMessagesText(const std::u16string& systemText, const std::u16string& userText) {
    return detail::SystemUserMessagesText(systemText, userText);
}

std::u16string LMS_ChatAdvanced(const std::string& modelSelector, const std::u16string& systemText,
                                const std::u16string& userText, float temperature, std::int32_t maxTokens,
                                std::int32_t toolMode, std::int32_t attempts, std::int32_t allowFallback,
                                const std::string& mcpLabel, const std::string& mcpUrl,
                                const std::u16string& allowedTools) {
    const std::u16string messages = LMS_BuildMessagesText(systemText, userText);
    if (IsBlank16(messages)) {
        detail::SetLmsError(704, "Failed to build advanced LM Studio messages payload.");
        return {};
    }
    return LMS_ChatWithHistoryAdvanced(modelSelector, messages, temperature, maxTokens, toolMode, attempts,
                                       allowFallback, mcpLabel, mcpUrl, allowedTools);
}

// Returns empty for blank Base64 or for any failed path write; after the first failed setter, `ok`
// stops the rest.
std::u16string LMS_BuildVisionMessages(const std::u16string& systemText, const std::u16string& prompt,
                                       const std::string& imageBase64, const std::string& mimeType,
                                       const std::string& imageDetail) {
    const std::string base64 = detail::TrimSpaces(imageBase64);
    if (base64.empty()) return {};
    // The MIME type defaults to image/png, and the detail level is lowercased: "High" gives
    // "high". An empty level adds no detail member.
    std::string type = detail::TrimLower(mimeType);
    if (type.empty()) type = "image/png";
    const std::string level = detail::TrimLower(imageDetail);
    std::u16string text = prompt;
    if (IsBlank16(text)) text = u"Analyze the provided image.";
    const std::u16string url = Wide("data:" + type + ";base64," + imageBase64);

    const detail::OwnedJsonDoc doc = detail::OwnedJsonDoc::FromWide(u"[]");
    if (!doc) return {};
    const json::JsonDocHandle h = doc.get();
    bool ok = true;
    const auto set = [&](const std::u16string& path, const std::u16string& value) {
        if (ok) ok = json::W_JSON_SetStringByPath(h, path, value) == 0;
    };
    // The user message sits at index 0, or at 1 when a non-blank system text takes index 0. Its
    // content holds the text part, then the image part with a data URL.
    std::u16string user = u"[0]";
    if (!IsBlank16(systemText)) {
        set(u"[0].role", u"system");
        set(u"[0].content", systemText);
        user = u"[1]";
    }
    set(user + u".role", u"user");
    set(user + u".content[0].type", u"text");
    set(user + u".content[0].text", text);
    set(user + u".content[1].type", u"image_url");
    set(user + u".content[1].image_url.url", url);
    if (!level.empty()) set(user + u".content[1].image_url.detail", Wide(level));
    return ok ? json::W_JSON_ToString(h, 0, 0) : std::u16string();
}

std::u16string LMS_VisionChatAdvanced(const std::string& modelSelector, const std::u16string& systemText,
                                      const std::u16string& prompt, const std::string& imageBase64,
                                      const std::string& mimeType, float temperature, std::int32_t maxTokens,
                                      std::int32_t attempts, std::int32_t allowFallback, const std::string& imageDetail,
                                      const std::string& outputMode) {
    // A blank result means either blank Base64 or a build failure, and the 706 text tells which.
    const std::u16string messages = LMS_BuildVisionMessages(systemText, prompt, imageBase64, mimeType, imageDetail);
    if (IsBlank16(messages)) {
        detail::SetLmsError(706, detail::IsBlank(imageBase64) ? "Vision call failed: imageBase64 is empty."
                                                              : "Failed to build advanced LM Studio vision payload.");
        return {};
    }
    // The output mode appears only in the debug line.
    const std::string mode = detail::TrimSpaces(outputMode);
    json::WriteDebugLog(2, "LMS_VisionChatAdvanced: endpoint=" + detail::LmsState().baseUrl + "/chat/completions" +
                               (mode.empty() ? "" : ", output_mode=" + mode));
    // Vision calls always use tool mode 0 with no MCP server or allowed tools.
    return LMS_ChatWithHistoryAdvanced(modelSelector, messages, temperature, maxTokens, 0, attempts, allowFallback, "",
                                       "", u"");
}

std::u16string LMS_VisionChatAdvancedFile(const std::string& modelSelector, const std::u16string& systemText,
                                          const std::u16string& prompt, const std::string& imagePath,
                                          float temperature, std::int32_t maxTokens, std::int32_t attempts,
                                          std::int32_t allowFallback, const std::string& imageDetail,
                                          const std::string& outputMode) {
    std::string base64, mime;
    // LoadVisionImage records 706 with its reason on failure, so nothing more is set here.
    if (!detail::LoadVisionImage(imagePath, base64, mime)) return {};
    return LMS_VisionChatAdvanced(modelSelector, systemText, prompt, base64, mime, temperature, maxTokens, attempts,
                                  allowFallback, imageDetail, outputMode);
}

}  // namespace mardotel::model_clients
