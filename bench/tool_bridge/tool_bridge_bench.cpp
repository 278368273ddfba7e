// One pass of a canned 8-action tool plan (two writes, two reads, a listing,
// an exists, two `true` commands) through the tool bridge, beside bare MCP SDK
// clients making the same calls, on the program's MCP server on loopback:
//   Pass        cutting the plan, the checks and the arguments, then each
//               action through run_tool.sh, the launcher, the Node runner and
//               the server (the route of the execution loop);
//   PeerEach    the same 8 calls, each by a fresh `node` running a bare SDK
//               client (the cost of a process per action);
//   PeerOpen    the 8 calls on one open connection of one client process;
//   ChecksOnly  the cutting, checks and arguments alone.
// Counter own_ms on Pass: the pass less the PeerEach time measured in the
// same iteration (goal: at most half of it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/canonical_path.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge/tool_plan_checks.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace {

namespace ws = mardotel::workspace;
namespace tb = mardotel::tool_bridge;
using Clock = std::chrono::steady_clock;

std::string Config(int n, const std::string& lines) {
    return "<<" + tb::GetActionBlockName(n, "Config") + "\r\n" + lines + "\r\n>>\r\n";
}

const std::string& Plan() {
    static const std::string plan =
        "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=bench\r\nActionCount=8\r\n" +
        Config(1, "ActionType=WRITE_FILE\r\nPath=bench/a.txt") + "<<Action_000001_Content\r\nalpha\r\n>>\r\n" +
        Config(2, "ActionType=WRITE_FILE\r\nPath=bench/b.txt") + "<<Action_000002_Content\r\nbeta\r\n>>\r\n" +
        Config(3, "ActionType=READ_FILE\r\nPath=bench/a.txt") + Config(4, "ActionType=READ_FILE\r\nPath=bench/b.txt") +
        Config(5, "ActionType=LIST_DIR\r\nPath=bench") + Config(6, "ActionType=FILE_EXISTS\r\nPath=bench/a.txt") +
        Config(7, "ActionType=RUN_COMMAND\r\nCommand=true\r\nTimeoutSeconds=30") +
        Config(8, "ActionType=RUN_COMMAND\r\nCommand=true\r\nTimeoutSeconds=30");
    return plan;
}

struct Cut {
    std::string type, json;
};

// Cutting, checks and arguments of every action; empty on a failure.
std::vector<Cut> CheckPlan(const std::string& root) {
    std::vector<Cut> cuts;
    std::string message;
    if (!tb::ValidateToolPlanHeader(Plan(), message)) return {};
    const int count = tb::CountToolPlanActions(Plan());
    for (int k = 1; k <= count; ++k) {
        const std::string config = tb::ExtractToolPlanBlock(Plan(), tb::GetActionBlockName(k, "Config"));
        const std::string content = tb::ExtractToolPlanBlock(Plan(), tb::GetActionBlockName(k, "Content"));
        const std::string command = tb::ExtractToolPlanBlock(Plan(), tb::GetActionBlockName(k, "Command"));
        const std::string type = tb::GetToolActionType(config);
        if (!tb::ValidateToolAction(type, config, content, command, message)) return {};
        std::string json = tb::BuildMcpToolArguments(type, config, content, command, root, message);
        if (json.empty()) return {};
        cuts.push_back({type, json});
    }
    return cuts;
}

