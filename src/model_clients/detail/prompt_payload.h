// The chat body of one prompt, as AIU_CreateChatJSONPayload builds it for
// OnePromptEntries of the same arguments; a prompt without an image or
// optional members is written straight from its UTF-16 text.
#pragma once

#include <string>

namespace mardotel::model_clients::detail {

std::string PromptChatPayload(const std::u16string& prompt, const std::string& imageBase64,
                              const std::string& imageMimeType);

}  // namespace mardotel::model_clients::detail
