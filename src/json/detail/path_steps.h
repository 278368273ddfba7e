// The steps of the path parser (paths.cpp), for the parser itself and tests.
// Segment lists are sized in steps of `growth`; `count` is the part in use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::json {

bool INT_ValidatePathInput(std::u16string_view path);
bool INT_DetectAndSplitPath(std::u16string_view path, bool& pointer, std::vector<std::u16string>& tokens);
std::int32_t INT_DecodePointerToken(std::u16string_view token, bool& isIndex, std::u16string& key,
                                    std::int32_t& index);
bool INT_ProcessDotBracketSegment(std::u16string_view part, std::vector<std::int32_t>& kinds,
                                  std::vector<std::u16string>& keys, std::vector<std::int32_t>& indexes,
                                  std::int32_t& count, std::int32_t growth);
bool INT_StoreSegment(std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                      std::vector<std::int32_t>& indexes, std::int32_t& count, std::int32_t growth,
                      std::int32_t kind, std::u16string_view key, std::int32_t index);
bool INT_FinalizeArrays(std::u16string_view path, std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                        std::vector<std::int32_t>& indexes, std::int32_t& count);

}  // namespace mardotel::json
