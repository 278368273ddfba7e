/*
 * Sends one system-and-user prompt to a cloud client or to the endpoint provider instead of the
 * local server, reporting the outcome through the local client's error code and text.
 * LMS_CallExternalProvider joins the prompt, formats the temperature as text, takes the cloud lock
 * for the four cloud words and looks up the key. It then dispatches to CallOpenAi, CallOpenRouter,
 * CallCloudClient with the DeepSeek or Grok table, or CallEndpoint. Each helper sets its error on
 * failure and returns the answer; the caller resets the code only when an answer came back.
 */
#include "model_clients/lms/lms_cloud_bridge.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "json/error_state.h"
#include "json/getters.h"
#include "model_clients/chat_completion.h"
#include "model_clients/client_shims.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/detail/service_host.h"
#include "model_clients/endpoint_options.h"
#include "model_clients/lms/lms_chat.h"
#include "model_clients/lms/lms_locks.h"
#include "model_clients/responses_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/environment.h"

namespace mardotel::model_clients {

namespace {

using detail::IsBlank;
using detail::Narrow;
using detail::TrimSpaces;

// Holds the cloud lock for a scope, so no way out of a call keeps it.
class CloudLockScope {
public:
    // take is false for providers other than the four cloud words, and then the destructor
    // releases nothing.
    explicit CloudLockScope(bool take) : held_(take) {
        if (held_) LMS_AcquireCloudLock();
    }
    ~CloudLockScope() {
        if (held_) LMS_ReleaseCloudLock();
    }
    CloudLockScope(const CloudLockScope&) = delete;
    CloudLockScope& operator=(const CloudLockScope&) = delete;

private:
    bool held_;
};

// The temperature as the pattern "0.0##" writes it: one to three decimals,
// always with a "." whatever the locale.
std::string TemperatureText(float temperature) {
    char buffer[64];
    // to_chars with a fixed format writes "." in any locale; three decimals are asked for, and the
    // extra zeros are trimmed below.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(temperature), std::chars_format::fixed, 3);
    // Only a failed conversion reaches this line, and the fallback is plain zero.
    if (ec != std::errc()) return "0.0";
    // The loop below drops trailing zeros but keeps one decimal: 0.7 prints "0.700" and becomes
    // "0.7", 1.25 stays "1.25", and 2 becomes "2.0".
    std::string text(buffer, end);
    while (text.ends_with('0') && text[text.size() - 2] != '.') text.pop_back();
    // A small negative such as -0.0001 prints "-0.000", trims to "-0.0" and is turned into "0.0"
    // here.
    if (text == "-0.0") text = "0.0";
    return text;
}

std::string EnvKey(const char* name) {
    const std::optional<std::string> value = platform::GetEnvVar(name);
    // An unset variable and a blank one both give an empty key, so the lookup moves on to the next
    // name.
    return value ? TrimSpaces(*value) : std::string();
}

std::string Utf8Trimmed(const std::u16string& text) { return TrimSpaces(Narrow(text)); }

std::u16string CallOpenAi(const std::string& key, const std::string& model, const std::u16string& prompt,
                          std::int32_t maxTokens, const std::string& temperature) {
    // The OpenAI client is reinitialised and reconfigured on every call. Model and token limit are
    // set only when given; otherwise whatever AIU_Initialize leaves applies.
    AIU_Initialize();
    AIU_SetAPI_Key(key);
    if (!IsBlank(model)) AIU_SetModel(model);
    if (maxTokens >= 1) AIU_SetMaxToken(static_cast<std::uint32_t>(maxTokens));
    AIU_SetTemperature(temperature);
    // Both endpoints are built from detail::ServiceBaseUrl, so the chat and the Responses fallback
    // go to the same host.
    const std::string base = detail::ServiceBaseUrl();
    AIU_SetChatEndpoint(base + "/v1/chat/completions");
    AIU_SetResponsesEndpoint(base + "/v1/responses");
    std::u16string answer = AIU_ChatCompletion(prompt);
    if (!detail::IsBlank(Narrow(answer))) return answer;

    // The chat error is read now, before the Responses call runs, so that both errors can be
    // reported.
    const std::string chatError = Utf8Trimmed(AIU_GetLastError());
    std::u16string raw;
    // The fallback sends the same joined prompt. LMS_ReadResponsesOutputText gives empty for a
    // reply it cannot parse, which leads to the error below.
    AIU_CallOpenAIResponses(prompt, 0, raw, {});
    std::u16string fallback = LMS_ReadResponsesOutputText(raw);
    if (!detail::IsBlank(Narrow(fallback))) return fallback;
    const std::string responsesError = Utf8Trimmed(AIU_GetLastError());
    // Chat "timeout" and responses "401" give "timeout | responses: 401"; a blank chat error
    // leaves only the Responses one.
    const std::string detailText = chatError.empty() ? responsesError : chatError + " | responses: " + responsesError;
    // The combined detail goes through MaskSecret with the key before it is stored as error 703.
    detail::SetLmsError(703, "OpenAI call failed (chat+responses): " + detail::MaskSecret(detailText, key));
    return {};
}

std::u16string CallOpenRouter(const std::string& key, const std::string& model, const std::u16string& prompt,
                              std::int32_t maxTokens, const std::string& temperature) {
    constexpr const char* kTag = "LMS_CallExternalProvider[openrouter]: ";
    // Each step is logged at level 2 under the tag; the key appears only as its length.
    const auto debug = [&](const std::string& line) { json::WriteDebugLog(2, kTag + line); };
    debug("enter, model=" + detail::CutText(model, 120) + ", key_len=" + std::to_string(key.size()));
    AIO_Initialize();
    debug("AIO_Initialize done");
    AIO_SetAPI_Key(key);
    debug("AIO_SetAPI_Key done");
    // A fixed provider-routing object and four retries are set on every call.
    AIO_SetProvider("{\"allow_fallbacks\":true,\"data_collection\":\"allow\"}");
    debug("AIO_SetProvider done");
    AIO_SetRetries(4);
    debug("AIO_SetRetries done, retries=" + std::to_string(AIO_GetRetries()));
    if (!IsBlank(model)) AIO_SetModel(model);
    debug("AIO_SetModel done, active_model=" + detail::CutText(AIO_GetModel(), 120));
    if (maxTokens >= 1) AIO_SetMaxTokens(maxTokens);
    AIO_SetTemperature(temperature);
    debug("before AIO_ChatCompletion, prompt_len=" + std::to_string(prompt.size()));
    std::u16string answer = AIO_ChatCompletion(prompt);
    debug("after AIO_ChatCompletion, result_len=" + std::to_string(answer.size()) +
          ", aio_err=" + std::to_string(AIO_GetLastErrorCode()));
    // A blank answer is still returned, with 703 set beside it; the caller treats a blank answer
    // as failure.
    if (IsBlank(Narrow(answer)))
        detail::SetLmsError(703, "OpenRouter call failed: " + detail::MaskSecret(Narrow(AIO_GetLastErrorText()), key));
    return answer;
}

// DeepSeek and Grok: the same steps on their own client.
struct CloudClient {
    // One table of these pointers per client lets DeepSeek and Grok share CallCloudClient; failure
    // is the prefix of the error text.
    void (*initialize)();
    void (*setKey)(const std::string&);
    void (*setModel)(const std::string&);
    void (*setMaxTokens)(std::int32_t);
    void (*setTemperature)(const std::string&);
    std::u16string (*chat)(const std::u16string&);
    std::u16string (*lastError)();
    const char* failure;
};

std::u16string CallCloudClient(const CloudClient& c, const std::string& key, const std::string& model,
                               const std::u16string& prompt, std::int32_t maxTokens, const std::string& temperature) {
    c.initialize();
    c.setKey(key);
    if (!IsBlank(model)) c.setModel(model);
    if (maxTokens >= 1) c.setMaxTokens(maxTokens);
    c.setTemperature(temperature);
    std::u16string answer = c.chat(prompt);
    // c.failure already ends in ": ", so the text reads "Grok call failed: " followed by the
    // masked client error.
    if (IsBlank(Narrow(answer))) detail::SetLmsError(703, c.failure + detail::MaskSecret(Narrow(c.lastError()), key));
    return answer;
}

std::u16string CallEndpoint(const std::string& model, const std::u16string& systemText,
                            const std::u16string& userText, std::int32_t maxTokens, const std::string& temperature,
                            bool& built) {
    built = false;
    // The endpoint's model option is replaced only when a model is given. A blank provider option
    // is filled with "api-provider" and stays set.
    if (!IsBlank(model)) EndpointOption_SetModel(model);
    if (IsBlank(EndpointOption_GetProvider())) EndpointOption_SetProvider("api-provider");
    std::string messages;
    // A failed build sets 706 and leaves built false, telling the caller that no request was made.
    if (!LMS_BuildSystemUserMessages(systemText, userText, messages)) {
        detail::SetLmsError(706, "API-Provider call failed: could not build chat messages.");
        return {};
    }
    built = true;
    std::string result;
    // The temperature text is turned back into a number; strtod stops at the first character it
    // cannot read.
    const std::int32_t ok = ForwardApiProviderChat(messages, maxTokens, std::strtod(temperature.c_str(), nullptr), result);
    std::u16string answer;
    std::u16string error;
    // Status "ok", trimmed and in any case, gives text. Any other status gives error, or
    // error_hint when error is blank. A result that does not parse leaves both empty.
    if (const detail::OwnedJsonDoc doc = detail::OwnedJsonDoc::FromUtf8(result)) {
        if (detail::TrimLower(Narrow(json::W_JSON_GetStringByPath(doc.get(), u"status"))) != "ok") {
            error = json::W_JSON_GetStringByPath(doc.get(), u"error");
            if (IsBlank(Narrow(error))) error = json::W_JSON_GetStringByPath(doc.get(), u"error_hint");
        } else {
            answer = json::W_JSON_GetStringByPath(doc.get(), u"text");
        }
    }
    // Both conditions are needed: status "ok" with an empty text falls through to the error chain.
    if (ok != 0 && !IsBlank(Narrow(answer))) return answer;
    std::string detailText = Narrow(error);
    // Error order: the reply's error field first, then the endpoint option's last error, then a
    // fixed text.
    if (IsBlank(detailText)) detailText = EndpointOption_GetLastError();
    if (IsBlank(detailText)) detailText = "unknown endpoint provider error";
    detail::SetLmsError(703, "API-Provider call failed: " + detailText);
    return {};
}

}  // namespace

std::string LMS_GetProviderApiKey(const std::string& provider) {
    // The word is trimmed and lower-cased, so " OpenAI " finds the openai row.
    const std::string word = detail::TrimLower(provider);
    std::string stored;
    std::vector<const char*> variables;
    if (word == "openai") {
        stored = AIU_GetAPI_Key();
        variables = {"OPENAI_API_KEY"};
    } else if (word == "anthropic") {
        stored = ReadStoredKeyStub("AnthropicAPIKey", "AnthropicAPIKey");
        variables = {"ANTHROPIC_API_KEY"};
    } else if (word == "google" || word == "gemini") {
        stored = GetGoogleApiKeyStub();
        variables = {"GOOGLE_API_KEY", "GEMINI_API_KEY"};
    } else if (word == "deepseek") {
        stored = AID_GetAPI_Key();
        variables = {"DEEPSEEK_API_KEY"};
    } else if (word == "openrouter") {
        stored = AIO_GetAPI_Key();
        variables = {"OPENROUTER_API_KEY"};
    } else if (word == "grok" || word == "xai") {
        stored = AIX_GetAPI_Key();
        variables = {"GROK_API_KEY", "GROQ_API_KEY", "XAI_API_KEY"};
    } else {
        // Unknown words return "" without reading any variable.
        return {};
    }
    // A non-blank stored key wins; otherwise each variable is read in turn. For "grok" with no
    // stored key, GROK_API_KEY unset and GROQ_API_KEY set, the GROQ value is returned.
    std::string key = TrimSpaces(stored);
    for (const char* name : variables) {
        if (!key.empty()) break;
        key = EnvKey(name);
    }
    return key;
}

std::u16string LMS_CallExternalProvider(const std::string& provider, const std::string& model,
                                        const std::u16string& systemText, const std::u16string& userText,
                                        float temperature, std::int32_t maxTokens, bool useTools) {
    const std::u16string prompt = LMS_JoinSystemUserPrompt(systemText, userText);
    const std::string t = TemperatureText(temperature);
    const std::string word = detail::TrimLower(provider);
    // Only these four words are cloud words. "xai", which LMS_GetProviderApiKey accepts, is not
    // one of them and ends in error 708.
    const bool cloud = word == "openai" || word == "deepseek" || word == "openrouter" || word == "grok";
    // The lock is taken before the key check, so even a missing-key return holds the lock and then
    // releases it.
    const CloudLockScope lock(cloud);

    // Both tables are built once, on first use, and are only read afterwards.
    static const CloudClient kDeepSeek{AID_Initialize,  AID_SetAPI_Key,     AID_SetModel,
                                       AID_SetMaxTokens, AID_SetTemperature, AID_ChatCompletion,
                                       AID_GetLastErrorText, "DeepSeek call failed: "};
    static const CloudClient kGrok{AIX_Initialize,  AIX_SetAPI_Key,     AIX_SetModel,
                                   AIX_SetMaxTokens, AIX_SetTemperature, AIX_ChatCompletion,
                                   AIX_GetLastErrorText, "Grok call failed: "};
    // The missing-key text names each cloud word's variables and setter. It stays null for other
    // words, which never reach the key check.
    const char* missing = nullptr;
    if (word == "openai")
        missing = "OpenAI API key missing. Set OPENAI_API_KEY or call AIU_SetAPI_Key.";
    else if (word == "deepseek")
        missing = "DeepSeek API key missing. Set DEEPSEEK_API_KEY or call AID_SetAPI_Key.";
    else if (word == "openrouter")
        missing = "OpenRouter API key missing. Set OPENROUTER_API_KEY or call AIO_SetAPI_Key.";
    else if (word == "grok")
        missing = "Grok/Groq API key missing. Set GROK_API_KEY, GROQ_API_KEY, or call AIX_SetAPI_Key.";

    std::u16string answer;
    if (cloud) {
        // The normalised word is passed, so the row matched is the same one that chose the branch.
        const std::string key = LMS_GetProviderApiKey(word);
        if (IsBlank(key)) {
            detail::SetLmsError(703, missing);
            return {};
        }
        if (word == "openai")
            answer = CallOpenAi(key, model, prompt, maxTokens, t);
        else if (word == "openrouter")
            answer = CallOpenRouter(key, model, prompt, maxTokens, t);
        else
            answer = CallCloudClient(word == "deepseek" ? kDeepSeek : kGrok, key, model, prompt, maxTokens, t);
    } else if (word == "endpoint") {
        bool built = false;
        answer = CallEndpoint(model, systemText, userText, maxTokens, t, built);
        // CallEndpoint has already set 706, and returning here skips the success handling.
        if (!built) return {};
    } else {
        detail::SetLmsError(708, "Unsupported external provider: " + word);
        return {};
    }

    // Only a non-blank answer resets the code to 0; a failed branch keeps the code and text it
    // set.
    if (!IsBlank(Narrow(answer))) {
        detail::LmsClientState& s = detail::LmsState();
        // The note goes in front of any earlier text, so the caller sees both.
        if (useTools) s.lastErrorText = "Cloud provider path currently ignores use_tools flag. " + s.lastErrorText;
        s.lastErrorCode = 0;
        // Text made only of spaces is emptied; earlier non-blank text stays beside code 0.
        if (IsBlank(s.lastErrorText)) s.lastErrorText.clear();
    }
    return answer;
}

}  // namespace mardotel::model_clients
