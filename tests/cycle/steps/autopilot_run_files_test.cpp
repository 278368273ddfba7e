/*
 * Tests the autopilot's run files: the path helpers and run id, the lock that keeps two runs
 * apart, the run config, cycle log, board plans and per-cycle status files, the terminal-reason
 * and validation-outcome classifiers, and the sub-goal counts. The lock tests check four things: a
 * complete lock is written with no temporary file left, a refused run leaves the lock and reports
 * to the mirror, a blank leftover lock counts as free, and of two racing child processes exactly
 * one wins. Injected read faults show that log and plan files that cannot be read are not
 * rewritten.
 */
#include "cycle/steps/autopilot_run_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cycle/steps/step_fixture.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/run_limits.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;

class AutopilotFiles : public testing::CycleStepTest {
protected:
    // Literal lock path, used to cross-check GetAutopilotLockPath against the data root.
    std::string LockPath() const { return ws::GetActiveDataRoot() + "/80_Autopilot/00_Autopilot.lock"; }
    std::string Mirror() const { return Program() + "/Build/Logs/Mardotel-Autopilot-last.txt"; }
    void SetUp() override {
        CycleStepTest::SetUp();
        run_ = GetAutopilotRunFolder("Run_01022026_030405");
        // The run folder must start with the fixture's project folder, which keeps every test's
        // files inside its own project data.
        ASSERT_EQ(run_.rfind(folder_, 0), 0u) << run_;
    }
    std::string run_;
};

TEST_F(AutopilotFiles, PathsAndRunIdentifier) {
    const std::string root = ws::GetActiveDataRoot() + "/80_Autopilot";
    EXPECT_EQ(GetAutopilotRoot(), root);
    EXPECT_EQ(GetAutopilotLockPath(), LockPath());
    EXPECT_EQ(GetAutopilotRunFolder("Run_1"), root + "/Run_1");
    EXPECT_EQ(GetRunConfigPath("r"), "r/00_Run.cfg");
    EXPECT_EQ(GetCycleLogPath("r"), "r/10_Cycle_Log.csv");
    EXPECT_EQ(GetBoardPlansPath("r"), "r/20_Board_Plans.md");
    EXPECT_EQ(GetFinalReportPath("r"), "r/30_Final_Report.md");
    EXPECT_EQ(GetCycleStatusPath("r", 7), "r/Cycle_0007.cfg");
    // Only the last four digits of the cycle number are kept, so 7 gives Cycle_0007 and 123456
    // gives Cycle_3456.
    EXPECT_EQ(GetCycleStatusPath("r", 123456), "r/Cycle_3456.cfg");
    EXPECT_EQ(GetAutopilotMirrorPath(), Mirror());
    // A run id is "Run_", eight digits, an underscore and six digits.
    EXPECT_TRUE(std::regex_match(BuildAutopilotRunID(), std::regex("Run_[0-9]{8}_[0-9]{6}")));
}

