/*
 * Resets, creates and loads the active project record. LoadProject parses the state file into a
 * copy of the record; ReadProjectState decides the identity fields against the opened folder and
 * hands every other field to VisitProjectStateFields with StateFieldReader. Only after that is the
 * copy committed, and then the board, cycle record and goal state are loaded. CreateProject checks
 * and writes the folder first, then captures the previous record, sub-goals and cycle to restore
 * if the first state save fails.
 */
#include "project/project_lifecycle.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "cycle/records/cycle_state.h"
#include "project/cycle_loading.h"
#include "project/detail/project_creation.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/detail/project_state_fields.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::project {

using namespace workspace;

namespace {

// A default no key line can hold: values never contain a line feed.
constexpr std::string_view kMissing = "\n";

int ReadInt(const CfgLines& lines, std::string_view key) {
    // A missing key reads as 0. An out-of-range value is clamped, e.g. 5000000000 becomes INT_MAX.
    const long long v = LeadingNumber(lines.Get(key, "0"));
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Free-text fields are stored escaped, so only these are unescaped.
std::string ReadEscaped(const CfgLines& lines, std::string_view key) {
    return UnescapeFieldText(lines.Get(key, ""));
}

// The fields whose missing keys and stored values the loader decides itself.
bool IsIdentityKey(std::string_view key) {
    return key == "ProjectName" || key == "ProjectFolder" || key == "MardotelDataRoot" || key == "ProjectMode" ||
           key == "ProjectOriginType";
}

// The data root a state file may name for the opened folder: the folder
// itself or its sidecar. Anything else could send later writes and deletes
// to an unrelated folder.
bool IsAcceptedDataRoot(const std::string& stored, const std::string& folder) {
    // A blank stored root is never accepted. The comparison runs on full paths with trailing
    // backslashes trimmed, so a stored "C:\P\" matches the opened "C:\P".
    if (IsBlank(stored)) return false;
    const std::string full = TrimTrailingBackslashes(GetFullPath(stored));
    return full == folder || full == GetSidecarFolder(folder);
}

// Reads every state field but the identity fields: a missing text reads as
// empty, a missing integer as 0.
struct StateFieldReader {
    // A reference to the parsed lines; the reader must not outlive them.
    const CfgLines& t;
    template <class Field>
    void Text(std::string_view key, Field& field, bool escaped) {
        // Identity keys are skipped so the visitor does not overwrite what ReadProjectState
        // already decided.
        if (IsIdentityKey(key)) return;
        field = escaped ? ReadEscaped(t, key) : t.Get(key, "");
    }
    void Int(std::string_view key, int& field) { field = ReadInt(t, key); }
    template <class Field>
    void Optional(std::string_view key, Field& field) {
        // Kept raw: not unescaped, with a missing key read as empty.
        field = t.Get(key, "");
    }
};

// Fills the saved fields of `r` from the state file text of the project in
// `folder`, with the defaults of a missing key.
void ReadProjectState(const CfgLines& t, const std::string& folder, ProjectRecord& r) {
    // Defaults come from the opened folder, never from stored values.
    const std::string defaultRoot = GetDataRootFor(folder);
    const std::string defaultMode = DetectProjectMode(folder);

    r.ProjectName = t.Get("ProjectName", GetFileNamePart(folder));

    const std::string storedFolder = t.Get("ProjectFolder", folder);
    // A mismatch is only logged; the record always takes the opened folder.
    if (TrimTrailingBackslashes(GetFullPath(storedFolder)) != folder)
        AppLog("Project state names another project folder (" + storedFolder + "); using the opened folder " + folder);
    r.ProjectFolder = folder;

    const std::string storedRoot = t.Get("MardotelDataRoot", "");
    const std::string storedMode = t.Get("ProjectMode", defaultMode);
    // An accepted root keeps its stored mode. A rejected non-blank root also drops the stored mode
    // for the detected one, since that mode went with the rejected root. A blank root keeps the
    // stored mode.
    if (IsAcceptedDataRoot(storedRoot, folder)) {
        r.MardotelDataRoot = TrimTrailingBackslashes(GetFullPath(storedRoot));
        r.ProjectMode = storedMode;
    } else {
        if (!IsBlank(storedRoot))
            AppLog("Project state names a data root outside the project (" + storedRoot + "); using " + defaultRoot);
        r.MardotelDataRoot = defaultRoot;
        r.ProjectMode = IsBlank(storedRoot) ? storedMode : defaultMode;
    }

    r.ProjectOriginType = t.Get("ProjectOriginType", "MARDOTEL");

    // Runs after the identity fields, which it skips.
    workspace::detail::VisitProjectStateFields(r, StateFieldReader{t});
}

}  // namespace

// Leaves no project loaded: a default record rooted in the application's TargetWorkspaces folder,
// an empty sub-goal list, cleared definition signatures and a blank cycle record.
void ResetProjectState() {
    const std::string root = GetAppFolder() + "/TargetWorkspaces";
    EnsureFolder(root);
    ProjectRecord& r = ActiveProject();
    r = ProjectRecord{};
    r.WorkspaceRoot = root;
    r.GoalSummary = "No active project loaded.";
    r.GoalStageStatus = "Not started";
    r.ElaborationStageStatus = "Not started";
    ResetSubGoalList();
    ClearDefinitionSignatures();
    BlankCycleRecord(CurrentCycle());
}

bool CreateProject(std::string_view name, std::string& message) {
    const std::string n = Trim(name);
    if (n.empty()) {
        message = "Enter a project name first.";
        return false;
    }
    const std::string folder = GetFullPath(GetWorkspaceFolderFor(n));
    const std::vector<detail::SeedFile> seeds = detail::NativeSeedFiles();
    // The refusal or the decision to complete an interrupted creation comes before any write.
    if (!detail::MayCreateIn(folder, n, seeds, message)) return false;
    std::string failedPath;
    if (!detail::WriteProjectSkeleton(folder, seeds, failedPath)) {
        message = "Could not create the project folders and files in: " + folder;
        return false;
    }

    // Captured only after the skeleton is written, so earlier failures never touch the loaded
    // record.
    const detail::LoadedState previous = detail::LoadedState::Capture();
    detail::StartNativeRecord(n, folder);
    ProjectRecord& r = ActiveProject();
    r.GoalStageStatus = "Not started";
    r.ElaborationStageStatus = "Not started";

    // The board is set up and the goal state refreshed against the new record before the first
    // save.
    boards::EnsureActiveBoardFiles();
    detail::LoadBoard();
    RefreshGoalState();
    const std::string statePath = GetActiveStateCfgPath();
    // The file's existence is checked too. On failure the previous project is restored, and the
    // folder is left without a state file, which a retry accepts as an interrupted creation.
    if (!SaveProjectState() || !FileExists(statePath)) {
        previous.Restore();
        message = "Could not write the project state file: " + statePath;
        return false;
    }
    message = "Project created: " + r.ProjectName;
    return true;
}

std::string GetProjectRunLockPathFor(std::string_view folder) {
    const std::string state = GetStateFolderFor(folder);
    // No state folder gives an empty path.
    return state.empty() ? state : state + "/Project.lock";
}

void RemoveStaleProjectTempFiles(std::string_view folder, bool below) {
    const std::string dataRoot = GetDataRootFor(folder);
    if (dataRoot.empty()) return;
    // With `below`, every folder under the data root is swept. Otherwise only the layout folders
    // and the local expert copies folder are swept.
    if (below) {
        platform::RemoveStaleTempFilesBelow(dataRoot);
        return;
    }
    for (const std::string& sub : detail::LayoutFolders()) platform::RemoveStaleTempFiles(dataRoot + "/" + sub);
    platform::RemoveStaleTempFiles(boards::GetLocalExpertCopiesFolderPath(folder));
}

bool LoadProject(std::string_view folderArg, std::string& message) {
    // Normalised the same way the stored folder and root are compared in ReadProjectState.
    const std::string folder = TrimTrailingBackslashes(GetFullPath(folderArg));
    if (folder.empty() || !FolderExists(folder)) {
        message = "Project folder does not exist.";
        return false;
    }
    const std::string statePath = GetStateCfgPathFor(folder);
    if (!FileExists(statePath)) {
        message = "This folder is not a Mardotel project.";
        return false;
    }
    std::string text;
    switch (ReadTextFileChecked(statePath, text)) {
        case TextReadStatus::Ok:
            break;
        // Still possible if the file disappears between the existence check and the read.
        case TextReadStatus::Missing:
            message = "This folder is not a Mardotel project.";
            return false;
        case TextReadStatus::Unreadable:
            message = "The project state file could not be read: " + statePath;
            return false;
    }

    // Parsed into a copy, so the active record changes only once the state file was read.
    ProjectRecord loaded = ActiveProject();
    ReadProjectState(CfgLines(text), folder, loaded);
    ActiveProject() = loaded;
    ProjectRecord& r = ActiveProject();

    detail::LoadBoard();

    // The cycle record is loaded after the board.
    const bool cycleStateRead = LoadCycleRecord();
    const CycleRecord& c = CurrentCycle();
    if (!IsBlank(c.CycleID)) r.CurrentCycleID = c.CycleID;
    if (!IsBlank(c.ReviewDecision)) {
        r.LastCycleDecision = c.ReviewDecision;
        const std::string verdict = ReadTextFile(GetReviewVerdictCfgPath());
        // The record holds unescaped text: only a value read from the verdict
        // is unescaped, a missing key keeps the field as it is.
        const std::string summary = GetCfgValue(verdict, "Summary", kMissing);
        const std::string next = GetCfgValue(verdict, "NextAction", kMissing);
        if (summary != kMissing) r.LastCycleSummary = UnescapeFieldText(summary);
        if (next != kMissing) r.NextActionHint = UnescapeFieldText(next);
    }
    // A cycle state file that could not be read is kept as it is: the record
    // only holds what the cycle's other files gave.
    const std::string cycleState = GetCycleStateCfgPath();
    // The cycle state file is rewritten in its serialised form only for a current cycle whose
    // state file was read.
    if (!IsBlank(c.CycleID) && !cycleState.empty() && cycleStateRead)
        WriteTextFile(cycleState, cycle::SerializeCycleState());

    RefreshGoalState();
    // Only a load that found cycle information saves; otherwise the refresh stays in memory.
    if (!IsBlank(c.CycleID) || !IsBlank(r.LastCycleDecision)) SaveProjectState();
    message = "Project loaded: " + r.ProjectName;
    return true;
}

}  // namespace mardotel::project
