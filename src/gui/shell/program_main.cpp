#include "gui/shell/program_main.h"

#include <cstdio>
#include <new>
#include <vector>

#include "base/parent_folder.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/gui_host.h"
#include "gui/shell/task_selection.h"
#include "gui/shell/worker_slot.h"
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
#include "providers/coding_agents.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/settings_file.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/run_context.h"
#include "workspace/runs_in_flight.h"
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
    // Board presets nest their files folders deep.
    platform::RemoveStaleTempFilesBelow(boards::GetBoardPresetsFolderPath());
    // Every instance's own settings, log and artifacts folders, whichever
    // instance this start is.
    const std::string build = workspace::GetAppFolder() + "/Build";
    platform::RemoveStaleTempFiles(build + "/Artifacts");
    std::vector<platform::DirEntry> instances;
    if (platform::ListDirectory(build + "/Instances", instances))
        for (const platform::DirEntry& e : instances)
            if (e.isDirectory && !e.isSymlink)
                for (const char* sub : {"/Config", "/Logs", "/Artifacts"})
                    platform::RemoveStaleTempFiles(build + "/Instances/" + e.name + sub);
    // The run folders pile up with every model call: only those of runs a
    // crash cut short are looked into. A Kimi run killed outright also leaves
    // copies of the user's credentials there.
    workspace::SweepCrashedRuns([](const std::string& runFolder) { providers::RemoveLeftoverKimiCopies(runFolder); });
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

    int code = -1;
    try {
        code = cli::RunCommandLine();
    } catch (const std::bad_alloc&) {
        // A reply or an output too large for the memory left: the run ends as
        // a failed step that says so, not as an abort without a word.
        code = cli::FailCliStep("Run failed: out of memory.",
                                "An allocation failed; lower Limit.MaxReplyMegabytes or free memory and run again.");
    }
    if (code >= 0) {
        cli::FlushCliTerminalText(code);
        return code;
    }
    cli::FlushCliTerminalText(0);
    std::string message;
    const GuiHostStatus host = OpenGuiHost(message);
    if (host != GuiHostStatus::Ready) {
        const std::string text = host == GuiHostStatus::NoDisplay
                                     ? "Mardotel: no display for the graphical shell (see --help).\n"
                                     : "Mardotel: the graphical shell cannot be loaded: " + message + "\n";
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        return kNoGuiExitCode;
    }
    const int result = workspace::Overrides().LaunchDashboard ? ShowDashboard() : RunTaskSelectionWizard();
    // A job whose wait dialog was closed still runs: the process ends after it.
    WaitForWorker();
    return result;
}

}  // namespace mardotel::gui
