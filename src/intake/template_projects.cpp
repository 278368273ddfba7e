/*
 * Creates a new native project folder from template material: the caller's main goal, sub-goal
 * table and dossier become eleven seed files in a folder named from the sanitized project name
 * below the projects root. CreateFromSeeds checks the name and path lengths, lets MayCreateIn
 * refuse the folder, and writes the skeleton. It then starts a native record with approved goal
 * and elaboration stages and SG001 active, prepares the board and saves the state file. If the
 * save fails, the previously loaded state is restored, while the written folder and files stay.
 */
#include "intake/template_projects.h"

#include <vector>

#include "base/utf.h"
#include "boards/active_board.h"
#include "intake/detail/adopted_folder.h"
#include "intake/task_templates.h"
#include "project/detail/project_creation.h"
#include "project/goal_state.h"
#include "project/project_lifecycle.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;
namespace pd = project::detail;

namespace {

constexpr const char kCrLf[] = "\r\n";
constexpr int kMaxChapters = 999;
// The longest name a folder may have.
constexpr std::size_t kMaxFolderName = 255;

// What a template project's record gets besides the fields every creation sets.
struct TemplateFields {
    std::string language;
    std::string projectType;
    std::string analysisSummary;
    std::string currentSubGoal;
    int subGoalCount = 0;
};

std::string ProjectFolderFor(std::string_view name, std::string_view projectsRoot) {
    // A blank root means the workspaces root; trailing slashes are then stripped except for a bare
    // "/", so "/data/projects//" and a name give "/data/projects/" plus the sanitized name.
    std::string root = IsBlank(projectsRoot) ? GetWorkspacesRoot() : detail::NormalizeAdoptedFolder(Trim(projectsRoot));
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return (root == "/" ? root : root + "/") + SanitizeFolderName(name);
}

bool CreateFromSeeds(const std::string& name, std::string_view projectsRoot, const std::vector<pd::SeedFile>& seeds,
                     const TemplateFields& fields, const std::string& stamp, std::string& message) {
    // Measured after sanitizing, since that is the name the folder gets; the message shows the raw
    // name, cut by base::Utf8CutLength at 64, followed by "...".
    if (SanitizeFolderName(name).size() > kMaxFolderName) {
        message = "Project name is too long for a folder (at most " + std::to_string(kMaxFolderName) +
                  " characters): " + name.substr(0, base::Utf8CutLength(name, 64)) + "...";
        return false;
    }
    const std::string folder = ProjectFolderFor(name, projectsRoot);
    // A cut path would name another folder, where every later write would go.
    if (folder.size() > decltype(ProjectRecord::ProjectFolder)::kCapacity) {
        message = "Project folder path is too long: " + folder;
        return false;
    }
    // MayCreateIn may refuse and set `message` itself; nothing has been written up to here.
    if (!pd::MayCreateIn(folder, name, seeds, message)) return false;
    std::string failedPath;
    if (!pd::WriteProjectSkeleton(folder, seeds, failedPath)) {
        message = "Could not write " + failedPath + ".";
        return false;
    }

    // Captured before the record is started, so a failed save can put back what was loaded before.
    const pd::LoadedState previous = pd::LoadedState::Capture();
    pd::StartNativeRecord(name, folder);
    ProjectRecord& r = ActiveProject();
    r.TargetLanguage = fields.language;
    r.DetectedProjectType = fields.projectType;
    r.AnalysisSummary = fields.analysisSummary;
    r.AnalysisStamp = stamp;
    // Matches ActiveSubGoalID in the seeded 12_Working_Goal.cfg; the record starts with both
    // stages approved and ready.
    r.ActiveSubGoalID = "SG001";
    r.CurrentSubGoal = fields.currentSubGoal;
    r.GoalStageStatus = "Approved";
    r.ElaborationStageStatus = "Approved";
    r.GoalReady = 1;
    r.ElaborationReady = 1;
    r.SubGoalCount = fields.subGoalCount;

    boards::EnsureActiveBoardFiles();
    pd::LoadBoard();
    const std::string statePath = GetActiveStateCfgPath();
    // The save counts only if it returns true and the file then exists. On failure the captured
    // state is restored, but nothing here removes the skeleton already written.
    if (!SaveProjectState() || !FileExists(statePath)) {
        previous.Restore();
        message = "Could not write " + statePath + ".";
        return false;
    }
    project::RefreshGoalState();
    return true;
}

std::vector<pd::SeedFile> TemplateSeeds(std::string_view mainGoal, std::string_view subGoalTable,
                                        std::string_view dossier) {
    // Relative paths; the same dossier text fills both the working and the approved elaboration
    // file, and the four order and approval files start empty.
    return {
        {"10_Goals/10_Main_Goal.md", std::string(mainGoal)},
        {"10_Goals/11_Sub_Goals.csv", std::string(subGoalTable)},
        {"10_Goals/12_Working_Goal.cfg", std::string("[WorkingGoal]") + kCrLf + "ActiveSubGoalID=SG001" + kCrLf},
        {"10_Goals/13_Success_Criteria.md", std::string("# Success Criteria") + kCrLf + kCrLf},
        {"10_Goals/14_Goal_State.cfg", std::string("[GoalState]") + kCrLf + "GoalRevision=0" + kCrLf +
                                           "ElaborationRevision=0" + kCrLf + "RetryCount=0" + kCrLf},
        {"20_Definition/20_Raw_Order.txt", ""},
        {"20_Definition/21_AI_Refined_Order.txt", ""},
        {"20_Definition/22_Approved_Goal_Package.md", ""},
        {"20_Definition/22_Goal_Approval_Snapshot.md", ""},
        {"20_Definition/23_Elaboration_Working.md", std::string(dossier)},
        {"20_Definition/24_Approved_Elaboration_Dossier.md", std::string(dossier)},
    };
}

}  // namespace

