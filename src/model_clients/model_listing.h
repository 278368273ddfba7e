// OpenAI-compatible model listings (GET <base URL>/models, a JSON object
// whose "data" array holds objects with a string "id"): the list of model
// ids with a status text, two self-tests that a server answers with a usable
// list, an offline self-test of the JSON library, and the listing through the
// client's own settings.
//
// LoadEndpointModelIds and the self-tests reset the process-wide JSON store
// before parsing and shut it down on every path: no JSON document of any
// thread survives them, so a caller must hold none across these calls and
// no other thread may use the JSON library meanwhile. They report through
// their result and text only; AIU_ListModelsJSON records its failures in the
// thread's model-client error state. The API key never appears in a text.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// Non-zero when at least one id was read. `ids`: the trimmed, non-empty ids
// in reply order joined by CR LF. `status`: "Loaded <n> models from <base>",
// or why nothing was loaded (empty reply, not JSON, no data array, no ids).
// An empty reply's text carries the request's outcome as the self-tests'
// does: " http=<status> err=<error number> msg=<error line>".
std::int32_t LoadEndpointModelIds(const std::string& baseUrl, const std::string& apiKey, std::string& ids,
                                  std::string& status);

// Non-zero when the server answered with a "data" array (also an empty one).
std::int32_t RunOpenAICompatibleSelfTest(const std::string& baseUrl, std::string& message);
// The same against a local server (an empty URL is http://127.0.0.1:1234/v1).
std::int32_t RunLmStudioSelfTest(const std::string& baseUrl, std::string& message);
// Parses and reads back a fixed JSON text, without any network.
std::int32_t RunOfflineJsonSelfTest(std::string& message);

// The models listing next to the chat endpoint (".../chat/completions" ->
// ".../models") as JSON text; empty with 101, 104 or 105 recorded.
std::u16string AIU_ListModelsJSON();

}  // namespace mardotel::model_clients
