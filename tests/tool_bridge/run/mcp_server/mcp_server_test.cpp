// The tool bridge's MCP route with every part real: the launcher, runner and
// server of resources/Tools copied into a temporary program folder (the
// packages its set-up installed linked in), the confinement helper the build
// made, and the program's own RunMcpToolAction driving them, the key only in
// environments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/canonical_path.h"
#include "platform/clock.h"
#include "platform/confinement.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "mcp_route_fixture.h"
#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge/tool_paths.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ChildProcess;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class McpRoute : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(InstallMcpTools(Program(), tools));

        ASSERT_TRUE(platform::CanonicalPath(CreateLoaded(), root));
        ws::ActiveProject().ProjectFolder = root;
        std::string message;
        ASSERT_TRUE(ws::StartNewCycle(message)) << message;
        key = "mcp-key-" + std::to_string(::getpid()) + "-" + std::to_string(platform::MonotonicMilliseconds());
        const int provider = ws::FindProviderByKey("LMSTUDIO");
        ASSERT_GT(provider, 0);
        ws::GetAppSettings().Providers[provider - 1].ApiKey = key;
        ws::GetAppSettings().ToolBridgeApiKeyProvider = "LMSTUDIO";
        ws::GetAppSettings().ToolBridgeCommandTimeoutSeconds = 30;
        ws::GetAppSettings().ToolBridgeAllowCommandExec = 1;
    }
    void Serve(const std::string& serverRoot) {
        server = std::make_unique<McpServer>(tools, serverRoot, serverKey.empty() ? key : serverKey);
        ASSERT_TRUE(server->Running());
        ws::GetAppSettings().ToolBridgeMcpUrl = server->Url();
    }
    // Builds the action's arguments as a plan would and runs it.
    bool Act(const char* type, const std::string& config, const std::string& content = "",
             const std::string& command = "") {
        std::string json = BuildMcpToolArguments(type, config, content, command, root, message);
        EXPECT_NE(json, "") << message;
        return RunJson(type, json);
    }
    bool RunJson(const char* type, const std::string& json) {
        ++action;
        commands.clear();
        artifacts.clear();
        errors.clear();
        return RunMcpToolAction(1, action, type, json, commands, changes, artifacts, errors, message);
    }
    std::string Result() const { return ReadRaw(GetToolBridgeActionFolder(1, action) + "/result.cfg"); }
    std::string tools, root, key, serverKey;
    std::unique_ptr<McpServer> server;
    int action = 0;
    std::string commands, changes, artifacts, errors, message;
};

