/*
 * Builds board file paths by joining fixed folder and file names onto a project's data root, its
 * cycles folder or the program folder. Join passes emptiness along: each builder feeds its result
 * to the next as the base, so one empty link, such as no loaded project or a rejected identifier,
 * empties every path built on it. JoinName adds the identifier check before joining. The Current
 * variants only supply the loaded project's folder (or the empty text) to the same builders. A
 * preset folder lookup falls back to a case-insensitive scan of the presets folder.
 */
#include "boards/board_paths.h"

#include <vector>

#include "boards/detail/field_rules.h"
#include "platform/fs.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;

// base + "/" + tail, or empty when either part is unusable.
std::string Join(const std::string& base, std::string_view tail) {
    // An empty base here is how an upstream failure (no data root, rejected name) reaches the
    // final path, e.g. an empty experts folder empties all five file paths below it.
    if (base.empty() || tail.empty()) return {};
    return base + "/" + std::string(tail);
}

// base + "/" + name, where name is an identifier that must stay a single
// path element.
std::string JoinName(const std::string& base, std::string_view name, std::string_view suffix = {}) {
    // Only the identifier is checked; the fixed suffix is appended afterwards, e.g. "B000001" with
    // ".md" gives ".../B000001.md".
    if (!detail::IsSafePathName(name)) return {};
    return Join(base, std::string(name) + std::string(suffix));
}

std::string LoadedProjectFolder() {
    // Empty when no project is loaded, even if the project record still holds a folder.
    return workspace::IsProjectLoaded() ? Trim(workspace::ActiveProject().ProjectFolder) : std::string();
}

}  // namespace

std::string GetExpertsFolderPath(std::string_view projectFolder) {
    return Join(workspace::GetDataRootFor(projectFolder), "30_Experts");
}

std::string GetActiveBoardCfgPath(std::string_view projectFolder) {
    return Join(GetExpertsFolderPath(projectFolder), "30_00_Active_Board.cfg");
}

std::string GetActiveBoardMembersPath(std::string_view projectFolder) {
    return Join(GetExpertsFolderPath(projectFolder), "30_01_Active_Board_Members.csv");
}

std::string GetStageBoardRoutingPath(std::string_view projectFolder) {
    return Join(GetExpertsFolderPath(projectFolder), "30_02_Stage_Board_Routing.cfg");
}

std::string GetLocalExpertCopiesFolderPath(std::string_view projectFolder) {
    return Join(GetExpertsFolderPath(projectFolder), "31_Local_Expert_Copies");
}

std::string GetLocalExpertCopyPath(std::string_view projectFolder, std::string_view boardMemberId) {
    // The identifier is trimmed before the check, so " B000001 " and "B000001" name the same file.
    return JoinName(GetLocalExpertCopiesFolderPath(projectFolder), Trim(boardMemberId), ".md");
}

std::string GetBoardGateFolderPath(std::string_view projectFolder, std::string_view stageKey) {
    // The stage key is checked but, unlike member and expert identifiers, not trimmed.
    return JoinName(Join(workspace::GetCyclesFolderFor(projectFolder), "Board_Gates"), stageKey);
}

std::string GetBoardGateLatestPath(std::string_view projectFolder, std::string_view stageKey) {
    return Join(GetBoardGateFolderPath(projectFolder, stageKey), "latest.cfg");
}

std::string GetCurrentExpertsFolderPath() { return GetExpertsFolderPath(LoadedProjectFolder()); }
std::string GetCurrentActiveBoardCfgPath() { return GetActiveBoardCfgPath(LoadedProjectFolder()); }
std::string GetCurrentActiveBoardMembersPath() { return GetActiveBoardMembersPath(LoadedProjectFolder()); }
std::string GetCurrentStageBoardRoutingPath() { return GetStageBoardRoutingPath(LoadedProjectFolder()); }
std::string GetCurrentLocalExpertCopiesFolderPath() { return GetLocalExpertCopiesFolderPath(LoadedProjectFolder()); }

std::string GetCurrentLocalExpertCopyPath(std::string_view boardMemberId) {
    return GetLocalExpertCopyPath(LoadedProjectFolder(), boardMemberId);
}

std::string GetCurrentBoardGateFolderPath(std::string_view stageKey) {
    return GetBoardGateFolderPath(LoadedProjectFolder(), stageKey);
}

std::string GetCurrentBoardGateLatestPath(std::string_view stageKey) {
    return GetBoardGateLatestPath(LoadedProjectFolder(), stageKey);
}

// Built by plain concatenation rather than Join, so this path and those below it are never empty.
std::string GetBoardPresetsFolderPath() { return workspace::GetAppFolder() + "/Presets/Experts/Boards"; }

std::string GetBoardPresetsIndexPath() { return GetBoardPresetsFolderPath() + "/00_Board_Presets_Index.csv"; }

std::string GetBoardPresetFolderPath(std::string_view boardId) {
    const std::string id = Trim(boardId);
    const std::string exact = JoinName(GetBoardPresetsFolderPath(), id);
    // An existing exact folder, or an identifier the check rejected, is returned at once without
    // listing the directory.
    if (exact.empty() || workspace::FolderExists(exact)) return exact;
    // Preset references are typed and compared without regard to case, so a
    // folder whose name differs only in letter case is the same preset.
    std::vector<platform::DirEntry> entries;
    // If listing fails, the exact path is returned even though that folder does not exist.
    if (platform::ListDirectory(GetBoardPresetsFolderPath(), entries)) {
        const std::string wanted = workspace::UpperAscii(id);
        // The first directory in listing order whose upper-cased name matches wins.
        for (const platform::DirEntry& entry : entries)
            if (entry.isDirectory && workspace::UpperAscii(entry.name) == wanted)
                return GetBoardPresetsFolderPath() + "/" + entry.name;
    }
    // A path that does not exist yet is still returned, which lets SaveBoardAsPreset create a new
    // preset folder through it.
    return exact;
}

std::string GetBoardPresetCfgPath(std::string_view boardId) { return Join(GetBoardPresetFolderPath(boardId), "Board.cfg"); }

std::string GetBoardPresetMembersPath(std::string_view boardId) {
    return Join(GetBoardPresetFolderPath(boardId), "Members.csv");
}

std::string GetBoardPresetExpertsFolderPath(std::string_view boardId) {
    return Join(GetBoardPresetFolderPath(boardId), "Experts");
}

std::string GetBoardPresetExpertPath(std::string_view boardId, std::string_view expertId) {
    // The expert identifier is trimmed and must pass the single-element check, or the path is
    // empty.
    return JoinName(GetBoardPresetExpertsFolderPath(boardId), Trim(expertId), ".md");
}

}  // namespace mardotel::boards
