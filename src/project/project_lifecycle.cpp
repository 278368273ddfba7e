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

constexpr std::string_view kSubGoalsHeader =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
    "EvidenceHint|SuccessHint|LastUpdated";

// A default no key line can hold: values never contain a line feed.
constexpr std::string_view kMissing = "\n";

// Everything the lifecycle operations replace, kept so that a failure after
// the record was filled can put the previous project back.
struct LoadedState {
    ProjectRecord record;
    std::vector<SubGoalRecord> subGoals;
    CycleRecord cycle;

    static LoadedState Capture() { return {ActiveProject(), SubGoalList(), CurrentCycle()}; }

    void Restore() const {
        ActiveProject() = record;
        boards::LoadActiveBoard();
        boards::LoadStageBoardRouting();
        // The board load recomputes readiness; the record must read as before.
        ActiveProject() = record;
        SubGoalList() = subGoals;
        CurrentCycle() = cycle;
    }
};

void BlankProjectFields(ProjectRecord& r) {
    const FixedText<512> workspaceRoot = r.WorkspaceRoot;
    r = ProjectRecord{};
    r.WorkspaceRoot = workspaceRoot;
}

int ReadInt(const CfgLines& lines, std::string_view key) {
    const long long v = LeadingNumber(lines.Get(key, "0"));
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::string ReadEscaped(const CfgLines& lines, std::string_view key) {
    return UnescapeFieldText(lines.Get(key, ""));
}

// The fields whose missing keys and stored values the loader decides itself.
bool IsIdentityKey(std::string_view key) {
    return key == "ProjectName" || key == "ProjectFolder" || key == "MardotelDataRoot" || key == "ProjectMode" ||
           key == "ProjectOriginType";
}

// The seed files of a new project, relative to its folder.
struct SeedFile {
    std::string_view path;
    std::string text;
};

std::vector<SeedFile> SeedFiles() {
    return {
        {"10_Goals/10_Main_Goal.md", "# Main Goal\r\n\r\n"},
        {"10_Goals/11_Sub_Goals.csv", std::string(kSubGoalsHeader) + "\r\n"},
        {"10_Goals/12_Working_Goal.cfg", "[WorkingGoal]\r\nActiveSubGoalID=\r\n"},
        {"10_Goals/13_Success_Criteria.md", "# Success Criteria\r\n\r\n"},
        {"10_Goals/14_Goal_State.cfg", "[GoalState]\r\nGoalRevision=0\r\nElaborationRevision=0\r\nRetryCount=0\r\n"},
        {"20_Definition/20_Raw_Order.txt", ""},
        {"20_Definition/21_AI_Refined_Order.txt", ""},
        {"20_Definition/22_Approved_Goal_Package.md", ""},
        {"20_Definition/22_Goal_Approval_Snapshot.md", ""},
        {"20_Definition/23_Elaboration_Working.md", ""},
        {"20_Definition/24_Approved_Elaboration_Dossier.md", ""},
    };
}

constexpr std::string_view kLayoutFolders[] = {"00_State",     "10_Goals",    "20_Definition",
                                               "30_Experts",   "40_Cycles",   "50_Evidence",
                                               "60_Execution", "70_Batches",  "90_Logs"};

bool WriteProjectSkeleton(const std::string& folder) {
    if (!EnsureFolder(folder)) return false;
    for (std::string_view sub : kLayoutFolders) {
        if (!EnsureFolder(folder + "/" + std::string(sub))) return false;
    }
    for (const SeedFile& seed : SeedFiles()) {
        const std::string path = folder + "/" + std::string(seed.path);
        if (!WriteTextFile(path, seed.text) || !FileExists(path)) return false;
    }
    return true;
}

// Whether a file found in the folder of a project being created is one the
// interrupted creation of the project `name` wrote: a seed file still holding
// its seed text (the final line break aside: the first goal refresh rewrites
// the sub-goal list without one), the working goal the refresh writes from the
// record, or a board file as the board sets them up for a new project (no
// members, the board named after the project).
bool IsCreationFile(const std::string& folder, const std::string& path, std::string_view name) {
    std::string bytes;
    if (!platform::IsRegularFile(path) || platform::ReadFileBytes(path, bytes) != platform::ReadResult::Ok)
        return false;
    if (path == GetWorkingGoalCfgPathFor(folder) || path == boards::GetStageBoardRoutingPath(folder) ||
        path == GetProjectRunLockPathFor(folder))
        return true;
    if (path == boards::GetActiveBoardMembersPath(folder)) return bytes.empty();
    if (path == boards::GetActiveBoardCfgPath(folder)) return GetCfgValue(bytes, "WorkspaceName", kMissing) == name;
    for (const SeedFile& seed : SeedFiles()) {
        if (path == folder + "/" + std::string(seed.path)) return TrimTrailingNewlines(bytes) == TrimTrailingNewlines(seed.text);
    }
    return false;
}

// Whether `folder` holds only what a CreateProject of `name` cut short (the
// process killed) leaves: no state file, nothing but the layout's folders, and
// in them only files of the creation (IsCreationFile). Any other folder may
// hold someone's work and is never taken over.
bool IsInterruptedCreation(const std::string& folder, std::string_view name) {
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries, true)) return false;
    const std::string localCopies = boards::GetLocalExpertCopiesFolderPath(folder);
    for (const platform::DirEntry& entry : entries) {
        const auto known = std::find(std::begin(kLayoutFolders), std::end(kLayoutFolders), entry.name);
        if (!entry.isDirectory || entry.isSymlink || known == std::end(kLayoutFolders)) return false;
        const std::string sub = folder + "/" + entry.name;
        std::vector<platform::DirEntry> files;
        if (!platform::ListDirectory(sub, files, true)) return false;
        for (const platform::DirEntry& file : files) {
            const std::string path = sub + "/" + file.name;
            std::vector<platform::DirEntry> inside;
            const bool emptyCopies = path == localCopies && file.isDirectory && !file.isSymlink &&
                                     platform::ListDirectory(path, inside, true) && inside.empty();
            if (!emptyCopies && !IsCreationFile(folder, path, name)) return false;
        }
    }
    return true;
}

