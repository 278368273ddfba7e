// An approved project with one active sub-goal and no cycle yet, on a memory
// file system (when there is one: a cycle makes dozens of durable writes),
// with the four stage replies of a whole cycle scripted on the loopback model
// double. Shared by the action cycle's tests and its kill tests, which run the
// cycle in the crash driver.
#pragma once

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cycle/steps/action_cycle.h"
#include "cycle/steps/step_fixture.h"
#include "project/goal_state.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_state_file.h"

namespace mardotel::cycle::testing {

inline const std::string kExecutionReply =
    "Status=SUCCESS\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest: exit 0\r\n>>\r\n"
    "<<FileChanges\r\nsrc/parser.cpp\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>";
inline const std::string kPassReply =
    "Status=PASS\r\nSummary=All checks hold\r\nConfidence=0.9\r\n<<Assertions\r\nkeys read\r\n>>\r\n"
    "<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n<<FailedChecks\r\nNone\r\n>>";
inline std::string Verdict(const std::string& decision) {
    return "Decision=" + decision + "\r\nSummary=Parser reads every key\r\nNextAction=Write the loader next\r\n"
           "<<Feedback\r\nKeep the tests.\r\n>>";
}

using Stages = std::vector<std::string>;
inline const Stages kAllStages{"discussion", "execution", "validation", "review"};

// The stage a prompt (or its first line) was for.
inline std::string StageOf(const std::string& prompt) {
    std::string line = prompt.substr(0, prompt.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kDiscussionLine) return "discussion";
    if (line == kExecutionLine) return "execution";
    if (line == kValidationLine) return "validation";
    if (line == kReviewLine) return "review";
    return "other: " + line;
}

// The first line of the stage's prompt.
inline std::string StageLine(const std::string& stage) {
    if (stage == "discussion") return kDiscussionLine;
    if (stage == "execution") return kExecutionLine;
    if (stage == "validation") return kValidationLine;
    return kReviewLine;
}

// The fake agent's script of a whole cycle ending in `decision`.
inline std::string AgentScript(const std::string& decision) {
    return std::string("@@ ") + kDiscussionLine + "\n" + kBoardReply + "\n@@ " + kExecutionLine + "\n" +
           kExecutionReply + "\n@@ " + kValidationLine + "\n" + kPassReply + "\n@@ " + kReviewLine + "\n" +
           Verdict(decision);
}

// Replaces the value of `key` in a cfg file's Key=value line, or drops the
// line when `value` is null.
inline void EditCfg(const std::string& path, const std::string& key, const char* value) {
    const std::string text = mardotel::testing::ReadRaw(path);
    const std::regex line("(^|\n)" + key + "=[^\r\n]*(\r\n|$)");
    ASSERT_TRUE(std::regex_search(text, line)) << key << " in " << path;
    const std::string replacement = value ? "$1" + key + "=" + value + "$2" : "$1";
    mardotel::testing::WriteRaw(path, std::regex_replace(text, line, replacement));
}

class ActionCycleTest : public CycleStepTest {
protected:
    void SetUp() override {
        CycleStepTest::SetUp();
        namespace ws = mardotel::workspace;
        // The step fixture opens Cycle_0001 in memory; an approved project
        // starts with none.
        std::filesystem::remove_all(cycle_);
        ws::ActiveProject().CurrentCycleID = "";
        ws::ActiveProject().CycleCount = 0;
        ws::BlankCycleRecord(ws::CurrentCycle());
        mardotel::testing::WriteRaw(ws::GetGoalApprovalSnapshotPath(), "# Goal\r\nA settings parser\r\n");
        mardotel::testing::WriteRaw(ws::GetApprovedDossierPath(), "# Dossier\r\nParse every key\r\n");
        project::RefreshGoalState();
        project::MarkGoalApproved("");
        project::MarkElaborationApproved("");
        ASSERT_TRUE(ws::SaveProjectState());
        ScriptAll("RETRY");
    }

    // Starts over on a new project in an empty workspace.
    void FreshProject() {
        TearDown();
        std::filesystem::remove_all(MemoryRoot());
        SetUp();
    }

public:
    void ScriptAll(const std::string& decision) {
        replies_.Set(kDiscussionLine, kBoardReply);
        replies_.Set(kExecutionLine, kExecutionReply);
        replies_.Set(kValidationLine, kPassReply);
        replies_.Set(kReviewLine, Verdict(decision));
    }

    // The stages asked of the double since the given count of prompts.
    Stages AskedSince(size_t before) {
        Stages asked;
        const std::vector<std::string> prompts = replies_.Prompts();
        for (size_t i = before; i < prompts.size(); ++i) asked.push_back(StageOf(prompts[i]));
        return asked;
    }

    // Runs one cycle call; gives the stages it asked, in order.
    Stages Run(bool expected, std::string* messageOut = nullptr) {
        const size_t before = replies_.Prompts().size();
        std::string message = "stale";
        EXPECT_EQ(RunActionCycle(message), expected) << message;
        if (messageOut) *messageOut = message;
        return AskedSince(before);
    }

    std::string Cycle(const std::string& id, const std::string& name) const {
        return folder_ + "/40_Cycles/" + id + "/" + name;
    }
    std::string StoredState(const std::string& key) const {
        return mardotel::workspace::GetCfgValue(Read(mardotel::workspace::GetActiveStateCfgPath()), key, "?");
    }
    std::string MemoryProgram() const { return memory_ / "program"; }
    std::string MemoryRoot() const { return memory_ / "program/TargetWorkspaces"; }

protected:
    // Declared after the step fixture's program folder, so this one holds.
    mardotel::testing::TempDir memory_{mardotel::testing::MemoryTempParent()};
    mardotel::testing::ProgramFolderScope memoryProgram_{memory_ / "program"};
    mardotel::testing::EnvironmentScope cycleEnvironment_{"FAKE_AGENT_REPLIES", "FAKE_AGENT_PIDS", "FAKE_AGENT_HOLD",
                                                          "STEP_CRASH_DRIVER_MESSAGE"};
};

}  // namespace mardotel::cycle::testing
