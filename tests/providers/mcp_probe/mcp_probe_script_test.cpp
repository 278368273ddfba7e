// The gateway probe script itself (resources/Tools, run from a temporary
// program folder with the SDK its set-up installed) against real peers on
// free loopback ports: an MCP test server on the same SDK
// (mcp_test_server.cjs) and the OpenAI-compatible double as the gateway API.
// The script runs as the program runs it: the generated launcher, the key
// only in the environment, the console captured to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/launcher.h"
#include "providers/detail/capability_probe_steps.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::providers {
namespace {

using mardotel::testing::ChildProcess;
using mardotel::testing::DoubleReply;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::OpenAiDouble;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::UnusedLoopbackPort;
using mardotel::testing::WriteRaw;

// The same key serves as the gateway API bearer and the MCP bearer; it reaches the probe only
// through the environment, and every probe run checks that it shows up in neither the console nor
// the result.
constexpr const char* kKey = "sk-probe-secret-4711";
// SetUp checks that this package.json exists as a regular file, which is how it tells whether the
// SDK set-up has run.
const std::string kSdk = std::string(MCP_TOOLS_INSTALL) + "/node_modules/@modelcontextprotocol/sdk/package.json";

// The MCP test server for one test, ended (and waited for) with the object.
class McpTestServer {
public:
    // Starts the node test server on a port taken from UnusedLoopbackPort, giving it the install
    // folder, port, bearer and root; a non-empty leftOutTool is passed as one more argument.
    McpTestServer(const std::string& bearer, const std::string& root, const std::string& leftOutTool = "")
        : port_(UnusedLoopbackPort()) {
        std::vector<std::string> argv = {"node", MCP_TEST_SERVER, MCP_TOOLS_INSTALL, std::to_string(port_), bearer,
                                         root};
        if (!leftOutTool.empty()) argv.push_back(leftOutTool);
        process_ = std::make_unique<ChildProcess>(argv, "");
        // This is false if the spawn gave no pid or the port never opened within the 30000 wait,
        // and each test asserts Running() before it probes.
        running_ = process_->pid() > 0 && mardotel::testing::WaitForLoopbackPort(port_, 30000);
    }
    bool Running() const { return running_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

private:
    std::uint16_t port_;
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

class McpProbeScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Because this is an ASSERT in SetUp, the test stops here when the SDK is missing, before
        // any file is copied.
        ASSERT_TRUE(platform::IsRegularFile(kSdk))
            << "the MCP SDK is not installed at " << kSdk
            << ": its set-up (the ctest fixture providers_mcp_sdk_setup, which runs scripts/install-test-peers.sh "
               "with npm ci in the program folder's Tools, as the README's set-up does) has not run or failed; "
               "run `make test`.";
        // Both the shell script and its module are copied into the temporary Tools folder so the
        // probe runs from a program folder. copy_file would fail on an existing target, but each
        // test has a fresh TempDir.
        for (const char* name : {"mardotel_tavenrix_mcp_probe.sh", "mardotel_tavenrix_mcp_probe.mjs"})
            std::filesystem::copy_file(std::string(MCP_PROBE_SOURCES) + "/" + name, tools_ + "/" + name);
    }

    // Makes the installed node_modules visible from Tools through a symlink. The SDK-missing test
    // leaves this out so the script finds no SDK there.
    void LinkSdk() {
        std::filesystem::create_directory_symlink(std::string(MCP_TOOLS_INSTALL) + "/node_modules",
                                                  tools_ + "/node_modules");
    }

    // The gateway API: the standard model list, for the expected bearer only.
    DoubleReply Api(const HttpRequestRecord& request) const {
        // Any Authorization other than the current apiBearer_ gets a 401. The refused-bearer case
        // sets apiBearer_ to "other" to reach this branch.
        if (request.Header("Authorization") != "Bearer " + apiBearer_) return {401, "{\"error\":\"bad key\"}"};
        return OpenAiDouble::Standard(request);
    }

    // Runs the probe through its generated launcher; gives mcp_result.cfg.
    std::string Probe(const std::string& mcpUrl, const std::string& apiBase) {
        const std::string launcher = dir_ / "run_mcp_probe.sh";
        WriteRaw(launcher, detail::BuildMcpProbeLauncher(tools_ + "/mardotel_tavenrix_mcp_probe.sh", mcpUrl, apiBase,
                                                         out_, console_));
        const platform::LauncherOutcome run =
            platform::RunBoundedLauncher({"/bin/sh", launcher}, {{"MARDOTEL_PROBE_API_KEY", kKey}}, 110000);
        EXPECT_EQ(run.status, platform::LauncherStatus::Ended);
        const std::string console = ReadRaw(console_);
        EXPECT_EQ(console.find(kKey), std::string::npos) << console;
        const std::string result = ReadRaw(out_ + "/mcp_result.cfg");
        EXPECT_EQ(result.find(kKey), std::string::npos);
        // The first '\r' in the result must be the one that starts "\r\nMessage=". For example,
        // "Verdict=PASSED\r\nMessage=x" passes, while an extra line before Message would not.
        EXPECT_EQ(result.find("\r\nMessage="), result.find('\r')) << "one Message line after the Verdict: " << result;
        // No '\n' may come after Message=, so Message is the last line and has no line break after
        // it.
        EXPECT_EQ(result.find('\n', result.find("Message=")), std::string::npos) << result;
        // The exit code must be 0 exactly when the result starts with Verdict=PASSED, and 1 for
        // any other verdict.
        EXPECT_EQ(run.exitCode, result.rfind("Verdict=PASSED", 0) == 0 ? 0 : 1) << console;
        return result;
    }

