// The tool bridge's MCP server called directly, as a hostile plan (or a
// command of one) would: raw JSON-RPC over HTTP at the real server of
// resources/Tools on the installed packages, with links, pipes and swaps
// made in its root the way a confined command can make them. Each case
// names what must be refused and what must stay as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp_route_fixture.h"
#include "platform/canonical_path.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace mardotel::tool_bridge {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

const std::string kRawCall = std::string(MCP_TEST_RULES) + "/mcp_raw_call.cjs";

std::string ToolCall(const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + tool +
           R"(","arguments":)" + arguments + "}}";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class McpServerHostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstallMcpTools(dir.path() + "/program", tools));
        std::filesystem::create_directories(dir / "root");
        ASSERT_TRUE(platform::CanonicalPath(dir / "root", root));
        ASSERT_TRUE(platform::CanonicalPath(dir.path(), outside));
        outside += "/outside";
        WriteRaw(outside + "/secret.txt", "outside secret\n");
        key = "hostile-key-" + std::to_string(::getpid()) + "-" + std::to_string(platform::MonotonicMilliseconds());
    }
    // The server on a free port, the key in its environment or (when
    // `extraArgs` give --key-file) not.
    void Serve(const std::vector<std::string>& extraArgs = {}) {
        server = std::make_unique<McpServer>(tools, root, extraArgs.empty() ? key : "", extraArgs);
        ASSERT_TRUE(server->Running());
    }
    // The server's answer to `body` sent as it is: "status=", the
    // WWW-Authenticate header, the JSON-RPC reply. With `seconds`, the counts
    // of mcp_raw_call.cjs.
    std::string Call(const std::string& body, const std::string& bearer, int seconds = 0) {
        const std::string request = dir / ("request-" + std::to_string(++calls) + ".json");
        WriteRaw(request, body);
        platform::ProcessRequest run;
        run.program = "node";
        run.arguments = {kRawCall, std::to_string(server->Port()), bearer, request};
        if (seconds > 0) run.arguments.push_back(std::to_string(seconds));
        run.timeoutMs = 60000;
        const platform::ProcessOutcome outcome = platform::RunProcess(run);
        std::filesystem::remove(request);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
        return outcome.output;
    }
    std::string Call(const std::string& body) { return Call(body, key); }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
    }

    mardotel::testing::TempDir dir;
    std::string tools, root, outside, key;
    std::unique_ptr<McpServer> server;
    int calls = 0;
};

