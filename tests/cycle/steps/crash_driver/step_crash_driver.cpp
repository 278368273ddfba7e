// Loads a project and runs one cycle step, a whole action cycle or an
// autopilot run on it, the way the command line does, with the process set
// to end at its k-th durable write (k 0: never):
//
//   step_crash_driver <program folder> <project folder> <endpoint url>
//                     discussion|execution|validation|cycle <k>
//   step_crash_driver <program folder> <project folder> <endpoint url>
//                     autopilot <k> [<max cycles> <max retries> <timeout s>]
//   step_crash_driver <program folder> <project folder> <endpoint url>
//                     lock <go file>
//   step_crash_driver <program folder> <project folder> <mcp url>
//                     mcp-command <command>
//
// The endpoint url "agent" routes the stages to Codex, played by the program
// that CODEX_CLI names, instead. The lock mode takes the autopilot lock once
// <go file> exists, after writing "<go file>.<pid>" to say it is ready, and
// keeps it. The mcp-command mode fills the tool bridge's execution slot with
// one RUN_COMMAND action through the MCP server at <mcp url> (the bearer in
// STEP_CRASH_DRIVER_MCP_KEY) and runs the slot, as the execution step would.
// The steps run with the tool bridge in the execution slot, as start-up puts
// it there; when STEP_CRASH_DRIVER_MCP_URL names an MCP server, the bridge is
// switched on and reaches that server (the bearer in STEP_CRASH_DRIVER_MCP_KEY).
// When STEP_CRASH_DRIVER_MESSAGE names a file, the run's message
// is written there at the end.
// Exit codes: 0 the run succeeded, 1 it failed, 2 bad arguments or no
// project, platform::kDurableWriteExitCode when it was ended at write k.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cycle/steps/action_cycle.h"
#include "cycle/steps/autopilot_run.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/discussion_step.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_routes.h"
#include "cycle/steps/validation_step.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge/run/tool_bridge_execution.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

int main(int argc, char** argv) {
    using namespace mardotel;
    if (argc != 6 && argc != 9) return 2;
    platform::SetProgramFolderForTesting(argv[1]);
    workspace::InitAppSettings();
    if (std::string(argv[3]) == "agent") cycle::testing::RouteStagesToAgent(platform::GetEnvVar("CODEX_CLI").value_or(""));
    else cycle::testing::RouteStagesToEndpoint(argv[3]);
    std::string message;
    project::ResetProjectState();
    if (!project::LoadProject(argv[2], message)) return 2;
    const std::string step = argv[4];
    if (step == "lock") {
        const std::string go = argv[5];
        if (!platform::WriteFileAtomic(go + "." + std::to_string(::getpid()), "ready")) return 2;
        for (int i = 0; i < 30000 && !platform::PathExists(go); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cycle::AcquireAutopilotLock(cycle::BuildAutopilotRunID(), message) ? 0 : 1;
    }
    if (step == "mcp-command") {
        auto& settings = workspace::GetAppSettings();
        settings.ToolBridgeMcpUrl = argv[3];
        settings.ToolBridgeApiKeyProvider = "LMSTUDIO";
        settings.ToolBridgeAllowCommandExec = 1;
        settings.Providers[workspace::FindProviderByKey("LMSTUDIO") - 1].ApiKey =
            platform::GetEnvVar("STEP_CRASH_DRIVER_MCP_KEY").value_or("");
        if (!workspace::StartNewCycle(message)) return 2;
        const std::string command = argv[5];
        cycle::SetToolBridgeExecution([command](std::string& out) {
            const std::string json = tool_bridge::BuildMcpToolArguments(
                "RUN_COMMAND", "", "", command, workspace::ActiveProject().ProjectFolder.str(), out);
            if (json.empty()) return false;
            std::string commands, changes, artifacts, errors;
            return tool_bridge::RunMcpToolAction(1, 1, "RUN_COMMAND", json, commands, changes, artifacts, errors, out);
        });
        return cycle::RunToolBridgeExecution(message) ? 0 : 1;
    }
    cycle::SetToolBridgeExecution(tool_bridge::RunToolBridgeExecution);
    if (const std::string mcp = platform::GetEnvVar("STEP_CRASH_DRIVER_MCP_URL").value_or(""); !mcp.empty()) {
        auto& settings = workspace::GetAppSettings();
        settings.ToolBridgeEnabled = 1;
        settings.ToolBridgeMcpUrl = mcp;
        settings.ToolBridgeApiKeyProvider = "LMSTUDIO";
        settings.ToolBridgeAllowCommandExec = 1;
        settings.Providers[workspace::FindProviderByKey("LMSTUDIO") - 1].ApiKey =
            platform::GetEnvVar("STEP_CRASH_DRIVER_MCP_KEY").value_or("");
    }
    platform::ExitAtDurableWrite(std::atoi(argv[5]));
    bool ok = false;
    if (step == "discussion") ok = cycle::RunCycleDiscussionStep("", message);
    else if (step == "execution") ok = cycle::RunCycleExecutionStep(message);
    else if (step == "validation") ok = cycle::RunCycleValidationStep(message);
    else if (step == "cycle") ok = cycle::RunActionCycle(message);
    else if (step == "autopilot") {
        cycle::AutopilotOptions options;
        if (argc == 9) {
            options.MaxCycles = std::atoi(argv[6]);
            options.MaxRetries = std::atoi(argv[7]);
            options.CycleTimeoutSeconds = std::atoi(argv[8]);
        }
        ok = cycle::RunAutopilot(options, message);
    } else return 2;
    const std::string messageFile = platform::GetEnvVar("STEP_CRASH_DRIVER_MESSAGE").value_or("");
    if (!messageFile.empty()) {
        platform::ExitAtDurableWrite(0);
        platform::WriteFileAtomic(messageFile, message);
    }
    return ok ? 0 : 1;
}
