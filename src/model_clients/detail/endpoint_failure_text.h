// The failure object written by hand for when the JSON store cannot make a
// document: members status, status_code, provider, endpoint, model and error,
// each value escaped as a JSON string so the text always parses.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients::detail {

std::string HandJoinedFailureJson(std::int32_t statusCode, const std::string& provider, const std::string& endpoint,
                                  const std::string& model);

}  // namespace mardotel::model_clients::detail
