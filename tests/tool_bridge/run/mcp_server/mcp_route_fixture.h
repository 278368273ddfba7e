// The MCP route's real parts for one test: the launcher, runner and server
// of resources/Tools copied into the test's program folder (the packages the
// set-up fixture installed linked in, the confinement helper the build made),
// and the server started on a free loopback port, ended with its group.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/loopback_server.h"

namespace mardotel::tool_bridge {

inline const std::string kInstalled = MCP_TOOLS_INSTALL;

// The server for one test on a free port, ended with its group (the
// reference server is its child).
class McpServer {
public:
    // The key in the environment; an empty one leaves it out (for a server
    // given --key-file in `extraArgs`).
    McpServer(const std::string& tools, const std::string& root, const std::string& key,
              const std::vector<std::string>& extraArgs = {})
        : port_(mardotel::testing::UnusedLoopbackPort()) {
        mardotel::testing::EnvironmentScope scope({"MARDOTEL_MCP_API_KEY"});
        if (key.empty())
            platform::UnsetEnvVar("MARDOTEL_MCP_API_KEY");
        else
            platform::SetEnvVar("MARDOTEL_MCP_API_KEY", key);
        std::vector<std::string> argv{"/bin/sh", tools + "/mardotel_mcp_server.sh", "--root", root, "--port",
                                      std::to_string(port_)};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<mardotel::testing::ChildProcess>(argv, "", /*ownGroup=*/true);
        running_ = process_->pid() > 0 && mardotel::testing::WaitForLoopbackPort(port_, 30000);
    }
    bool Running() const { return running_; }
    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
    int Pid() const { return process_->pid(); }

private:
    std::uint16_t port_;
    std::unique_ptr<mardotel::testing::ChildProcess> process_;
    bool running_ = false;
};

// The processes whose command line is `argv` and whose folder is `cwd`.
inline std::vector<int> ProcessesRunning(const std::vector<std::string>& argv, const std::string& cwd) {
    std::string wanted;
    for (const std::string& a : argv) wanted += a + '\0';
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str() != wanted) continue;
        std::error_code error;
        if (!cwd.empty() && std::filesystem::read_symlink(entry.path() / "cwd", error).string() != cwd) continue;
        found.push_back(std::stoi(name));
    }
    return found;
}

// The Tools of the program folder `program`, into `tools`.
inline void InstallMcpTools(const std::string& program, std::string& tools) {
    ASSERT_TRUE(platform::IsRegularFile(kInstalled + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        << "the Tools packages are not installed in " << kInstalled
        << ": their set-up (the ctest fixture providers_mcp_sdk_setup, npm ci) has not run or failed.";
    tools = program + "/Tools";
    std::filesystem::create_directories(tools);
    for (const char* name : {"mardotel_mcp_tool_launcher.sh", "mardotel_mcp_tool_runner.mjs",
                             "mardotel_mcp_server.sh", "mardotel_mcp_server.mjs"})
        std::filesystem::copy_file(std::string(MCP_TOOL_SOURCES) + "/" + name, tools + "/" + name);
    std::filesystem::copy_file(kInstalled + "/mardotel-confine", tools + "/mardotel-confine");
    std::filesystem::create_directory_symlink(kInstalled + "/node_modules", tools + "/node_modules");
}

}  // namespace mardotel::tool_bridge
