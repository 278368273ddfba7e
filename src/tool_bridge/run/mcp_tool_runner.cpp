/*
 * Runs one MCP tool action through files and a launcher process, then turns what the runner leaves
 * into log lines. RunMcpToolAction names every file of the action folder through FilesOf and
 * deletes what an earlier run left. It writes the arguments, the action file and the launcher
 * line, then runs the launcher under a time bound with the key on its standard input. It then
 * polls for result.cfg and stops a left-over runner when none comes. Finally it reads
 * FinalDecision and lets the response overrule a success. All waits come from one static
 * McpToolWaits that tests can replace.
 */
#include "tool_bridge/run/mcp_tool_runner.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/launcher.h"
#include "platform/process_tree.h"
#include "tool_bridge/evidence_bundle.h"
#include "tool_bridge/run/detail/mcp_tool_waits.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;
using platform::ShellSingleQuote;

namespace {

constexpr const char* kKeyVariable = "MARDOTEL_MCP_API_KEY";
// The cap on the characters of the runner's message that are copied into the commands log.
constexpr int kMessageLogLength = 900;

// One set of wait lengths for the whole program, built on first use and read by every action; the
// testing setter overwrites it whole.
detail::McpToolWaits& Waits() {
    static detail::McpToolWaits waits;
    return waits;
}

// The value is zero-padded to at least `width`: Digits(7, 6) is "000007". A wider number is not
// cut, so 1234 at width 3 stays "1234".
std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

void AddLine(std::string& log, std::string_view line) {
    if (!log.empty()) log += "\r\n";
    log += line;
}

std::string ToolsFolder() { return ws::GetAppFolder() + "/Tools"; }

struct ActionFiles {
    std::string folder, arguments, action, launcherLine, result, response, pid, exitRecord, console;
};

// Every path of one action lives under its folder, so each step refers to the same file names.
ActionFiles FilesOf(const std::string& folder) {
    return {folder,
            folder + "/arguments.json",
            folder + "/action.cfg",
            folder + "/run_tool.sh",
            folder + "/result.cfg",
            folder + "/response.json",
            folder + "/runner.pid",
            folder + "/runner_launcher.cfg",
            folder + "/console.txt"};
}

// Only the provider's name goes into action.cfg, never the key. ActionID uses the folder's
// six-digit form, so action 12 becomes Action_000012.
std::string ActionFileText(const ActionFiles& files, std::string_view toolName, int action, int timeout) {
    ws::CfgTextBuilder text;
    text.Section("McpToolAction")
        .Raw("McpUrl", GetToolBridgeMcpUrl())
        .Raw("ApiKeyProvider", ws::GetAppSettings().ToolBridgeApiKeyProvider.str())
        .Raw("AppConfigPath", ws::GetAppConfigPath())
        .Raw("ToolName", toolName)
        .Raw("QueueRunID", ws::GetCurrentCycleId())
        .Raw("ActionID", "Action_" + Digits(action, 6))
        .Int("TimeoutSeconds", timeout)
        .Raw("ArgumentsPath", files.arguments)
        .Raw("ResultPath", files.result)
        .Raw("ResponsePath", files.response);
    return text.Text();
}

// "#!/bin/sh" and one exec line of the launcher, every value single-quoted.
std::string LauncherLineText(const ActionFiles& files, const std::string& launcher, const std::string& runner,
                             int timeout) {
    return "#!/bin/sh\nexec /bin/sh " + ShellSingleQuote(launcher) + " -RunnerPath " + ShellSingleQuote(runner) +
           " -ActionCfg " + ShellSingleQuote(files.action) + " -TimeoutSec " + std::to_string(timeout) +
           " -PidPath " + ShellSingleQuote(files.pid) + " -ExitPath " + ShellSingleQuote(files.exitRecord) +
           " -ConsolePath " + ShellSingleQuote(files.console) + "\n";
}

std::string ToolBridgeApiKey() {
    const int provider = ws::FindProviderByKey(ws::GetAppSettings().ToolBridgeApiKeyProvider.str());
    // Provider numbers start at 1. An unknown provider gives an empty key, and the launcher's
    // first input line is then empty.
    return provider > 0 ? ws::GetProviderApiKey(provider) : std::string();
}

bool WaitForResult(const std::string& resultPath, int timeout) {
    // The number of checks follows the time-out rather than the clock: 60 gives 260 checks, each
    // followed by a sleep of resultPollMs, and one last check comes after the final sleep.
    const int checks = 4 * timeout + 20;
    for (int check = 0; check < checks; ++check) {
        if (ws::FileExists(resultPath)) return true;
        platform::SleepMilliseconds(Waits().resultPollMs);
    }
    return ws::FileExists(resultPath);
}

// The runner the launcher left: stopped only when runner.pid names this
// runner of this action, leading its own session.
void StopLeftRunner(const ActionFiles& files, const std::string& runner) {
    const std::string pid = ws::Trim(ws::RemoveLineBreaks(ws::ReadTextFile(files.pid)));
    if (pid.empty()) return;
    const platform::TreeKillOutcome kill =
        platform::KillCheckedSessionTree(pid, {"node", runner, files.action}, Waits().runnerKillWaitMs);
    if (!kill.signalled) ws::AppLog("ToolBridge runner not stopped | pid=" + pid + " | " + kill.reason);
}

bool ReportsFailure(std::string_view response) {
    // The text is upper-cased, so "status":"failed" matches in any letter case, but only in the
    // compact form with nothing between the colon and the quotes.
    const std::string upper = ws::UpperAscii(response);
    return upper.find("\"STATUS\":\"FAILED\"") != std::string::npos ||
           upper.find("ERROR EXECUTING TOOL") != std::string::npos;
}

}  // namespace

