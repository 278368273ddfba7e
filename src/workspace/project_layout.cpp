/*
 * Maps a project folder to its data root and to each numbered file and folder below it, and scores
 * folders to find where a project really starts. Every input passes through StripFolder.
 * GetDataRootFor then picks the loaded project's stored data root, or else the sidecar or the
 * folder itself according to the mode. InDataRoot and InActiveDataRoot put every path builder on
 * top of that choice, so a blank root gives blank paths throughout. FindBestProjectRoot walks down
 * through subfolders, comparing the sums that ScoreProjectRootCandidate takes from the marker
 * table.
 */
#include "workspace/project_layout.h"

#include <array>
#include <vector>

#include "platform/fs.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

constexpr std::string_view kNative = "NATIVE";
constexpr std::string_view kAdopted = "ADOPTED";
constexpr std::string_view kSidecar = ".mardotel";
// This file under the sidecar is the only thing that marks a folder ADOPTED; under a native folder
// it is the state file itself.
constexpr std::string_view kStateFileInDataRoot = "00_State/00_Mardotel_State.cfg";

// Trimmed, without trailing separators; the root stays "/" so that it is not
// mistaken for a blank folder.
std::string StripFolder(std::string_view folder) {
    // Examples: " /w/app/ " gives "/w/app", "///" gives "/", and a blank input gives "", which
    // every caller treats as no folder.
    std::string t = Trim(folder);
    if (t.empty()) return t;
    std::string stripped = TrimTrailingBackslashes(t);
    return stripped.empty() ? std::string("/") : stripped;
}

// Trailing separators of base are dropped first, so Join("/", "x") gives "/x" rather than "//x";
// relative is appended unchanged.
std::string Join(std::string_view base, std::string_view relative) {
    std::string out(base);
    while (!out.empty() && out.back() == '/') out.pop_back();
    out += '/';
    out += relative;
    return out;
}

// Identity by canonical absolute path: a loose comparison would take
// /w/my-app for /w/myapp, or /w/App for /w/app, and answer for the wrong folder.
bool IsLoadedProjectFolder(const std::string& strippedFolder) {
    // Both sides go through StripFolder and then GetFullPath, so "/w/app/" and "/w/./app" equal a
    // stored "/w/app", while "/w/App" does not.
    if (strippedFolder.empty() || !IsProjectLoaded()) return false;
    return GetFullPath(strippedFolder) == GetFullPath(StripFolder(ActiveProject().ProjectFolder));
}

// A blank data root gives a blank path, not the "/relative" that Join would make of it.
std::string InDataRoot(std::string_view folder, std::string_view relative) {
    std::string root = GetDataRootFor(folder);
    return root.empty() ? std::string() : Join(root, relative);
}

std::string InActiveDataRoot(std::string_view relative) {
    if (!IsProjectLoaded()) return {};
    return InDataRoot(ActiveProject().ProjectFolder, relative);
}

enum class MarkerKind { Folder, File, Suffix };

// One scoring rule. Folder matches directories by exact name, File matches regular files by exact
// name, and Suffix matches regular files by the end of the name.
struct Marker {
    MarkerKind kind;
    // Added once per marker however many entries or names match it; the fourteen markers together
    // give 214.
    int points;
    std::array<std::string_view, 4> names;  // upper case; unused slots empty
};

// Names are compared upper-cased: people write README or readme, Makefile or
// makefile, and the markers count the same whichever case they chose.
constexpr std::array<Marker, 14> kMarkers{{
    {MarkerKind::Folder, 30, {".GIT"}},
    {MarkerKind::Folder, 20, {"SRC"}},
    {MarkerKind::Folder, 12, {"TESTS", "TEST"}},
    {MarkerKind::Folder, 8, {"INCLUDE"}},
    {MarkerKind::File, 12, {"README.MD", "README.TXT"}},
    {MarkerKind::File, 18, {"CMAKELISTS.TXT"}},
    {MarkerKind::File, 18, {"MAKEFILE"}},
    {MarkerKind::File, 18, {"PACKAGE.JSON"}},
    {MarkerKind::File, 18, {"GO.MOD", "CARGO.TOML"}},
    {MarkerKind::File, 14, {"BUILD.BAT", "BUILD.CMD", "BUILD.SH"}},
    {MarkerKind::File, 4, {"AGENTS.MD"}},
    {MarkerKind::Suffix, 18, {".SLN"}},
    {MarkerKind::Suffix, 14, {".CSPROJ"}},
    {MarkerKind::Suffix, 10, {".PBP"}},
}};