TEST_F(McpRoute, EachToolAndNoKeyLeftAnywhere) {
    Serve(root);
    ASSERT_TRUE(Act("WRITE_FILE", "Path=out/a.txt\nEncoding=UTF-8\nLineEndings=CRLF", "one\ntwo\n")) << message;
    EXPECT_EQ(ReadRaw(root + "/out/a.txt"), "one\r\ntwo\r\n");
    ASSERT_TRUE(Act("APPEND_FILE", "Path=out/a.txt\nLineEndings=LF", "three\r\n")) << message;
    EXPECT_EQ(ReadRaw(root + "/out/a.txt"), "one\r\ntwo\r\nthree\n");
    EXPECT_FALSE(Act("WRITE_FILE", "Path=out/a.txt\nOverwrite=0", "x"));
    EXPECT_EQ(ReadRaw(root + "/out/a.txt"), "one\r\ntwo\r\nthree\n");

    // A text well past a small request limit travels whole.
    const std::string big(3 * 1024 * 1024, 'b');
    ASSERT_TRUE(Act("WRITE_FILE", "Path=out/big.txt", big)) << message;
    EXPECT_EQ(ReadRaw(root + "/out/big.txt"), big);

    ASSERT_TRUE(Act("READ_FILE", "Path=out/a.txt")) << message;
    EXPECT_NE(Result().find("Message=one\\ntwo\\nthree"), std::string::npos) << Result();
    EXPECT_NE(artifacts.find("File metadata: Path=" + root + "/out/a.txt | Bytes=16 | CRLF_Count=2 | LFOnly_Count=1"),
              std::string::npos)
        << artifacts;
    ASSERT_TRUE(Act("FILE_EXISTS", "Path=out/a.txt")) << message;
    EXPECT_FALSE(Act("FILE_EXISTS", "Path=out/none.txt"));
    EXPECT_NE(message.find("file does not exist"), std::string::npos) << message;
    ASSERT_TRUE(Act("LIST_DIR", "Path=out")) << message;
    EXPECT_NE(Result().find("[FILE] a.txt"), std::string::npos) << Result();

    ASSERT_TRUE(Act("RUN_COMMAND", "TimeoutSeconds=30", "", "echo made > made.txt && env")) << message;
    EXPECT_EQ(ReadRaw(root + "/made.txt"), "made\n");
    EXPECT_NE(Result().find("PATH="), std::string::npos) << Result();
    EXPECT_EQ(Result().find("MARDOTEL_MCP_API_KEY"), std::string::npos) << Result();
    EXPECT_FALSE(Act("RUN_COMMAND", "", "", "echo failing; exit 3"));
    EXPECT_NE(message.find("exited with code 3"), std::string::npos) << message;

    // The key shows in no file the route wrote.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ws::GetCycleExecutionEvidenceFolder())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(ReadRaw(entry.path().string()).find(key), std::string::npos) << entry.path();
    }
}

