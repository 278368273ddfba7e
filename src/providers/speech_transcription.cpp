/*
 * Builds a provider's transcription address and sends one recording through the process-wide model
 * client. TranscribeWithProvider checks the record and key, then the address, and only then
 * initializes the client, sets the key, model and address, and calls it. Failures come back as an
 * empty text with a message; the client's own error is masked before it is returned.
 */
#include "providers/speech_transcription.h"

#include "json/encoding.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "model_clients/speech_to_text.h"
#include "providers/endpoint_models.h"
#include "workspace/provider_records.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

namespace aiu = mardotel::model_clients;
namespace ws = mardotel::workspace;

std::string GetTranscriptionEndpoint(int providerIndex) {
    const ws::ProviderRecord* record = ws::FindProviderRecord(providerIndex);
    if (!record) return "";
    const std::string base = ws::TrimTrailingSlashes(ws::Trim(record->PathOrUrl.str()),
                                                     GetDefaultEndpointBaseUrl(providerIndex));
    if (ws::Trim(base).empty()) return "";
    return base + "/audio/transcriptions";
}

std::string TranscribeWithProvider(int providerIndex, const std::string& audioPath, std::string& error) {
    error.clear();
    const ws::ProviderRecord* record = ws::FindProviderRecord(providerIndex);
    const std::string key = ws::GetProviderApiKey(providerIndex);
    if (!record || key.empty()) {
        error = "No API key is set for the transcription provider.";
        return "";
    }
    const std::string endpoint = GetTranscriptionEndpoint(providerIndex);
    if (endpoint.empty()) {
        error = "No address is set for the transcription provider.";
        return "";
    }
    std::string model = ws::Trim(record->ModelName.str());
    if (model.empty()) model = kDefaultTranscribeModel;
    // Initializing first resets the earlier settings, so the key, model and address set next are
    // the only ones this call uses.
    aiu::AIU_Initialize();
    aiu::AIU_SetAPI_Key(key);
    aiu::AIU_SetTranscribeModel(model);
    aiu::AIU_SetTranscribeEndpoint(endpoint);
    const std::string text = json::WideToAnsi(aiu::AIU_SpeechToText(audioPath, "", u""));
    if (ws::Trim(text).empty())
        error = aiu::MaskApiKey(ws::TrimTrailingNewlines(json::WideToAnsi(aiu::AIU_GetLastError())));
    return text;
}

}  // namespace mardotel::providers
