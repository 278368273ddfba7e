// The action cycle in the crash driver, a separate process on a project on a
// memory file system: killed (SIGKILL) while a step waits on its coding agent,
// or ended at its k-th durable write, and then run again in a fresh process.
// The rerun asks only the steps whose results were not stored, leaves the
// stored ones as they were and applies the review's decision once.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cycle/steps/action_cycle_fixture.h"
#include "platform/fs.h"
#include "support/child_process.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;
using namespace testing;

class ActionCycleKill : public ActionCycleTest {
protected:
    std::vector<std::string> Driver(const std::string& url, int k) const {
        return {MARDOTEL_STEP_CRASH_DRIVER, MemoryProgram(), folder_, url, "cycle", std::to_string(k)};
    }
    std::string Current() const {
        fs::create_directories(memory_ / "current");
        return memory_ / "current";
    }

    // The agents started so far, as the fake recorded them: pid and stage.
    std::vector<std::pair<pid_t, std::string>> AgentRuns() const {
        std::vector<std::pair<pid_t, std::string>> runs;
        const std::string text = mardotel::testing::ReadRaw(pids_);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;  // a line still being written
            const std::string line = text.substr(at, end - at);
            const size_t blank = line.find(' ');
            runs.emplace_back(static_cast<pid_t>(std::stol(line.substr(0, blank))), StageOf(line.substr(blank + 1)));
            at = end + 1;
        }
        return runs;
    }
    void EndAgents() const {
        for (const auto& [pid, stage] : AgentRuns()) ::kill(pid, SIGKILL);
    }

    // The stored files of a cycle whose paths (relative to the data root)
    // start with one of the prefixes.
    std::map<std::string, std::string> Files(const std::vector<std::string>& prefixes) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = fs::relative(entry.path(), folder_).string();
            for (const std::string& prefix : prefixes)
                if (relative.starts_with(prefix)) files[relative] = Read(entry.path().string());
        }
        return files;
    }

    bool Holds(const std::string& path) const { return !ws::Trim(Read(path)).empty(); }
    std::string Stored(const std::string& key) const { return StoredState(key); }

    std::string pids_ = memory_ / "agent_pids.txt";
};