// The server's own checks, with arguments no plan check has seen: "..", a
// link out of the root, and a command writing outside.
TEST_F(McpRoute, OutsideTheRootIsRefused) {
    const std::string outside = tmp / "outside";
    WriteRaw(outside + "/secret.txt", "secret");
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/out").c_str()), 0);
    Serve(root);
    const std::pair<const char*, std::string> cases[] = {
        {"READ_FILE", R"({"path":")" + root + R"(/../outside/secret.txt"})"},
        {"READ_FILE", R"({"path":")" + root + R"(/out/secret.txt"})"},
        {"FILE_EXISTS", R"({"path":")" + root + R"(/out/secret.txt"})"},
        {"LIST_DIR", R"({"path":")" + root + R"(/out"})"},
        {"WRITE_FILE", R"({"path":")" + root + R"(/out/new.txt","text":"x","encoding":"utf8","line_endings":"LF","create_dirs":"true","overwrite":"true"})"},
        {"APPEND_FILE", R"({"path":")" + root + R"(/out/secret.txt","text":"x","encoding":"utf8","line_endings":"LF","create_dirs":"true","overwrite":"true"})"},
    };
    for (const auto& [type, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(RunJson(type, json));
        EXPECT_EQ(Result().find("secret\r\n"), std::string::npos);
    }
    EXPECT_EQ(ReadRaw(outside + "/secret.txt"), "secret");
    EXPECT_FALSE(platform::PathExists(outside + "/new.txt"));

    if (platform::LandlockAbiVersion() < 1) GTEST_SKIP() << "no Landlock on this kernel";
    EXPECT_FALSE(Act("RUN_COMMAND", "", "", "echo x > '" + outside + "/written.txt'"));
    EXPECT_FALSE(platform::PathExists(outside + "/written.txt"));
    EXPECT_FALSE(Act("RUN_COMMAND", "", "", "echo x > '" + root + "/out/written.txt'"));
    EXPECT_FALSE(platform::PathExists(outside + "/written.txt"));
    ASSERT_TRUE(Act("RUN_COMMAND", "", "", "cat '" + outside + "/secret.txt' > /dev/null")) << message;
}

TEST_F(McpRoute, PreflightProvesTheRoute) {
    Serve(root);
    EXPECT_TRUE(RunMcpPreflight(commands, artifacts, errors, message)) << message;
    EXPECT_EQ(errors, "");
    server.reset();

    // A server on another folder cannot list this one.
    const std::string other = tmp / "other";
    std::filesystem::create_directories(other);
    Serve(other);
    EXPECT_FALSE(RunMcpPreflight(commands, artifacts, errors, message));
    EXPECT_EQ(message.rfind("TOOL_BRIDGE_UNAVAILABLE | MCP preflight failed. FAILED | ", 0), 0u) << message;
    server.reset();

    // A wrong key: the server refuses the bearer.
    serverKey = "another-key";
    Serve(root);
    EXPECT_FALSE(RunMcpPreflight(commands, artifacts, errors, message));
    EXPECT_NE(message.find("refused the bearer"), std::string::npos) << message;
}

// The key never travels in the clear off this computer: the runner refuses
// a plain-HTTP URL of another host before connecting.
TEST_F(McpRoute, NoKeyInTheClearOffThisComputer) {
    ws::GetAppSettings().ToolBridgeMcpUrl = "http://192.0.2.1:5555/mcp";
    EXPECT_FALSE(Act("LIST_DIR", "Path=."));
    EXPECT_EQ(message, "FAILED | The MCP key is sent only over HTTPS or to this computer: http://192.0.2.1:5555/mcp");
}

// Raw HTTP at the server: no bearer, a forged Host and an Origin are refused
// before any MCP work.
TEST_F(McpRoute, TheDoorStaysShut) {
    Serve(root);
    const std::string script =
        "const http=require('node:http');"
        "const [port,key,host,origin]=process.argv.slice(1);"
        "const headers={'Content-Type':'application/json','Accept':'application/json, text/event-stream'};"
        "if(key)headers.Authorization='Bearer '+key;if(host)headers.Host=host;if(origin)headers.Origin=origin;"
        "const r=http.request({host:'127.0.0.1',port:Number(port),path:'/mcp',method:'POST',headers},"
        "res=>process.exit(Math.floor(res.statusCode/100)*10+res.statusCode%10));"
        "r.on('error',()=>process.exit(1));"
        "r.end(JSON.stringify({jsonrpc:'2.0',id:1,method:'tools/list'}));";
    const std::string port = std::to_string(server->Port());
    auto status = [&](const std::string& k, const std::string& host, const std::string& origin) {
        return mardotel::testing::RunToEnd({"node", "-e", script, port, k, host, origin}, "");
    };
    EXPECT_EQ(status("", "", ""), 41);                                         // 401
    EXPECT_EQ(status("wrong", "", ""), 41);                                    // 401
    EXPECT_EQ(status(key, "evil.example", ""), 43);                            // 403
    EXPECT_EQ(status(key, "", "http://evil.example"), 43);                     // 403
    EXPECT_EQ(status(key, "127.0.0.1:" + port, ""), 20);                       // 200
}

// An action time-out above the setting is cut to the setting less 10 s, so
// the call ends FAILED before the launcher's bound: never TOOL_TIMEOUT.
TEST_F(McpRoute, ALongActionEndsFailedWithinTheSetting) {
    Serve(root);
    const std::string json = R"({"command":"cd -- ')" + root +
                             R"(' && sleep 60","timeout_ms":7200000,"use_shell":"false"})";
    const std::uint64_t start = platform::MonotonicMilliseconds();
    EXPECT_FALSE(RunJson("RUN_COMMAND", json));
    const std::uint64_t took = platform::MonotonicMilliseconds() - start;
    EXPECT_EQ(message.rfind("FAILED | ", 0), 0u) << message;
    EXPECT_NE(message.find("timed out after 20000 ms"), std::string::npos) << message;
    EXPECT_GE(took, 20000u);
    EXPECT_LT(took, 30000u);
    EXPECT_TRUE(ProcessesRunning({"sleep", "60"}, root).empty());
}

