/*
 * Copies the loaded project's numbered stage folders into a snapshot folder the user names, and
 * copies them back again. kStages fixes each stage's bit position and the list spellings it
 * accepts. ParseSnapshotStages turns a comma list into a mask, and GetSnapshotStageFolder maps a
 * stage name to its folder under the active project. SaveProjectSnapshot and LoadProjectSnapshot
 * walk the nine stages in table order. They skip stages that are unselected or absent, copy the
 * rest through CopyFolderTree and its recursive CopyTree, and report the counts of copied, skipped
 * and failed stages. A load then rereads the project, the board, the stage routing and the goal
 * state, so the copied files take effect.
 */
#include "project/project_snapshots.h"

#include <array>
#include <vector>

#include "boards/active_board.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "project/project_lifecycle.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::project {

using namespace workspace;

namespace {

// One selectable stage. `name` is the canonical spelling passed to GetSnapshotStageFolder and used
// in failure lists. `accepted` holds the spellings a stage list may use, compared against the
// normalized piece.
struct SnapshotStage {
    std::string_view name;
    std::array<std::string_view, 4> accepted;  // unused slots empty
};

// The array position is the stage's bit: STATE is index 0 (mask 1), GOALS index 1 (mask 2), and so
// on up to LOGS at index 8 (mask 256). Save and Load visit the stages in this order.
constexpr std::array<SnapshotStage, kSnapshotStageCount> kStages{{
    {"STATE", {"STATE", "PROJECTSTATE"}},
    {"GOALS", {"GOALS", "GOAL"}},
    {"DEFINITION", {"DEFINITION", "ELABORATION", "DEF", "ELAB"}},
    {"EXPERTS", {"EXPERTS", "EXPERT"}},
    {"CYCLES", {"CYCLES", "CYCLE"}},
    {"EVIDENCE", {"EVIDENCE", "EVID"}},
    {"EXECUTION", {"EXECUTION", "EXEC"}},
    {"BATCHES", {"BATCHES", "BATCH"}},
    {"LOGS", {"LOGS", "LOG"}},
}};

// Returns the index of the first stage that has an accepted spelling equal to the normalized
// piece, or -1. Empty padding slots are skipped so they never count as a match.
int FindStageByListName(std::string_view piece) {
    const std::string loose = NormalizeMatchKey(piece);
    for (int i = 0; i < kSnapshotStageCount; ++i)
        for (std::string_view name : kStages[i].accepted)
            if (!name.empty() && loose == name) return i;
    return -1;
}

// The snapshot folder as the user gave it: trimmed, no trailing separator,
// absolute.
std::string SnapshotFolderPath(std::string_view folder) {
    // An empty result is returned unchanged instead of being resolved, so callers can report that
    // no folder was given.
    const std::string stripped = TrimTrailingBackslashes(Trim(folder));
    return stripped.empty() ? stripped : GetFullPath(stripped);
}

// True when `inner` is `outer` or lies below it (both full paths).
bool IsSameOrBelow(const std::string& inner, const std::string& outer) {
    // The separator is appended before the prefix test so that "/data/proj2" is not taken as lying
    // below "/data/proj". A root of "/" is used bare so the prefix does not become "//".
    if (inner == outer) return true;
    const std::string prefix = outer == "/" ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

// True when `folder` is the loaded project's data root or lies below it.
bool IsInsideDataRoot(const std::string& folder) {
    // When the resolved data root is empty, no folder counts as inside it.
    const std::string root = GetFullPath(TrimTrailingBackslashes(GetDataRootFor(ActiveProject().ProjectFolder)));
    return !root.empty() && IsSameOrBelow(folder, root);
}

// Names the stage's sub-folder in a snapshot, for example ".../30_Experts" gives "30_Experts".
// Save and Load both use it, so they agree on where each stage lives.
std::string LastComponent(const std::string& path) { return GetFileNamePart(TrimTrailingBackslashes(path)); }

// Example: 3 copied, 6 skipped and no failures gives "Stages copied: 3, skipped: 6".
std::string CountsLine(int copied, int skipped, const std::string& failed) {
    std::string line = "Stages copied: " + std::to_string(copied) + ", skipped: " + std::to_string(skipped);
    if (!failed.empty()) line += ", failed: " + failed;
    return line;
}

// Builds a comma-separated list such as "GOALS, LOGS".
void AddFailed(std::string& failed, std::string_view stage) {
    if (!failed.empty()) failed += ", ";
    failed += stage;
}

}  // namespace

// Splits on commas, trims each piece and ORs in the bit of every recognized name. Empty and
// unknown pieces are ignored. Example: "GOALS,,DEF" gives 2|4 = 6. A blank list selects every
// stage.
int ParseSnapshotStages(std::string_view list) {
    if (Trim(list).empty()) return kSnapshotAllStages;
    int mask = 0;
    size_t start = 0;
    // `start` can reach list.size() after a trailing comma; that last, empty piece is then read
    // and the loop ends on it.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        const bool last = comma == std::string_view::npos;
        if (last) comma = list.size();
        const std::string piece = Trim(list.substr(start, comma - start));
        if (piece.empty()) {
            if (last) break;
        } else {
            const int index = FindStageByListName(piece);
            if (index >= 0) mask |= GetSnapshotStageBit(index);
        }
        if (last) break;
        start = comma + 1;
    }
    // A list with no recognized name selects all stages (511), not none.
    return mask == 0 ? kSnapshotAllStages : mask;
}