namespace detail {
void SetMcpToolWaitsForTesting(const McpToolWaits& waits) { Waits() = waits; }
}  // namespace detail

std::string GetToolBridgePassFolder(int pass) {
    // Pass 3 gives .../tool_bridge/Pass_003 under the current cycle's execution evidence.
    return ws::GetCycleExecutionEvidenceFolder() + "/tool_bridge/Pass_" + Digits(pass, 3);
}

std::string GetToolBridgeActionFolder(int pass, int action) {
    return GetToolBridgePassFolder(pass) + "/Action_" + Digits(action, 6);
}

bool RunMcpToolAction(int pass, int action, std::string_view actionType, std::string_view argumentsJson,
                      std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                      std::string& errorsLog, std::string& message) {
    message.clear();
    const ActionFiles files = FilesOf(GetToolBridgeActionFolder(pass, action));
    // The folder is made and restricted before the tool name is checked. The three refusals that
    // follow set only `message`, while later failures also go to errorsLog.
    ws::EnsureFolder(files.folder);
    platform::SetFileMode(files.folder, kToolEvidenceFolderMode);
    const std::string toolName = GetMcpToolName(actionType);
    if (toolName.empty()) {
        message = "Unsupported tool action: " + std::string(actionType);
        return false;
    }
    const std::string runner = ToolsFolder() + "/mardotel_mcp_tool_runner.mjs";
    const std::string launcher = ToolsFolder() + "/mardotel_mcp_tool_launcher.sh";
    if (!ws::FileExists(runner)) {
        message = "MCP tool runner is missing: " + runner;
        return false;
    }
    if (!ws::FileExists(launcher)) {
        message = "MCP tool launcher is missing: " + launcher;
        return false;
    }

    // The setting, not the action's own TimeoutSeconds, bounds this run. The same value feeds
    // action.cfg, the launcher line, the launcher bound and the number of result checks.
    const int timeout = GetToolCommandTimeout();
    // What an earlier run left must never pass for this run's result, nor
    // its console output for this run's.
    for (const std::string* old : {&files.result, &files.response, &files.pid, &files.exitRecord, &files.console})
        ws::DeleteFileIfExists(*old);
    // The writes stop at the first failure, so when action.cfg fails, the launcher line is never
    // written either.
    const bool written = ws::WriteTextFile(files.arguments, argumentsJson) &&
                         ws::WriteTextFile(files.action, ActionFileText(files, toolName, action, timeout)) &&
                         ws::WriteTextFile(files.launcherLine, LauncherLineText(files, launcher, runner, timeout));
    if (!written) {
        message = "Could not write the MCP action files in " + files.folder;
        AddLine(errorsLog, message);
        return false;
    }
    // A key this program was given in its own environment goes no further.
    const platform::LauncherOutcome run = platform::RunBoundedLauncher(
        {"/bin/sh", files.launcherLine}, {{kKeyVariable, std::nullopt}},
        static_cast<std::uint64_t>(timeout) * Waits().secondMs + Waits().launcherGraceMs, /*holdInputOpen=*/true,
        ToolBridgeApiKey() + "\n");
    // A timed-out launcher is only logged. The result wait below still runs, so a result written
    // before the kill still counts.
    if (run.status == platform::LauncherStatus::TimedOut)
        ws::AppLog("ToolBridge launcher killed after its bound | " + files.folder);

    if (!WaitForResult(files.result, timeout)) {
        // Without a result, the runner may still be alive, so it is stopped before the failure is
        // reported.
        StopLeftRunner(files, runner);
        message = "TOOL_TIMEOUT | No result from MCP tool runner.";
        AddLine(errorsLog, message);
        return false;
    }

    const std::string result = ws::ReadTextFile(files.result);
    const std::string response = ws::ReadTextFile(files.response);
    // A missing FinalDecision counts as FAILED. The decision is compared upper-cased, so "success"
    // passes.
    std::string decision = ws::UpperAscii(ws::Trim(ws::GetCfgValue(result, "FinalDecision", "FAILED")));
    std::string resultMessage = ws::Trim(ws::GetCfgValue(result, "Message", ""));
    // The response can only turn a success into a failure, never the reverse.
    if (decision == "SUCCESS" && ReportsFailure(response)) {
        decision = "FAILED";
        resultMessage = "MCP response reported failure despite a successful wrapper exit.";
    }

    // The commands and artifacts lines are added whatever the decision, so a failed action still
    // points to its result and response files.
    AddLine(commandsLog, toolName + " | " + decision + " | " + files.result);
    if (!resultMessage.empty()) AddLine(commandsLog, "Message: " + TruncateEvidenceText(resultMessage, kMessageLogLength));
    AddLine(artifactsLog, files.response);
    const std::string typeKey = ws::NormalizeMatchKey(actionType);
    if (decision == "SUCCESS" && typeKey == "READFILE") {
        // This program reads the file from the path in the arguments, after the tool has read it.
        // The line is left out when the file cannot be read here.
        const std::string metadata = DescribeFileMetadata(ReadJsonPathArgument(argumentsJson));
        if (!metadata.empty()) AddLine(artifactsLog, metadata);
    }
    // Any type key containing WRITE or APPEND counts. The line is added before the decision is
    // checked, so a failed write is listed too.
    if (typeKey.find("WRITE") != std::string::npos || typeKey.find("APPEND") != std::string::npos)
        AddLine(fileChangesLog, toolName + " via " + files.result);

    if (decision != "SUCCESS") {
        message = decision + " | " + (resultMessage.empty() ? std::string("Tool failed.") : resultMessage);
        AddLine(errorsLog, message);
        return false;
    }
    return true;
}