// What a plan can ask of the file tools once a command has put links or a
// pipe in the root. Every answer is a FAILED result that says why, and
// nothing outside changes or is read.
TEST_F(McpServerHostile, FileToolsStayBeneathTheRoot) {
    struct Case {
        const char* attempt;
        std::function<void()> prepare;
        std::string request;
        const char* why;                      // in the answer
        std::function<void()> unchanged;      // what must stay as it was
    };
    const auto nothingNew = [this] {
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
        EXPECT_EQ(ReadRaw(outside + "/secret.txt"), "outside secret\n");
    };
    const Case cases[] = {
        {"append through a link to a file not there yet", [&] { Link(outside + "/new.txt", "dangling"); },
         ToolCall("FileTools::AppendToFile", R"({"path":"dangling","text":"x"})"), "outside the allowed root",
         nothingNew},
        {"write through the same link", [] {},
         ToolCall("FileTools::WriteFile", R"({"path":")" + root + R"(/dangling","text":"x","overwrite":"true"})"),
         "outside the allowed root", nothingNew},
        {"write beneath a linked folder, making folders", [&] { Link(outside, "out"); },
         ToolCall("FileTools::WriteFile", R"({"path":"out/made/new.txt","text":"x","create_dirs":"true"})"),
         "outside the allowed root", nothingNew},
        {"append to a file outside through a relative link", [&] { Link("../outside/secret.txt", "up"); },
         ToolCall("FileTools::AppendToFile", R"({"path":"up","text":"x"})"), "outside the allowed root", nothingNew},
        {"read a file outside through a link", [&] { Link(outside + "/secret.txt", "secret"); },
         ToolCall("FileTools::ReadFile", R"({"path":"secret"})"), "outside the allowed root", nothingNew},
        {"list a folder outside", [] {}, ToolCall("FileTools::GetDirectoryListing", R"({"path":"out"})"),
         "outside the allowed root", nothingNew},
        {"test a file outside", [] {}, ToolCall("FileTools::FileExists", R"({"path":"out/secret.txt"})"),
         "outside the allowed root", nothingNew},
        {"read \"..\" out of the root", [] {},
         ToolCall("FileTools::ReadFile", R"({"path":")" + root + R"(/../outside/secret.txt"})"),
         "may not contain", nothingNew},
        {"read a pipe put where a file was", [&] { ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0); },
         ToolCall("FileTools::ReadFile", R"({"path":"pipe"})"), "not a file", nothingNew},
        {"append to that pipe", [] {}, ToolCall("FileTools::AppendToFile", R"({"path":"pipe","text":"x"})"),
         "not a file", nothingNew},
    };
    Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempt);
        c.prepare();
        const std::string answer = Call(c.request);
        EXPECT_TRUE(Has(answer, "status=200")) << answer;
        EXPECT_TRUE(Has(answer, R"(\"status\":\"FAILED\")")) << answer;
        EXPECT_TRUE(Has(answer, c.why)) << answer;
        EXPECT_FALSE(Has(answer, "outside secret")) << answer;
        c.unchanged();
    }
    // A link that stays beneath the root still leads where it points.
    std::filesystem::create_directories(root + "/notes");
    Link("notes", "current");
    EXPECT_TRUE(Has(Call(ToolCall("FileTools::WriteFile", R"({"path":"current/a.txt","text":"kept"})")), "SUCCESS"));
    EXPECT_EQ(ReadRaw(root + "/notes/a.txt"), "kept");
    EXPECT_TRUE(Has(Call(ToolCall("FileTools::ReadFile", R"({"path":"current/a.txt"})")), R"("text":"kept")"));
}

// A command that keeps swapping one name between a file of the root and a
// link to a file outside, while appends to that name run for a few seconds:
// each append lands in the root's file or is refused, none outside.
TEST_F(McpServerHostile, ASwapRaceWritesNothingOutside) {
    Serve();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string name = root + "/swapped", link = root + "/.link", file = root + "/.file";
        while (!stop) {
            ::unlink(link.c_str());
            if (::symlink((outside + "/secret.txt").c_str(), link.c_str()) == 0) std::rename(link.c_str(), name.c_str());
            std::ofstream(file) << "inside\n";
            std::rename(file.c_str(), name.c_str());
        }
    });
    const std::string counts = Call(ToolCall("FileTools::AppendToFile", R"({"path":"swapped","text":"x"})"), key, 4);
    stop = true;
    swapper.join();
    EXPECT_EQ(ReadRaw(outside + "/secret.txt"), "outside secret\n") << counts;
    int total = 0, succeeded = 0, refused = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "calls=%d\nsucceeded=%d\nrefused=%d", &total, &succeeded, &refused), 3)
        << counts;
    EXPECT_GT(total, 50) << counts;
    EXPECT_EQ(succeeded + refused, total) << counts;
}

// A write the size of a large source file works, and the server answers the
// next ordinary call; a body past the server's limit is refused with its
// size, and the server goes on answering.
TEST_F(McpServerHostile, ALargeWriteLeavesTheServerWorking) {
    Serve();
    const std::string big(20 * 1024 * 1024, 'b');
    const std::string written = Call(ToolCall("FileTools::WriteFile", R"({"path":"big.txt","text":")" + big + "\"}"));
    EXPECT_TRUE(Has(written, "SUCCESS")) << written.substr(0, 400);
    EXPECT_EQ(std::filesystem::file_size(root + "/big.txt"), big.size());
    const std::string listed = Call(ToolCall("FileTools::GetDirectoryListing", R"({"path":"."})"));
    EXPECT_TRUE(Has(listed, "[FILE] big.txt")) << listed;

    const std::string tooBig(65 * 1024 * 1024, 'c');
    const std::string refused = Call(ToolCall("FileTools::WriteFile", R"({"path":"huge.txt","text":")" + tooBig + "\"}"));
    EXPECT_TRUE(Has(refused, "status=413")) << refused.substr(0, 400);
    EXPECT_TRUE(Has(refused, "larger than the server takes (64 MB)")) << refused.substr(0, 400);
    EXPECT_FALSE(platform::PathExists(root + "/huge.txt"));
    EXPECT_TRUE(Has(Call(ToolCall("FileTools::FileExists", R"({"path":"big.txt"})")), "SUCCESS"));
}

