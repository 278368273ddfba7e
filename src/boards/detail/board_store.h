// The containers behind board_state.h, for the subsystem's own files.
#pragma once

#include <vector>

#include "boards/board_records.h"

namespace mardotel::boards::detail {

std::vector<BoardMember>& MemberList();
std::vector<BoardPreset>& PresetList();

}  // namespace mardotel::boards::detail