bool RunMcpPreflight(std::string& commandsLog, std::string& artifactsLog, std::string& errorsLog,
                     std::string& message) {
    // The arguments are built by hand, not through BuildMcpToolArguments, so the project folder
    // skips the path repairs and root checks.
    const std::string arguments =
        "{\"path\":\"" + EscapeJsonText(ws::ActiveProject().ProjectFolder.str()) + "\"}";
    // A listing changes no file, so its file-changes log is dropped.
    std::string fileChanges;
    std::string actionMessage;
    // Pass 0, action 0 is one fixed folder, and each preflight clears what the last one left
    // there.
    if (RunMcpToolAction(0, 0, "LIST_DIR", arguments, commandsLog, fileChanges, artifactsLog, errorsLog,
                         actionMessage)) {
        message.clear();
        return true;
    }
    // errorsLog then holds the action's own line, when it added one, followed by this summary.
    message = "TOOL_BRIDGE_UNAVAILABLE | MCP preflight failed. " + actionMessage;
    AddLine(errorsLog, message);
    return false;
}

std::string ReadJsonPathArgument(std::string_view argumentsJson) {
    constexpr std::string_view kKey = "\"path\":\"";
    const size_t start = argumentsJson.find(kKey);
    if (start == std::string_view::npos) return {};
    // The value ends at the first quote that is not escaped, so a path with
    // a quote in it is read whole.
    std::string value;
    for (size_t i = start + kKey.size(); i < argumentsJson.size(); ++i) {
        const char c = argumentsJson[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < argumentsJson.size() &&
            (argumentsJson[i + 1] == '\\' || argumentsJson[i + 1] == '"')) {
            value += argumentsJson[++i];
            continue;
        }
        value += c;
    }
    return value;
}

std::string DescribeFileMetadata(std::string_view path) {
    std::string bytes;
    if (path.empty() || platform::ReadFileBytes(std::string(path), bytes) != platform::ReadResult::Ok) return {};
    long long crlf = 0, lfOnly = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each LF is counted once: as CR LF when a CR sits right before it, otherwise as LF only.
        // A CR with no LF after it is not counted, so "a\r\nb\nc" gives 1 and 1.
        if (bytes[i] != '\n') continue;
        if (i > 0 && bytes[i - 1] == '\r')
            ++crlf;
        else
            ++lfOnly;
    }
    // HasUtf8Bom is YES only when the file starts with the three-byte UTF-8 byte-order mark.
    const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    return "File metadata: Path=" + std::string(path) + " | Bytes=" + std::to_string(bytes.size()) +
           " | CRLF_Count=" + std::to_string(crlf) + " | LFOnly_Count=" + std::to_string(lfOnly) +
           " | HasUtf8Bom=" + (bom ? "YES" : "NO");
}

}  // namespace mardotel::tool_bridge
