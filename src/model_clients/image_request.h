// Image generation: the request body built from the image settings and the
// call that posts it to the images endpoint and keeps the raw reply
// (reply_analysis.h reads it). GPT image models ("gpt-image...") and DALL-E
// models take different members and quality words; the body carries what
// the model's family takes. Failures as in responses_request.h (100 for a
// blank prompt; no service switch is checked); a failed request's line
// quotes the start of the reply body.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The UTF-8 body. Empty image options are first set to their defaults
// through their setters, and stay so.
std::string AIU_CreateOpenAIImagesJSONPayload(const std::u16string& prompt);

// Posts to the images endpoint; one ending in "/images" gets "/generations",
// one holding "/images/edits" is sent to ".../images/generations" instead.
void AIU_CallOpenAIImages(const std::u16string& prompt, std::int32_t requestFlag, std::u16string& reply);

}  // namespace mardotel::model_clients