// What is not a well-formed call of a declared tool gets a JSON-RPC error,
// never a page of the web framework (its stack names the install folder),
// and a request without the bearer learns which scheme to use.
TEST_F(McpServerHostile, MalformedCallsGetJsonRpcErrors) {
    Serve();
    const struct {
        const char* attempt;
        std::string body;
        std::string bearer;
        std::vector<std::string> answer;  // each in the answer
    } cases[] = {
        {"a body that is not JSON", "{\"jsonrpc\":\"2.0\",\"id\":1,", key, {"status=400", R"("code":-32700)"}},
        {"an unknown tool", ToolCall("FileTools::DeleteFile", R"({"path":"a.txt"})"), key,
         {"status=200", R"("code":-32602)", "unknown tool: FileTools::DeleteFile"}},
        {"a path that is not a string", ToolCall("FileTools::ReadFile", R"({"path":5})"), key,
         {R"("code":-32602)", R"(the argument \"path\" must be a string)"}},
        {"a write without its text", ToolCall("FileTools::WriteFile", R"({"path":"a.txt"})"), key,
         {R"("code":-32602)", R"(the argument \"text\" is missing)"}},
        {"a time-out that is not a number",
         ToolCall("SystemTools::ExecuteCommand", R"({"command":"touch ran","timeout_ms":"soon"})"), key,
         {R"("code":-32602)", R"(the argument \"timeout_ms\" must be a number)"}},
        {"no bearer", ToolCall("FileTools::ReadFile", R"({"path":"a.txt"})"), "",
         {"status=401", "www-authenticate=Bearer"}},
        {"a wrong bearer", ToolCall("FileTools::ReadFile", R"({"path":"a.txt"})"), "not-the-key",
         {"status=401", "www-authenticate=Bearer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        const std::string answer = Call(c.body, c.bearer);
        for (const std::string& part : c.answer) EXPECT_TRUE(Has(answer, part)) << answer;
        EXPECT_FALSE(Has(answer, "<")) << answer;
        EXPECT_FALSE(Has(answer, tools)) << answer;
    }
    EXPECT_FALSE(platform::PathExists(root + "/a.txt"));
    EXPECT_FALSE(platform::PathExists(root + "/ran"));
}

// The key from a file that only its owner may read: the server starts on it
// without the environment variable and keeps it out of its environment; a
// file others may read stops the start with a message saying so.
TEST_F(McpServerHostile, TheKeyFromAFile) {
    const std::string keyFile = dir / "mcp.key";
    WriteRaw(keyFile, key + "\n");
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    platform::ProcessRequest start;
    start.program = "/bin/sh";
    start.arguments = {tools + "/mardotel_mcp_server.sh", "--root", root, "--port",
                       std::to_string(mardotel::testing::UnusedLoopbackPort()), "--key-file", keyFile};
    start.environment = {{"MARDOTEL_MCP_API_KEY", std::nullopt}};
    start.timeoutMs = 30000;
    const platform::ProcessOutcome refused = platform::RunProcess(start);
    EXPECT_EQ(refused.exitCode, 2) << refused.output << refused.errors;
    EXPECT_TRUE(Has(refused.errors, "group or others may read or change it (mode 644); chmod 600 it")) << refused.errors;

    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    Serve({"--key-file", keyFile});
    EXPECT_TRUE(Has(Call(ToolCall("FileTools::GetDirectoryListing", R"({"path":"."})")), "status=200"));
    EXPECT_TRUE(Has(Call(ToolCall("FileTools::GetDirectoryListing", R"({"path":"."})"), "wrong"), "status=401"));
    std::ifstream in("/proc/" + std::to_string(server->Pid()) + "/environ", std::ios::binary);
    std::stringstream environ;
    environ << in.rdbuf();
    EXPECT_FALSE(environ.str().empty());
    EXPECT_FALSE(Has(environ.str(), key));
}

}  // namespace
}  // namespace mardotel::tool_bridge
