/*
 * Holds the model client's process-wide settings, normalising each value as it is stored. Setters
 * trim their input and either fall back to a default or clear the field when the value is blank,
 * unlisted or out of range. AIU_ApplyDefaults fills blank fields, or all fields when forced.
 * AIU_Initialize forces those defaults, clears the optional request members and resets the calling
 * thread's results. Default endpoints join the service base URL, or a test override, to fixed
 * paths. Every change of the API key is also passed to the error formatter, so error lines mask
 * the current key.
 */
#include "model_clients/settings.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "containers/numeric_text.h"
#include "http/thread_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/results_state.h"
#include "model_clients/detail/service_host.h"
#include "model_clients/results.h"

namespace mardotel::model_clients {
namespace {

using detail::TrimSpaces;
using detail::TrimLower;

constexpr std::int32_t kDefaultMaxTokens = 4096;
constexpr std::uint32_t kMaxTokensLimit = 512000;

constexpr const char* kDefaultModel = "gpt-4.1-nano";
constexpr const char* kDefaultVisionModel = "gpt-4o";
constexpr const char* kDefaultTranscribeModel = "gpt-4o-transcribe";
constexpr const char* kDefaultTtsModel = "tts-1";
constexpr const char* kDefaultVoice = "alloy";
constexpr const char* kDefaultImageSize = "1024x1024";
constexpr const char* kDefaultImageModel = "gpt-image-1.5";
constexpr const char* kDefaultImageQuality = "high";
constexpr const char* kDefaultImageResponseFormat = "url";
constexpr const char* kDefaultImageBackground = "auto";
constexpr const char* kDefaultImageOutputFormat = "png";
constexpr const char* kDefaultToolChoice = "auto";
constexpr const char* kDefaultResponseFormat = "text";
constexpr const char* kDefaultStore = "false";

// The process-wide settings record; zero-filled until the first defaults fill.
struct AiuSettings {
    // Stored trimmed. Each write goes through SetKeyToMask as well.
    std::string apiKey;
    std::string model;
    std::string chatEndpoint;
    std::string responsesEndpoint;
    std::string embeddingsEndpoint;
    std::string imagesEndpoint;
    std::string imageEditsEndpoint;
    // 0 means unset: AIU_ApplyDefaults replaces it with 4096, and the payload builder refuses any
    // value of 0 or less.
    std::int32_t maxTokens = 0;
    // The sampling fields hold range-checked numeric text, or empty text when unset.
    std::string temperature;
    std::string topP;
    std::int32_t stream = 0;
    // Up to four trimmed, non-empty stop strings joined by commas.
    std::string stop;
    std::string presencePenalty;
    std::string frequencyPenalty;
    std::string tools;
    std::string toolChoice;
    std::string responseFormat;
    // 0 means no seed is sent.
    std::int32_t seed = 0;
    std::string user;
    std::string store;
    std::string previousResponseId;
    std::string spareText;
    std::string transcribeEndpoint;
    std::string transcribeModel;
    std::string speechEndpoint;
    std::string ttsModel;
    std::string voice;
    std::string visionModel;
    std::string imageSize;
    std::string imageModel;
    std::string imageQuality;
    std::string imageResponseFormat;
    std::string imageBackground;
    std::string imageOutputFormat;
    std::string imageOutputCompression;
    // The switch fields hold only 0 or 1 when set through this file's setters.
    std::int32_t copyToClipboard = 0;
    std::int32_t masterSwitch = 0;
    std::int32_t chatSwitch = 0;
    std::int32_t transcriptionSwitch = 0;
    std::int32_t speechSwitch = 0;
    // Lets an unforced AIU_ApplyDefaults switch everything on only once, so switches set later
    // survive AIU_EnsureDefaults.
    bool switchesInitialised = false;
};

// One record for the whole process and not thread-local, unlike the results. Its access is not
// synchronised.
AiuSettings gSettings;

std::string gBaseOverride;  // tests only

constexpr const char* kChatPath = "/v1/chat/completions";
constexpr const char* kResponsesPath = "/v1/responses";
constexpr const char* kEmbeddingsPath = "/v1/embeddings";
constexpr const char* kImagesPath = "/v1/images/generations";
constexpr const char* kTranscribePath = "/v1/audio/transcriptions";
constexpr const char* kSpeechPath = "/v1/audio/speech";

// A non-empty test override replaces the built-in service base URL for every default endpoint
// built after it is set.
std::string_view BaseUrl() { return gBaseOverride.empty() ? std::string_view(detail::kServiceBaseUrl) : gBaseOverride; }

std::string DefaultEndpoint(const char* path) { return std::string(BaseUrl()) + path; }
std::string DefaultChatEndpoint() { return DefaultEndpoint(kChatPath); }
std::string DefaultResponsesEndpoint() { return DefaultEndpoint(kResponsesPath); }
std::string DefaultEmbeddingsEndpoint() { return DefaultEndpoint(kEmbeddingsPath); }
std::string DefaultImagesEndpoint() { return DefaultEndpoint(kImagesPath); }
std::string DefaultTranscribeEndpoint() { return DefaultEndpoint(kTranscribePath); }
std::string DefaultSpeechEndpoint() { return DefaultEndpoint(kSpeechPath); }

// The lower-cased text when it is one of `allowed`, else `fallback`.
std::string OneOf(const std::string& value, std::initializer_list<const char*> allowed, const char* fallback) {
    // Trims and lower-cases before comparing. For example, " JSON_Object " is stored as
    // "json_object", while "xml" gives the fallback.
    const std::string v = TrimLower(value);
    for (const char* a : allowed)
        if (v == a) return v;
    return fallback;
}

// Listed names lower-cased, other names as typed, empty gives the default.
std::string KnownOrTyped(const std::string& value, std::initializer_list<const char*> known, const char* fallback) {
    // For example, " Whisper-1 " becomes "whisper-1", while " My-Model " is kept as "My-Model"
    // with its case.
    const std::string typed = TrimSpaces(value);
    if (typed.empty()) return fallback;
    const std::string lower = detail::LowerAscii(typed);
    for (const char* k : known)
        if (lower == k) return lower;
    return typed;
}

// A sampling value: the numeric text as IsNumericText leaves it when its
// single-precision value lies within [low, high]; empty otherwise.
std::string SamplingValue(const std::string& value, float low, float high) {
    std::string text = TrimSpaces(value);
    // IsNumericText is given the trimmed text, and that text, as it stands after the call, is what
    // gets stored.
    if (text.empty() || !containers::IsNumericText(text)) return {};
    const float v = std::strtof(text.c_str(), nullptr);
    // Both bounds are inclusive. For temperature, "2" is kept and "2.5" clears the setting.
    return v >= low && v <= high ? text : std::string();
}

// -1 and 0 switch off and any other value switches on, so 5 is stored as 1.
std::int32_t Flag(std::int32_t v) { return v == -1 || v == 0 ? 0 : 1; }

// Fills a blank field, or any field when forced.
void FillText(std::string& field, bool force, const char* value) {
    // Only a blank field is filled. A field with text keeps that text, untrimmed.
    if (force || base::TrimBlanks(field).empty()) field = value;
}

// The same with the default endpoint of `path`, written into the field's
// own buffer: a client resets its settings often.
void FillEndpoint(std::string& field, bool force, const char* path) {
    if (force || base::TrimBlanks(field).empty()) field.assign(BaseUrl()).append(path);
}

}  // namespace

namespace detail {

std::string ServiceBaseUrl() {
    return std::string(BaseUrl());
}

void OverrideServiceBaseUrlForTests(const std::string& base) {
    gBaseOverride = base;
}

}  // namespace detail

void AIU_ApplyDefaults(std::int32_t force) {
    AiuSettings& s = gSettings;
    const bool f = force != 0;
    // The key is trimmed first, and this trimmed key is the one stored and masked at the end of
    // the function.
    const std::string key = TrimSpaces(s.apiKey);
    FillText(s.model, f, kDefaultModel);
    FillEndpoint(s.chatEndpoint, f, kChatPath);
    FillEndpoint(s.responsesEndpoint, f, kResponsesPath);
    FillEndpoint(s.embeddingsEndpoint, f, kEmbeddingsPath);
    FillEndpoint(s.imagesEndpoint, f, kImagesPath);
    FillText(s.toolChoice, f, kDefaultToolChoice);
    FillText(s.responseFormat, f, kDefaultResponseFormat);
    FillText(s.store, f, kDefaultStore);
    FillEndpoint(s.transcribeEndpoint, f, kTranscribePath);
    FillText(s.transcribeModel, f, kDefaultTranscribeModel);
    FillText(s.visionModel, f, kDefaultVisionModel);
    FillEndpoint(s.speechEndpoint, f, kSpeechPath);
    FillText(s.ttsModel, f, kDefaultTtsModel);
    FillText(s.voice, f, kDefaultVoice);
    FillText(s.imageSize, f, kDefaultImageSize);
    FillText(s.imageModel, f, kDefaultImageModel);
    FillText(s.imageQuality, f, kDefaultImageQuality);
    FillText(s.imageResponseFormat, f, kDefaultImageResponseFormat);
    FillText(s.imageBackground, f, kDefaultImageBackground);
    FillText(s.imageOutputFormat, f, kDefaultImageOutputFormat);
    // These two fields have no defaults, so only a forced fill empties them.
    if (f) {
        s.imageEditsEndpoint.clear();
        s.imageOutputCompression.clear();
    }
    if (f || s.maxTokens == 0) s.maxTokens = kDefaultMaxTokens;
    // Forcing also turns every service back on, whatever AIU_SetServiceSwitches set before.
    if (f || !s.switchesInitialised) {
        s.masterSwitch = s.chatSwitch = s.transcriptionSwitch = s.speechSwitch = 1;
        s.switchesInitialised = true;
    }
    s.apiKey = key;
    detail::SetKeyToMask(key);
}

void AIU_EnsureDefaults() { AIU_ApplyDefaults(0); }

void AIU_Initialize() {
    // Error state is cleared with its logs before defaults are forced. Only the calling thread's
    // results are reset.
    http::HTP_ClearError(1);
    AIU_ClearError(1);
    AIU_ApplyDefaults(1);
    AiuSettings& s = gSettings;
    s.temperature.clear();
    s.topP.clear();
    s.stop.clear();
    s.presencePenalty.clear();
    s.frequencyPenalty.clear();
    s.tools.clear();
    s.user.clear();
    s.previousResponseId.clear();
    s.spareText.clear();
    s.stream = 0;
    s.seed = 0;
    s.toolChoice = kDefaultToolChoice;
    s.responseFormat = kDefaultResponseFormat;
    s.store = kDefaultStore;
    detail::ResetThreadResults();
    s.copyToClipboard = 0;
}

void AIU_SetServiceSwitches(std::int32_t master, std::int32_t chat, std::int32_t transcription,
                            std::int32_t speech) {
    // Any non-zero value counts as on and is stored as 1.
    gSettings.masterSwitch = master != 0;
    gSettings.chatSwitch = chat != 0;
    gSettings.transcriptionSwitch = transcription != 0;
    gSettings.speechSwitch = speech != 0;
    gSettings.switchesInitialised = true;
}

std::int32_t AIU_IsServiceEnabled(const std::string& service) {
    // The master switch overrides every service. Service names not listed below count as enabled
    // while the master is on.
    if (gSettings.masterSwitch == 0) return 0;
    const std::string name = TrimLower(service);
    // Names are trimmed and lower-cased, so "Responses" uses the chat switch.
    if (name == "chat" || name == "responses") return gSettings.chatSwitch;
    if (name == "stt" || name == "transcribe" || name == "speech_to_text") return gSettings.transcriptionSwitch;
    if (name == "tts" || name == "text_to_speech") return gSettings.speechSwitch;
    return 1;
}

void AIU_SetAPI_Key(const std::string& key) {
    gSettings.apiKey = TrimSpaces(key);
    detail::SetKeyToMask(gSettings.apiKey);
}
std::string AIU_GetAPI_Key() { return gSettings.apiKey; }

// Masks with the current key, which is the same value that SetKeyToMask received.
std::string MaskApiKey(std::string text) { return detail::MaskSecret(std::move(text), gSettings.apiKey); }

void AIU_SetModel(const std::string& model) {
    gSettings.model = TrimSpaces(model);
    // A blank model falls back to the default, so the model can be empty only before defaults are
    // first applied.
    if (gSettings.model.empty()) gSettings.model = kDefaultModel;
}
std::string AIU_GetModel() { return gSettings.model; }

void AIU_SetChatEndpoint(const std::string& url) {
    const std::string v = TrimSpaces(url);
    // Only the chat endpoint also treats the word "reset", in any case, as a request for the
    // default.
    gSettings.chatEndpoint = v.empty() || detail::LowerAscii(v) == "reset" ? DefaultChatEndpoint() : v;
}
std::string AIU_GetChatEndpoint() { return gSettings.chatEndpoint; }

namespace {
void SetEndpoint(std::string& field, const std::string& url, const std::string& fallback) {
    field = TrimSpaces(url);
    // The fallback is built from the base URL at the time of the call.
    if (field.empty()) field = fallback;
}
}  // namespace

void AIU_SetResponsesEndpoint(const std::string& url) {
    SetEndpoint(gSettings.responsesEndpoint, url, DefaultResponsesEndpoint());
}
std::string AIU_GetResponsesEndpoint() { return gSettings.responsesEndpoint; }
void AIU_SetEmbeddingsEndpoint(const std::string& url) {
    SetEndpoint(gSettings.embeddingsEndpoint, url, DefaultEmbeddingsEndpoint());
}
std::string AIU_GetEmbeddingsEndpoint() { return gSettings.embeddingsEndpoint; }
void AIU_SetImagesEndpoint(const std::string& url) {
    SetEndpoint(gSettings.imagesEndpoint, url, DefaultImagesEndpoint());
}
std::string AIU_GetImagesEndpoint() { return gSettings.imagesEndpoint; }
void AIU_SetTranscribeEndpoint(const std::string& url) {
    SetEndpoint(gSettings.transcribeEndpoint, url, DefaultTranscribeEndpoint());
}
std::string AIU_GetTranscribeEndpoint() { return gSettings.transcribeEndpoint; }
void AIU_SetSpeechEndpoint(const std::string& url) {
    SetEndpoint(gSettings.speechEndpoint, url, DefaultSpeechEndpoint());
}
std::string AIU_GetSpeechEndpoint() { return gSettings.speechEndpoint; }
// Has no default: blank input leaves it empty.
void AIU_SetImageEditsEndpoint(const std::string& url) { gSettings.imageEditsEndpoint = TrimSpaces(url); }
std::string AIU_GetImageEditsEndpoint() { return gSettings.imageEditsEndpoint; }

void AIU_SetVisionModel(const std::string& model) {
    gSettings.visionModel = TrimSpaces(model);
    if (gSettings.visionModel.empty()) gSettings.visionModel = kDefaultVisionModel;
}
std::string AIU_GetVisionModel() { return gSettings.visionModel; }

void AIU_SetMaxToken(std::uint32_t tokens) {
    // Values above 512000 are clamped. For example, 600000 is stored as 512000, while 0 is stored
    // unchanged and later refused by the payload builder.
    gSettings.maxTokens = static_cast<std::int32_t>(tokens > kMaxTokensLimit ? kMaxTokensLimit : tokens);
}
std::int32_t AIU_GetMaxToken() { return gSettings.maxTokens; }

void AIU_SetTemperature(const std::string& value) { gSettings.temperature = SamplingValue(value, 0.0f, 2.0f); }
std::string AIU_GetTemperature() { return gSettings.temperature; }
void AIU_SetTopP(const std::string& value) { gSettings.topP = SamplingValue(value, 0.0f, 1.0f); }
std::string AIU_GetTopP() { return gSettings.topP; }
void AIU_SetPresencePenalty(const std::string& value) {
    gSettings.presencePenalty = SamplingValue(value, -2.0f, 2.0f);
}
std::string AIU_GetPresencePenalty() { return gSettings.presencePenalty; }
void AIU_SetFrequencyPenalty(const std::string& value) {
    gSettings.frequencyPenalty = SamplingValue(value, -2.0f, 2.0f);
}
std::string AIU_GetFrequencyPenalty() { return gSettings.frequencyPenalty; }

void AIU_SetStream(std::int32_t on) { gSettings.stream = Flag(on); }
std::int32_t AIU_GetStream() { return gSettings.stream; }

void AIU_SetStop(const std::string& list) {
    std::string out;
    if (!TrimSpaces(list).empty()) {
        std::size_t start = 0;
        // Looks at no more than four comma-separated pieces and drops blank ones. For example, "a,
        // ,b,c,d" gives "a,b,c", and "d" is never reached.
        for (int piece = 0; piece < 4 && start <= list.size(); ++piece) {
            std::size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            const std::string entry = TrimSpaces(std::string_view(list).substr(start, comma - start));
            if (!entry.empty()) out += (out.empty() ? "" : ",") + entry;
            // After the last piece, comma is the size of the list, so start moves past the end and
            // the loop stops.
            start = comma + 1;
        }
    }
    gSettings.stop = out;
}
std::string AIU_GetStop() { return gSettings.stop; }

// Stored as trimmed text without any JSON check.
void AIU_SetTools(const std::string& toolsJson) { gSettings.tools = TrimSpaces(toolsJson); }
std::string AIU_GetTools() { return gSettings.tools; }

void AIU_SetToolChoice(const std::string& choice) {
    const std::string v = TrimLower(choice);
    gSettings.toolChoice =
        v == "none" || v == "auto" || v == "required" || v.rfind("name:", 0) == 0 ? v : kDefaultToolChoice;
}
std::string AIU_GetToolChoice() { return gSettings.toolChoice; }

void AIU_SetResponseFormat(const std::string& format) {
    gSettings.responseFormat = OneOf(format, {"text", "json_object"}, kDefaultResponseFormat);
}
std::string AIU_GetResponseFormat() { return gSettings.responseFormat; }

// -1 and 0 both mean no seed.
void AIU_SetSeed(std::int32_t seed) { gSettings.seed = seed == -1 ? 0 : seed; }
std::int32_t AIU_GetSeed() { return gSettings.seed; }
void AIU_SetUser(const std::string& user) { gSettings.user = TrimSpaces(user); }
std::string AIU_GetUser() { return gSettings.user; }
void AIU_SetStore(const std::string& store) { gSettings.store = OneOf(store, {"true", "false"}, kDefaultStore); }
std::string AIU_GetStore() { return gSettings.store; }
void AIU_SetPreviousResponseId(const std::string& id) { gSettings.previousResponseId = TrimSpaces(id); }
std::string AIU_GetPreviousResponseId() { return gSettings.previousResponseId; }
void AIU_SetSpareText(const std::string& text) { gSettings.spareText = TrimSpaces(text); }
std::string AIU_GetSpareText() { return gSettings.spareText; }

void AIU_SetTranscribeModel(const std::string& model) {
    gSettings.transcribeModel = KnownOrTyped(
        model, {"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "gpt-4o-transcribe-diarize", "whisper-1"},
        kDefaultTranscribeModel);
}
std::string AIU_GetTranscribeModel() { return gSettings.transcribeModel; }
void AIU_SetTTSModel(const std::string& model) {
    gSettings.ttsModel = OneOf(model, {"tts-1", "tts-1-hd"}, kDefaultTtsModel);
}
std::string AIU_GetTTSModel() { return gSettings.ttsModel; }
void AIU_SetVoice(const std::string& voice) {
    gSettings.voice = OneOf(voice, {"alloy", "echo", "fable", "onyx", "nova", "shimmer"}, kDefaultVoice);
}
std::string AIU_GetVoice() { return gSettings.voice; }

void AIU_SetImageSize(const std::string& size) {
    if (TrimSpaces(size).empty()) {
        gSettings.imageSize = kDefaultImageSize;
        return;
    }
    std::string normalised;
    // The result depends on the current image model, so the model must be set before the size.
    AIU_NormalizeImageSize(size, normalised);
    gSettings.imageSize = normalised;
}
std::string AIU_GetImageSize() { return gSettings.imageSize; }
void AIU_SetImageModel(const std::string& model) {
    gSettings.imageModel = KnownOrTyped(
        model, {"gpt-image-1.5", "gpt-image-1", "gpt-image-1-mini", "chatgpt-image-latest", "dall-e-3", "dall-e-2"},
        kDefaultImageModel);
}
std::string AIU_GetImageModel() { return gSettings.imageModel; }
void AIU_SetImageQuality(const std::string& quality) {
    gSettings.imageQuality =
        OneOf(quality, {"low", "medium", "high", "auto", "standard", "hd"}, kDefaultImageQuality);
}
std::string AIU_GetImageQuality() { return gSettings.imageQuality; }
void AIU_SetImageBackground(const std::string& background) {
    gSettings.imageBackground = OneOf(background, {"auto", "transparent", "opaque"}, kDefaultImageBackground);
}
std::string AIU_GetImageBackground() { return gSettings.imageBackground; }
void AIU_SetImageOutputFormat(const std::string& format) {
    const std::string v = TrimLower(format);
    // "jpg" is mapped to "jpeg" before the check. Any other unlisted format gives "png".
    gSettings.imageOutputFormat = OneOf(v == "jpg" ? "jpeg" : v, {"png", "jpeg", "webp"}, kDefaultImageOutputFormat);
}
std::string AIU_GetImageOutputFormat() { return gSettings.imageOutputFormat; }
void AIU_SetImageOutputCompression(const std::string& value) {
    std::string text = TrimSpaces(value);
    // Cleared first, so invalid or out-of-range input leaves the setting empty.
    gSettings.imageOutputCompression.clear();
    if (text.empty() || !containers::IsNumericText(text)) return;
    // Rounded to the nearest integer. For example, "72.6" gives "73", and "150" is rejected.
    const long rounded = std::lround(std::strtod(text.c_str(), nullptr));
    if (rounded >= 0 && rounded <= 100) gSettings.imageOutputCompression = std::to_string(rounded);
}
std::string AIU_GetImageOutputCompression() { return gSettings.imageOutputCompression; }
void AIU_SetImageResponseFormat(const std::string& format) {
    gSettings.imageResponseFormat = OneOf(format, {"url", "b64_json"}, kDefaultImageResponseFormat);
}
std::string AIU_GetImageResponseFormat() { return gSettings.imageResponseFormat; }
void AIU_SetCopyToClipboard(std::int32_t on) { gSettings.copyToClipboard = Flag(on); }
std::int32_t AIU_GetCopyToClipboard() { return gSettings.copyToClipboard; }

void AIU_NormalizeImageSize(const std::string& requested, std::string& size) {
    size = kDefaultImageSize;
    const std::string request = TrimLower(requested);
    if (request.empty()) return;
    // Models starting with "gpt-image" use the 1536 sizes and accept "auto". All other models use
    // the 1792 sizes.
    const bool gptImage = TrimLower(gSettings.imageModel).rfind("gpt-image", 0) == 0;
    const char* landscape = gptImage ? "1536x1024" : "1792x1024";
    const char* portrait = gptImage ? "1024x1536" : "1024x1792";
    static const std::vector<std::string> kGptImageSizes = {"auto", "1024x1024", "1536x1024", "1024x1536"};
    static const std::vector<std::string> kOtherSizes = {"1024x1024", "1792x1024", "1024x1792"};
    // An exact match for the current model family is kept as given. "auto" only matches for the
    // gpt-image models.
    for (const std::string& e : gptImage ? kGptImageSizes : kOtherSizes) {
        if (request == e) {
            size = request;
            return;
        }
    }
    std::string number = request;
    if (containers::IsNumericText(number)) {
        // A single number chooses by size. For example, "800" gives "1024x1024", while "2000" with
        // dall-e-3 gives "1792x1024".
        size = std::strtod(number.c_str(), nullptr) <= 1024 ? kDefaultImageSize : landscape;
        return;
    }
    const std::size_t x = request.find('x');
    // Text that is not a listed size, a number or a "WxH" form keeps the default 1024x1024.
    if (x == std::string::npos) return;
    const long width = std::lround(std::strtod(request.substr(0, x).c_str(), nullptr));
    const long height = std::lround(std::strtod(request.substr(x + 1).c_str(), nullptr));
    // Parts that fail to parse give 0, so text such as "abcx12" keeps the default.
    if (width <= 0 || height <= 0) return;
    // Only the orientation of W and H matters. For example, "800x1200" with a gpt-image model
    // gives "1024x1536", and equal sides give the square size.
    if (width == height)
        size = kDefaultImageSize;
    else
        size = height >= width ? portrait : landscape;
}

}  // namespace mardotel::model_clients