TEST_F(AutopilotFiles, LockIsHeldReleasedAndCleared) {
    // The message starts non-empty to show that a successful acquire clears it.
    std::string message = "stale";
    ASSERT_TRUE(AcquireAutopilotLock("Run_A", message)) << message;
    EXPECT_EQ(message, "");
    const std::string lock = Read(LockPath());
    // StartedAt holds the moment of acquiring, so the expected text reads it back from the lock
    // itself.
    const std::string started = ws::GetCfgValue(lock, "StartedAt", "?");
    EXPECT_EQ(lock, "[AutopilotLock]\r\nRunID=Run_A\r\nOwner=Mardotel.exe\r\nProjectFolder=" +
                        ws::ActiveProject().ProjectFolder.str() + "\r\nDataRoot=" + ws::GetActiveDataRoot() +
                        "\r\nStartedAt=" + started +
                        "\r\nRecovery=Use --force-clear-autopilot-lock only after confirming no run is active.");
    // No temporary stays beside the lock.
    EXPECT_EQ(std::distance(fs::directory_iterator(GetAutopilotRoot()), fs::directory_iterator()), 1);

    // A second run is refused, leaves the lock, and reports to the mirror.
    EXPECT_FALSE(AcquireAutopilotLock("Run_B", message));
    // The refusal quotes the lock path, then the lock's full contents after a line break.
    EXPECT_EQ(message, "LOCKED | Autopilot run lock exists: " + LockPath() + "\r\n" + lock);
    EXPECT_EQ(Read(LockPath()), lock);
    // The mirror gets a short report: no run id, zero cycles, the LOCKED decision, and counts for
    // the fixture's single open sub-goal SG0001.
    EXPECT_EQ(Read(Mirror()), "Mardotel Autopilot Report\r\nRunID: (not started)\r\nCycles Attempted: 0\r\n"
                              "Final Decision: LOCKED\r\nLast SubGoal: SG0001\r\nCounts: Done=0, Blocked=0, Open=1\r\n"
                              "Status: " + message + "\r\nLock Path: " + LockPath());

    ReleaseAutopilotLock();
    EXPECT_FALSE(ws::FileExists(LockPath()));
    ASSERT_TRUE(AcquireAutopilotLock("Run_C", message)) << message;
    // Clearing succeeds both when a lock exists and when none does; only the message tells the two
    // apart.
    EXPECT_TRUE(ClearAutopilotLock(message));
    EXPECT_EQ(message, "Autopilot lock cleared: " + LockPath());
    EXPECT_TRUE(ClearAutopilotLock(message));
    EXPECT_EQ(message, "No Autopilot lock existed: " + LockPath());
}

TEST_F(AutopilotFiles, BlankLeftoverLockCountsAsFree) {
    // Leftovers made of nothing, spaces, blank lines or mixed line endings must all be taken over
    // like a missing lock.
    for (const char* leftover : {"", "   ", "\r\n\r\n", " \n \r\n "}) {
        SCOPED_TRACE(::testing::PrintToString(leftover));
        ASSERT_TRUE(ws::WriteTextFile(LockPath(), leftover));
        std::string message;
        ASSERT_TRUE(AcquireAutopilotLock("Run_A", message)) << message;
        EXPECT_EQ(ws::GetCfgValue(Read(LockPath()), "RunID", "?"), "Run_A");
        EXPECT_EQ(std::distance(fs::directory_iterator(GetAutopilotRoot()), fs::directory_iterator()), 1);
        // Released each pass so the next leftover is written to a free path.
        ReleaseAutopilotLock();
    }
}