// Whether `folder` holds nothing but the run lock a run creating the project
// took before its first write.
bool HoldsOnlyRunLock(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    std::vector<platform::DirEntry> state;
    const std::string lock = GetProjectRunLockPathFor(folder);
    return platform::ListDirectory(folder, entries, true) && entries.size() == 1 &&
           folder + "/" + entries[0].name + "/Project.lock" == lock &&
           platform::ListDirectory(folder + "/" + entries[0].name, state, true) && state.size() == 1 &&
           state[0].name == "Project.lock";
}

// The data root a state file may name for the opened folder: the folder
// itself or its sidecar. Anything else could send later writes and deletes
// to an unrelated folder.
bool IsAcceptedDataRoot(const std::string& stored, const std::string& folder) {
    if (IsBlank(stored)) return false;
    const std::string full = TrimTrailingBackslashes(GetFullPath(stored));
    return full == folder || full == GetSidecarFolder(folder);
}

// Reads every state field but the identity fields: a missing text reads as
// empty, a missing integer as 0.
struct StateFieldReader {
    const CfgLines& t;
    template <class Field>
    void Text(std::string_view key, Field& field, bool escaped) {
        if (IsIdentityKey(key)) return;
        field = escaped ? ReadEscaped(t, key) : t.Get(key, "");
    }
    void Int(std::string_view key, int& field) { field = ReadInt(t, key); }
    template <class Field>
    void Optional(std::string_view key, Field& field) {
        field = t.Get(key, "");
    }
};

// Fills the saved fields of `r` from the state file text of the project in
// `folder`, with the defaults of a missing key.
void ReadProjectState(const CfgLines& t, const std::string& folder, ProjectRecord& r) {
    const std::string defaultRoot = GetDataRootFor(folder);
    const std::string defaultMode = DetectProjectMode(folder);

    r.ProjectName = t.Get("ProjectName", GetFileNamePart(folder));

    const std::string storedFolder = t.Get("ProjectFolder", folder);
    if (TrimTrailingBackslashes(GetFullPath(storedFolder)) != folder)
        AppLog("Project state names another project folder (" + storedFolder + "); using the opened folder " + folder);
    r.ProjectFolder = folder;

    const std::string storedRoot = t.Get("MardotelDataRoot", "");
    const std::string storedMode = t.Get("ProjectMode", defaultMode);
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

    detail::VisitProjectStateFields(r, StateFieldReader{t});
}

void LoadBoard() {
    boards::LoadBoardPresets();
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
}

}  // namespace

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
    if (FolderExists(folder) && !HoldsOnlyRunLock(folder)) {
        // The leftovers of a killed writer are no one's work.
        RemoveStaleProjectTempFiles(folder);
        if (!IsInterruptedCreation(folder, n)) {
            message = "Project folder already exists: " + folder;
            return false;
        }
        AppLog("Completing the interrupted creation of project " + n + " in: " + folder);
    }
    if (!WriteProjectSkeleton(folder)) {
        message = "Could not create the project folders and files in: " + folder;
        return false;
    }

    const LoadedState previous = LoadedState::Capture();
    ProjectRecord& r = ActiveProject();
    BlankProjectFields(r);
    r.ProjectName = n;
    r.ProjectFolder = folder;
    r.MardotelDataRoot = folder;
    r.ProjectMode = GetNativeModeTag();
    r.ProjectOriginType = "MARDOTEL";
    r.GoalStageStatus = "Not started";
    r.ElaborationStageStatus = "Not started";
    ResetSubGoalList();
    ClearDefinitionSignatures();
    BlankCycleRecord(CurrentCycle());

    boards::EnsureActiveBoardFiles();
    LoadBoard();
    RefreshGoalState();
    const std::string statePath = GetActiveStateCfgPath();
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
    return state.empty() ? state : state + "/Project.lock";
}

void RemoveStaleProjectTempFiles(std::string_view folder, bool below) {
    const std::string dataRoot = GetDataRootFor(folder);
    if (dataRoot.empty()) return;
    if (below) {
        platform::RemoveStaleTempFilesBelow(dataRoot);
        return;
    }
    for (std::string_view sub : kLayoutFolders) platform::RemoveStaleTempFiles(dataRoot + "/" + std::string(sub));
    platform::RemoveStaleTempFiles(boards::GetLocalExpertCopiesFolderPath(folder));
}

bool LoadProject(std::string_view folderArg, std::string& message) {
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
        case TextReadStatus::Missing:
            message = "This folder is not a Mardotel project.";
            return false;
        case TextReadStatus::Unreadable:
            message = "The project state file could not be read: " + statePath;
            return false;
    }

    ProjectRecord loaded = ActiveProject();
    ReadProjectState(CfgLines(text), folder, loaded);
    ActiveProject() = loaded;
    ProjectRecord& r = ActiveProject();

    LoadBoard();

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
    if (!IsBlank(c.CycleID) && !cycleState.empty() && cycleStateRead)
        WriteTextFile(cycleState, cycle::SerializeCycleState());

    RefreshGoalState();
    if (!IsBlank(c.CycleID) || !IsBlank(r.LastCycleDecision)) SaveProjectState();
    message = "Project loaded: " + r.ProjectName;
    return true;
}

}  // namespace mardotel::project
