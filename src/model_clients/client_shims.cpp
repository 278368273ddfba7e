/*
 * Keeps one record per client prefix, holding key, model, retries and last error, in a
 * namespace-level object. Setters store into the record and getters read it back. The
 * ChatCompletion functions send nothing: they clear the record's error and return an empty text,
 * so the error getters read 0 or empty afterwards. Setters for provider, max tokens and
 * temperature keep nothing. The functions ending in Stub return an empty text, 0 or a zero handle
 * whatever they are given.
 */
#include "model_clients/client_shims.h"

namespace mardotel::model_clients {
namespace {

// One client's record: key and model as set, retries, and the last error code and text that Chat
// resets.
struct ShimClient {
    std::string key;
    std::string model;
    std::int32_t retries = 0;
    std::int32_t errorCode = 0;
    std::u16string errorText;

    // Replaces every field with its default, leaving key, model and error text empty and retries
    // and the error code 0.
    void Initialize() { *this = ShimClient(); }
    // Ignores the prompt, clears the error and returns an empty reply.
    std::u16string Chat() {
        errorCode = 0;
        errorText.clear();
        return {};
    }
};

// The AIO_ functions use gOpenRouter, the AID_ functions gDeepSeek and the AIX_ functions gGrok.
// Each record is shared by every caller of its prefix.
ShimClient gOpenRouter;
ShimClient gDeepSeek;
ShimClient gGrok;

}  // namespace

void AIO_Initialize() { gOpenRouter.Initialize(); }
void AIO_SetAPI_Key(const std::string& key) { gOpenRouter.key = key; }
std::string AIO_GetAPI_Key() { return gOpenRouter.key; }
void AIO_SetModel(const std::string& model) { gOpenRouter.model = model; }
std::string AIO_GetModel() { return gOpenRouter.model; }
// A setter with an unnamed parameter drops its value.
void AIO_SetProvider(const std::string&) {}
void AIO_SetRetries(std::int32_t count) { gOpenRouter.retries = count; }
std::int32_t AIO_GetRetries() { return gOpenRouter.retries; }
void AIO_SetMaxTokens(std::int32_t) {}
void AIO_SetTemperature(const std::string&) {}
std::u16string AIO_ChatCompletion(const std::u16string&) { return gOpenRouter.Chat(); }
std::int32_t AIO_GetLastErrorCode() { return gOpenRouter.errorCode; }
std::u16string AIO_GetLastErrorText() { return gOpenRouter.errorText; }

void AID_Initialize() { gDeepSeek.Initialize(); }
void AID_SetAPI_Key(const std::string& key) { gDeepSeek.key = key; }
std::string AID_GetAPI_Key() { return gDeepSeek.key; }
void AID_SetModel(const std::string& model) { gDeepSeek.model = model; }
void AID_SetMaxTokens(std::int32_t) {}
void AID_SetTemperature(const std::string&) {}
std::u16string AID_ChatCompletion(const std::u16string&) { return gDeepSeek.Chat(); }
std::u16string AID_GetLastErrorText() { return gDeepSeek.errorText; }

void AIX_Initialize() { gGrok.Initialize(); }
void AIX_SetAPI_Key(const std::string& key) { gGrok.key = key; }
std::string AIX_GetAPI_Key() { return gGrok.key; }
void AIX_SetModel(const std::string& model) { gGrok.model = model; }
void AIX_SetMaxTokens(std::int32_t) {}
void AIX_SetTemperature(const std::string&) {}
std::u16string AIX_ChatCompletion(const std::u16string&) { return gGrok.Chat(); }
std::u16string AIX_GetLastErrorText() { return gGrok.errorText; }

std::string ReadStoredKeyStub(const std::string&, const std::string&) { return {}; }
std::string GetGoogleApiKeyStub() { return {}; }
json::JsonDocHandle GetBuiltinToolCatalogStub() { return 0; }
std::int32_t IsToolEntryActiveStub(std::int32_t) { return 0; }
json::JsonDocHandle GetToolDefinitionStub(std::int32_t) { return 0; }
json::JsonDocHandle DispatchToolCallStub(json::JsonDocHandle) { return 0; }
std::string GetMcpConfigPathStub() { return {}; }
std::string ReadMcpConfigStub(const std::string&) { return {}; }
std::int32_t ConvertImageToPngStub(const std::string&, const std::string&) { return 0; }

}  // namespace mardotel::model_clients
