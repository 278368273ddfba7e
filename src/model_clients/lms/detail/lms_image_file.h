// An image file made ready for a vision request of the local model server:
// checked (present, type, size), converted to PNG where needed and encoded.
#pragma once

#include <string>

namespace mardotel::model_clients::detail {

// True with the Base64 text and MIME type; false with code 706 and the
// reason set. A scratch PNG of a conversion is removed before returning.
bool LoadVisionImage(const std::string& imagePath, std::string& base64, std::string& mimeType);

}  // namespace mardotel::model_clients::detail
