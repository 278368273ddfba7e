/*
 * Adopts an existing folder in sidecar mode. AdoptExistingProject normalizes and checks the
 * folder, refuses paths that do not fit the record and any sidecar that is a link, not a folder,
 * or holds a link. A folder that already has a state file is reopened instead. Otherwise a fresh
 * record names the folder, and RunAdoptionSteps seeds the sidecar, loads the boards, and runs the
 * local scan, the agent analysis and the adoption setup, then saves the state. If any step fails,
 * the state file is removed so the half-done adoption is not reopened later.
 */
#include "intake/project_adoption.h"

#include <vector>

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "intake/adoption_setup.h"
#include "intake/detail/adopted_folder.h"
#include "intake/local_scan.h"
#include "intake/project_analysis.h"
#include "platform/fs.h"
#include "project/detail/project_creation.h"
#include "project/project_lifecycle.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;

namespace {

constexpr const char kCrLf[] = "\r\n";

std::string Refusal(const std::string& path, const char* what) {
    return "Adoption stopped: " + path + " " + what + "; Mardotel writes only into a real .mardotel folder.";
}

// Whether everything below `folder` is a real folder or file (no link).
bool HoldsNoLink(const std::string& folder, std::string& message) {
    // The listing is walked depth-first, and the walk stops at the first link or the first folder
    // it cannot read.
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries, true)) {
        message = "Adoption stopped: " + folder + " cannot be read.";
        return false;
    }
    for (const platform::DirEntry& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.isSymlink) {
            message = Refusal(path, "is a link");
            return false;
        }
        // Entries are checked for links before recursing, so a linked folder is refused and never
        // entered.
        if (e.isDirectory && !HoldsNoLink(path, message)) return false;
    }
    return true;
}

// A sidecar that is missing (it will be made) or a real folder with no link
// below it: a link would carry every later write out of the adopted folder.
bool SidecarIsReal(const std::string& folder, std::string& message) {
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries, true)) {
        message = "Adoption stopped: " + folder + " cannot be read.";
        return false;
    }
    // Only the entry whose name equals the sidecar name is examined; other entries in the adopted
    // folder may be links.
    const std::string name = GetSidecarFolderName();
    for (const platform::DirEntry& e : entries) {
        if (e.name != name) continue;
        const std::string sidecar = folder + "/" + name;
        if (e.isSymlink) {
            message = Refusal(sidecar, "is a link");
            return false;
        }
        if (!e.isDirectory) {
            message = Refusal(sidecar, "is not a folder");
            return false;
        }
        return HoldsNoLink(sidecar, message);
    }
    // No entry with the sidecar's name means the sidecar will be created, which passes.
    return true;
}

bool FitsTheRecord(const std::string& folder, std::string& message) {
    // The same capacity bounds both paths, because the record stores the folder and its sidecar as
    // its data root.
    constexpr std::size_t kCapacity = decltype(ProjectRecord::ProjectFolder)::kCapacity;
    for (const std::string& path : {folder, GetSidecarFolder(folder)}) {
        if (path.size() > kCapacity) {
            // A cut path would name another folder, where every later write would go.
            message = "Project folder path is too long: " + path;
            return false;
        }
    }
    return true;
}

// The sidecar's folders and the seed files that do not exist yet.
bool WriteSidecarSeeds(const std::string& dataRoot, std::string& message) {
    if (!EnsureFolder(dataRoot)) {
        message = "Could not write " + dataRoot + ".";
        return false;
    }
    // Stops at the first folder that cannot be made; folders made before it stay.
    for (const std::string& sub : project::detail::LayoutFolders()) {
        if (!EnsureFolder(dataRoot + "/" + sub)) {
            message = "Could not write " + dataRoot + "/" + sub + ".";
            return false;
        }
    }
    for (const project::detail::SeedFile& seed : project::detail::NativeSeedFiles()) {
        const std::string path = dataRoot + "/" + seed.path;
        // Existing seed files are kept, so adopting again after a failed try never overwrites what
        // is already in the sidecar.
        if (platform::PathExists(path)) continue;
        if (!WriteTextFileOrSay(path, seed.text, message)) return false;
    }
    return true;
}

void SetAdoptedRecord(const std::string& folder) {
    // The record is reset first; the name is then the folder's last path part, so "/work/tool"
    // gives "tool".
    project::detail::StartCleanRecord();
    ProjectRecord& r = ActiveProject();
    r.ProjectName = GetFileNamePart(folder);
    r.ProjectFolder = folder;
    r.ProjectMode = GetAdoptedModeTag();
    r.ProjectOriginType = "ADOPTED";
    r.MardotelDataRoot = GetSidecarFolder(folder);
    r.GoalStageStatus = "Imported project analyzed";
    r.ElaborationStageStatus = "Not started";
    r.NextActionHint = "Review the imported project analysis, then refine the goal package.";
}

// The steps after the record names the folder; the caller removes a state
// file a failed step left.
bool RunAdoptionSteps(const std::string& folder, std::string& message, std::string_view userGoal) {
    // The sidecar folders and seeds come before everything else, because the later steps write
    // below the data root.
    if (!WriteSidecarSeeds(GetSidecarFolder(folder), message)) return false;
    boards::EnsureActiveBoardFiles();
    boards::LoadBoardPresets();
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    // The local scan runs before the agent analysis and the setup, and each step stops the chain
    // with its own message.
    if (!RunLocalProjectScan(folder, message)) return false;
    if (!RunAgentProjectAnalysis(folder, message, userGoal)) return false;
    if (!RunAdoptionSetup(folder, message)) return false;
    const std::string statePath = GetActiveStateCfgPath();
    // The save counts only if the state file is then found on disk.
    if (!SaveProjectState() || !FileExists(statePath)) {
        message = "Could not write " + statePath + ".";
        return false;
    }
    return true;
}

}  // namespace

bool AdoptExistingProject(std::string_view folderArg, std::string& message, std::string_view userGoal) {
    // Trimming before normalizing lets a pasted path with surrounding spaces resolve to the same
    // folder.
    const std::string folder = detail::NormalizeAdoptedFolder(Trim(folderArg));
    if (!FolderExists(folder)) {
        message = "Selected project folder does not exist.";
        return false;
    }
    // Both checks run before anything is written or loaded, so a refused folder leaves the current
    // record untouched.
    if (!FitsTheRecord(folder, message) || !SidecarIsReal(folder, message)) return false;

    // An existing state file means an earlier adoption finished; the project is loaded as it is,
    // and userGoal is not used.
    if (FileExists(GetStateCfgPathFor(folder))) {
        if (!project::LoadProject(folder, message)) return false;
        message = "Existing adopted Mardotel project reopened: " + ActiveProject().ProjectName.str();
        return true;
    }

    SetAdoptedRecord(folder);
    if (!RunAdoptionSteps(folder, message, userGoal)) {
        // The board save of the setup also saves the record; a state file
        // would make the next adoption reopen what this one left unfinished.
        DeleteFileIfExists(GetActiveStateCfgPath());
        return false;
    }
    const ProjectRecord& r = ActiveProject();
    // Four lines joined by CR LF: the name, both roots and the analysis summary.
    message = "Existing project adopted in sidecar mode: " + r.ProjectName.str() + kCrLf + "Project Root: " +
              r.ProjectFolder.str() + kCrLf + "Mardotel Data Root: " + r.MardotelDataRoot.str() + kCrLf +
              r.AnalysisSummary.str();
    return true;
}

}  // namespace mardotel::intake
