// Images for a model on the local model server: one user message holding a
// text and a base64 image as a data URL, from base64 text the caller holds
// or from an image file that is checked (type, size) and encoded here.
//
// Failures give an empty result with the client's error code and text (706
// for the checks here; the chat completion's own codes after that). Image
// types other than PNG and JPEG go through the image converter into a
// scratch PNG in the temporary folder (created exclusively, this user only),
// removed again on every path. One call at a time, like the whole client.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The largest image file sent, in bytes (12 MiB).
inline constexpr std::int64_t kLmsMaxImageBytes = 12582912;

// A blank MIME type is "image/png"; a blank prompt asks to analyse the image.
std::u16string LMS_VisionChatBase64(const std::string& modelSelector, const std::u16string& prompt,
                                    const std::string& imageBase64, const std::string& mimeType, float temperature,
                                    std::int32_t maxTokens);
std::u16string LMS_VisionChatFile(const std::string& modelSelector, const std::u16string& prompt,
                                  const std::string& imagePath, float temperature, std::int32_t maxTokens);
// The size in bytes; 0 for a blank path or a file that cannot be opened.
std::int64_t LMS_GetFileSize(const std::string& path);

}  // namespace mardotel::model_clients
