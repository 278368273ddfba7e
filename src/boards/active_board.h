// The loaded project's active board and stage board routing, kept in its data
// root's 30_Experts folder: the board settings, the member list, one local
// expert copy per member and the routing of a board to each board stage.
// Loading fills the process-wide records of board_state.h; every successful
// edit saves the board at once. Without a loaded project the records form the
// working board: edits change memory only.
//
// A board file that exists but cannot be read is never written over during
// that load: the save of that file is refused (false) until a later load
// reads it. Same thread rules as board_state.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boards/board_records.h"

namespace mardotel::boards {

void EnsureActiveBoardFiles();
bool LoadActiveBoard();
bool SaveActiveBoard();
bool WriteLocalExpertCopy(int index);
void ApplyLocalExpertCopy(int index);

bool LoadStageBoardRouting();
bool SaveStageBoardRouting();
std::string SerializeStageBoardRouting();
std::string SerializeStageBoardRouting(const StageBoards& routing);

// The board reference that serves a stage; "DEFAULT" or a blank stage
// reference falls back to DefaultBoardRef, a blank result becomes "NONE".
std::string ResolveStageBoardRef(std::string_view stageKey);
bool IsBoardRefUsable(std::string_view ref);
// Recomputes BoardReady and the project record's ExpertsReady; writes nothing.
void RefreshBoardReadiness();

bool UpdateActiveBoardSettings(std::string_view boardName, std::string_view discussionMode,
                               std::string_view decisionPolicy, int maxRounds, std::string_view boardDesignProvider,
                               std::string_view discussionProvider, std::string_view reviewProvider,
                               std::string& message);
bool AddBoardMember(std::string_view expertId, std::string& message);
bool RemoveBoardMember(int index, std::string& message);
// Takes every member off the board with one save, so that a run cut short
// leaves the board as it was or empty, never part of it.
bool ClearBoardMembers(std::string& message);
bool MoveBoardMember(int index, int offset, std::string& message);
bool SetBoardMemberEnabled(int index, int enabled, std::string& message);
bool LoadPresetIntoActiveBoard(std::string_view boardId, std::string& message);

// The choices of a board choice box: the shown texts, the reference behind
// each and the 0-based index of the selected one.
struct BoardRefChoices {
    std::vector<std::string> texts;
    std::vector<std::string> refs;
    int selected = 0;
};
BoardRefChoices ListBoardRefChoices(std::string_view currentRef, bool includeDefault);
std::string GetBoardRefFromComboText(std::string_view text, bool includeDefault);

}  // namespace mardotel::boards
