/*
 * Tests the runner that hands one MCP tool action to an external launcher script and reads back
 * its decision. Each run writes arguments.json, a CRLF action.cfg and a one-line run_tool.sh into
 * a per-pass, per-action evidence folder. It starts the launcher with the API key on its input,
 * waits a scaled number of tool seconds for result.cfg, and appends lines to the caller's
 * commands, changes, artifacts and errors strings. The fixture replaces the launcher with small sh
 * scripts and shrinks the waits, so each test sets the launcher body before calling Run.
 */
#include "tool_bridge/run/mcp_tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/detail/mcp_tool_waits.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;

// The path reader takes only the exact "path":" form and unescapes JSON, so an escaped backslash
// comes back single and an escaped quote as a quote. A blank after the colon, or no path key at
// all, yields an empty string.
TEST(McpToolRunnerText, PathArgumentAndFileMetadata) {
    const std::pair<const char*, const char*> paths[] = {
        {R"({"path":"/p/a.txt"})", "/p/a.txt"},
        {R"({"path":"C:\\P\\a.txt"})", "C:\\P\\a.txt"},
        {R"({"path":"/p/say \"hi\".txt","x":1})", "/p/say \"hi\".txt"},
        {R"({"path": "/p/a.txt"})", ""},  // blanks are not read
        {R"({"command":"ls"})", ""},
    };
    for (const auto& [json, path] : paths) EXPECT_EQ(ReadJsonPathArgument(json), path) << json;

    mardotel::testing::TempDir tmp;
    // Worked count: three mark bytes plus a, CRLF, b, LF, c, CRLF, LF give 12 bytes, two CRLF
    // pairs and two lone LFs.
    WriteRaw(tmp / "mixed.txt", "\xEF\xBB\xBF" "a\r\nb\nc\r\n\n");
    WriteRaw(tmp / "empty.txt", "");
    // A two-byte prefix is not taken as the mark, so the report says NO while still counting both
    // bytes.
    WriteRaw(tmp / "bom.txt", "\xEF\xBB");
    EXPECT_EQ(DescribeFileMetadata(tmp / "mixed.txt"), "File metadata: Path=" + tmp / "mixed.txt" +
                                                           " | Bytes=12 | CRLF_Count=2 | LFOnly_Count=2 | HasUtf8Bom=YES");
    EXPECT_EQ(DescribeFileMetadata(tmp / "empty.txt"), "File metadata: Path=" + tmp / "empty.txt" +
                                                           " | Bytes=0 | CRLF_Count=0 | LFOnly_Count=0 | HasUtf8Bom=NO");
    EXPECT_EQ(DescribeFileMetadata(tmp / "bom.txt"), "File metadata: Path=" + tmp / "bom.txt" +
                                                         " | Bytes=2 | CRLF_Count=0 | LFOnly_Count=0 | HasUtf8Bom=NO");
    // A missing file and a folder both give an empty string instead of a metadata line.
    EXPECT_EQ(DescribeFileMetadata(tmp / "none.txt"), "");
    EXPECT_EQ(DescribeFileMetadata(tmp.path()), "");
}

// Fake launchers in the program folder's Tools: each is sh that reads the
// action file the program wrote and leaves what a real launcher would (or
// would not) leave. The waits are shortened: a tool second lasts 10 ms.
class McpToolRunner : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        CreateLoaded();
        std::string message;
        ASSERT_TRUE(ws::StartNewCycle(message)) << message;
        // Under the scaled waits set below, 30 tool seconds last 300 ms, and the value appears as
        // TimeoutSeconds in action.cfg and -TimeoutSec in run_tool.sh.
        ws::GetAppSettings().ToolBridgeCommandTimeoutSeconds = 30;
        ws::GetAppSettings().ToolBridgeApiKeyProvider = "LMSTUDIO";
        detail::McpToolWaits waits;
        waits.secondMs = 10;
        waits.launcherGraceMs = 1500;
        waits.resultPollMs = 5;
        waits.runnerKillWaitMs = 1000;
        // The waits are process-wide, so TearDown resets them to a default set to keep later tests
        // at real timing.
        detail::SetMcpToolWaitsForTesting(waits);
        tools = ws::GetAppFolder() + "/Tools";
        // The runner script only has to exist, because the program refuses the run when it is
        // gone.
        WriteRaw(tools + "/mardotel_mcp_tool_runner.mjs", "// not run by the fake launchers\n");
    }
    void TearDown() override {
        detail::SetMcpToolWaitsForTesting({});
        LifecycleTest::TearDown();
    }
    // The launcher: a prelude that finds the action's files, then `body`.
    void FakeLauncher(const std::string& body) {
        // The prelude reads options in pairs, keeping -ActionCfg and -PidPath. value() strips the
        // carriage returns that action.cfg's CRLF lines carry, so $result and $response are plain
        // paths.
        WriteRaw(tools + "/mardotel_mcp_tool_launcher.sh",
                 "#!/bin/sh\n"
                 "while [ $# -gt 0 ]; do case \"$1\" in -ActionCfg) action=$2;; -PidPath) pid=$2;; esac; shift 2; done\n"
                 "value() { sed -n \"s/^$1=//p\" \"$action\" | tr -d '\\r'; }\n"
                 "result=$(value ResultPath); response=$(value ResponsePath)\n" +
                     body + "\n");
    }
    // Every test uses pass 1 and action 2, so Folder() names the same evidence folder throughout.
    bool Run(const char* type, const std::string& arguments = R"({"path":"/x"})") {
        return RunMcpToolAction(1, 2, type, arguments, commands, changes, artifacts, errors, message);
    }
    std::string Folder() const { return GetToolBridgeActionFolder(1, 2); }
    std::string tools;
    std::string commands, changes, artifacts, errors, message;
};