bool CreateTemplateProject(std::string_view nameArg, std::string_view projectsRoot, std::string_view mainGoal,
                           std::string_view subGoalTable, std::string_view dossier, std::string_view language,
                           std::string& message) {
    const std::string name = Trim(nameArg);
    if (name.empty()) {
        message = "Project name is required.";
        return false;
    }
    TemplateFields fields;
    fields.language = std::string(language);
    // The timestamp here only sets AnalysisStamp; the sub-goal table arrives already built, with
    // whatever stamps the caller put in it.
    if (!CreateFromSeeds(name, projectsRoot, TemplateSeeds(mainGoal, subGoalTable, dossier), fields, GetTimestamp(),
                         message))
        return false;
    message = "Project created: " + name;
    return true;
}

bool CreateBookProject(std::string_view titleArg, std::string_view author, std::string_view genre, int chapterCount,
                       int wordCount, std::string_view projectsRoot, std::string& message) {
    const std::string title = Trim(titleArg);
    if (title.empty()) {
        message = "Book title is required.";
        return false;
    }
    // Sub-goal identifiers keep three digits: chapter 1000 would be a second SG000.
    if (chapterCount > kMaxChapters) {
        message = "A book has at most 999 chapters.";
        return false;
    }
    // One stamp serves both the chapter rows' LastUpdated and the record's AnalysisStamp, so the
    // two match.
    const std::string stamp = GetTimestamp();
    TemplateFields fields;
    fields.projectType = "Book";
    fields.analysisSummary = std::string(genre) + " book with " + std::to_string(chapterCount) + " chapters";
    fields.currentSubGoal = "Write Chapter 1: Introduction and Setup";
    // SubGoalCount follows the chapter count as given; a count of zero or below passes the checks
    // above.
    fields.subGoalCount = chapterCount;
    const std::vector<pd::SeedFile> seeds =
        TemplateSeeds(BuildBookGoalText(title, author, genre, chapterCount, wordCount),
                      BuildBookSubGoalRows(chapterCount, stamp), BuildBookExecutionDossier(title));
    if (!CreateFromSeeds(title, projectsRoot, seeds, fields, stamp, message)) return false;
    message = "Book project created: " + title;
    return true;
}

}  // namespace mardotel::intake