    TempDir dir_;
    // This runs after dir_ is built, since it is declared later, and it creates program/Tools
    // inside the temporary folder.
    std::string tools_ = [this] {
        std::filesystem::create_directories(dir_ / "program/Tools");
        return dir_ / "program/Tools";
    }();
    // The gateway's tools work only below this root; quotes and $( ) in the
    // folder names must reach them as plain text.
    std::string root_ = [this] {
        // The space and single quotes in this folder name test the script's quoting.
        std::filesystem::create_directories(dir_ / "gate way 'q'");
        return dir_ / "gate way 'q'";
    }();
    // If a shell ever expanded this name, touch would create a file named pwned; the passing test
    // checks that none exists in dir_ or root_.
    std::string out_ = root_ + "/probe $(touch pwned)";
    std::string console_ = dir_ / "mcp_probe_console.txt";
    std::string apiBearer_ = kKey;
    // Declared last so that apiBearer_ is already set when the handler first runs. The double
    // records every request for Requests().
    OpenAiDouble api_{[this](const HttpRequestRecord& r) { return Api(r); }};
};

TEST_F(McpProbeScript, PassesWhenTheApiAndEveryToolAnswer) {
    LinkSdk();
    McpTestServer mcp(kKey, root_);
    ASSERT_TRUE(mcp.Running());

    // The expected counts of 2 models and 3 tools come from OpenAiDouble::Standard and the full
    // tool set of the test server.
    EXPECT_EQ(Probe(mcp.Url(), api_.Url("/v1")),
              "Verdict=PASSED\r\nMessage=API listed 2 model(s); MCP listed 3 tool(s); write, read, command and check "
              "passed.");

    const std::vector<HttpRequestRecord> requests = api_.Requests();
    // The API must be asked exactly once, for the model list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /v1/models");
    // A passing probe leaves its token file in mcp_scratch, and the token starts with the fixed
    // prefix.
    const std::string token = ReadRaw(out_ + "/mcp_scratch/probe_token.txt");
    EXPECT_EQ(token.rfind("MARDOTEL_MCP_PROBE_", 0), 0u) << token;
    const std::string console = ReadRaw(console_);
    EXPECT_NE(console.find("the check command verified"), std::string::npos) << console;
    EXPECT_FALSE(RawExists(dir_ / "pwned"));
    EXPECT_FALSE(RawExists(root_ + "/pwned"));
}

TEST_F(McpProbeScript, FailsNamingTheStepThatDidNotAnswer) {
    LinkSdk();
    struct Case {
        const char* name;
        std::string apiBearer, mcpBearer, leftOutTool;
        bool mcpServer;
        std::string message;  // the start of the Message value
    };
    // Nothing is started on this port, so an MCP initialize sent to it fails.
    const std::string none = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const std::vector<Case> cases = {
        {"api refuses the bearer", "other", kKey, "", true,
         "Gateway API refused the bearer: GET " + api_.Url("/v1") + "/models returned HTTP 401."},
        {"mcp refuses the bearer", kKey, "other", "", true, "MCP server refused the bearer at "},
        {"a tool missing", kKey, kKey, "SystemTools::ExecuteCommand", true,
         "MCP server at {mcp} lacks the tool(s): SystemTools::ExecuteCommand."},
        {"no mcp server", kKey, kKey, "", false, "MCP initialize at " + none + "/mcp failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing out_ keeps one case's token file or result from counting in the next case.
        std::filesystem::remove_all(out_);
        apiBearer_ = c.apiBearer;
        // Assigning a new server to mcp ends the server from the previous case.
        std::unique_ptr<McpTestServer> mcp;
        std::string url = none + "/mcp";
        if (c.mcpServer) {
            mcp = std::make_unique<McpTestServer>(c.mcpBearer, root_, c.leftOutTool);
            ASSERT_TRUE(mcp->Running());
            url = mcp->Url();
        }
        std::string expected = c.message;
        // 5 is the length of "{mcp}", which is replaced by the real server URL, known only once
        // the server is running.
        if (const size_t at = expected.find("{mcp}"); at != std::string::npos) expected.replace(at, 5, url);

        const std::string result = Probe(url, api_.Url("/v1"));

        // rfind with position 0 tests for a prefix, because each message goes on with details
        // after the expected start.
        EXPECT_EQ(result.rfind("Verdict=FAILED\r\nMessage=" + expected, 0), 0u) << result;
        // A failed probe never leaves a token file behind.
        EXPECT_FALSE(RawExists(out_ + "/mcp_scratch/probe_token.txt"));
    }
}

TEST_F(McpProbeScript, FailsNamingTheSetUpWhenTheSdkIsMissing) {
    // Port 1 is never reached, since the script stops on the missing SDK first, and the API gets
    // no request either.
    const std::string result = Probe("http://127.0.0.1:1/mcp", api_.Url("/v1"));

    EXPECT_EQ(result, "Verdict=FAILED\r\nMessage=The MCP SDK is not installed in " + tools_ +
                          "/node_modules: run npm ci in " + tools_ + " (see the README's set-up).");
    EXPECT_TRUE(api_.Requests().empty());
}

}  // namespace
}  // namespace mardotel::providers
