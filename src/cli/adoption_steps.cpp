/*
 * Drives the adoption and task steps of a command-line run, and the board loading they share.
 * RunCliAdoptionAndTask picks a branch from the stage and the options. Adopt resolves the folder,
 * applies the provider routes and adopts behind a progress display. RunTask runs the task wizard
 * and then LoadBoardsAndApplyRoutes. Each branch either writes its status and returns an exit
 * code, or writes the project folder, project name and stage back into the caller's options and
 * returns nothing.
 */
#include "cli/adoption_steps.h"

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "cli/cli_routes.h"
#include "cli/cli_status.h"
#include "cli/task_wizard.h"
#include "cli/terminal_progress.h"
#include "intake/project_adoption.h"
#include "platform/interrupts.h"
#include "workspace/app_folders.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/run_context.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

using workspace::IsBlank;

constexpr const char kCrLf[] = "\r\n";

// The exit code of a step that ends the run normally: -1 instead of 0 once the dashboard-launch
// override is set, as RunTask sets it for the task dashboard option.
int EndCode() { return workspace::Overrides().LaunchDashboard ? -1 : 0; }

// The folder to adopt (the best project root below it with
// --adopt-auto-root), the routes of the command line, then the adoption.
std::optional<int> Adopt(const CliOptions& o, std::string& folder, bool logRoot, std::string& message) {
    folder = o.AdoptFolder;
    // With the auto-root option the given folder is replaced by the root found below it, and that
    // resolved folder is the one adopted and logged.
    if (o.AdoptAutoRoot) folder = workspace::FindBestProjectRoot(folder);
    if (logRoot) workspace::AppLog("CLI checkpoint | resolved adopt root=" + folder);
    if (!ApplyCliProviderRoutes(o.Routes, message))
        return FailCliStep("CLI failed to update provider routing before adoption.", message);
    platform::NoteRunStage(kAdoptStage);
    StartTerminalProgress();
    StageProgress progress(kAdoptStage);
    const bool adopted = intake::AdoptExistingProject(folder, message);
    progress.Finish(adopted ? 0 : 1);
    if (!adopted) return FailCliStep("Adoption failed.", message);
    // The active board and stage board routing are loaded only after a successful adoption; a
    // failed adoption returns before touching them.
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    return std::nullopt;
}

std::optional<int> RunTask(CliOptions& o, std::string& stage, std::string& message) {
    workspace::AppLog("CLI checkpoint | task wizard | task=" + o.Task);
    // Aggregate initialisation is positional, so this option list must stay in the order of
    // CliTaskRequest's members.
    CliTaskRequest req{o.Task,   o.Title,       o.Author, o.Genre,       o.Chapters, o.WordCount, o.Folder,
                       o.Description, o.PlanFile, o.Lang, o.Prompt, o.Name, o.OutputFolder};
    platform::NoteRunStage("TASK");
    StartTerminalProgress();
    StageProgress progress("TASK");
    const bool created = RunCliTaskWizard(req, message);
    progress.Finish(created ? 0 : 1);
    if (!created) return FailCliStep("Task wizard failed.", message);
    // Even after the wizard has succeeded, a board or route failure ends the run with that step's
    // code.
    if (const auto code = LoadBoardsAndApplyRoutes(o, message)) return code;

    const workspace::ProjectRecord& r = workspace::ActiveProject();
    const std::string taskText = "CLI task completed: " + o.Task + kCrLf + "Project: " + r.ProjectName.str() + kCrLf +
                                 "Folder: " + r.ProjectFolder.str() + kCrLf;
    // A dry run takes precedence over --auto-run and the dashboard option: it always ends with 0,
    // with its own NextAction line appended to the task text, which already ends in CR LF.
    if (o.TaskDryRun) {
        WriteCliStatus(taskText + "TaskDryRun=enabled" + kCrLf + "NextAction=CLI_TASK_DRY_RUN");
        return 0;
    }
    if (o.AutoRun) {
        // Only a blank or DASHBOARD stage becomes CYCLE; an explicit stage, such as one given by
        // --adopt-then, is kept.
        if (IsBlank(stage) || stage == "DASHBOARD") stage = "CYCLE";
        o.ProjectFolder = r.ProjectFolder;
        o.Project = r.ProjectName;
        return std::nullopt;
    }
    if (o.TaskDashboard) workspace::Overrides().LaunchDashboard = true;
    WriteCliStatus(taskText);
    return EndCode();
}

}  // namespace

std::optional<int> LoadBoardsAndApplyRoutes(const CliOptions& o, std::string& message) {
    boards::LoadExpertLibrary();
    boards::LoadBoardPresets();
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    if (!ApplyCliProviderRoutes(o.Routes, message))
        return FailCliStep("CLI failed to update provider routing.", message);
    if (!ApplyCliBoardRouting(o.DefaultBoard, o.GoalBoard, o.ElabBoard, o.CycleBoard, message))
        return FailCliStep("CLI failed to update board routing.", message);
    return std::nullopt;
}

std::string BuildAdoptionSummary(const std::string& message) {
    const workspace::ProjectRecord& r = workspace::ActiveProject();
    return std::string("CLI stage completed: ADOPT") + kCrLf + "Project: " + r.ProjectName.str() + kCrLf +
           "Folder: " + r.ProjectFolder.str() + kCrLf + "Data Root: " + workspace::GetActiveDataRoot() + kCrLf +
           "Mode: " + r.ProjectMode.str() + kCrLf + "Status: " + message + kCrLf +
           "Detected Language: " + r.TargetLanguage.str() + kCrLf + "Detected Project Type: " +
           r.DetectedProjectType.str() + kCrLf + "Detected Build System: " + r.DetectedBuildSystem.str() + kCrLf +
           "Likely Gaps: " + r.MissingSummary.str();
}

std::optional<int> RunCliAdoptionAndTask(CliOptions& o, std::string& stage, std::string& message) {
    std::string folder;
    if (stage == kAdoptStage) {
        workspace::AppLog("CLI checkpoint | entering adopt-only branch");
        if (const auto code = Adopt(o, folder, false, message)) return code;
        WriteCliStatus(BuildAdoptionSummary(message));
        return EndCode();
    }
    if (!IsBlank(o.AdoptFolder)) {
        workspace::AppLog("CLI checkpoint | entering adopt-then branch | folder=" + o.AdoptFolder);
        if (const auto code = Adopt(o, folder, true, message)) return code;
        const workspace::ProjectRecord& r = workspace::ActiveProject();
        workspace::AppLog("CLI checkpoint | adoption completed | project=" + r.ProjectFolder.str());
        o.ProjectFolder = r.ProjectFolder;
        o.Project = r.ProjectName;
        // With adopt-then and no stage named by --adopt-then, the run goes on to DASHBOARD; a
        // following --task with --auto-run turns that into CYCLE.
        stage = IsBlank(o.AdoptThen) ? std::string("DASHBOARD") : o.AdoptThen;
    }
    // A task also runs after adopt-then; without --auto-run the task ends the run, so the stage
    // chosen above then goes unused.
    if (!IsBlank(o.Task)) return RunTask(o, stage, message);
    return std::nullopt;
}

}  // namespace mardotel::cli
