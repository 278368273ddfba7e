// Chat requests: one prompt (optionally with an image), a whole message
// history, and vision calls with a Base64 image or an image file. Each posts
// a chat-completions body to the chat endpoint with the API key as bearer
// token and analyses the reply into the calling thread's results
// (chat_reply.h). The reply is read whole: a streamed reply fails the
// analysis. No time-out of its own: the HTTP client's per-thread time-outs
// apply. The calls return the content, or an empty text with the thread's
// error code and line set (results.h); the results of an earlier request
// never survive a failed one.
//
// Transport failures, refused connections and statuses outside 200..299 are
// code 104; the HTTP client's own error line keeps the details.
#pragma once

#include <cstdint>
#include <string>

#include "model_clients/chat_request.h"

namespace mardotel::model_clients {

// Sends one prompt; `reply` receives the decoded body of a 2xx reply (also
// kept as the thread's last raw response), else stays empty. Checks the chat
// switch (100) and the API key (101); a body that cannot be built is never
// sent (103). A non-zero `flagSwitch` adds the verbose request flag.
void AIU_CallOpenAIChat(const std::u16string& prompt, std::int32_t flagSwitch, std::u16string& reply,
                        const std::string& imageBase64, const std::string& imageMimeType);

// AIU_CallOpenAIChat and the analysis; "[Tool Call Requested]" when the model
// asks for tools.
std::u16string AIU_ChatCompletion(const std::u16string& prompt, const std::string& imageBase64 = {},
                                  const std::string& imageMimeType = {});

// A request of the given message entries. Checks neither the chat switch nor
// the key (an empty key sends no Authorization header) and keeps no raw reply.
std::u16string AIU_ChatCompletion_WithHistory(const MessageEntries& entries);

// A prompt with a Base64 image (both required, 100 otherwise) to the chat model.
std::u16string AIU_VisionCompletion(const std::u16string& prompt, const std::string& imageBase64,
                                    const std::string& imageMimeType);
// The same with an image file; the MIME type comes from the extension when
// not given (png, jpg, jpeg, webp, gif, bmp).
std::u16string AIU_VisionFromFile(const std::u16string& prompt, const std::string& imagePath,
                                  const std::string& imageMimeType = {});

}  // namespace mardotel::model_clients
