// A cycle's execution through the tool bridge with every part real: the
// cycle's provider on a loopback model double that scripts a tool plan per
// pass and records each request, and the MCP route of the program folder's
// Tools against a server started for the project on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_fixture.h"
#include "mcp_route_fixture.h"
#include "platform/canonical_path.h"
#include "platform/clock.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/tool_bridge_execution.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

// The exact message a successful execution step returns; the tests compare messages against it
// whole.
inline constexpr const char* kSuccess =
    "SUCCESS: Tool bridge applied the provider action plan and recorded MCP evidence.";

// ActionCount is written as given and not counted from the actions, so a plan can declare actions
// it lacks: Plan("", 3) is the header alone with ActionCount=3. Every line ends in CRLF.
inline std::string Plan(const std::string& actions, int count) {
    return "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=planned\r\nActionCount=" + std::to_string(count) +
           "\r\n" + actions;
}

// The Config block is always written; the Content and Command blocks only when their text is
// non-empty. Each block is "<<Name\r\n" + text + "\r\n>>\r\n", with the name from
// GetActionBlockName.
inline std::string Action(int n, const std::string& config, const std::string& content = "",
                          const std::string& command = "") {
    std::string text = "<<" + GetActionBlockName(n, "Config") + "\r\n" + config + "\r\n>>\r\n";
    if (!content.empty()) text += "<<" + GetActionBlockName(n, "Content") + "\r\n" + content + "\r\n>>\r\n";
    if (!command.empty()) text += "<<" + GetActionBlockName(n, "Command") + "\r\n" + command + "\r\n>>\r\n";
    return text;
}

// Two actions: write "planned" to notes/plan.txt with LF endings, then a grep of that file with a
// 30-second timeout; tests later expect the file to read exactly "planned".
inline const std::string kWritePlan =
    Plan(Action(1, "ActionType=WRITE_FILE\r\nPath=notes/plan.txt\r\nLineEndings=LF", "planned") +
             Action(2, "ActionType=RUN_COMMAND\r\nTimeoutSeconds=30", "", "grep -c planned notes/plan.txt"),
         2);

class ToolBridgeExecution : public cycle::testing::CycleStepTest {
protected:
    // The order matters: the MCP tools go into the program folder, the canonical temp folder
    // becomes the project folder, stages are routed to the model double, and then a key unique to
    // this process and moment is set on the LMSTUDIO provider. FindProviderByKey is 1-based, hence
    // the -1. The last step installs the real bridge as the execution hook.
    void SetUp() override {
        CycleStepTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(InstallMcpTools(Program(), tools));
        ASSERT_TRUE(platform::CanonicalPath(folder_, root));
        ws::ActiveProject().ProjectFolder = root;
        cycle::testing::RouteStagesToEndpoint(model.Url("/v1"));
        key = "bridge-key-" + std::to_string(::getpid()) + "-" + std::to_string(platform::MonotonicMilliseconds());
        ws::GetAppSettings().Providers[ws::FindProviderByKey("LMSTUDIO") - 1].ApiKey = key;
        auto& settings = ws::GetAppSettings();
        settings.ToolBridgeApiKeyProvider = "LMSTUDIO";
        settings.ToolBridgeCommandTimeoutSeconds = 30;
        settings.ToolBridgeAllowCommandExec = 1;
        settings.ToolBridgeEnabled = 1;
        settings.ToolBridgeMaxToolPasses = 3;
        settings.ToolBridgeMaxActionsPerPlan = 24;
        cycle::SetToolBridgeExecution(RunToolBridgeExecution);
    }
    // The hook is cleared before the base teardown, so no later test runs through this bridge.
    void TearDown() override {
        cycle::SetToolBridgeExecution({});
        CycleStepTest::TearDown();
    }
    // The server takes the same key as the provider. Tests that never call Serve leave the MCP URL
    // as they set it, e.g. an unused port.
    void Serve(const std::string& serverRoot) {
        server = std::make_unique<McpServer>(tools, serverRoot, key);
        ASSERT_TRUE(server->Running());
        ws::GetAppSettings().ToolBridgeMcpUrl = server->Url();
    }
    // The board's work order with `expected` as its expected outputs.
    void Order(const std::string& summary = "Board agrees on a parser", const std::string& expected = "src/parser.cpp") {
        // The expected outputs are one block; the execution step fails when an expected file is
        // missing afterwards.
        board = "Summary=" + summary +
                "\r\nObjective=Write the settings parser\r\nExecutorHint=\r\nReturnWith=Parser\r\n"
                "<<Tasks\r\n- write parser\r\n>>\r\n<<ExpectedOutputs\r\n" + expected + "\r\n>>\r\n";
        std::string message;
        // The discussion step asks the model double, which answers discussion prompts with
        // `board`, so `board` must be set first.
        ASSERT_TRUE(cycle::RunCycleDiscussionStep("", message)) << message;
    }
    std::vector<std::string> ExecutionPrompts() {
        // The lock is needed because the double's handler appends to `prompts` on its own thread;
        // the copy is taken under it.
        std::lock_guard<std::mutex> lock(mutex);
        return prompts;
    }
    std::string Evidence(const std::string& name) const {
        return ws::GetCycleExecutionEvidenceFolder() + "/" + name;
    }
    std::string Cfg() const { return mardotel::testing::ReadRaw(ws::GetExecutionResultCfgPath()); }

    std::string tools, root, key, board;
    std::vector<std::string> plans;  // by pass; the last one repeats
    std::vector<std::string> prompts;
    std::mutex mutex;
    std::unique_ptr<McpServer> server;
    // Discussion prompts get `board`. Execution prompts get plans[min(recorded, last)] and are
    // then recorded, so with two plans the first prompt gets plans[0] and the second and later
    // ones plans[1]. Anything else, or an execution prompt with no plans, gets a 500 error.
    mardotel::testing::OpenAiDouble model{[this](const mardotel::testing::HttpRequestRecord& r) {
        const std::string prompt = mardotel::testing::LastMessageContent(r.body);
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // rfind(x, 0) == 0 is a prefix test on the prompt's first line.
            if (prompt.rfind(cycle::testing::kDiscussionLine, 0) == 0) {
                reply = board;
            } else if (prompt.rfind(cycle::testing::kExecutionLine, 0) == 0 && !plans.empty()) {
                reply = plans[std::min(prompts.size(), plans.size() - 1)];
                prompts.push_back(prompt);
            } else {
                return mardotel::testing::DoubleReply{500, "{\"error\":{\"message\":\"no reply scripted\"}}"};
            }
        }
        // The scripted text goes out JSON-quoted as the assistant content of a minimal chat
        // completion.
        return mardotel::testing::DoubleReply{
            200, "{\"id\":\"x\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
                 "\"assistant\",\"content\":" + mardotel::testing::JsonQuote(reply) + "},\"finish_reason\":\"stop\"}]}"};
    }};
};

}  // namespace mardotel::tool_bridge
