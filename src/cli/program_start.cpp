#include "cli/program_start.h"

#include <cstdio>

#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "cli/instance_prescan.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// The folder a file lies in; "." for a bare file name.
std::string FolderOfFile(const std::string& path) {
    const int separator = workspace::FindLastBackslash(path);
    if (separator <= 0) return ".";
    if (separator == 1) return "/";
    return path.substr(0, static_cast<size_t>(separator - 1));
}

// A run killed part way through a save leaves the save's temporary file
// behind, a full copy of the file (the settings with their API keys among
// them). No such file outlives the next start: the leftovers of writers that
// are no longer alive go from every folder the start-up and the main job
// write.
void RemoveLeftoverTemporaries() {
    for (const std::string& folder :
         {FolderOfFile(workspace::GetAppConfigPath()), FolderOfFile(workspace::GetPromptSettingsPath()),
          workspace::GetLogsFolder(), boards::GetExpertLibraryFolder(), boards::GetBoardPresetsFolderPath()})
        platform::RemoveStaleTempFiles(folder);
}

// The main job for now: the demo project in the workspace root, created on
// the first run and loaded on every later one.
void OpenDemoProject() {
    const std::string folder = workspace::GetWorkspaceFolderFor("Demo");
    project::RemoveStaleProjectTempFiles(folder);
    std::string message;
    if (workspace::IsManagedProjectFolder(folder))
        project::LoadProject(folder, message);
    else
        project::CreateProject("Demo", message);
    std::printf("  project: %s\n  project state: %s\n", message.c_str(),
                workspace::GetActiveStateCfgPath().c_str());
}

}  // namespace

int RunProgram() {
    project::ResetProjectState();
    PrescanInstanceOptions();
    RemoveLeftoverTemporaries();
    workspace::LoadAppConfig();
    workspace::EnsurePromptSettings();
    boards::LoadExpertLibrary();
    boards::LoadBoardPresets();
    const std::string workspacesRoot = workspace::GetWorkspacesRoot();
    workspace::EnsureFolder(workspacesRoot);
    workspace::ActiveProject().WorkspaceRoot = workspacesRoot;
    const std::string logPath = workspace::GetAppLogPath();
    workspace::AppendLogLine(logPath, "Mardotel started | settings: " + workspace::GetAppConfigPath());
    std::printf("Mardotel\n  program folder: %s\n  settings file:  %s\n  application log: %s\n  workspace root: %s\n",
                workspace::GetAppFolder().c_str(), workspace::GetAppConfigPath().c_str(), logPath.c_str(),
                workspacesRoot.c_str());
    OpenDemoProject();
    return 0;
}

}  // namespace mardotel::cli