TEST_F(ActionCycleKill, KilledWhileEachStepWaitsOnItsAgent) {
    // What each step stores, as paths below the data root.
    const std::map<std::string, std::vector<std::string>> stored = {
        {"discussion", {"40_Cycles/Cycle_0001/10_Board_Discussion/", "40_Cycles/Cycle_0001/20_Work_Order"}},
        {"execution", {"40_Cycles/Cycle_0001/30_Execution_Result", "60_Execution/Cycle_0001/"}},
        {"validation", {"40_Cycles/Cycle_0001/40_Test_Evidence", "50_Evidence/Cycle_0001/"}},
    };
    for (size_t held = 0; held < kAllStages.size(); ++held) {
        const std::string stage = kAllStages[held];
        SCOPED_TRACE(stage);
        FreshProject();
        ASSERT_EQ(Stored("CurrentCycleID"), "");
        const std::string script = memory_ / "agent_replies.txt";
        mardotel::testing::WriteRaw(script, AgentScript("RETRY"));
        fs::remove(pids_);
        platform::SetEnvVar("FAKE_AGENT_REPLIES", script);
        platform::SetEnvVar("FAKE_AGENT_PIDS", pids_);
        platform::SetEnvVar("FAKE_AGENT_HOLD", StageLine(stage));

        {
            mardotel::testing::ChildProcess driver(Driver("agent", 0), Current());
            ASSERT_GT(driver.pid(), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while ((AgentRuns().empty() || AgentRuns().back().second != stage) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(driver.pid(), SIGKILL);
            driver.Stop();
        }
        EndAgents();
        ASSERT_FALSE(AgentRuns().empty());
        ASSERT_EQ(AgentRuns().back().second, stage);
        EXPECT_EQ(Stored("CurrentCycleID"), "Cycle_0001");

        std::vector<std::string> earlier;
        for (size_t i = 0; i < held; ++i)
            earlier.insert(earlier.end(), stored.at(kAllStages[i]).begin(), stored.at(kAllStages[i]).end());
        const auto before = Files(earlier);
        EXPECT_EQ(before.empty(), held == 0);

        platform::UnsetEnvVar("FAKE_AGENT_HOLD");
        const size_t ranBefore = AgentRuns().size();
        EXPECT_EQ(mardotel::testing::RunToEnd(Driver("agent", 0), Current()), 0);
        EndAgents();
        Stages rerun;
        for (size_t i = ranBefore; i < AgentRuns().size(); ++i) rerun.push_back(AgentRuns()[i].second);
        EXPECT_EQ(rerun, Stages(kAllStages.begin() + static_cast<long>(held), kAllStages.end()));
        EXPECT_EQ(Files(earlier), before);
        EXPECT_TRUE(Holds(Cycle("Cycle_0001", "50_Review_Verdict.cfg")));
        EXPECT_FALSE(fs::exists(folder_ + "/40_Cycles/Cycle_0002"));
        EXPECT_EQ(Stored("CurrentCycleID"), "Cycle_0001");
        EXPECT_EQ(Stored("RetryCount"), "1");
    }
}

TEST_F(ActionCycleKill, EndedAtEachDurableWriteThenResumed) {
    // A second sub-goal, for the decisions that finish the first: the next
    // cycle must take it up, never the finished one again.
    AddSecondSubGoal("OPEN");
    ASSERT_TRUE(ws::SaveSubGoals());
    const std::string url = server_.Url("/v1");
    const std::string pristine = memory_ / "pristine";
    fs::copy(MemoryProgram(), pristine, fs::copy_options::recursive);

    for (const std::string decision : {"RETRY", "SUBGOAL_DONE", "GOAL_DONE"}) {
        SCOPED_TRACE(decision);
        ScriptAll(decision);
        const bool finishes = decision != "RETRY";
        int k = 0;
        int code = platform::kDurableWriteExitCode;
        while (code == platform::kDurableWriteExitCode && k < 400) {
            ++k;
            SCOPED_TRACE("ended at write " + std::to_string(k));
            fs::remove_all(MemoryProgram());
            fs::copy(pristine, MemoryProgram(), fs::copy_options::recursive);
            code = mardotel::testing::RunToEnd(Driver(url, k), Current());
            if (code != platform::kDurableWriteExitCode) break;

            // What the next call must ask, from what the ended one stored: a
            // closed cycle makes the next one run; a verdict whose cycle was
            // not closed is finished without a provider.
            const bool closed =
                ws::GetCfgValue(Read(Cycle("Cycle_0001", "60_State.cfg")), "Status", "") == "REVIEW_DONE";
            Stages expected;
            if (Holds(Cycle("Cycle_0001", "50_Review_Verdict.cfg"))) {
                if (closed) expected = kAllStages;
            } else {
                if (!Holds(Cycle("Cycle_0001", "20_Work_Order.cfg"))) expected.push_back("discussion");
                if (!Holds(Cycle("Cycle_0001", "30_Execution_Result.cfg"))) expected.push_back("execution");
                if (!Holds(Cycle("Cycle_0001", "40_Test_Evidence.cfg"))) expected.push_back("validation");
                expected.push_back("review");
            }
            const size_t asked = replies_.Prompts().size();
            ASSERT_EQ(mardotel::testing::RunToEnd(Driver(url, 0), Current()), 0);
            EXPECT_EQ(AskedSince(asked), expected);

            // Each stored verdict's decision was applied once, the last one
            // closed its cycle, and a finished sub-goal was not taken up again.
            std::vector<std::string> reviewed;
            std::string last;
            for (const char* id : {"Cycle_0001", "Cycle_0002"}) {
                const std::string verdict = Read(Cycle(id, "50_Review_Verdict.cfg"));
                if (ws::Trim(verdict).empty()) continue;
                reviewed.push_back(ws::GetCfgValue(verdict, "SubGoalID", "?"));
                last = id;
            }
            ASSERT_FALSE(reviewed.empty());
            EXPECT_EQ(Stored("LastCycleDecision"), decision);
            EXPECT_EQ(Stored("CurrentCycleID"), last);
            EXPECT_EQ(ws::GetCfgValue(Read(Cycle(last, "60_State.cfg")), "Status", "?"), "REVIEW_DONE");
            EXPECT_FALSE(fs::exists(folder_ + "/40_Cycles/Cycle_0003"));

            ws::ResetSubGoalList();
            ASSERT_TRUE(ws::LoadSubGoals());
            ASSERT_EQ(ws::SubGoalCount(), 2);
            const std::vector<std::string> statuses{ws::SubGoalAt(1).Status.str(), ws::SubGoalAt(2).Status.str()};
            if (finishes) {
                const std::vector<std::string> both{"SG0001", "SG0002"};
                EXPECT_EQ(reviewed, std::vector<std::string>(both.begin(), both.begin() + reviewed.size()));
                EXPECT_EQ(statuses, (std::vector<std::string>{"DONE", reviewed.size() == 2 ? "DONE" : "OPEN"}));
                const bool nextActive = decision == "SUBGOAL_DONE" && reviewed.size() == 1;
                EXPECT_EQ(Stored("ActiveSubGoalID"), nextActive ? "SG0002" : "");
                EXPECT_EQ(Stored("RetryCount"), "0");
            } else {
                EXPECT_EQ(reviewed, std::vector<std::string>(reviewed.size(), "SG0001"));
                EXPECT_EQ(statuses, (std::vector<std::string>{"IN_PROGRESS", "OPEN"}));
                EXPECT_EQ(Stored("ActiveSubGoalID"), "SG0001");
                EXPECT_EQ(Stored("RetryCount"), std::to_string(reviewed.size()));
            }
        }
        EXPECT_EQ(code, 0) << "after " << k << " runs";
        EXPECT_GT(k, 10);
    }
}

}  // namespace
}  // namespace mardotel::cycle
