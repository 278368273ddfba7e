// Requests of the configurable endpoint: the chat-completions URL, the
// request headers, the chat payload, the send and the normalised result
// object (EndpointChatResult), all over the process-wide endpoint profile.
//
// Every send answers one result object as compact JSON text, also when it
// fails before any request: "status" "ok" or "fail", "status_code",
// "provider", "endpoint", "model" (the profile's model text), then "text",
// "thinking" and "usage" on success or "error", "error_hint" and
// "raw_response" on failure. The profile's bearer key never appears in a
// result or in the last error line.
//
// Runs on the caller's thread; the HTTP time-outs changed for a send are the
// calling thread's and are restored before it returns. Uses the process-wide
// JSON store (no lock) and frees every document it makes.
#pragma once

#include <cstdint>
#include <string>

#include "http/headers.h"

namespace mardotel::model_clients {

// The chat-completions URL of a base URL, or "" for a blank base.
std::string BuildChatCompletionsUrl(const std::string& baseUrl);

// Content-Type and bearer key, overridden by the extra headers (pairs
// "name=value" joined by "*"). On failure the list is empty, the last error
// reads "unable to build request headers" and the result is 0.
std::int32_t BuildEndpointHeaders(const std::string& apiKey, const std::string& extraHeaders,
                                  http::HtpHeaderList& headers);

// The request payload for a messages array; "{}" and 0 on failure.
std::int32_t BuildEndpointChatPayload(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                                      const std::string& systemPrompt, std::string& payload);

// Posts the payload; 1 only for a result with status "ok".
std::int32_t SendEndpointRequest(const std::string& payload, std::string& result);

// Payload, send and a fallback failure object in one call.
std::int32_t RunEndpointChat(const std::string& messagesJson, std::int32_t maxTokens, double temperature,
                             std::string& result);

std::int32_t BuildEndpointFailureJson(const std::string& error, std::int32_t statusCode, const std::string& provider,
                                      const std::string& hint, const std::string& endpoint, std::string& result);

// The error message a server put in the body of a failed reply: the first
// non-empty of "error.message", "message" and "error" of a JSON body; empty
// when the body holds none.
std::string ServerErrorMessage(const std::string& body);

std::int32_t NormalizeProviderResponse(const std::string& body, std::int32_t statusCode, const std::string& endpoint,
                                       const std::string& httpError, std::string& result);

// A GET whose body is saved to a file (HTP_RequestAndSaveToFile's result).
std::int32_t HTP_GetRequest(const std::string& url, const std::string& filePath, const http::HtpHeaderList* headers,
                            std::uint32_t flags, std::int32_t userAgentIndex, std::int32_t saveMode);

}  // namespace mardotel::model_clients