TEST_F(AutopilotFiles, OfTwoRacingRunsExactlyOneHoldsTheLock) {
    // The race runs twice, once with no lock file at all and once over a blank leftover.
    for (const bool blankLeftover : {false, true}) {
        SCOPED_TRACE(blankLeftover ? "over a blank leftover" : "no lock file");
        // Drops any lock left by the previous pass.
        ReleaseAutopilotLock();
        if (blankLeftover) {
            ASSERT_TRUE(ws::WriteTextFile(LockPath(), " \r\n"));
        }
        const std::string gate = tmp / "gate";
        // The gate is emptied so that the count below sees only entries from this pass's two
        // children.
        fs::remove_all(gate);
        fs::create_directories(gate);
        const std::string go = gate + "/go";
        // Codes start at -1, so a child that never finished counts as neither a winner nor a
        // loser.
        int codes[2] = {-1, -1};
        std::vector<std::thread> runs;
        for (int& code : codes)
            runs.emplace_back([&, this] {
                // Each thread runs the crash driver in "lock" mode to its end and keeps its exit
                // code.
                code = mardotel::testing::RunToEnd(
                    {MARDOTEL_STEP_CRASH_DRIVER, Program(), folder_, server_.Url("/v1"), "lock", go}, "");
            });
        // Both load the project first; then they race for the lock.
        for (int i = 0; i < 30000; ++i) {
            // Waits up to about 30 seconds (30000 sleeps of 1 ms) for two entries in the gate
            // before releasing both children together.
            if (std::distance(fs::directory_iterator(gate), fs::directory_iterator()) >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ws::WriteTextFile(go, "go"));
        for (std::thread& run : runs) run.join();
        // Exactly one child exits 0 (took the lock) and exactly one exits 1 (refused).
        EXPECT_EQ((codes[0] == 0) + (codes[1] == 0), 1) << codes[0] << " " << codes[1];
        EXPECT_EQ((codes[0] == 1) + (codes[1] == 1), 1) << codes[0] << " " << codes[1];
        EXPECT_NE(Read(LockPath()).find("\r\nRunID=Run_"), std::string::npos);
        // After the race only the lock file is in the root, with no temporary file from either
        // child.
        EXPECT_EQ(std::distance(fs::directory_iterator(GetAutopilotRoot()), fs::directory_iterator()), 1);
    }
}

TEST_F(AutopilotFiles, RunFilesByteForByte) {
    WriteAutopilotRunConfig(run_, "Run_01022026_030405", 12, 3, 900);
    const std::string config = Read(GetRunConfigPath(run_));
    EXPECT_EQ(config, "[Autopilot]\r\nRunID=Run_01022026_030405\r\nProjectFolder=" +
                          ws::ActiveProject().ProjectFolder.str() + "\r\nStartedAt=" +
                          ws::GetCfgValue(config, "StartedAt", "?") +
                          "\r\nMaxCycles=12\r\nMaxRetries=3\r\nTimeoutSeconds=900");

    // The RetryCount column takes the project's count at the moment each row is appended.
    ws::ActiveProject().RetryCount = 0;
    // The summary is cleaned: CRLF becomes two spaces and '|' becomes '/'.
    AppendCycleLogRow(run_, 1, "Cycle_0001", "SG0001", "RETRY", "two\r\nlines | and a bar", "VALIDATION_FAILED");
    ws::ActiveProject().RetryCount = 1;
    AppendCycleLogRow(run_, 2, "Cycle_0002", "SG0001", "SUBGOAL_DONE", "done", "VALIDATION_PASSED");
    // The cycle id is cleaned the same way, and an empty summary leaves an empty field.
    AppendCycleLogRow(run_, 3, "Cycle|3", "SG0002", "PROVIDER_TIMEOUT", "", "PROVIDER_TIMEOUT");
    const std::string log = Read(GetCycleLogPath(run_));
    // Each row's stamp is its last field.
    std::vector<std::string> stamps;
    // Rows start after each CRLF, the first of which ends the header. The last row runs to the end
    // of the text. Because fields have their bars replaced, the text after the last '|' is the
    // stamp.
    for (size_t end = log.find("\r\n"); end != std::string::npos;) {
        const size_t next = log.find("\r\n", end + 2);
        const std::string row = log.substr(end + 2, next == std::string::npos ? std::string::npos : next - end - 2);
        stamps.push_back(row.substr(row.rfind('|') + 1));
        end = next;
    }
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(log, "CycleNo|CycleID|SubGoalID|Decision|RetryCount|TerminalReason|Summary|Stamp"
                   "\r\n1|Cycle_0001|SG0001|RETRY|0|VALIDATION_FAILED|two  lines / and a bar|" + stamps[0] +
                   "\r\n2|Cycle_0002|SG0001|SUBGOAL_DONE|1|VALIDATION_PASSED|done|" + stamps[1] +
                   "\r\n3|Cycle/3|SG0002|PROVIDER_TIMEOUT|1|PROVIDER_TIMEOUT||" + stamps[2]);

    // Each entry is "## title", a blank line, then the body with its own line breaks kept. Entries
    // are joined by a blank line, with no trailing break.
    AppendBoardPlan(run_, "Planner Prompt", "prompt\r\ntext");
    AppendBoardPlan(run_, "Planner Answer", "answer");
    EXPECT_EQ(Read(GetBoardPlansPath(run_)),
              "## Planner Prompt\r\n\r\nprompt\r\ntext\r\n\r\n## Planner Answer\r\n\r\nanswer");
}

TEST_F(AutopilotFiles, CycleStatusReadsTheCycleResults) {
    struct Case {
        const char* what;
        std::string execution;  // 30_Execution_Result.cfg; empty: none
        std::string decision;
        std::string provider, synthetic, timedOut, timeoutReason;
    };
    // The first two rows show that TimedOut follows the decision exactly as written:
    // PROVIDER_TIMEOUT gives 1, and the lower-case form gives 0. SyntheticOutput fills
    // ExecutionSynthetic, which otherwise reads "false". An empty ProviderUsed stays empty instead
    // of falling back to ProviderKey.
    const std::vector<Case> cases = {
        {"no result files", "", "PROVIDER_TIMEOUT", "", "false", "1", "PROVIDER_TIMEOUT"},
        {"provider key only", "ProviderKey=CODEX\r\nSyntheticOutput=no\r\nEvidencePath=e.cfg", "provider_timeout",
         "CODEX", "no", "0", ""},
        {"empty provider used stays empty", "ProviderUsed=\r\nProviderKey=CODEX", "RETRY", "", "false", "0", ""},
        {"provider used", "ProviderUsed=TAVENRIX\r\nProviderKey=CODEX", "RETRY", "TAVENRIX", "false", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's result file, so the "no result files" case really has none.
        fs::remove(InCycle("30_Execution_Result.cfg"));
        if (!c.execution.empty()) {
            ASSERT_TRUE(ws::WriteTextFile(InCycle("30_Execution_Result.cfg"), c.execution));
        }
        // The evidence file is always present and supplies ValidationStatus and
        // ValidationEvidencePath.
        ASSERT_TRUE(ws::WriteTextFile(InCycle("40_Test_Evidence.cfg"), "Status=FAIL\r\nEvidencePath=v.cfg"));
        WriteCycleStatus(run_, 4, "Cycle_0004", "SG0001", c.decision, "PROVIDER_TIMEOUT", "line one\r\nline | two");
        const std::string status = Read(GetCycleStatusPath(run_, 4));
        // TimeoutSeconds comes from the configured cycle time-out. ExecutionEvidencePath is filled
        // only when the execution file names one.
        EXPECT_EQ(status, "[AutopilotCycleStatus]\r\nCycleNo=4\r\nCycleID=Cycle_0004\r\nSubGoalID=SG0001\r\n"
                          "Decision=" + c.decision + "\r\nTerminalReason=PROVIDER_TIMEOUT\r\n"
                          "Summary=line one line / two\r\nTimeoutSeconds=" +
                              std::to_string(ws::GetAutopilotCycleTimeout()) + "\r\nTimedOut=" + c.timedOut +
                              "\r\nTimeoutReason=" + c.timeoutReason + "\r\nExecutionProvider=" + c.provider +
                              "\r\nExecutionSynthetic=" + c.synthetic + "\r\nExecutionEvidencePath=" +
                              (c.execution.find("EvidencePath") != std::string::npos ? "e.cfg" : "") +
                              "\r\nValidationStatus=FAIL\r\nValidationEvidencePath=v.cfg\r\nStamp=" +
                              ws::GetCfgValue(status, "Stamp", "?"));
    }
}

TEST_F(AutopilotFiles, UnreadableRunFilesAreLeftAsTheyAre) {
    ASSERT_TRUE(ws::WriteTextFile(GetCycleLogPath(run_), "CycleNo|x\r\n1|kept"));
    ASSERT_TRUE(ws::WriteTextFile(GetBoardPlansPath(run_), "## Kept"));
    // With a read fault injected before each append, neither file is rewritten and both keep their
    // content byte for byte.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    AppendCycleLogRow(run_, 2, "Cycle_0002", "SG0001", "RETRY", "s", "BLOCKED");
    platform::InjectFileFault(platform::FileOp::Read, 1);
    AppendBoardPlan(run_, "Planner Prompt", "p");
    platform::ClearFileFaults();
    EXPECT_EQ(Read(GetCycleLogPath(run_)), "CycleNo|x\r\n1|kept");
    EXPECT_EQ(Read(GetBoardPlansPath(run_)), "## Kept");
}

TEST_F(AutopilotFiles, TerminalReasonsAndValidationOutcomes) {
    struct Case {
        const char* text;
        const char* evidenceStatus;  // Status in 40_Test_Evidence.cfg; nullptr: no file
        const char* reason;
        const char* outcome;
    };
    // Text about user help, a time-out or the lock decides the reason whatever the evidence says.
    // For "unreachable provider", a FAIL or needs-evidence status decides it, while PASS leaves
    // NO_ELIGIBLE_PROVIDER. The outcome follows a PASS, FAIL or needs-evidence status, in any case
    // and with a space or an underscore, and otherwise repeats the reason.
    const Case cases[] = {
        {"Need user-help required: captcha", "FAIL", "USER_HELP_REQUIRED", "VALIDATION_FAILED"},
        {"API key missing", nullptr, "USER_HELP_REQUIRED", "USER_HELP_REQUIRED"},
        {"provider timed out", "needs evidence", "PROVIDER_TIMEOUT", "NEEDS_EVIDENCE"},
        {"Time-Out", nullptr, "PROVIDER_TIMEOUT", "PROVIDER_TIMEOUT"},
        {"unreachable provider", "needs_evidence", "NEEDS_EVIDENCE", "NEEDS_EVIDENCE"},
        {"unreachable provider", " fail ", "VALIDATION_FAILED", "VALIDATION_FAILED"},
        {"Autopilot run lock exists", "PASS", "LOCKED", "VALIDATION_PASSED"},
        {"unreachable provider", "PASS", "NO_ELIGIBLE_PROVIDER", "VALIDATION_PASSED"},
        {"no eligible route", nullptr, "NO_ELIGIBLE_PROVIDER", "NO_ELIGIBLE_PROVIDER"},
        {"validation crashed", nullptr, "VALIDATION_FAILED", "VALIDATION_FAILED"},
        {"missing evidence", nullptr, "NEEDS_EVIDENCE", "NEEDS_EVIDENCE"},
        {"execution failed", nullptr, "EXECUTION_FAILED", "EXECUTION_FAILED"},
        {"something else", nullptr, "BLOCKED", "BLOCKED"},
        {"  ", "UNKNOWN", "BLOCKED", "BLOCKED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + (c.evidenceStatus ? c.evidenceStatus : "no evidence"));
        // Removed each pass so that rows with a nullptr status have no evidence file.
        fs::remove(InCycle("40_Test_Evidence.cfg"));
        if (c.evidenceStatus) {
            ASSERT_TRUE(ws::WriteTextFile(InCycle("40_Test_Evidence.cfg"), std::string("Status=") + c.evidenceStatus));
        }
        EXPECT_EQ(ClassifyTerminalReason(c.text), c.reason);
        EXPECT_EQ(ClassifyValidationOutcome(c.text), c.outcome);
    }
}

TEST_F(AutopilotFiles, SubGoalCounts) {
    const char* statuses[] = {"DONE", "done", "BLOCKED", "OPEN", "IN_PROGRESS", "someday", "DROPPED"};
    ws::SubGoalList().clear();
    for (const char* status : statuses) {
        ws::SubGoalRecord goal;
        goal.Status = status;
        ws::SubGoalList().push_back(goal);
    }
    // " done" matches both DONE and done, so the leading space and letter case are ignored.
    EXPECT_EQ(CountSubGoalsWithStatus(" done"), 2);
    EXPECT_EQ(CountSubGoalsWithStatus("DROPPED"), 1);
    // Open counts OPEN, IN_PROGRESS and the unknown "someday", but not done, blocked or dropped
    // goals.
    EXPECT_EQ(CountOpenSubGoals(), 3);
    EXPECT_EQ(FormatSubGoalCounts(), "Done=2, Blocked=1, Open=3");
    EXPECT_EQ(CleanCycleLogField("a\r\nb|c"), "a  b/c");
}

}  // namespace
}  // namespace mardotel::cycle