bool MatchesMarker(const Marker& m, const platform::DirEntry& e, const std::string& upperName) {
    // The kind is checked before any name, so a folder called README.MD never counts as the file
    // marker.
    if (m.kind == MarkerKind::Folder ? !e.isDirectory : !e.isRegular) return false;
    for (std::string_view n : m.names) {
        if (n.empty()) break;
        if (m.kind == MarkerKind::Suffix) {
            // A tail compare, so "APP.SLN" matches ".SLN". The size test keeps compare's start
            // position inside the name.
            if (upperName.size() >= n.size() && upperName.compare(upperName.size() - n.size(), n.size(), n) == 0)
                return true;
        } else if (upperName == n) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string GetNativeModeTag() { return std::string(kNative); }
std::string GetAdoptedModeTag() { return std::string(kAdopted); }
std::string GetSidecarFolderName() { return std::string(kSidecar); }

std::string GetSidecarFolder(std::string_view folder) {
    std::string f = StripFolder(folder);
    return f.empty() ? f : Join(f, kSidecar);
}

// The name is sanitized before joining: "My App!" under a workspaces root "/ws" gives
// "/ws/My_App".
std::string GetWorkspaceFolderFor(std::string_view name) {
    return Join(StripFolder(GetWorkspacesRoot()), SanitizeFolderName(name));
}

// The mode is decided in order. A blank folder is NATIVE. For the loaded project, a stored mode
// that is not blank is returned as stored. Otherwise the sidecar state file settles it, so a
// folder that does not exist reads as NATIVE.
std::string DetectProjectMode(std::string_view folder) {
    std::string f = StripFolder(folder);
    if (f.empty()) return std::string(kNative);
    if (IsLoadedProjectFolder(f)) {
        const ProjectRecord& r = ActiveProject();
        if (!Trim(r.ProjectMode).empty()) return r.ProjectMode;
    }
    // Only "<folder>/.mardotel/00_State/00_Mardotel_State.cfg" counts; a sidecar folder without
    // that file leaves the folder NATIVE.
    return FileExists(Join(GetSidecarFolder(f), kStateFileInDataRoot)) ? std::string(kAdopted)
                                                                         : std::string(kNative);
}

// For the loaded project a stored data root wins outright; otherwise the mode picks the sidecar or
// the folder itself. Example: an unloaded "/w/app" that has a sidecar state file gives
// "/w/app/.mardotel".
std::string GetDataRootFor(std::string_view folder) {
    std::string f = StripFolder(folder);
    if (f.empty()) return f;
    if (IsLoadedProjectFolder(f)) {
        const ProjectRecord& r = ActiveProject();
        if (!Trim(r.MardotelDataRoot).empty()) return StripFolder(r.MardotelDataRoot);
    }
    // DetectProjectMode repeats the loaded-project check. A loaded project with a blank stored
    // data root but a stored mode of ADOPTED therefore still gets its sidecar. Only the exact text
    // "ADOPTED" selects the sidecar.
    return DetectProjectMode(f) == kAdopted ? GetSidecarFolder(f) : f;
}

std::string GetActiveDataRoot() {
    const ProjectRecord& r = ActiveProject();
    // The stored data root is used before IsProjectLoaded is asked, so it is returned even while
    // ProjectFolder is blank.
    if (!Trim(r.MardotelDataRoot).empty()) return StripFolder(r.MardotelDataRoot);
    if (IsProjectLoaded()) return GetDataRootFor(r.ProjectFolder);
    return {};
}

std::string BuildStateCfgPath(std::string_view dataRoot) {
    std::string root = StripFolder(dataRoot);
    return root.empty() ? root : Join(root, kStateFileInDataRoot);
}

std::string GetStateCfgPathFor(std::string_view folder) { return BuildStateCfgPath(GetDataRootFor(folder)); }

// Unlike GetActiveDataRoot, this asks for a loaded project first, so a stored data root without a
// ProjectFolder gives no state path.
std::string GetActiveStateCfgPath() {
    if (!IsProjectLoaded()) return {};
    return BuildStateCfgPath(GetActiveDataRoot());
}

bool IsManagedProjectFolder(std::string_view folder) {
    std::string f = StripFolder(folder);
    // For a native folder the test is on "<folder>/00_State/00_Mardotel_State.cfg"; for an adopted
    // one it is on the same path below ".mardotel".
    return !f.empty() && FolderExists(f) && FileExists(GetStateCfgPathFor(f));
}

int ScoreProjectRootCandidate(std::string_view folder) {
    std::string f = StripFolder(folder);
    if (f.empty() || !FolderExists(f)) return 0;
    std::vector<platform::DirEntry> entries;
    // Hidden entries are asked for so that dot-named markers such as .git can score.
    if (!platform::ListDirectory(f, entries, /*includeHidden=*/true)) return 0;
    // One flag per marker, so having both TESTS and TEST still adds 12 only once.
    std::array<bool, kMarkers.size()> hit{};
    for (const auto& e : entries) {
        const std::string upper = UpperAscii(e.name);
        for (size_t i = 0; i < kMarkers.size(); ++i)
            if (!hit[i] && MatchesMarker(kMarkers[i], e, upper)) hit[i] = true;
    }
    // Example: .git, src, README.md and CMakeLists.txt give 30 + 20 + 12 + 18 = 80.
    int score = 0;
    for (size_t i = 0; i < kMarkers.size(); ++i)
        if (hit[i]) score += kMarkers[i].points;
    return score;
}

// Each round scores the current folder and then each direct subfolder, and moves into the best one
// only when it scores strictly higher. The walk stops when no subfolder wins or after four moves.
// Example: "/w" scoring 12 with a child "app" scoring 80 moves to "/w/app". The walk ends there
// unless one of its subfolders beats 80.
std::string FindBestProjectRoot(std::string_view folder) {
    std::string current = StripFolder(folder);
    if (current.empty()) return current;
    // A path that is not a folder comes back as given, untrimmed and with any trailing separator.
    if (!FolderExists(current)) return std::string(folder);
    for (int level = 0; level < 4; ++level) {
        std::string best = current;
        int bestScore = ScoreProjectRootCandidate(current);
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(current, entries);  // sorted: ties go the same way everywhere
        for (const auto& e : entries) {
            // Anything but a folder scores 0 and can never beat the folder it is in.
            // A linked folder is never entered: the root found must lie
            // inside the folder given, where adoption will write.
            if (!e.isDirectory || e.isSymlink || Trim(e.name).empty()) continue;
            std::string candidate = Join(current, e.name);
            int score = ScoreProjectRootCandidate(candidate);
            // The strict comparison keeps the parent on a tie, and keeps the earlier sibling when
            // two subfolders score the same.
            if (score > bestScore) {
                best = std::move(candidate);
                bestScore = score;
            }
        }
        if (best == current) break;
        current = std::move(best);
    }
    return current;
}

// Each "...For" path hangs under GetDataRootFor. For an adopted "/w/app" this gives
// "/w/app/.mardotel/00_State"; a blank folder gives "".
std::string GetStateFolderFor(std::string_view folder) { return InDataRoot(folder, "00_State"); }
std::string GetGoalsFolderFor(std::string_view folder) { return InDataRoot(folder, "10_Goals"); }
std::string GetDefinitionFolderFor(std::string_view folder) { return InDataRoot(folder, "20_Definition"); }
std::string GetCyclesFolderFor(std::string_view folder) { return InDataRoot(folder, "40_Cycles"); }
std::string GetEvidenceFolderFor(std::string_view folder) { return InDataRoot(folder, "50_Evidence"); }
std::string GetExecutionFolderFor(std::string_view folder) { return InDataRoot(folder, "60_Execution"); }
std::string GetProjectLogsFolderFor(std::string_view folder) { return InDataRoot(folder, "90_Logs"); }
// The forms without a folder resolve against the loaded ProjectFolder, so they follow its stored
// data root and are blank when nothing is loaded.
std::string GetCyclesFolder() { return InActiveDataRoot("40_Cycles"); }
std::string GetEvidenceFolder() { return InActiveDataRoot("50_Evidence"); }
std::string GetExecutionFolder() { return InActiveDataRoot("60_Execution"); }
std::string GetProjectLogsFolder() { return InActiveDataRoot("90_Logs"); }

std::string GetLocalScanCfgPathFor(std::string_view folder) {
    return InDataRoot(folder, "00_State/01_Local_Project_Scan.cfg");
}
std::string GetAgentAnalysisCfgPathFor(std::string_view folder) {
    return InDataRoot(folder, "00_State/02_Agent_Project_Analysis.cfg");
}
std::string GetAgentAnalysisMdPathFor(std::string_view folder) {
    return InDataRoot(folder, "00_State/02_Agent_Project_Analysis.md");
}
std::string GetAdoptionSetupCfgPathFor(std::string_view folder) {
    return InDataRoot(folder, "00_State/03_Adoption_Setup.cfg");
}
std::string GetLocalScanCfgPath() { return InActiveDataRoot("00_State/01_Local_Project_Scan.cfg"); }
std::string GetAgentAnalysisCfgPath() { return InActiveDataRoot("00_State/02_Agent_Project_Analysis.cfg"); }
std::string GetAgentAnalysisMdPath() { return InActiveDataRoot("00_State/02_Agent_Project_Analysis.md"); }
std::string GetAdoptionSetupCfgPath() { return InActiveDataRoot("00_State/03_Adoption_Setup.cfg"); }

std::string GetMainGoalPathFor(std::string_view folder) { return InDataRoot(folder, "10_Goals/10_Main_Goal.md"); }
std::string GetSubGoalsCsvPathFor(std::string_view folder) {
    return InDataRoot(folder, "10_Goals/11_Sub_Goals.csv");
}
std::string GetWorkingGoalCfgPathFor(std::string_view folder) {
    return InDataRoot(folder, "10_Goals/12_Working_Goal.cfg");
}
std::string GetSuccessCriteriaPathFor(std::string_view folder) {
    return InDataRoot(folder, "10_Goals/13_Success_Criteria.md");
}
std::string GetGoalStateCfgPathFor(std::string_view folder) {
    return InDataRoot(folder, "10_Goals/14_Goal_State.cfg");
}
std::string GetMainGoalPath() { return InActiveDataRoot("10_Goals/10_Main_Goal.md"); }
std::string GetSubGoalsCsvPath() { return InActiveDataRoot("10_Goals/11_Sub_Goals.csv"); }
std::string GetWorkingGoalCfgPath() { return InActiveDataRoot("10_Goals/12_Working_Goal.cfg"); }
std::string GetSuccessCriteriaPath() { return InActiveDataRoot("10_Goals/13_Success_Criteria.md"); }

std::string GetRawOrderPathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/20_Raw_Order.txt");
}
std::string GetRefinedOrderPathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/21_AI_Refined_Order.txt");
}
std::string GetApprovedGoalPackagePathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/22_Approved_Goal_Package.md");
}
std::string GetGoalApprovalSnapshotPathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/22_Goal_Approval_Snapshot.md");
}
std::string GetElaborationWorkingPathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/23_Elaboration_Working.md");
}
std::string GetApprovedDossierPathFor(std::string_view folder) {
    return InDataRoot(folder, "20_Definition/24_Approved_Elaboration_Dossier.md");
}
std::string GetRawOrderPath() { return InActiveDataRoot("20_Definition/20_Raw_Order.txt"); }
std::string GetRefinedOrderPath() { return InActiveDataRoot("20_Definition/21_AI_Refined_Order.txt"); }
std::string GetApprovedGoalPackagePath() { return InActiveDataRoot("20_Definition/22_Approved_Goal_Package.md"); }
std::string GetGoalApprovalSnapshotPath() { return InActiveDataRoot("20_Definition/22_Goal_Approval_Snapshot.md"); }
std::string GetElaborationWorkingPath() { return InActiveDataRoot("20_Definition/23_Elaboration_Working.md"); }
std::string GetApprovedDossierPath() { return InActiveDataRoot("20_Definition/24_Approved_Elaboration_Dossier.md"); }

}  // namespace mardotel::workspace
