// Board presets: saved boards in Presets/Experts/Boards below the program
// folder, one folder per preset (Board.cfg, Members.csv and one expert
// snapshot per member in Experts/) plus an index. Loading fills the
// process-wide preset list of board_state.h with the presets that are not
// archived and rewrites the index from it; deleting a preset only marks it
// archived, its files stay.
// Same thread rules as board_state.h. Write failures are not reported beyond
// what the following reload shows; user errors come back as false and a message.
#pragma once

#include <string>
#include <string_view>

#include "boards/board_records.h"
#include "boards/expert.h"

namespace mardotel::boards {

bool LoadBoardPresets();  // always true
bool WriteBoardPresetsIndex();
bool LoadBoardPresetFile(std::string_view boardId, BoardPreset& preset);
std::string SerializeBoardPreset(const BoardPreset& preset);
// One Members.csv row, stamped with the current time.
std::string FormatPresetMemberRow(const BoardPresetMember& row);
bool BoardPresetExists(std::string_view boardId);
std::string ReadBoardPresetMembers(std::string_view boardId);
bool LoadPresetExpertSnapshot(std::string_view boardId, std::string_view expertId, Expert& expert);

// Saves the active board (settings, member rows, effective experts) as a new preset.
bool SaveBoardAsPreset(std::string_view boardName, std::string& message);
bool DeleteBoardPreset(std::string_view boardId, std::string& message);

// Names of the "P*" folders on disk that hold a Board.cfg, one per line (CR
// LF), each once regardless of case; creates the presets folder when missing.
std::string ScanBoardPresetFolders();
std::string NextBoardPresetId();
std::string FormatBoardPresetListLine(int index);

}  // namespace mardotel::boards