// The program folder with its Tools, a project, the server and the peers' calls.
class Route {
public:
    Route() {
        const std::string installed = MCP_TOOLS_INSTALL;
        if (!mardotel::platform::IsRegularFile(installed + "/node_modules/@modelcontextprotocol/sdk/package.json")) {
            problem = "the Tools packages are not installed in " + installed + ": run make test first";
            return;
        }
        const std::string program = tmp / "program";
        tools = program + "/Tools";
        std::filesystem::create_directories(tools);
        for (const char* name : {"mardotel_mcp_tool_launcher.sh", "mardotel_mcp_tool_runner.mjs",
                                 "mardotel_mcp_server.sh", "mardotel_mcp_server.mjs"})
            std::filesystem::copy_file(std::string(MCP_TOOL_SOURCES) + "/" + name, tools + "/" + name);
        std::filesystem::copy_file(installed + "/mardotel-confine", tools + "/mardotel-confine");
        std::filesystem::copy_file(BENCH_PEER_CLIENT, tools + "/bench_peer.mjs");
        std::filesystem::create_directory_symlink(installed + "/node_modules", tools + "/node_modules");
        mardotel::platform::SetProgramFolderForTesting(program);
        ws::InitAppSettings();
        mardotel::project::ResetProjectState();
        std::string message;
        if (!mardotel::project::CreateProject("Bench", message) ||
            !mardotel::platform::CanonicalPath(ws::ActiveProject().ProjectFolder.str(), root) ||
            !ws::StartNewCycle(message)) {
            problem = "no project: " + message;
            return;
        }
        ws::ActiveProject().ProjectFolder = root;
        key = "bench-key-" + std::to_string(::getpid());
        auto& settings = ws::GetAppSettings();
        settings.Providers[ws::FindProviderByKey("LMSTUDIO") - 1].ApiKey = key;
        settings.ToolBridgeApiKeyProvider = "LMSTUDIO";
        settings.ToolBridgeCommandTimeoutSeconds = 30;
        settings.ToolBridgeAllowCommandExec = 1;
        settings.ToolBridgeMaxActionsPerPlan = 24;
        const std::uint16_t port = mardotel::testing::UnusedLoopbackPort();
        url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
        settings.ToolBridgeMcpUrl = url;
        mardotel::platform::SetEnvVar("MARDOTEL_MCP_API_KEY", key);
        server = std::make_unique<mardotel::testing::ChildProcess>(
            std::vector<std::string>{"/bin/sh", tools + "/mardotel_mcp_server.sh", "--root", root, "--port",
                                     std::to_string(port)},
            "", /*ownGroup=*/true);
        if (!mardotel::testing::WaitForLoopbackPort(port, 30000)) problem = "the MCP server did not start";

        // The peers' calls: the arguments the bridge builds, by tool name.
        const std::vector<Cut> cuts = CheckPlan(root);
        std::string all = "[";
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const std::string call =
                "{\"name\":\"" + tb::GetMcpToolName(cuts[i].type) + "\",\"arguments\":" + cuts[i].json + "}";
            mardotel::testing::WriteRaw(tmp / ("call" + std::to_string(i) + ".json"), "[" + call + "]");
            all += (i ? "," : "") + call;
        }
        mardotel::testing::WriteRaw(tmp / "calls.json", all + "]");
        calls = static_cast<int>(cuts.size());
        if (calls != 8 && problem.empty()) problem = "the canned plan did not pass its checks";
    }
    // One peer process making the calls of `file`; false when it failed.
    bool Peer(const std::string& file) const {
        return mardotel::testing::RunToEnd({"node", tools + "/bench_peer.mjs", url, file}, "") == 0;
    }

    mardotel::testing::TempDir tmp;
    std::string tools, root, key, url, problem;
    int calls = 0;
    std::unique_ptr<mardotel::testing::ChildProcess> server;
};

Route& TheRoute() {
    static Route route;
    return route;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double PeerEach(benchmark::State& state, Route& r) {
    const auto start = Clock::now();
    for (int i = 0; i < r.calls; ++i)
        if (!r.Peer(r.tmp / ("call" + std::to_string(i) + ".json"))) state.SkipWithError("a peer call failed");
    return Ms(Clock::now() - start);
}

void BM_Pass(benchmark::State& state) {
    Route& r = TheRoute();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    double passMs = 0, peerMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::vector<Cut> cuts = CheckPlan(r.root);
        std::string commands, changes, artifacts, errors, message;
        for (std::size_t k = 0; k < cuts.size(); ++k)
            if (!tb::RunMcpToolAction(1, static_cast<int>(k + 1), cuts[k].type, cuts[k].json, commands, changes,
                                      artifacts, errors, message))
                state.SkipWithError(message.c_str());
        passMs += Ms(Clock::now() - start);
        peerMs += PeerEach(state, r);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = passMs / n;
    state.counters["peer_ms"] = peerMs / n;
    state.counters["own_ms"] = (passMs - peerMs) / n;
}
BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PeerOpen(benchmark::State& state) {
    Route& r = TheRoute();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    for (auto _ : state)
        if (!r.Peer(r.tmp / "calls.json")) state.SkipWithError("the peer failed");
}
BENCHMARK(BM_PeerOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ChecksOnly(benchmark::State& state) {
    Route& r = TheRoute();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(CheckPlan(r.root));
}
BENCHMARK(BM_ChecksOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
