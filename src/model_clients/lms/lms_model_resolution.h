#pragma once
// Turning a model request into a loaded instance of the local model server:
// reads the detected slots and spreads requests over the load table, so it sits
// above both. Same thread rules as the model management calls: one thread at a
// time (the JSON store has no lock).

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// Resolves "", a model key, "key:n" or "local:..." into a loaded instance
// (another provider's request comes back unchanged) and, when allowed, the
// other slot's instance of the same model.
void LMS_ResolveModelSelection(const std::string& request, std::int32_t allowFallback, std::string& primary,
                               std::string& fallback);

}  // namespace mardotel::model_clients