// An index outside 0 to 8 gives 0, so a mask test against it selects nothing.
int GetSnapshotStageBit(int index) {
    if (index < 0 || index >= kSnapshotStageCount) return 0;
    return 1 << index;
}

std::string GetSnapshotStageName(int index) {
    if (index < 0 || index >= kSnapshotStageCount) return std::string();
    return std::string(kStages[index].name);
}

// Only canonical names are matched here, after trimming and upper-casing; the aliases in kStages
// are not accepted. Most stages come from the layout helpers for the project folder. EXPERTS and
// BATCHES are built from the data root instead, and are empty when there is no data root.
std::string GetSnapshotStageFolder(std::string_view stageName) {
    const std::string name = UpperAscii(Trim(stageName));
    const std::string& folder = ActiveProject().ProjectFolder.str();
    if (name == "STATE") return GetStateFolderFor(folder);
    if (name == "GOALS") return GetGoalsFolderFor(folder);
    if (name == "DEFINITION") return GetDefinitionFolderFor(folder);
    if (name == "CYCLES") return GetCyclesFolderFor(folder);
    if (name == "EVIDENCE") return GetEvidenceFolderFor(folder);
    if (name == "EXECUTION") return GetExecutionFolderFor(folder);
    if (name == "LOGS") return GetProjectLogsFolderFor(folder);
    if (name == "EXPERTS" || name == "BATCHES") {
        const std::string root = GetDataRootFor(folder);
        if (root.empty()) return root;
        return root + (name == "EXPERTS" ? "/30_Experts" : "/70_Batches");
    }
    return std::string();
}

namespace {

// Declared ahead so CopyFolderTree can call the recursive helper defined below it.
bool CopyTree(const std::string& from, const std::string& to);

}  // namespace

bool CopyFolderTree(std::string_view source, std::string_view destination) {
    const std::string from(source);
    const std::string to(destination);
    // A missing source is nothing to copy and counts as success; Save and Load have already
    // checked that the folder exists.
    if (!platform::IsDirectory(from)) return true;
    // A destination inside the source would be listed again while it is being
    // filled and copied into itself without end.
    if (IsSameOrBelow(GetFullPath(TrimTrailingBackslashes(to)), GetFullPath(TrimTrailingBackslashes(from))))
        return false;
    return CopyTree(from, to);
}

namespace {

// Creates the destination first, so empty folders are copied too. Then it copies every entry,
// going on past failures and returning false if any of them failed. Nothing is deleted, so files
// that exist only at the destination stay.
bool CopyTree(const std::string& from, const std::string& to) {
    if (!platform::MakeDirectories(to)) return false;
    // The run lock belongs to the process holding it, never to a snapshot: a
    // copy over it would give the next run a file no one holds.
    const std::string lock = GetProjectRunLockPathFor(ActiveProject().ProjectFolder.str());
    // The lock path is computed again at every level of the recursion and compared as a plain
    // string with each child's built path.
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(from, entries, /*includeHidden=*/true)) return false;
    bool ok = true;
    for (const platform::DirEntry& e : entries) {
        const std::string childFrom = from + "/" + e.name;
        const std::string childTo = to + "/" + e.name;
        // Both the source and the destination child are checked, so the lock is skipped on save
        // and on load alike.
        if (!lock.empty() && (childFrom == lock || childTo == lock)) continue;
        if (e.isDirectory && e.isSymlink) {
            // A linked folder may lead back to one of its own parents; the
            // copy never follows one, so it always ends.
            continue;
        }
        if (e.isDirectory) {
            if (!CopyTree(childFrom, childTo)) ok = false;
        } else if (e.isRegular) {
            if (!platform::CopyFileBytes(childFrom, childTo)) ok = false;
        }
        // Anything else (a dangling link, a socket) holds no file content;
        // a linked file is copied as its content.
    }
    return ok;
}

}  // namespace

