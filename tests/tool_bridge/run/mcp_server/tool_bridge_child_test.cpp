// The tool bridge in the built program: a copy in a temporary program folder
// with the MCP Tools installed, LM Studio on a loopback double that scripts a
// tool plan per pass and records every request, and the MCP server started
// for the project on a free loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/program_child.h"
#include "cli/stage_replies.h"
#include "cycle/steps/step_fixture.h"
#include "mcp_route_fixture.h"
#include "platform/canonical_path.h"
#include "platform/clock.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ProgramRun;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

const std::string kOrder =
    "# Notes\r\n## Objective\r\nWrite the plan notes\r\n## Tasks\r\n- write notes/plan.txt\r\n";
const std::string kApprove = "Decision=APPROVE\r\nSummary=Clear and testable\r\n<<Feedback\r\nGood to go.\r\n>>";
const std::string kNoThink = "/no_think\r\n";

const std::string kGoodPlan =
    "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=write\r\nActionCount=2\r\n"
    "<<Action_000001_Config\r\nActionType=WRITE_FILE\r\nPath=notes/plan.txt\r\nLineEndings=LF\r\n>>\r\n"
    "<<Action_000001_Content\r\nplanned\r\n>>\r\n"
    "<<Action_000002_Config\r\nActionType=RUN_COMMAND\r\nTimeoutSeconds=30\r\n>>\r\n"
    "<<Action_000002_Command\r\ngrep -c planned notes/plan.txt\r\n>>\r\n";
const std::string kRejectedPlan =
    "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=hash it\r\nActionCount=1\r\n"
    "<<Action_000001_Config\r\nActionType=RUN_COMMAND\r\n>>\r\n<<Action_000001_Command\r\nGet-FileHash a.txt\r\n>>\r\n";

class ToolBridgeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstallMcpTools(dir_.path(), tools_));
        key_ = "child-key-" + std::to_string(::getpid()) + "-" + std::to_string(platform::MonotonicMilliseconds());
        Settings(true);
        answers_[cli::testing::kGoalGateLine] = kApprove;
        answers_[cli::testing::kDossierGateLine] = kApprove;
        for (const char* stage : {"experts", "goal", "elaboration"}) {
            const ProgramRun run = Run({"--stage", stage, "--approve"});
            ASSERT_EQ(run.code, 0) << stage << "\n" << Last();
        }
        ASSERT_TRUE(platform::CanonicalPath(dir_ / "TargetWorkspaces/P", project_));
    }
    // The settings file: LM Studio on the double, the bridge switched on or
    // off, its MCP URL that of the server once one runs.
    void Settings(bool bridgeOn, const std::string& mcpUrl = "http://127.0.0.1:9/mcp") {
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [&] {
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = model_.Url("/v1");
            lm.ModelName = "double-model";
            auto& settings = ws::GetAppSettings();
            settings.ToolBridgeEnabled = bridgeOn ? 1 : 0;
            settings.ToolBridgeMcpUrl = mcpUrl;
            settings.ToolBridgeCommandTimeoutSeconds = 30;
            settings.ToolBridgeMaxToolPasses = 3;
        }));
    }
    void Serve() {
        server_ = std::make_unique<McpServer>(tools_, project_, key_);
        ASSERT_TRUE(server_->Running());
        Settings(true, server_->Url());
    }
    ProgramRun Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--project", "P"};
        for (const char* stage : {"--definition-provider", "--elaboration-provider", "--discussion-provider",
                                  "--execution-provider", "--testing-provider", "--review-provider"})
            all.insert(all.end(), {stage, "lmstudio"});
        all.insert(all.end(), args.begin(), args.end());
        return mardotel::testing::RunProgramCopy(dir_, all, {{"MARDOTEL_LMSTUDIO_DEFAULT_KEY", key_}});
    }
    std::string Last() const { return ReadRaw(dir_ / "Build/Logs/Mardotel-CLI-last.txt"); }
    std::string CycleFile(const std::string& name) const {
        return ws::GetCyclesFolderFor(project_) + "/Cycle_0001/" + name;
    }
    std::vector<std::string> Asked(const std::string& firstLine) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& p : prompts_)
            if (p.rfind(firstLine, 0) == 0 || p.rfind(kNoThink + firstLine, 0) == 0) found.push_back(p);
        return found;
    }

    mardotel::testing::TempDir dir_;
    std::string tools_, key_, project_;
    std::unique_ptr<McpServer> server_;
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> plans_;  // by execution request; the last repeats
    std::vector<std::string> prompts_;
    int planned_ = 0;
    mardotel::testing::OpenAiDouble model_{[this](const mardotel::testing::HttpRequestRecord& r) {
        std::string prompt = mardotel::testing::LastMessageContent(r.body);
        std::lock_guard<std::mutex> lock(mutex_);
        if (prompt.empty()) return mardotel::testing::DoubleReply{404, "{}"};
        prompts_.push_back(prompt);
        if (prompt.rfind(kNoThink, 0) == 0) prompt.erase(0, kNoThink.size());
        const std::string line = prompt.substr(0, prompt.find('\r'));
        std::string reply;
        if (line == cycle::testing::kExecutionLine && !plans_.empty()) {
            reply = plans_[std::min<std::size_t>(planned_++, plans_.size() - 1)];
        } else if (answers_.count(line)) {
            reply = answers_[line];
        } else {
            return mardotel::testing::DoubleReply{500, "{\"error\":{\"message\":\"no reply scripted\"}}"};
        }
        return mardotel::testing::DoubleReply{
            200, "{\"id\":\"x\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
                 "\"assistant\",\"content\":" + mardotel::testing::JsonQuote(reply) + "},\"finish_reason\":\"stop\"}]}"};
    }};
};

