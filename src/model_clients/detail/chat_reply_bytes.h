// The chat reply's analysis straight from the body's UTF-8 bytes, for callers
// that hold the body as received: the same results and error states as
// AnalyzeOpenAIChatResponse on the decoded body (both read the bytes with
// the one UTF-8 conversion of the system), without a UTF-16 copy of the
// whole reply on the way.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients::detail {

void AnalyzeChatReplyBytes(const std::string& reply, std::int32_t copyMode);

}  // namespace mardotel::model_clients::detail
