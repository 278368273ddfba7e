#include "project/detail/project_creation.h"

#include <algorithm>

#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::project::detail {

using namespace workspace;

namespace {

constexpr std::string_view kSubGoalsHeader =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
    "EvidenceHint|SuccessHint|LastUpdated";
constexpr std::string_view kSubGoalsPath = "10_Goals/11_Sub_Goals.csv";

// A default no key line can hold: values never contain a line feed.
constexpr std::string_view kMissing = "\n";

// The rows of a sub-goal table without their last field (LastUpdated), so
// that a table written by a creation at another second still matches.
std::string WithoutRowStamps(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        const std::size_t bar = line.rfind('|');
        out += line.substr(0, bar == std::string_view::npos ? line.size() : bar);
        out += '\n';
        start = end + 1;
    }
    return out;
}

// Whether a file found in the folder of a project being created is one the
// interrupted creation of the project `name` wrote: a seed file still holding
// its seed text (the final line break aside: the first goal refresh rewrites
// the sub-goal list without one), the working goal the refresh writes from the
// record, or a board file as the board sets them up for a new project (no
// members, the board named after the project).
bool IsCreationFile(const std::string& folder, const std::string& path, std::string_view name,
                    const std::vector<SeedFile>& seeds) {
    std::string bytes;
    if (!platform::IsRegularFile(path) || platform::ReadFileBytes(path, bytes) != platform::ReadResult::Ok)
        return false;
    if (path == GetWorkingGoalCfgPathFor(folder) || path == boards::GetStageBoardRoutingPath(folder) ||
        path == GetProjectRunLockPathFor(folder))
        return true;
    if (path == boards::GetActiveBoardMembersPath(folder)) return bytes.empty();
    if (path == boards::GetActiveBoardCfgPath(folder)) return GetCfgValue(bytes, "WorkspaceName", kMissing) == name;
    for (const SeedFile& seed : seeds) {
        if (path != folder + "/" + seed.path) continue;
        const std::string found = TrimTrailingNewlines(bytes);
        const std::string seeded = TrimTrailingNewlines(seed.text);
        if (seed.path == kSubGoalsPath) return WithoutRowStamps(found) == WithoutRowStamps(seeded);
        return found == seeded;
    }
    return false;
}

}  // namespace

const std::vector<std::string>& LayoutFolders() {
    static const std::vector<std::string> folders = {"00_State",   "10_Goals",     "20_Definition",
                                                     "30_Experts", "40_Cycles",    "50_Evidence",
                                                     "60_Execution", "70_Batches", "90_Logs"};
    return folders;
}

std::vector<SeedFile> NativeSeedFiles() {
    return {
        {"10_Goals/10_Main_Goal.md", "# Main Goal\r\n\r\n"},
        {std::string(kSubGoalsPath), std::string(kSubGoalsHeader) + "\r\n"},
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

LoadedState LoadedState::Capture() { return {ActiveProject(), SubGoalList(), CurrentCycle()}; }

void LoadedState::Restore() const {
    ActiveProject() = record;
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    // The board load recomputes readiness; the record must read as before.
    ActiveProject() = record;
    SubGoalList() = subGoals;
    CurrentCycle() = cycle;
}

void StartCleanRecord() {
    ProjectRecord& r = ActiveProject();
    const FixedText<512> workspaceRoot = r.WorkspaceRoot;
    r = ProjectRecord{};
    r.WorkspaceRoot = workspaceRoot;
    ResetSubGoalList();
    ClearDefinitionSignatures();
    BlankCycleRecord(CurrentCycle());
}

void StartNativeRecord(std::string_view name, const std::string& folder) {
    StartCleanRecord();
    ProjectRecord& r = ActiveProject();
    r.ProjectName = name;
    r.ProjectFolder = folder;
    r.MardotelDataRoot = folder;
    r.ProjectMode = GetNativeModeTag();
    r.ProjectOriginType = "MARDOTEL";
}

bool WriteProjectSkeleton(const std::string& folder, const std::vector<SeedFile>& seeds, std::string& failedPath) {
    if (!EnsureFolder(folder)) {
        failedPath = folder;
        return false;
    }
    for (const std::string& sub : LayoutFolders()) {
        if (!EnsureFolder(folder + "/" + sub)) {
            failedPath = folder + "/" + sub;
            return false;
        }
    }
    for (const SeedFile& seed : seeds) {
        const std::string path = folder + "/" + seed.path;
        if (!WriteTextFile(path, seed.text) || !FileExists(path)) {
            failedPath = path;
            return false;
        }
    }
    return true;
}

namespace {

// Whether `folder` holds only what a creation of `name` with `seeds` that a
// kill cut short leaves (see MayCreateIn).
bool IsInterruptedCreation(const std::string& folder, std::string_view name, const std::vector<SeedFile>& seeds) {
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries, true)) return false;
    const std::string localCopies = boards::GetLocalExpertCopiesFolderPath(folder);
    const std::vector<std::string>& layout = LayoutFolders();
    for (const platform::DirEntry& entry : entries) {
        const auto known = std::find(layout.begin(), layout.end(), entry.name);
        if (!entry.isDirectory || entry.isSymlink || known == layout.end()) return false;
        const std::string sub = folder + "/" + entry.name;
        std::vector<platform::DirEntry> files;
        if (!platform::ListDirectory(sub, files, true)) return false;
        for (const platform::DirEntry& file : files) {
            const std::string path = sub + "/" + file.name;
            std::vector<platform::DirEntry> inside;
            const bool emptyCopies = path == localCopies && file.isDirectory && !file.isSymlink &&
                                     platform::ListDirectory(path, inside, true) && inside.empty();
            if (!emptyCopies && !IsCreationFile(folder, path, name, seeds)) return false;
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

}  // namespace

bool MayCreateIn(const std::string& folder, std::string_view name, const std::vector<SeedFile>& seeds,
                 std::string& message) {
    if (!FolderExists(folder) || HoldsOnlyRunLock(folder)) return true;
    // The leftovers of a killed writer are no one's work.
    RemoveStaleProjectTempFiles(folder);
    if (!IsInterruptedCreation(folder, name, seeds)) {
        message = "Project folder already exists: " + folder;
        return false;
    }
    AppLog("Completing the interrupted creation of project " + std::string(name) + " in: " + folder);
    return true;
}

void LoadBoard() {
    boards::LoadBoardPresets();
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
}

}  // namespace mardotel::project::detail