TEST_F(McpToolRunner, FilesTheProgramWrites) {
    FakeLauncher("printf 'FinalDecision=SUCCESS' > \"$result\"");
    // Pass numbers are padded to three digits, so 9 becomes Pass_009, while action ids use six.
    EXPECT_EQ(GetToolBridgePassFolder(9), ws::GetCycleExecutionEvidenceFolder() + "/tool_bridge/Pass_009");
    ASSERT_TRUE(Run("LIST_DIR", R"({"path":"/p"})")) << message;
    const std::string f = Folder();
    EXPECT_EQ(f, ws::GetCycleExecutionEvidenceFolder() + "/tool_bridge/Pass_001/Action_000002");
    EXPECT_EQ(ws::ReadTextFile(f + "/arguments.json"), R"({"path":"/p"})");
    std::string action;
    ASSERT_EQ(platform::ReadFileBytes(f + "/action.cfg", action), platform::ReadResult::Ok);
    // The action file holds no key: ApiKeyProvider names only the provider the key comes from.
    EXPECT_EQ(action, "[McpToolAction]\r\nMcpUrl=http://127.0.0.1:5555/mcp\r\nApiKeyProvider=LMSTUDIO\r\n"
                      "AppConfigPath=" + ws::GetAppConfigPath() + "\r\nToolName=FileTools::GetDirectoryListing\r\n"
                      "QueueRunID=" + ws::GetCurrentCycleId() + "\r\nActionID=Action_000002\r\nTimeoutSeconds=30\r\n"
                      "ArgumentsPath=" + f + "/arguments.json\r\nResultPath=" + f + "/result.cfg\r\n"
                      "ResponsePath=" + f + "/response.json\r\n");
    std::string line;
    ASSERT_EQ(platform::ReadFileBytes(f + "/run_tool.sh", line), platform::ReadResult::Ok);
    // Every path in run_tool.sh is single-quoted, and exec replaces the shell with the launcher.
    EXPECT_EQ(line,
              "#!/bin/sh\nexec /bin/sh '" + tools + "/mardotel_mcp_tool_launcher.sh' -RunnerPath '" + tools +
                  "/mardotel_mcp_tool_runner.mjs' -ActionCfg '" + f + "/action.cfg' -TimeoutSec 30 -PidPath '" + f +
                  "/runner.pid' -ExitPath '" + f + "/runner_launcher.cfg' -ConsolePath '" + f + "/console.txt'\n");
    // A success line names the MCP tool, the decision and the result path. LIST_DIR maps to
    // GetDirectoryListing and records no change.
    EXPECT_EQ(commands, "FileTools::GetDirectoryListing | SUCCESS | " + f + "/result.cfg");
    EXPECT_EQ(artifacts, f + "/response.json");
    EXPECT_EQ(changes, "");
    EXPECT_EQ(errors, "");
}

