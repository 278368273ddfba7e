// Reading the model client's error line in tests.
#pragma once

#include <string>

#include "http/text_ops.h"
#include "model_clients/results.h"

namespace mardotel::model_clients {

// The calling thread's last error line as UTF-8.
inline std::string Line() { return http::HTP_WideToUtf8(AIU_GetLastError()); }

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace mardotel::model_clients
