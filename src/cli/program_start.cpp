#include "cli/program_start.h"

#include <cstdio>

#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "cli/instance_prescan.h"
#include "project/project_lifecycle.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

namespace mardotel::cli {

namespace {

// The main job for now: the demo project in the workspace root, created on
// the first run and loaded on every later one.
void OpenDemoProject() {
    const std::string folder = workspace::GetWorkspaceFolderFor("Demo");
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
