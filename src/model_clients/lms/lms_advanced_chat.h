// The advanced chat of the local model server client: a chat history sent
// with retries, an optional fallback instance of the same model and one of
// five tool modes (none, local tools through the tool loop, server-side MCP
// tools through the native chat and then the Responses endpoint, or either
// order of the two). A selector with a cloud provider prefix goes to the
// cloud bridge instead (modes 0 and 1 only). The same machinery serves an
// advanced vision chat.
//
// Failures give an empty answer with the client's error code and text; the
// attempt loop tries again on any empty answer and sleeps the retry delay
// times the attempt number after every attempt, the last too, blocking the
// calling thread. A local advanced chat counts itself in the client's busy
// counter while it runs. One call at a time, like the whole client.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// One attempt with a resolved instance: mode 1 the tool loop, mode 2 the
// native MCP chat then the Responses chat, any other a plain chat.
std::u16string LMS_AdvancedChatOnce(std::int32_t mode, const std::string& instance, const std::u16string& messages,
                                    float temperature, std::int32_t maxTokens, const std::string& mcpLabel,
                                    const std::string& mcpUrl, const std::u16string& allowedTools);
// Modes 3 and 4 run 1 then 2, or 2 then 1; a value outside 0..4 runs as 0.
std::u16string LMS_AdvancedChatWithModeSwitch(std::int32_t mode, const std::string& instance,
                                              const std::u16string& messages, float temperature,
                                              std::int32_t maxTokens, const std::string& mcpLabel,
                                              const std::string& mcpUrl, const std::u16string& allowedTools);
// Attempts below 1 take the client's retry attempts (3 when unset), 1..10.
std::u16string LMS_ChatWithHistoryAdvanced(const std::string& modelSelector, const std::u16string& messagesJson,
                                           float temperature, std::int32_t maxTokens, std::int32_t toolMode,
                                           std::int32_t attempts, std::int32_t allowFallback,
                                           const std::string& mcpLabel, const std::string& mcpUrl,
                                           const std::u16string& allowedTools);
// A system message when the system text is not blank, then the user
// message; texts unchanged and escaped ("/" kept).
std::u16string LMS_BuildMessagesText(const std::u16string& systemText, const std::u16string& userText);
std::u16string LMS_ChatAdvanced(const std::string& modelSelector, const std::u16string& systemText,
                                const std::u16string& userText, float temperature, std::int32_t maxTokens,
                                std::int32_t toolMode, std::int32_t attempts, std::int32_t allowFallback,
                                const std::string& mcpLabel, const std::string& mcpUrl,
                                const std::u16string& allowedTools);

// Empty unless the base64 text is not blank.
std::u16string LMS_BuildVisionMessages(const std::u16string& systemText, const std::u16string& prompt,
                                       const std::string& imageBase64, const std::string& mimeType,
                                       const std::string& detail);
// The output mode is only logged; the answer is the model's as it came.
std::u16string LMS_VisionChatAdvanced(const std::string& modelSelector, const std::u16string& systemText,
                                      const std::u16string& prompt, const std::string& imageBase64,
                                      const std::string& mimeType, float temperature, std::int32_t maxTokens,
                                      std::int32_t attempts, std::int32_t allowFallback, const std::string& detail,
                                      const std::string& outputMode);
std::u16string LMS_VisionChatAdvancedFile(const std::string& modelSelector, const std::u16string& systemText,
                                          const std::u16string& prompt, const std::string& imagePath,
                                          float temperature, std::int32_t maxTokens, std::int32_t attempts,
                                          std::int32_t allowFallback, const std::string& detail,
                                          const std::string& outputMode);

}  // namespace mardotel::model_clients
