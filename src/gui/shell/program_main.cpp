#include "gui/shell/program_main.h"

#include <cstdio>

#include "base/parent_folder.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "cli/cli_status.h"
#include "cli/command_line_run.h"
#include "cli/instance_prescan.h"
#include "cli/option_check.h"
#include "platform/debug_console.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/settings_file.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/text_file.h"

namespace mardotel::gui {

namespace {

// A run killed part way through a save leaves the save's temporary file
// behind, a full copy of the file (the settings with their API keys among
// them). No such file outlives the next start: the leftovers of writers that
// are no longer alive go from every folder the start-up writes.
void RemoveLeftoverTemporaries() {
    for (const std::string& folder :
         {std::string(base::ParentFolder(workspace::GetAppConfigPath())),
          std::string(base::ParentFolder(workspace::GetPromptSettingsPath())),
          workspace::GetLogsFolder(), boards::GetExpertLibraryFolder()})
        platform::RemoveStaleTempFiles(folder);
    // Board presets, provider runs and instances nest their files folders deep.
    for (const std::string& folder : {boards::GetBoardPresetsFolderPath(), workspace::GetAppFolder() + "/Build"})
        platform::RemoveStaleTempFilesBelow(folder);
}

}  // namespace

int RunMain() {
    // A line the program cannot mean stops here, before anything is loaded or written.
    if (const int refused = cli::RejectBadCommandLine()) return refused;
    project::ResetProjectState();
    cli::PrescanInstanceOptions();
    RemoveLeftoverTemporaries();
    workspace::LoadAppConfig();
    workspace::EnsurePromptSettings();
    boards::LoadExpertLibrary();
    boards::LoadBoardPresets();
    const std::string workspacesRoot = workspace::GetWorkspacesRoot();
    workspace::ActiveProject().WorkspaceRoot = workspacesRoot;
    workspace::EnsureFolder(workspacesRoot);
    // The debug console's trace lines go to a file beside the application log,
    // so that the terminal carries only the command line's own texts.
    workspace::EnsureFolder(workspace::GetLogsFolder());
    platform::SetDebugConsoleFile(workspace::GetLogsFolder() + "/Mardotel-System-Messages.log");

    const int code = cli::RunCommandLine();
    if (code >= 0) {
        cli::FlushCliTerminalText(code);
        return code;
    }
    cli::FlushCliTerminalText(kNoGuiExitCode);
    std::fputs("Mardotel: the graphical shell is not built yet.\n", stderr);
    std::fflush(stderr);
    return kNoGuiExitCode;
}

}  // namespace mardotel::gui