// Refuses when no project is loaded, when the folder is blank, or when it lies inside the data
// root. Each selected, existing stage goes to target/<stage folder name>. Example: mask 3 with
// both folders present gives copied 2, skipped 7. Returns true only when no stage failed.
bool SaveProjectSnapshot(std::string_view folder, int mask, std::string& message) {
    if (!IsProjectLoaded()) {
        message = "No project is currently loaded.";
        return false;
    }
    const std::string target = SnapshotFolderPath(folder);
    if (target.empty()) {
        message = "Please specify a snapshot folder.";
        return false;
    }
    if (IsInsideDataRoot(target)) {
        message = "Snapshot folder must lie outside the project data root: " + target;
        return false;
    }
    int copied = 0;
    int skipped = 0;
    std::string failed;
    for (int i = 0; i < kSnapshotStageCount; ++i) {
        const std::string stageFolder = GetSnapshotStageFolder(kStages[i].name);
        // Unselected stages, stages without a folder and stages whose folder does not exist all
        // count as skipped.
        if ((mask & GetSnapshotStageBit(i)) == 0 || stageFolder.empty() || !FolderExists(stageFolder)) {
            ++skipped;
            continue;
        }
        if (CopyFolderTree(stageFolder, target + "/" + LastComponent(stageFolder)))
            ++copied;
        else
            AddFailed(failed, kStages[i].name);
    }
    message = (failed.empty() ? "Snapshot saved to:\r\n" : "Snapshot was not saved completely to:\r\n") + target +
              "\r\n\r\n" + CountsLine(copied, skipped, failed);
    return failed.empty();
}

// Mirrors the save: each selected stage whose saved sub-folder exists is copied over the project's
// stage folder. Files of the same name are replaced, and files found only in the project stay.
bool LoadProjectSnapshot(std::string_view folder, int mask, std::string& message) {
    if (!IsProjectLoaded()) {
        message = "No project is currently loaded.";
        return false;
    }
    const std::string source = SnapshotFolderPath(folder);
    if (source.empty() || !FolderExists(source)) {
        message = "Snapshot folder does not exist: " + source;
        return false;
    }
    if (IsInsideDataRoot(source)) {
        message = "Snapshot folder must lie outside the project data root: " + source;
        return false;
    }
    int copied = 0;
    int skipped = 0;
    std::string failed;
    for (int i = 0; i < kSnapshotStageCount; ++i) {
        const std::string stageFolder = GetSnapshotStageFolder(kStages[i].name);
        // Built from the stage folder's last component, just as the save names it.
        const std::string saved = stageFolder.empty() ? std::string() : source + "/" + LastComponent(stageFolder);
        if ((mask & GetSnapshotStageBit(i)) == 0 || saved.empty() || !FolderExists(saved)) {
            ++skipped;
            continue;
        }
        if (CopyFolderTree(saved, stageFolder))
            ++copied;
        else
            AddFailed(failed, kStages[i].name);
    }
    // The copied files become the loaded state only once they are read back.
    std::string loadMessage;
    const std::string projectFolder = ActiveProject().ProjectFolder;
    // The reload runs even when some copies failed. Its own message is discarded, so the returned
    // message reports only the copy. The board, the routing and the goal state are refreshed after
    // the project, in that order.
    LoadProject(projectFolder, loadMessage);
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    RefreshGoalState();
    message = (failed.empty() ? "Snapshot loaded from:\r\n" : "Snapshot was not loaded completely from:\r\n") +
              source + "\r\n\r\n" + CountsLine(copied, skipped, failed);
    return failed.empty();
}

}  // namespace mardotel::project