// On a kernel without Landlock the helper says so (played here by a script
// that answers as the helper does there): the command fails, unrun.
TEST_F(McpRoute, WithoutLandlockNoCommandRuns) {
    std::filesystem::remove(tools + "/mardotel-confine");
    WriteRaw(tools + "/mardotel-confine",
             "#!/bin/sh\necho 'mardotel-confine: confinement unavailable: Landlock is not available' >&2\nexit 125\n");
    ASSERT_EQ(::chmod((tools + "/mardotel-confine").c_str(), 0755), 0);
    Serve(root);
    EXPECT_FALSE(Act("RUN_COMMAND", "", "", "echo ran > ran.txt"));
    EXPECT_EQ(message,
              R"(FAILED | {"status":"FAILED","error":"Command confinement (Landlock) is not available on this system."})");
    EXPECT_FALSE(platform::PathExists(root + "/ran.txt"));
}

// A canned plan, cut into its blocks as the execution loop does, runs action
// by action through the route.
TEST_F(McpRoute, ACannedPlan) {
    Serve(root);
    const std::string plan =
        "ToolPlanVersion=1\nPlanStatus=READY\nSummary=write and check\nActionCount=3\n"
        "<<Action_000001_Config\nActionType=WRITE_FILE\nPath=notes/plan.txt\nEncoding=UTF-8\nLineEndings=LF\n"
        "Overwrite=1\n>>\n<<Action_000001_Content\nplanned\n>>\n"
        "<<Action_000002_Config\nActionType=RUN_COMMAND\nTimeoutSeconds=30\n>>\n"
        "<<Action_000002_Command\ngrep -c planned notes/plan.txt\n>>\n"
        "<<Action_000003_Config\nActionType=LIST_DIR\nPath=notes\n>>\n";
    ws::GetAppSettings().ToolBridgeMaxActionsPerPlan = 24;
    ASSERT_EQ(CountToolPlanActions(plan), 3);
    for (int n = 1; n <= 3; ++n) {
        const std::string config = ExtractToolPlanBlock(plan, GetActionBlockName(n, "Config"));
        const std::string type = GetToolActionType(config);
        SCOPED_TRACE(type);
        ASSERT_TRUE(Act(type.c_str(), config, ExtractToolPlanBlock(plan, GetActionBlockName(n, "Content")),
                        ExtractToolPlanBlock(plan, GetActionBlockName(n, "Command"))))
            << message;
    }
    EXPECT_EQ(ReadRaw(root + "/notes/plan.txt"), "planned");
    EXPECT_NE(Result().find("[FILE] plan.txt"), std::string::npos) << Result();
}

// The program killed while a command runs: its launcher dies with it, the
// runner sees the end of its input, the server the closed connection, and
// the command's group is ended. Nothing is left.
TEST_F(McpRoute, NothingOutlivesAKilledProgram) {
    Serve(root);
    mardotel::testing::EnvironmentScope scope({"STEP_CRASH_DRIVER_MCP_KEY"});
    platform::SetEnvVar("STEP_CRASH_DRIVER_MCP_KEY", key);
    ChildProcess driver({STEP_CRASH_DRIVER, Program(), root, server->Url(), "mcp-command", "sleep 60"}, "");
    ASSERT_GT(driver.pid(), 0);
    std::vector<int> sleeping;
    for (int i = 0; i < 300 && sleeping.empty(); ++i) {
        platform::SleepMilliseconds(50);
        sleeping = ProcessesRunning({"sleep", "60"}, root);
    }
    ASSERT_FALSE(sleeping.empty()) << "the command never started";
    const std::string action = ws::GetCycleExecutionEvidenceFolder();
    ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);

    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        platform::SleepMilliseconds(50);
        gone = ProcessesRunning({"sleep", "60"}, root).empty();
        for (int pid : sleeping) gone = gone && ::kill(pid, 0) != 0;
    }
    EXPECT_TRUE(gone) << "the command outlived the program";
    // No runner of this program folder is left either.
    bool runnerLeft = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(tools + "/mardotel_mcp_tool_runner.mjs") != std::string::npos) runnerLeft = true;
    }
    EXPECT_FALSE(runnerLeft);
}

}  // namespace
}  // namespace mardotel::tool_bridge
