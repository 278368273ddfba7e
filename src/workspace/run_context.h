// The two process-wide records through which the command line reaches the
// other subsystems for one run. They are plain records kept here, below every
// reader; the command line (cli) fills them: InstanceContext in the early pass
// over the command line before the settings load, CliRuntimeOverrides in the
// full option pass after it. Both are set on the main thread before any other
// thread starts and are only read afterwards. Neither is ever stored in a file.
// The settings file is not found through them: start-up hands its path down
// (SetAppConfigPath, app_folders.h).
#pragma once

#include <string>

namespace mardotel::workspace {

struct InstanceContext {
    std::string InstanceId;      // folder-safe, at most 48 characters; empty without --instance-id
    std::string ConfigFilePath;  // as typed; the instance's own file in instance mode
    bool NoSaveConfig = false;
};

struct CliRuntimeOverrides {
    bool RequireLive = false;
    int ProviderTimeoutSeconds = 0;        // 0 = none, else 30..7200
    int ExecutionTimeoutSeconds = 0;       // 0 = none, else 30..7200
    int AutopilotCycleTimeoutSeconds = 0;  // 0 = none, else 30..7200
    bool LaunchDashboard = false;
    int ParallelWorkers = 0;               // 0 = none, else 1..4
    std::string ParallelMode = "SAFE";     // trimmed, upper case
    std::string StageWorkers;              // KEY=N entries joined with ";"
    std::string ProviderWorkers;           // KEY=N entries joined with ";"
    std::string ToolBridgeMode;            // trimmed, upper case; blank: the settings decide
    std::string McpUrl;
    std::string ToolBridgeKeyProvider;
    int MaxToolPasses = 0;
    int MaxActionsPerPlan = 0;
};

InstanceContext& Instance();
CliRuntimeOverrides& Overrides();

// Back to the start-of-process values (tests, and a fresh run in-process).
void ResetRunContext();

}  // namespace mardotel::workspace