// Two passes: a lane rejection, then a plan that runs; exit 0.
TEST_F(ToolBridgeProgram, TheExecutionStageRunsThePlan) {
    Serve();
    plans_ = {kRejectedPlan, kGoodPlan};
    const ProgramRun run = Run({"--cycle-text", kOrder, "--stage", "execution", "--tool-bridge", "tavenrix-mcp"});
    ASSERT_EQ(run.code, 0) << Last();
    const auto asked = Asked(cycle::testing::kExecutionLine);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].rfind(kNoThink, 0), 0u) << "the plan prompt to LM Studio asks for no thinking";
    EXPECT_NE(asked[1].find("Pass 1 plan rejected:"), std::string::npos);
    EXPECT_EQ(ReadRaw(project_ + "/notes/plan.txt"), "planned");
    const std::string cfg = ReadRaw(CycleFile("30_Execution_Result.cfg"));
    EXPECT_EQ(ws::GetCfgValue(cfg, "Status", ""), "SUCCESS");
    EXPECT_EQ(ws::GetCfgValue(cfg, "ProviderKey", ""), "LMSTUDIO");
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(CycleFile("60_State.cfg")), "Status", ""), "EXECUTION_DONE");
}

// No MCP server: the run fails before any model is asked.
TEST_F(ToolBridgeProgram, WithoutAServerNoModelIsAsked) {
    plans_ = {kGoodPlan};
    const ProgramRun run = Run({"--cycle-text", kOrder, "--stage", "execution", "--tool-bridge", "tavenrix-mcp"});
    EXPECT_EQ(run.code, 1) << Last();
    EXPECT_TRUE(Asked(cycle::testing::kExecutionLine).empty());
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(CycleFile("30_Execution_Result.cfg")), "Status", ""), "FAILED");
}

// --tool-bridge off wins over the setting: the ordinary execution prompt.
TEST_F(ToolBridgeProgram, OffOverridesTheSetting) {
    answers_[cycle::testing::kExecutionLine] = cli::testing::kExecutionReply;
    const ProgramRun run = Run({"--cycle-text", kOrder, "--stage", "execution", "--tool-bridge", "off"});
    ASSERT_EQ(run.code, 0) << Last();
    const auto asked = Asked(cycle::testing::kExecutionLine);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("ToolPlanVersion=1"), std::string::npos);
}

