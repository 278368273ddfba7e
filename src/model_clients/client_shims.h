// Inert stand-ins for services the local model server client is written
// against but this system does not contain: clients for three cloud model
// services (OpenRouter AIO_, DeepSeek AID_, Grok AIX_), a stored-key reader,
// a built-in tool catalogue and dispatcher, an MCP configuration and an
// image converter. Every lookup finds nothing, every conversion or dispatch
// fails, and every cloud chat returns an empty reply without an error;
// nothing is sent anywhere and nothing records an error. The callers turn
// these answers into their own messages.
//
// The three families keep their key, model and counters process-wide,
// unlocked and unsaved; keys and models are kept exactly as given.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients {

// OpenRouter.
void AIO_Initialize();  // key, model, error text empty; retries and error code 0
void AIO_SetAPI_Key(const std::string& key);
std::string AIO_GetAPI_Key();
void AIO_SetModel(const std::string& model);
std::string AIO_GetModel();
void AIO_SetProvider(const std::string& providerRoutingJson);  // discarded
void AIO_SetRetries(std::int32_t count);  // kept; nothing retries
std::int32_t AIO_GetRetries();
void AIO_SetMaxTokens(std::int32_t tokens);           // discarded
void AIO_SetTemperature(const std::string& value);    // discarded
std::u16string AIO_ChatCompletion(const std::u16string& prompt);  // empty; clears code and text
std::int32_t AIO_GetLastErrorCode();
std::u16string AIO_GetLastErrorText();

// DeepSeek.
void AID_Initialize();
void AID_SetAPI_Key(const std::string& key);
std::string AID_GetAPI_Key();
void AID_SetModel(const std::string& model);
void AID_SetMaxTokens(std::int32_t tokens);
void AID_SetTemperature(const std::string& value);
std::u16string AID_ChatCompletion(const std::u16string& prompt);
std::u16string AID_GetLastErrorText();

// Grok.
void AIX_Initialize();
void AIX_SetAPI_Key(const std::string& key);
std::string AIX_GetAPI_Key();
void AIX_SetModel(const std::string& model);
void AIX_SetMaxTokens(std::int32_t tokens);
void AIX_SetTemperature(const std::string& value);
std::u16string AIX_ChatCompletion(const std::u16string& prompt);
std::u16string AIX_GetLastErrorText();

// Fixed answers.
std::string ReadStoredKeyStub(const std::string& section, const std::string& name);  // ""
std::string GetGoogleApiKeyStub();                                                   // ""
json::JsonDocHandle GetBuiltinToolCatalogStub();                                     // 0
std::int32_t IsToolEntryActiveStub(std::int32_t entryNumber);                        // 0
json::JsonDocHandle GetToolDefinitionStub(std::int32_t registryEntry);               // 0
json::JsonDocHandle DispatchToolCallStub(json::JsonDocHandle toolsCallRequest);      // 0
std::string GetMcpConfigPathStub();                                                  // ""
std::string ReadMcpConfigStub(const std::string& source);                            // ""
std::int32_t ConvertImageToPngStub(const std::string& sourcePath, const std::string& targetPath);  // 0

}  // namespace mardotel::model_clients
