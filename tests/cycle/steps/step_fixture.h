// A created, loaded project with an active sub-goal, one enabled board member
// and an open Cycle_0001, whose DISCUSSION, EXECUTION, TESTING and REVIEW stages are
// routed to the Tavenrix endpoint on a loopback model double. The double
// answers each stage by the first line of its prompt from the replies the
// test sets (a missing reply is a 500) and records every request. Codex is
// the fake agent, for the runs that need a coding agent's behaviour.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/active_board.h"
#include "boards/expert_library.h"
#include "cycle/steps/discussion_step.h"
#include "cycle/steps/step_routes.h"
#include "platform/environment.h"
#include "providers/eligible_provider.h"
#include "providers/stage_resolution.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/path_util.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle::testing {

namespace ws = mardotel::workspace;

inline constexpr const char* kDiscussionLine =
    "You are Mardotel's active expert board. Produce one machine-readable work order for the active subgoal.";
inline constexpr const char* kExecutionLine = "You are the Mardotel execution engine.";
inline constexpr const char* kValidationLine = "You are the Mardotel validation engine.";
inline constexpr const char* kReviewLine = "You are the Mardotel cycle review board.";
inline constexpr const char* kPlannerLine = "You are the Mardotel autopilot continuation board.";

// A continuation planner reply: the decision, the sub-goal it names and the
// rows it adds (header row left out).
inline std::string PlannerAnswer(const std::string& decision, const std::string& active = "",
                                 const std::string& rows = "") {
    return "Decision=" + decision + "\r\nActiveSubGoal=" + active +
           "\r\nSummary=Next step planned\r\n<<NewSubGoals\r\n" + rows + ">>\r\n<<Feedback\r\nok\r\n>>";
}

inline const std::string kBoardReply =
    "Summary=Board agrees on a parser\r\nObjective=Write the settings parser\r\nExecutorHint=\r\n"
    "ReturnWith=Parser and tests\r\n<<Tasks\r\n- write parser\r\n- test it\r\n>>\r\n<<Constraints\r\nno new deps\r\n>>\r\n"
    "<<ExpectedOutputs\r\nsrc/parser.cpp\r\n>>\r\n<<EvidenceRequired\r\ntest log\r\n>>\r\n<<TestsRequired\r\nctest\r\n>>\r\n"
    "<<DiscussionTranscript\r\nArchitect: keep it small\r\n>>";

// The route block (or summary) that a stage call resolves to right now.
inline std::string RouteText(const std::string& stage, const std::string& board, bool summary) {
    providers::RouteResolution route;
    std::string reason;
    providers::ResolveStageProvider(stage, board, route, reason);
    return summary ? providers::FormatRouteResolutionSummary(route) : providers::FormatRouteResolutionCfg(route);
}

class StageReplies {
public:
    void Set(const std::string& firstLine, const std::string& content) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[firstLine] = content;
    }
    // Holds every answer until Release.
    void Hold() { held_ = true; }
    void Release() { held_ = false; }
    mardotel::testing::DoubleReply Answer(const mardotel::testing::HttpRequestRecord& request) {
        while (held_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string prompt = mardotel::testing::LastMessageContent(request.body);
        std::string line = prompt.substr(0, prompt.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard<std::mutex> lock(mutex_);
        prompts_.push_back(prompt);
        const auto it = replies_.find(line);
        if (it == replies_.end()) return {500, "{\"error\":{\"message\":\"no reply scripted\"}}"};
        return {200, "{\"id\":\"chatcmpl-steps\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,"
                     "\"message\":{\"role\":\"assistant\",\"content\":" +
                         mardotel::testing::JsonQuote(it->second) + "},\"finish_reason\":\"stop\"}]}"};
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.clear();
    }
    std::vector<std::string> Prompts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return prompts_;
    }

private:
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> prompts_;
};

class CycleStepTest : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        ws::InitAppSettings();
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        folder_ = CreateLoaded();
        boards::LoadExpertLibrary();
        std::string message;
        ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;

        ws::SubGoalRecord goal;
        goal.SubGoalID = "SG0001";
        goal.Title = "Parse the settings file";
        goal.Status = "IN_PROGRESS";
        goal.EvidenceHint = "parser tests";
        goal.SuccessHint = "all keys read";
        goal.OwnerKey = "USER";
        ws::SubGoalList().assign(1, goal);
        ws::ActiveProject().ActiveSubGoalID = "SG0001";
        ASSERT_TRUE(ws::SaveSubGoals());
        ASSERT_TRUE(ws::StartNewCycle(message)) << message;
        cycle_ = ws::GetCurrentCycleFolder();
        ASSERT_TRUE(ws::EnsureFolder(cycle_));

        RouteStagesToEndpoint(server_.Url("/v1"));
    }
    void TearDown() override {
        ws::InitAppSettings();
        LifecycleTest::TearDown();
    }

    // Runs the discussion on a scripted board reply; the cycle then holds
    // its work order.
    void Discuss() {
        replies_.Set(kDiscussionLine, kBoardReply);
        std::string message;
        ASSERT_TRUE(RunCycleDiscussionStep("", message)) << message;
    }

    // Appends SG0002 "Load the settings", a copy of SG0001 with `status`;
    // saves nothing.
    static void AddSecondSubGoal(const std::string& status) {
        ws::SubGoalRecord second = ws::SubGoalAt(1);
        second.SubGoalID = "SG0002";
        second.Title = "Load the settings";
        second.Status = status;
        ws::SubGoalList().push_back(second);
    }

    // Routes every stage to the fake agent (Codex) instead of the double.
    static void RouteToAgent() { RouteStagesToAgent(MARDOTEL_FAKE_AGENT); }

    std::string Read(const std::string& path) const { return mardotel::testing::ReadRaw(path); }
    std::string InCycle(const std::string& name) const { return cycle_ + "/" + name; }

    // Coding-agent run folders go below the current folder.
    mardotel::testing::CurrentFolderScope current_{tmp / "current"};
    StageReplies replies_;
    mardotel::testing::OpenAiDouble server_{
        [this](const mardotel::testing::HttpRequestRecord& r) { return replies_.Answer(r); }};
    mardotel::testing::EnvironmentScope environment_{"CODEX_CLI", "CODEX_PATH", "FAKE_AGENT_ECHO",
                                                     "FAKE_AGENT_STDOUT", "FAKE_AGENT_STDERR", "FAKE_AGENT_EXIT",
                                                     "OPENAI_API_KEY"};
    std::string folder_;
    std::string cycle_;
};

}  // namespace mardotel::cycle::testing
