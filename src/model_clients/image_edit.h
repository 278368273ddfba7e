// Image editing: a source image and a prompt uploaded as a multipart form to
// the image-edits endpoint. Models outside the GPT image family are sent as
// "dall-e-2" (the only DALL-E model that edits), with Base64 output and a
// square size. An upload that gets no HTTP answer is tried once more after
// 250 ms; an answer of any status is final. Failures are recorded under
// "AIU_CallOpenAIImageEdit" (results.h): 100 source path blank or missing,
// blank prompt; 101 no API key; 104 non-2xx answer or no answer; 105 reply
// not decodable. The API key never appears in an error line.
#pragma once

#include <string>

namespace mardotel::model_clients {

// The image-edits endpoint when set, else derived from the images endpoint:
// ".../images/generations" becomes ".../images/edits", ".../images" gains
// "/edits", anything else "/images/edits". Never empty.
std::string AIU_GetImageEditsURL();

// Blank model, size or quality arguments fall back to the image settings.
// `reply` receives the decoded 2xx reply, also kept as the thread's raw response.
void AIU_CallOpenAIImageEdit(const std::string& sourceImagePath, const std::u16string& prompt,
                             std::u16string& reply, const std::string& model, const std::string& size,
                             const std::string& quality);

}  // namespace mardotel::model_clients
