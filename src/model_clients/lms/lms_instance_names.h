// Instance names of the local model server: a model key for instance 1, the
// key, ":" and the number for instance 2 and above; requests may carry such a
// suffix, optionally enclosed in "[" and "]". Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// 1 when the trimmed text ends in ":" and a number above 0 (digits only)
// after a non-empty base; then `base` and `number` are set, else "" and 0.
std::int32_t LMS_SplitInstanceSuffix(const std::string& text, std::string& base, std::int32_t& number);
// The trimmed key, with ":" and n appended for n above 1; "" for a blank key.
std::string LMS_MakeInstanceName(const std::string& modelKey, std::int32_t n);
// The base of a suffixed text, else the trimmed text.
std::string LMS_StripInstanceSuffix(const std::string& text);
// 1 when both requests name the same provider and model (for the local
// server: the same base and instance number, a missing suffix being 1).
std::int32_t LMS_IsSameSelection(const std::string& request1, const std::string& request2);

}  // namespace mardotel::model_clients
