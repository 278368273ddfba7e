// The model client's settings: one process-wide record read by every request
// kind, never saved. Callers configure it from scratch before each use:
// AIU_Initialize, then the setters they need, then one request.
//
// Setters never fail: a value a setter does not accept falls back to the
// field's default or unsets the option. Every text setter trims blanks first.
// Texts are UTF-8 (the system code page of this build).
//
// Threads: the record is unlocked. One thread at a time may configure the
// client and run a request; results and errors are per thread (results.h).
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// Fills defaults: every one when `force` is non-zero, otherwise only empty or
// unset fields (max tokens 0 becomes 4096; switches never set become on).
// The API key is kept either way.
void AIU_ApplyDefaults(std::int32_t force);
// AIU_ApplyDefaults(0); every request kind calls it first.
void AIU_EnsureDefaults();
// Full reset of the settings (the API key kept, every switch on) and of the
// calling thread's results and errors.
void AIU_Initialize();

// Each switch becomes 1 when its argument is non-zero, else 0.
void AIU_SetServiceSwitches(std::int32_t master, std::int32_t chat, std::int32_t transcription, std::int32_t speech);
// 0 when the master switch is off or the named service's switch is off
// ("chat"/"responses", "stt"/"transcribe"/"speech_to_text",
// "tts"/"text_to_speech", any letter case); any other name is enabled.
std::int32_t AIU_IsServiceEnabled(const std::string& service);

void AIU_SetAPI_Key(const std::string& key);
std::string AIU_GetAPI_Key();
// The text with the API key replaced by "***" wherever it appears, as the
// client's error lines show it: for anything written from a server's reply,
// which may quote the key back.
std::string MaskApiKey(std::string text);
void AIU_SetModel(const std::string& model);  // empty: "gpt-4.1-nano"
std::string AIU_GetModel();
// Empty, or "reset" in any letter case, restores the default.
void AIU_SetChatEndpoint(const std::string& url);
std::string AIU_GetChatEndpoint();
// Empty restores the default; any other text (also "reset") is stored.
void AIU_SetResponsesEndpoint(const std::string& url);
std::string AIU_GetResponsesEndpoint();
void AIU_SetEmbeddingsEndpoint(const std::string& url);
std::string AIU_GetEmbeddingsEndpoint();
void AIU_SetImagesEndpoint(const std::string& url);
std::string AIU_GetImagesEndpoint();
void AIU_SetTranscribeEndpoint(const std::string& url);
std::string AIU_GetTranscribeEndpoint();
void AIU_SetSpeechEndpoint(const std::string& url);
std::string AIU_GetSpeechEndpoint();
void AIU_SetImageEditsEndpoint(const std::string& url);  // empty allowed
std::string AIU_GetImageEditsEndpoint();
void AIU_SetVisionModel(const std::string& model);  // empty: "gpt-4o"
std::string AIU_GetVisionModel();

// 0 = unset (requests send 4096); above 512000 stores 512000.
void AIU_SetMaxToken(std::uint32_t tokens);
std::int32_t AIU_GetMaxToken();
// Decimal texts within 0..2, 0..1, -2..2 and -2..2 (bounds included) are
// stored as typed (blanks after a sign removed); anything else unsets.
void AIU_SetTemperature(const std::string& value);
std::string AIU_GetTemperature();
void AIU_SetTopP(const std::string& value);
std::string AIU_GetTopP();
void AIU_SetPresencePenalty(const std::string& value);
std::string AIU_GetPresencePenalty();
void AIU_SetFrequencyPenalty(const std::string& value);
std::string AIU_GetFrequencyPenalty();
void AIU_SetStream(std::int32_t on);  // -1 and 0 switch off, anything else on
std::int32_t AIU_GetStream();
// At most the first four ","-pieces, trimmed, empty ones dropped, joined by ",".
void AIU_SetStop(const std::string& list);
std::string AIU_GetStop();
void AIU_SetTools(const std::string& toolsJson);  // not validated
std::string AIU_GetTools();
// "none", "auto", "required" or "name:<function>", lower-cased; else "auto".
void AIU_SetToolChoice(const std::string& choice);
std::string AIU_GetToolChoice();
void AIU_SetResponseFormat(const std::string& format);  // "text" or "json_object"
std::string AIU_GetResponseFormat();
void AIU_SetSeed(std::int32_t seed);  // -1 gives 0 (none)
std::int32_t AIU_GetSeed();
void AIU_SetUser(const std::string& user);
std::string AIU_GetUser();
void AIU_SetStore(const std::string& store);  // "true" or "false"
std::string AIU_GetStore();
void AIU_SetPreviousResponseId(const std::string& id);
std::string AIU_GetPreviousResponseId();
void AIU_SetSpareText(const std::string& text);  // read by no request
std::string AIU_GetSpareText();

// Listed model names are stored lower-cased, others as typed.
void AIU_SetTranscribeModel(const std::string& model);
std::string AIU_GetTranscribeModel();
void AIU_SetTTSModel(const std::string& model);
std::string AIU_GetTTSModel();
void AIU_SetVoice(const std::string& voice);
std::string AIU_GetVoice();
void AIU_SetImageSize(const std::string& size);  // through AIU_NormalizeImageSize
std::string AIU_GetImageSize();
void AIU_SetImageModel(const std::string& model);
std::string AIU_GetImageModel();
void AIU_SetImageQuality(const std::string& quality);
std::string AIU_GetImageQuality();
void AIU_SetImageBackground(const std::string& background);
std::string AIU_GetImageBackground();
void AIU_SetImageOutputFormat(const std::string& format);  // "jpg" reads as "jpeg"
std::string AIU_GetImageOutputFormat();
// A number rounded to a whole 0..100 as decimal text; anything else unsets.
void AIU_SetImageOutputCompression(const std::string& value);
std::string AIU_GetImageOutputCompression();
void AIU_SetImageResponseFormat(const std::string& format);
std::string AIU_GetImageResponseFormat();
void AIU_SetCopyToClipboard(std::int32_t on);  // -1 and 0 switch off
std::int32_t AIU_GetCopyToClipboard();

// The image size the current image model's family accepts for a request
// such as "auto", "1536x1024", "2000" or "800x1200"; "1024x1024" otherwise.
void AIU_NormalizeImageSize(const std::string& requested, std::string& size);

}  // namespace mardotel::model_clients
