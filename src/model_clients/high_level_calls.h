// One-call forms of the Responses, embeddings and image requests: each sends
// its request (responses_request.h, embeddings_request.h, image_request.h,
// image_edit.h), analyses the reply (reply_analysis.h) and returns one text,
// or an empty text with the thread's error code and line set (results.h).
// The file forms decode the Base64 image and replace the file whole through
// the atomic write; a failed request, decode or write leaves an existing
// file as it was (109 write failed, 110 Base64 not decodable, 199 no Base64
// content, 100 blank file path).
//
// Settings that outlast a call: AIU_GenerateImage leaves the image response
// format at "url", the file forms at "b64_json". The option arguments apply
// for the one call: blank ones are not set, and the kept values are restored
// through the same setters in the same order, whatever the outcome.
// Process-wide settings change during the option calls; use them from one
// thread at a time.
#pragma once

#include <string>

namespace mardotel::model_clients {

std::u16string AIU_ResponsesCompletion(const std::u16string& prompt, const std::string& imageBase64 = {});
// The embedding as compact JSON array text; the numbers via AIU_GetEmbeddingVector.
std::u16string AIU_CreateEmbedding(const std::u16string& input);
// The image URL.
std::u16string AIU_GenerateImage(const std::u16string& prompt);
// The trimmed file path after the image was written.
std::string AIU_GenerateImageToFile(const std::u16string& prompt, const std::string& filePath);
std::u16string AIU_GenerateImageWithOptions(const std::u16string& prompt, const std::string& model,
                                            const std::string& size, const std::string& quality);
std::string AIU_GenerateImageToFileWithOptions(const std::u16string& prompt, const std::string& filePath,
                                               const std::string& model, const std::string& size,
                                               const std::string& quality, const std::string& background,
                                               const std::string& outputFormat,
                                               const std::string& outputCompression);
// Edits the source image and writes the result to the output file.
std::string AIU_EditImageToFileEx(const std::string& sourceImagePath, const std::u16string& prompt,
                                  const std::string& outputFilePath, const std::string& model,
                                  const std::string& size, const std::string& quality,
                                  const std::string& background, const std::string& outputFormat,
                                  const std::string& outputCompression);

}  // namespace mardotel::model_clients