// The key reaches the launcher as the first line of its input, and neither
// its environment (even when this program has it in its own) nor a file of
// the action; the action folder and what the launcher writes are owner-only.
TEST_F(McpToolRunner, TheKeyOnlyOnTheLaunchersInput) {
    // Provider numbers are 1-based, hence the index provider - 1 below.
    const int provider = ws::FindProviderByKey("LMSTUDIO");
    ASSERT_GT(provider, 0);
    // The pid makes the key unique to this run, so finding it in a file cannot be a match left
    // from elsewhere.
    const std::string key = "sk-test-" + std::to_string(::getpid()) + "-secret";
    ws::GetAppSettings().Providers[provider - 1].ApiKey = key;
    ASSERT_EQ(ws::GetProviderApiKey(provider), key);
    // The scope restores the variable after the test. Setting it here shows the program keeps it
    // out of the launcher's environment even when its own environment has it.
    mardotel::testing::EnvironmentScope scope({"MARDOTEL_MCP_API_KEY"});
    platform::SetEnvVar("MARDOTEL_MCP_API_KEY", key);
    // head copies the first input line into result.cfg.key, and env dumps the launcher's
    // environment for the search below.
    FakeLauncher("printf 'FinalDecision=SUCCESS' > \"$result\"; head -n 1 > \"$result.key\"; "
                 "env > \"$result.env\"");
    ASSERT_TRUE(Run("READ_FILE")) << message;
    EXPECT_EQ(ws::ReadTextFile(Folder() + "/result.cfg.key"), key);
    for (const char* file : {"arguments.json", "action.cfg", "run_tool.sh", "result.cfg", "result.cfg.env"})
        EXPECT_EQ(ws::ReadTextFile(Folder() + "/" + file).find(key), std::string::npos) << file;
    struct stat st {};
    ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
    // Only the owner may read, write or enter the action folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(McpToolRunner, DecisionsAndTheirLogLines) {
    const std::string f = GetToolBridgeActionFolder(1, 2);
    const std::string longMessage(2000, 'm');
    struct Case {
        const char* type;
        std::string result;
        std::string response;
        bool ok;
        std::string message;
        std::string commands;  // {R} is the result path
        bool fileChange;
    };
    // The cases trace how result.cfg and response.json combine. FinalDecision is trimmed and read
    // without case. A missing decision fails with the Message, or with "Tool failed." when there
    // is none. A response naming an execution error or status "failed" overturns a wrapper
    // success, but a blank after the colon is not read. Messages over 900 characters are cut and
    // their total length noted.
    const Case cases[] = {
        {"LIST_DIR", "FinalDecision= success \nMessage= a\\nb ", "{}", true, "",
         "FileTools::GetDirectoryListing | SUCCESS | {R}\r\nMessage: a\\nb", false},
        {"LIST_DIR", "Message=x", "{}", false, "FAILED | x", "FileTools::GetDirectoryListing | FAILED | {R}\r\nMessage: x",
         false},
        {"LIST_DIR", "Other=1", "", false, "FAILED | Tool failed.", "FileTools::GetDirectoryListing | FAILED | {R}", false},
        {"RUN_COMMAND", "FinalDecision=SUCCESS", "{\"content\":\"error executing tool: boom\"}", false,
         "FAILED | MCP response reported failure despite a successful wrapper exit.",
         "SystemTools::ExecuteCommand | FAILED | {R}\r\nMessage: MCP response reported failure despite a successful "
         "wrapper exit.",
         false},
        {"RUN_COMMAND", "FinalDecision=SUCCESS", "{\"status\":\"failed\"}", false,
         "FAILED | MCP response reported failure despite a successful wrapper exit.",
         "SystemTools::ExecuteCommand | FAILED | {R}\r\nMessage: MCP response reported failure despite a successful "
         "wrapper exit.",
         false},
        {"RUN_COMMAND", "FinalDecision=SUCCESS", "{\"status\": \"FAILED\"}", true, "",
         "SystemTools::ExecuteCommand | SUCCESS | {R}", false},
        {"WRITE_FILE", "FinalDecision=FAILED\nMessage=disk full", "", false, "FAILED | disk full",
         "FileTools::WriteFile | FAILED | {R}\r\nMessage: disk full", true},
        {"APPEND_FILE", "FinalDecision=SUCCESS\nMessage=" + longMessage, "", true, "",
         "FileTools::AppendToFile | SUCCESS | {R}\r\nMessage: " + std::string(900, 'm') +
             "\r\n[truncated, total_chars=2000]",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // commands starts non-empty to show that new lines are appended after a CRLF instead of
        // replacing the text.
        commands = "earlier";
        changes.clear();
        artifacts.clear();
        errors.clear();
        WriteRaw(tools + "/result.txt", c.result);
        WriteRaw(tools + "/response.txt", c.response);
        // The launcher only copies prepared files into place, so each case controls both files
        // exactly.
        FakeLauncher("cp '" + tools + "/response.txt' \"$response\"; cp '" + tools + "/result.txt' \"$result\"");
        EXPECT_EQ(Run(c.type), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(commands, "earlier\r\n" + ws::ReplaceText(c.commands, "{R}", f + "/result.cfg"));
        EXPECT_EQ(artifacts, f + "/response.json");
        // Writing and appending tools record a change even when they fail, while other types leave
        // changes empty.
        EXPECT_EQ(changes, c.fileChange ? GetMcpToolName(c.type) + " via " + f + "/result.cfg" : "");
        // On failure the errors string receives exactly the returned message.
        EXPECT_EQ(errors, c.ok ? "" : c.message);
    }
}

// Only READ_FILE adds a metadata line for the file it read: "a\r\nb\n" is 5 bytes with one CRLF
// and one lone LF. FILE_EXISTS on the same path adds nothing.
TEST_F(McpToolRunner, ASuccessfulReadAddsTheFilesMetadata) {
    WriteRaw(tools + "/read.txt", "a\r\nb\n");
    FakeLauncher("printf 'FinalDecision=SUCCESS' > \"$result\"");
    ASSERT_TRUE(Run("READ_FILE", R"({"path":")" + tools + R"(/read.txt"})")) << message;
    EXPECT_EQ(artifacts, Folder() + "/response.json\r\nFile metadata: Path=" + tools +
                             "/read.txt | Bytes=5 | CRLF_Count=1 | LFOnly_Count=1 | HasUtf8Bom=NO");
    artifacts.clear();
    ASSERT_TRUE(Run("FILE_EXISTS", R"({"path":")" + tools + R"(/read.txt"})")) << message;
    EXPECT_EQ(artifacts, Folder() + "/response.json");
}

// Checks run in order: unknown type first, then the launcher, then the runner script. A failed
// check returns before any log string is touched.
TEST_F(McpToolRunner, MissingScriptsAndUnknownTypesLeaveTheLogsAlone) {
    // The fixture writes no launcher, so this shows the type check failing first.
    EXPECT_FALSE(Run("DELETE_FILE"));
    EXPECT_EQ(message, "Unsupported tool action: DELETE_FILE");
    EXPECT_FALSE(Run("LIST_DIR"));
    EXPECT_EQ(message, "MCP tool launcher is missing: " + tools + "/mardotel_mcp_tool_launcher.sh");
    ASSERT_TRUE(platform::RemoveFile(tools + "/mardotel_mcp_tool_runner.mjs"));
    FakeLauncher("exit 0");
    EXPECT_FALSE(Run("LIST_DIR"));
    EXPECT_EQ(message, "MCP tool runner is missing: " + tools + "/mardotel_mcp_tool_runner.mjs");
    EXPECT_EQ(commands + changes + artifacts + errors, "");
}

// No result: an earlier run's files do not count, a runner.pid naming some
// other process spares it, and a launcher that never ends is cut off.
TEST_F(McpToolRunner, NoResultIsATimeOut) {
    mardotel::testing::ChildProcess bystander({"sleep", "60"}, "");
    ASSERT_GT(bystander.pid(), 0);
    const std::string f = Folder();
    const std::string cases[] = {
        "exit 0",
        "printf '%s' " + std::to_string(bystander.pid()) + " > \"$pid\"",
        "sleep 30",
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        // Files from an earlier run, including a runner.pid naming pid 1, are laid down before
        // each case and must not be taken as this run's result.
        WriteRaw(f + "/result.cfg", "FinalDecision=SUCCESS");
        WriteRaw(f + "/response.json", "{}");
        WriteRaw(f + "/runner.pid", "1");
        FakeLauncher(body);
        errors = "earlier";
        const std::uint64_t start = platform::MonotonicMilliseconds();
        EXPECT_FALSE(Run("LIST_DIR"));
        // The 30-second launcher must be cut off well before it ends on its own.
        EXPECT_LT(platform::MonotonicMilliseconds() - start, 20000u);
        EXPECT_EQ(message, "TOOL_TIMEOUT | No result from MCP tool runner.");
        EXPECT_EQ(errors, "earlier\r\nTOOL_TIMEOUT | No result from MCP tool runner.");
        EXPECT_EQ(commands, "");
        // A timed-out run removes the stale response instead of reporting it as an artifact.
        EXPECT_FALSE(platform::PathExists(f + "/response.json"));
        // Signal 0 only probes: the bystander named in runner.pid must still be alive.
        EXPECT_EQ(::kill(bystander.pid(), 0), 0);
    }
}

// A runner the launcher left running past the wait: runner.pid names it,
// and it is this action's runner leading its own session, so it is stopped.
TEST_F(McpToolRunner, ARunnerLeftBehindIsStopped) {
    // The runner script now loops forever, so the process the launcher starts never writes a
    // result.
    WriteRaw(tools + "/mardotel_mcp_tool_runner.mjs", "setInterval(() => {}, 1000);\n");
    // setsid gives the runner its own session, and $! is its pid. The pid goes to runner.pid
    // before the launcher exits without a result.
    FakeLauncher("runner='" + tools + "/mardotel_mcp_tool_runner.mjs'\n"
                 "setsid node \"$runner\" \"$action\" < /dev/null > /dev/null 2>&1 &\n"
                 "printf '%s' $! > \"$pid\"");
    EXPECT_FALSE(Run("LIST_DIR"));
    EXPECT_EQ(message, "TOOL_TIMEOUT | No result from MCP tool runner.");
    const std::string pid = ws::Trim(ws::ReadTextFile(Folder() + "/runner.pid"));
    ASSERT_FALSE(pid.empty());
    bool ended = false;
    // Polls up to 100 times at 20 ms, two seconds in all, for the pid to disappear.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::kill(std::stoi(pid), 0) != 0;
        if (!ended) platform::SleepMilliseconds(20);
    }
    EXPECT_TRUE(ended) << "runner " << pid << " still runs";
}

// The launcher's input stays open for the run and ends with it: what it left
// behind reading that input sees the end.
TEST_F(McpToolRunner, TheLaunchersInputEndsWithTheRun) {
    const std::string seen = tools + "/end_seen.txt";
    // The launcher hands a copy of its input to a background reader and closes its own. After 0.3
    // s, if that reader has already seen end of input, the launcher overwrites the marker with
    // "early". So "end" remains only when the input stays open until the run ends.
    FakeLauncher("exec 3<&0\n"
                 "(cat > /dev/null; echo end > '" + seen + "') <&3 > /dev/null 2>&1 3<&- &\n"
                 "exec 3<&-\n"
                 "sleep 0.3; if [ -f '" + seen + "' ]; then echo early > '" + seen + "'; fi\n"
                 "printf 'FinalDecision=SUCCESS' > \"$result\"");
    ASSERT_TRUE(Run("LIST_DIR")) << message;
    // Waits up to two seconds for the background reader to see the input close after the run.
    for (int i = 0; i < 200 && !platform::IsRegularFile(seen); ++i) platform::SleepMilliseconds(10);
    std::string end;
    ASSERT_EQ(platform::ReadFileBytes(seen, end), platform::ReadResult::Ok);
    EXPECT_EQ(end, "end\n");
}

TEST_F(McpToolRunner, APreflightThatFailsSaysSoTwice) {
    // printf turns \n into a newline so Message is its own line, and the arguments file is copied
    // out for checking.
    FakeLauncher("printf 'FinalDecision=FAILED\\nMessage=refused' > \"$result\"; cat \"$(value ArgumentsPath)\" > \"$result.args\"");
    EXPECT_FALSE(RunMcpPreflight(commands, artifacts, errors, message));
    // Preflight uses pass 0 and action 0.
    const std::string f = GetToolBridgeActionFolder(0, 0);
    EXPECT_EQ(f, GetToolBridgePassFolder(0) + "/Action_000000");
    EXPECT_EQ(message, "TOOL_BRIDGE_UNAVAILABLE | MCP preflight failed. FAILED | refused");
    // The tool's own failure line goes into errors first, then the preflight wrapper repeats it
    // behind its own prefix.
    EXPECT_EQ(errors, "FAILED | refused\r\nTOOL_BRIDGE_UNAVAILABLE | MCP preflight failed. FAILED | refused");
    // Preflight asks the tool to act on the loaded project's folder.
    EXPECT_EQ(ws::ReadTextFile(f + "/result.cfg.args"),
              "{\"path\":\"" + ws::ActiveProject().ProjectFolder.str() + "\"}");
    errors.clear();
    FakeLauncher("printf 'FinalDecision=SUCCESS' > \"$result\"");
    EXPECT_TRUE(RunMcpPreflight(commands, artifacts, errors, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace mardotel::tool_bridge