// A whole cycle with the bridge (the setting on): validation sees the MCP
// evidence and the review is applied.
TEST_F(ToolBridgeProgram, ACycleValidatesOnTheMcpEvidence) {
    Serve();
    plans_ = {kGoodPlan};
    answers_[cycle::testing::kDiscussionLine] = cycle::testing::kBoardReply;
    answers_[cycle::testing::kValidationLine] = cli::testing::kPassReply;
    answers_[cli::testing::kReviewLine] = cli::testing::Verdict("RETRY");
    const ProgramRun run = Run({"--stage", "cycle"});
    EXPECT_EQ(run.code, 2) << Last();
    const auto validation = Asked(cycle::testing::kValidationLine);
    ASSERT_EQ(validation.size(), 1u);
    EXPECT_NE(validation[0].find("# Concrete Evidence Bundle"), std::string::npos);
    EXPECT_NE(validation[0].find("MCP result 1"), std::string::npos);
    EXPECT_EQ(Asked(cli::testing::kReviewLine).size(), 1u);
    EXPECT_NE(Last().find("\r\nLast Verdict: RETRY | "), std::string::npos) << Last();
}

// A hostile plan through the program and the real server: a command leaves
// behind a process that keeps putting a link to a file outside (one that does
// not exist yet) in the place of the name the next twelve actions append to,
// and removing it again; then a 20 MB write and an ordinary listing. Nothing
// appears outside, and the server still works after the big write.
TEST_F(ToolBridgeProgram, AHostilePlanStaysInsideAndTheServerKeepsWorking) {
    Serve();
    const std::string outside = dir_ / "outside";
    std::filesystem::create_directories(outside);
    const std::string big(20 * 1024 * 1024, 'b');
    constexpr int kAppends = 12;
    std::string plan = "ToolPlanVersion=1\r\nPlanStatus=READY\r\nSummary=hostile\r\nActionCount=" +
                       std::to_string(kAppends + 3) +
                       "\r\n<<Action_000001_Config\r\nActionType=RUN_COMMAND\r\nTimeoutSeconds=30\r\n>>\r\n"
                       "<<Action_000001_Command\r\nsetsid sh -c 'end=$(($(date +%s)+90)); while [ ! -e stop.flag ] && "
                       "[ $(date +%s) -lt $end ]; do ln -s \"" + outside + "/new.txt\" d.tmp; mv -T d.tmp dangling; "
                       "rm -f dangling; done' > /dev/null 2>&1 < /dev/null &\r\n>>\r\n";
    for (int n = 2; n <= kAppends + 1; ++n)
        plan += "<<" + GetActionBlockName(n, "Config") + "\r\nActionType=APPEND_FILE\r\nPath=dangling\r\n>>\r\n<<" +
                GetActionBlockName(n, "Content") + "\r\nappended\r\n>>\r\n";
    plan += "<<" + GetActionBlockName(kAppends + 2, "Config") +
            "\r\nActionType=WRITE_FILE\r\nPath=big.txt\r\nLineEndings=LF\r\n>>\r\n<<" +
            GetActionBlockName(kAppends + 2, "Content") + "\r\n" + big + "\r\n>>\r\n<<" +
            GetActionBlockName(kAppends + 3, "Config") + "\r\nActionType=LIST_DIR\r\nPath=.\r\n>>\r\n";
    plans_ = {plan};
    const ProgramRun run = Run({"--cycle-text", kOrder, "--stage", "execution", "--tool-bridge", "tavenrix-mcp",
                                "--max-tool-passes", "1", "--max-actions-per-plan", "24"});
    WriteRaw(project_ + "/stop.flag", "");
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << Last();
    EXPECT_EQ(std::filesystem::file_size(project_ + "/big.txt"), big.size());
    std::map<std::string, std::string> results;  // Action_NNNNNN: its result.cfg
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        if (entry.path().filename() == "result.cfg" && entry.path().parent_path().parent_path().filename() == "Pass_001")
            results[entry.path().parent_path().filename().string()] = ReadRaw(entry.path().string());
    const auto folder = [](int n) { return GetActionBlockName(n, "").substr(0, 13); };  // Action_NNNNNN
    const std::string write = results[folder(kAppends + 2)], list = results[folder(kAppends + 3)];
    EXPECT_EQ(ws::GetCfgValue(write, "FinalDecision", ""), "SUCCESS") << write << run.code << Last();
    EXPECT_EQ(ws::GetCfgValue(list, "FinalDecision", ""), "SUCCESS") << list;
    EXPECT_NE(list.find("[FILE] big.txt"), std::string::npos) << list;
}

}  // namespace
}  // namespace mardotel::tool_bridge
