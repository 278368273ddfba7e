#include "cli/program_start.h"

#include <cstdio>

#include "cli/instance_prescan.h"
#include "cli/run_context.h"
#include "workspace/app_folders.h"

namespace mardotel::cli {

int RunProgram() {
    PrescanInstanceOptions();
    const std::string logPath = workspace::GetAppLogPath();
    workspace::AppendLogLine(logPath, "Mardotel started | settings: " + workspace::GetAppConfigPath());
    std::printf("Mardotel\n  program folder: %s\n  settings file:  %s\n  application log: %s\n",
                workspace::GetAppFolder().c_str(), workspace::GetAppConfigPath().c_str(), logPath.c_str());
    return 0;
}

}  // namespace mardotel::cli
