// The process-wide board records: the active board's settings and members
// (the loaded project's board, or the working board when no project is
// loaded), the four stage board references and the list of loaded board
// presets. Member and preset indexes are 1-based; an invalid index gives
// nullptr, 0 or the empty text.
//
// No locks: the records are used by one thread at a time (the GUI thread, the
// one GUI worker while the windows wait in the modal wait dialog, or the
// command line).
#pragma once

#include <string>
#include <string_view>

#include "boards/board_records.h"

namespace mardotel::boards {

ActiveBoard& GetActiveBoardSettings();
void NormalizeActiveBoardSettings();

int GetBoardMemberCount();
BoardMember* GetBoardMember(int index);
int CountEnabledBoardMembers();
// The member whose library source is the expert (matched loosely); 0 when none.
int FindBoardMemberByExpertId(std::string_view expertId);

StageBoards& GetStageBoards();
// The project's default board reference as the routing file gave it.
std::string DefaultBoardRef();

// The number of loaded (non-archived) presets.
int BoardPresetCount();
BoardPreset* GetBoardPreset(int index);
int FindBoardPresetIndexById(std::string_view boardId);

// "Use Project Default", "No Board", "Current Project Board", a loaded
// preset's name (its identifier when not loaded), or any other text unchanged.
std::string GetBoardRefDisplayName(std::string_view ref);

}  // namespace mardotel::boards
