// Where board files live. A project's board files lie in its data root's
// 30_Experts folder and its gate files in 40_Cycles/Board_Gates; board
// presets lie in Presets/Experts/Boards below the program folder.
//
// The "Current" twins work on the loaded project and give the empty text when
// none is loaded. A builder whose identifier or stage key cannot name a file
// or folder inside its parent (a separator, "..", a control character), or
// whose project folder has no data root, gives the empty text, so no stored
// or typed identifier can lead a path outside its folder. A preset identifier
// finds its folder whatever the letter case. Nothing is created.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::boards {

std::string GetExpertsFolderPath(std::string_view projectFolder);
std::string GetActiveBoardCfgPath(std::string_view projectFolder);
std::string GetActiveBoardMembersPath(std::string_view projectFolder);
std::string GetStageBoardRoutingPath(std::string_view projectFolder);
std::string GetLocalExpertCopiesFolderPath(std::string_view projectFolder);
std::string GetLocalExpertCopyPath(std::string_view projectFolder, std::string_view boardMemberId);
std::string GetBoardGateFolderPath(std::string_view projectFolder, std::string_view stageKey);
std::string GetBoardGateLatestPath(std::string_view projectFolder, std::string_view stageKey);

std::string GetCurrentExpertsFolderPath();
std::string GetCurrentActiveBoardCfgPath();
std::string GetCurrentActiveBoardMembersPath();
std::string GetCurrentStageBoardRoutingPath();
std::string GetCurrentLocalExpertCopiesFolderPath();
std::string GetCurrentLocalExpertCopyPath(std::string_view boardMemberId);
std::string GetCurrentBoardGateFolderPath(std::string_view stageKey);
std::string GetCurrentBoardGateLatestPath(std::string_view stageKey);

std::string GetBoardPresetsFolderPath();
std::string GetBoardPresetsIndexPath();
std::string GetBoardPresetFolderPath(std::string_view boardId);
std::string GetBoardPresetCfgPath(std::string_view boardId);
std::string GetBoardPresetMembersPath(std::string_view boardId);
std::string GetBoardPresetExpertsFolderPath(std::string_view boardId);
std::string GetBoardPresetExpertPath(std::string_view boardId, std::string_view expertId);

}  // namespace mardotel::boards
