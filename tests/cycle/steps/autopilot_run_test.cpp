// The autopilot through its options on an approved project whose stages
// answer from the loopback model double: each way a run can end, what it
// leaves in its run folder, the lock and the application log.
#include "cycle/steps/autopilot_run.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cycle/steps/action_cycle_fixture.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/detail/autopilot_decision.h"
#include "platform/environment.h"
#include "support/child_process.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_state_file.h"
#include "workspace/run_context.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;
using testing::kDiscussionLine;
using testing::kExecutionLine;
using testing::kPlannerLine;
using testing::kReviewLine;
using testing::PlannerAnswer;

// Every cycle log starts with this header line.
constexpr const char* kCycleLogHeader = "CycleNo|CycleID|SubGoalID|Decision|RetryCount|TerminalReason|Summary|Stamp";

// The value of a "Label: value" line of a report (not its first line); "?"
// when there is none.
std::string ReportValue(const std::string& report, const std::string& label) {
    // The key begins with CRLF, so a report's first line never matches. rfind makes the last
    // matching line win. The value runs to the next CRLF, or to the end of the report.
    const std::string key = "\r\n" + label + ": ";
    size_t at = report.rfind(key);
    if (at == std::string::npos) return "?";
    at += key.size();
    return report.substr(at, report.find("\r\n", at) - at);
}

struct RunResult {
    bool ok = false;
    std::string message;
    std::string runFolder;  // from the report's artifact list; empty without a report
};

class AutopilotRun : public testing::ActionCycleTest {
protected:
    void TearDown() override {
        ws::ResetRunContext();
        ActionCycleTest::TearDown();
    }

    RunResult Autopilot(int maxCycles, int maxRetries, int timeoutSeconds = 0) {
        RunResult result;
        // The run folder is cut from the "- Run: <folder>/00_Run.cfg" artifact line at its last
        // '/'. A message without that line leaves runFolder empty.
        result.ok = RunAutopilot(AutopilotOptions{maxCycles, maxRetries, timeoutSeconds}, result.message);
        const std::string config = ReportValue(result.message, "- Run");
        if (config != "?") result.runFolder = config.substr(0, config.rfind('/'));
        return result;
    }

    int Asked(const std::string& firstLine) {
        int count = 0;
        // A stage is recognised by its prompt's first line, which must be followed by CRLF.
        for (const std::string& prompt : replies_.Prompts()) count += prompt.rfind(firstLine + "\r\n", 0) == 0;
        return count;
    }
    std::string Key(const std::string& path, const std::string& key) const {
        return ws::GetCfgValue(Read(path), key, "?");
    }
    // The cycle log's rows below its header.
    std::vector<std::string> LogRows(const std::string& runFolder) const {
        std::vector<std::string> rows;
        const std::string log = Read(GetCycleLogPath(runFolder));
        EXPECT_EQ(log.rfind(kCycleLogHeader, 0), 0u) << log;
        // Each row runs from just after one CRLF to the next, or to the end for the last row.
        for (size_t at = log.find("\r\n"); at != std::string::npos;) {
            const size_t end = log.find("\r\n", at + 2);
            rows.push_back(log.substr(at + 2, end == std::string::npos ? end : end - at - 2));
            at = end;
        }
        return rows;
    }
    // Every checkpoint the application log holds, without its stamp.
    std::vector<std::string> Checkpoints() const {
        std::vector<std::string> lines;
        const std::string log = Read(ws::GetAppLogPath());
        // Each line is taken from the marker onward, which drops the stamp written before it, and
        // runs to the line's CRLF.
        for (size_t at = log.find("Autopilot checkpoint | "); at != std::string::npos;
             at = log.find("Autopilot checkpoint | ", at + 1))
            lines.push_back(log.substr(at, log.find("\r\n", at) - at));
        return lines;
    }
    std::string LastPrompt() {
        const std::vector<std::string> prompts = replies_.Prompts();
        return prompts.empty() ? std::string() : prompts.back();
    }
    bool LockHeld() const { return ws::FileExists(GetAutopilotLockPath()); }
    std::string Mirror() const { return Read(GetAutopilotMirrorPath()); }

    // What every run that got past the lock leaves: its report in the run
    // folder and the mirror, and no lock.
    void ExpectFinished(const RunResult& run, int attempted, const std::string& decision, const std::string& status) {
        // Stops early when the message has no artifact list, since every check below needs the run
        // folder.
        ASSERT_FALSE(run.runFolder.empty()) << run.message;
        EXPECT_EQ(Read(GetFinalReportPath(run.runFolder)), run.message);
        EXPECT_EQ(Mirror(), run.message);
        EXPECT_EQ(ReportValue(run.message, "Cycles Attempted"), std::to_string(attempted));
        EXPECT_EQ(ReportValue(run.message, "Final Decision"), decision);
        EXPECT_EQ(ReportValue(run.message, "Status"), status);
        EXPECT_FALSE(LockHeld());
    }
};

TEST_F(AutopilotRun, MissingPrerequisiteWritesNothingButTwoCheckpoints) {
    // An unapproved goal fails the prerequisites before any folder, lock or prompt exists.
    ws::ActiveProject().GoalReady = 0;
    // The 300-second override must survive a run that asked for 60 but never got past the
    // prerequisites.
    ws::Overrides().AutopilotCycleTimeoutSeconds = 300;
    const RunResult run = Autopilot(1, 1, 60);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Approve the goal definition before running an Action Cycle.");
    EXPECT_FALSE(ws::FolderExists(GetAutopilotRoot()));
    EXPECT_FALSE(ws::FileExists(GetAutopilotMirrorPath()));
    EXPECT_EQ(Checkpoints(), (std::vector<std::string>{
                                 "Autopilot checkpoint | before prerequisites | project=" + folder_,
                                 "Autopilot checkpoint | after prerequisites | status=" + run.message}));
    EXPECT_EQ(ws::Overrides().AutopilotCycleTimeoutSeconds, 300);
    EXPECT_TRUE(replies_.Prompts().empty());
}

// The checkpoint keeps a refusal that spans lines to one log line; the
// message keeps the refusal as it was.
TEST_F(AutopilotRun, PrerequisiteCheckpointIsOneLine) {
    // A folder name with a line break in it; the checkpoint writes it with the break turned into
    // one space.
    const std::string gone = tmp / "gone\r\nfolder";
    ws::ActiveProject().ProjectFolder = gone;
    const RunResult run = Autopilot(1, 1);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Project folder does not exist: " + gone);
    const std::string line = "Autopilot checkpoint | after prerequisites | status=Project folder does not exist: " +
                             (tmp / "gone folder") + "\r\n";
    // The trailing CRLF shows that the whole refusal sits on a single log line.
    EXPECT_NE(Read(ws::GetAppLogPath()).find(line), std::string::npos) << Read(ws::GetAppLogPath());
}

TEST_F(AutopilotRun, HeldLockIsLeftAloneAndReported) {
    std::string message;
    // Another run id holds the lock, so the run below is refused.
    ASSERT_TRUE(AcquireAutopilotLock("Run_01012026_000000", message)) << message;
    const std::string lock = Read(GetAutopilotLockPath());

    const RunResult run = Autopilot(0, 0);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "LOCKED | Autopilot run lock exists: " + GetAutopilotLockPath() + "\r\n" + lock);
    EXPECT_EQ(Read(GetAutopilotLockPath()), lock);
    EXPECT_NE(Mirror().find(run.message), std::string::npos);
    // No run folder beside the lock.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(GetAutopilotRoot())) entries.push_back(entry.path().filename());
    // The refused run makes no run folder; the root holds only the lock.
    EXPECT_EQ(entries, std::vector<std::string>{"00_Autopilot.lock"});
    const std::vector<std::string> checkpoints = Checkpoints();
    // Before prerequisites, after prerequisites and before lock are logged; there is no after-lock
    // checkpoint.
    ASSERT_EQ(checkpoints.size(), 3u);
    EXPECT_EQ(checkpoints[2].rfind("Autopilot checkpoint | before lock | runId=Run_", 0), 0u);
    EXPECT_TRUE(replies_.Prompts().empty());
}

TEST_F(AutopilotRun, OneRetryCycleReachesMaxCycles) {
    // A maximum below 0 selects the default as 0 does.
    const RunResult run = Autopilot(1, -1, 120);
    EXPECT_TRUE(run.ok) << run.message;
    ExpectFinished(run, 1, "MAX_CYCLES_REACHED",
                   "Autopilot reached max cycles. Completion skipped: final decision is MAX_CYCLES_REACHED.");
    // The run-only time-out is written everywhere, and holds for this run only.
    EXPECT_EQ(ReportValue(run.message, "TimeoutSeconds"), "120");
    // The 120-second time-out applies only to this run; the override is back at 0 afterwards.
    EXPECT_EQ(ws::Overrides().AutopilotCycleTimeoutSeconds, 0);
    const std::string config = GetRunConfigPath(run.runFolder);
    EXPECT_EQ(Key(config, "MaxCycles"), "1");
    EXPECT_EQ(Key(config, "MaxRetries"), "2");
    EXPECT_EQ(Key(config, "TimeoutSeconds"), "120");
    EXPECT_EQ(Key(config, "RunID"), fs::path(run.runFolder).filename().string());

    const std::vector<std::string> rows = LogRows(run.runFolder);
    ASSERT_EQ(rows.size(), 1u);
    // The single cycle decided RETRY, which raised the count to 1, with terminal reason
    // VALIDATION_PASSED.
    EXPECT_EQ(rows[0].rfind("1|Cycle_0001|SG0001|RETRY|1|VALIDATION_PASSED|Parser reads every key|", 0), 0u) << rows[0];
    const std::string status = GetCycleStatusPath(run.runFolder, 1);
    EXPECT_EQ(Key(status, "Decision"), "RETRY");
    EXPECT_EQ(Key(status, "TerminalReason"), "VALIDATION_PASSED");
    EXPECT_EQ(Key(status, "TimeoutSeconds"), "120");
    // The planner was never asked, so the board plans file holds only its heading.
    EXPECT_EQ(Read(GetBoardPlansPath(run.runFolder)), "# Autopilot Board Plans");
    EXPECT_EQ(Asked(kPlannerLine), 0);

    const std::string runId = fs::path(run.runFolder).filename().string();
    // An empty status after the prerequisites means they passed. The run folder checkpoint is the
    // last one logged.
    EXPECT_EQ(Checkpoints(), (std::vector<std::string>{
                                 "Autopilot checkpoint | before prerequisites | project=" + folder_,
                                 "Autopilot checkpoint | after prerequisites | status=",
                                 "Autopilot checkpoint | before lock | runId=" + runId,
                                 "Autopilot checkpoint | after lock | runId=" + runId,
                                 "Autopilot checkpoint | before run folder | folder=" + run.runFolder}));
}

TEST_F(AutopilotRun, RetryLimitAsksThePlannerOnceAndResetsTheCount) {
    // The planner keeps the run on SG0001, so cycles go on after the retry limit.
    replies_.Set(kPlannerLine, PlannerAnswer("CONTINUE", "SG0001"));
    const RunResult run = Autopilot(3, 2);
    EXPECT_TRUE(run.ok) << run.message;
    ExpectFinished(run, 3, "MAX_CYCLES_REACHED",
                   "Autopilot reached max cycles. Completion skipped: final decision is MAX_CYCLES_REACHED.");
    // RETRY brought the count to 1, 2 and 3; the third asked the planner.
    const std::vector<std::string> rows = LogRows(run.runFolder);
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        // Row n has RetryCount n. The "Cycle_000" prefix fits only one-digit cycle numbers.
        EXPECT_EQ(rows[i].rfind(n + "|Cycle_000" + n + "|SG0001|RETRY|" + n + "|", 0), 0u) << rows[i];
    }
    EXPECT_EQ(Asked(kPlannerLine), 1);
    EXPECT_NE(LastPrompt().find("Reason for planning:\r\nRetry limit reached for SG0001\r\n"),
              std::string::npos);
    // After re-planning, the count is back to 0 both in memory and in the saved state file.
    EXPECT_EQ(ws::ActiveProject().RetryCount, 0);
    EXPECT_EQ(Key(ws::GetActiveStateCfgPath(), "RetryCount"), "0");
    // The planner's answer is appended to the run's board plans.
    EXPECT_NE(Read(GetBoardPlansPath(run.runFolder)).find("Planner response"), std::string::npos);
}

TEST_F(AutopilotRun, PlannerFailureAtTheRetryLimitEndsTheRun) {
    // No planner reply is scripted, so asking the planner fails. With a limit of 1, the second
    // RETRY (count 2) triggers the ask.
    const RunResult run = Autopilot(5, 1);
    EXPECT_FALSE(run.ok);
    ASSERT_FALSE(run.runFolder.empty()) << run.message;
    // The second RETRY passed the limit of 1; the planner got no answer.
    EXPECT_EQ(Asked(kPlannerLine), 1);
    EXPECT_EQ(LogRows(run.runFolder).size(), 2u);
    const std::string status = ReportValue(run.message, "Status");
    // The status is the planner's message followed by the completion-skipped suffix. The final
    // decision must equal the classification of that message.
    const std::string suffix = " Completion skipped: final decision is " + ReportValue(run.message, "Final Decision") + ".";
    ASSERT_GT(status.size(), suffix.size());
    EXPECT_EQ(status.substr(status.size() - suffix.size()), suffix);
    const std::string plannerMessage = status.substr(0, status.size() - suffix.size());
    ExpectFinished(run, 2, ClassifyTerminalReason(plannerMessage), status);
    // The failed planner did not reset the count, which stays at the 2 the retries reached.
    EXPECT_EQ(ws::ActiveProject().RetryCount, 2);
}

TEST_F(AutopilotRun, BlockedWithNoOpenSubGoalAsksThePlanner) {
    ScriptAll("BLOCKED");
    // BLOCKED from the planner is final.
    replies_.Set(kPlannerLine, PlannerAnswer("BLOCKED"));
    // Zero retries selects the default. One blocked cycle plus the planner's BLOCKED answer ends
    // the run as a failure.
    RunResult run = Autopilot(5, 0);
    EXPECT_FALSE(run.ok);
    ExpectFinished(run, 1, "BLOCKED", "BLOCKED: Next step planned Completion skipped: final decision is BLOCKED.");
    EXPECT_EQ(Asked(kPlannerLine), 1);
    EXPECT_NE(LastPrompt().find("Reason for planning:\r\nActive subgoal is blocked.\r\n"),
              std::string::npos);
}

TEST_F(AutopilotRun, PlannerGoalDoneEndsTheRunOnlyWhenNoSubGoalCanBeChosen) {
    ScriptAll("BLOCKED");
    replies_.Set(kPlannerLine, PlannerAnswer("GOAL_DONE"));
    // Zero maxima select the defaults checked at the end: 5 cycles, 2 retries and 900 seconds.
    const RunResult run = Autopilot(0, 0);
    EXPECT_TRUE(run.ok) << run.message;
    // Once after the blocked cycle, once more when the next cycle found no
    // open sub-goal; the second answer ended the run.
    EXPECT_EQ(Asked(kPlannerLine), 2);
    // Only one review prompt was sent, so only one cycle ran before the planner ended the run.
    EXPECT_EQ(Asked(kReviewLine), 1);
    const std::string status = ReportValue(run.message, "Status");
    EXPECT_EQ(status.rfind("GOAL_DONE: Next step planned Completion", 0), 0u) << status;
    // The completion text inside the status carries no line break.
    EXPECT_EQ(status.find('\n'), std::string::npos);
    ExpectFinished(run, 1, "GOAL_DONE", status);
    // Maxima of 0 select the defaults.
    EXPECT_EQ(Key(GetRunConfigPath(run.runFolder), "MaxCycles"), "5");
    EXPECT_EQ(Key(GetRunConfigPath(run.runFolder), "MaxRetries"), "2");
    EXPECT_EQ(Key(GetRunConfigPath(run.runFolder), "TimeoutSeconds"), "900");
}

TEST_F(AutopilotRun, GoalDoneRunsTheCompletion) {
    ScriptAll("GOAL_DONE");
    const std::string completionRoot = ws::GetActiveDataRoot() + "/85_Completion";
    // The completion's message, its line breaks made " | ", follows the
    // cycle's; a completion that fails does not change the run's result.
    RunResult run = Autopilot(3, 0);
    EXPECT_TRUE(run.ok) << run.message;
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(completionRoot)) folders.push_back(entry.path().string());
    // The first run makes exactly one completion folder, and the status cites its run, report and
    // evidence paths.
    ASSERT_EQ(folders.size(), 1u);
    const std::string& f = folders[0];
    ExpectFinished(run, 1, "GOAL_DONE",
                   "GOAL_DONE: Parser reads every key Completion: Completion stage completed. | Run: " + f +
                       " | Report: " + f + "/20_Completion_Report.md | Evidence: " + f + "/10_Evidence_Index.md");

    fs::remove_all(completionRoot);
    // A file where the completion root should be makes creating the completion folder fail.
    mardotel::testing::WriteRaw(completionRoot, "not a folder");
    // Sub-goal 1 is put back in progress and selected, so the second run has something to work on.
    ws::SubGoalAt(1).Status = "IN_PROGRESS";
    ASSERT_TRUE(ws::SaveSubGoals());
    ws::SelectActiveSubGoal(1);
    run = Autopilot(3, 0);
    EXPECT_TRUE(run.ok) << run.message;
    const std::string status = ReportValue(run.message, "Status");
    EXPECT_EQ(status.rfind("GOAL_DONE: Parser reads every key Completion skipped or failed: Could not create "
                           "completion folder: " + completionRoot + "/Completion_",
                           0),
              0u)
        << status;
    ExpectFinished(run, 1, "GOAL_DONE", status);
    // Neither run asked the planner.
    EXPECT_EQ(Asked(kPlannerLine), 0);
}

TEST_F(AutopilotRun, NoSubGoalBeforeTheFirstCycle) {
    struct Case {
        const char* name;
        const char* status;
        const char* lastSummary;
        bool ok;
        std::string decision;
        std::string summary;
    };
    // All sub-goals done ends the run as GOAL_DONE with success and no cycle. A blocked sub-goal
    // with a login-related last summary ends it as USER_HELP_REQUIRED and a failure.
    const Case cases[] = {
        {"all done", "DONE", "", true, "GOAL_DONE", "All subgoals are complete. Completion"},
        {"user help", "BLOCKED", "The provider asks for a login", false, "USER_HELP_REQUIRED",
         "User help required before Mardotel can continue: No open subgoal is available. Completion skipped: final "
         "decision is USER_HELP_REQUIRED."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::SubGoalAt(1).Status = c.status;
        ASSERT_TRUE(ws::SaveSubGoals());
        ws::ActiveProject().LastCycleSummary = c.lastSummary;
        const RunResult run = Autopilot(2, 0);
        EXPECT_EQ(run.ok, c.ok) << run.message;
        const std::string status = ReportValue(run.message, "Status");
        EXPECT_EQ(status.rfind(c.summary, 0), 0u) << status;
        ExpectFinished(run, 0, c.decision, status);
        // No cycle ran, so the log holds its header only.
        EXPECT_EQ(LogRows(run.runFolder).size(), 0u);
    }
    // Neither case sent any prompt.
    EXPECT_TRUE(replies_.Prompts().empty());
}

TEST_F(AutopilotRun, FailedCycleIsRecordedAndEndsTheRun) {
    // Only the discussion is answered, so a later stage of the first cycle fails.
    replies_.Clear();
    replies_.Set(kDiscussionLine, testing::kBoardReply);
    const RunResult run = Autopilot(3, 0);
    EXPECT_FALSE(run.ok);
    ASSERT_FALSE(run.runFolder.empty()) << run.message;
    // The terminal reason classified from the cycle summary must agree across the report, the
    // status file and the log row.
    const std::string reason = ReportValue(run.message, "Final Decision");
    const std::string status = Key(GetCycleStatusPath(run.runFolder, 1), "Summary");
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(reason, ClassifyTerminalReason(status));
    EXPECT_EQ(Key(GetCycleStatusPath(run.runFolder, 1), "Decision"), reason);
    EXPECT_EQ(Key(GetCycleStatusPath(run.runFolder, 1), "TerminalReason"), reason);
    const std::vector<std::string> rows = LogRows(run.runFolder);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("1|Cycle_0001|SG0001|" + reason + "|", 0), 0u) << rows[0];
    ExpectFinished(run, 1, reason, status + " Completion skipped: final decision is " + reason + ".");
    // The cycle failed before its review.
    EXPECT_EQ(Asked(kReviewLine), 0);
}

TEST_F(AutopilotRun, UnwritableRunFolderFailsAfterReleasingTheLock) {
    // Files where the run folders of the next seconds would go.
    ASSERT_TRUE(ws::EnsureFolder(GetAutopilotRoot()));
    const std::time_t now = std::time(nullptr);
    // Files are placed under the local-time run-id names from one second before now to 30 seconds
    // after it, so whatever id the run builds collides with a file.
    for (std::time_t t = now - 1; t <= now + 30; ++t) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "Run_%m%d%Y_%H%M%S", std::localtime(&t));
        mardotel::testing::WriteRaw(GetAutopilotRoot() + "/" + stamp, "not a folder");
    }
    const RunResult run = Autopilot(1, 0);
    EXPECT_FALSE(run.ok);
    // The message names the final report under a Run_ folder, and the lock is still released.
    const std::string prefix = "Autopilot final report was not written: " + GetAutopilotRoot() + "/Run_";
    EXPECT_EQ(run.message.rfind(prefix, 0), 0u) << run.message;
    // 19 is the length of "/30_Final_Report.md".
    EXPECT_EQ(run.message.substr(run.message.size() - 19), "/30_Final_Report.md");
    EXPECT_FALSE(LockHeld());
}

// Rows of the decision table that whole runs do not reach: the review step
// stores none but the five decision words, and no run here ends a sub-goal
// with nothing open left or improves past the retry limit.
TEST_F(AutopilotRun, DecisionTable) {
    // Only the IMPROVE_RESULT row at count 3, past the limit of 2, asks the planner, as the counts
    // at the end confirm.
    replies_.Set(kPlannerLine, PlannerAnswer("CONTINUE", "SG0001"));
    struct Case {
        const char* decision;
        int retryCount;
        const char* subGoalStatus;
        bool goOn;
        std::string finalDecision;
        std::string summary;
        int retryCountAfter;
    };
    const Case cases[] = {
        {"RETRY", 2, "IN_PROGRESS", true, "", "", 2},
        {"IMPROVE_RESULT", 2, "IN_PROGRESS", true, "", "", 2},
        // Past the limit the planner re-plans and the count starts over.
        {"IMPROVE_RESULT", 3, "IN_PROGRESS", true, "", "", 0},
        {"SUBGOAL_DONE", 0, "IN_PROGRESS", true, "", "", 0},
        // Nothing open: the sub-goal continuation finds the goal done.
        {"SUBGOAL_DONE", 0, "DONE", false, "GOAL_DONE", "All subgoals are complete.", 0},
        {"BLOCKED", 2, "IN_PROGRESS", true, "", "", 2},
        {"GOAL_DONE", 2, "IN_PROGRESS", false, "GOAL_DONE", "GOAL_DONE: all done", 2},
        {"MAYBE", 2, "IN_PROGRESS", false, "BLOCKED", "Unsupported cycle decision: MAYBE", 2},
        {"", 2, "IN_PROGRESS", false, "BLOCKED", "Unsupported cycle decision: ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decision) + " " + c.subGoalStatus + " " + std::to_string(c.retryCount));
        ws::SubGoalAt(1).Status = c.subGoalStatus;
        ASSERT_TRUE(ws::SaveSubGoals());
        ws::ActiveProject().RetryCount = c.retryCount;
        // The run state is built by hand with a limit of 2 retries on SG0001, so no whole run is
        // needed.
        detail::AutopilotRunState run;
        run.RunFolder = GetAutopilotRunFolder("Run_01012026_000000");
        run.MaxRetries = 2;
        run.SubGoal = "SG0001";
        // The call returns whether the run goes on. FinalDecision and Summary are filled only when
        // it stops, and GOAL_DONE copies the summary passed in. The RetryCount column shows the
        // count this call leaves.
        EXPECT_EQ(detail::ContinueAfterDecision(c.decision, "GOAL_DONE: all done", run), c.goOn);
        EXPECT_EQ(run.FinalDecision, c.finalDecision);
        EXPECT_EQ(run.Summary, c.summary);
        EXPECT_EQ(ws::ActiveProject().RetryCount, c.retryCountAfter);
    }
    // The one re-planning prompt is the only prompt sent in the whole table.
    EXPECT_EQ(Asked(kPlannerLine), 1);
    EXPECT_EQ(replies_.Prompts().size(), 1u);
}

// A model double that keeps the execution request unanswered until the test
// lets it go (the caller is killed meanwhile); other stages answer from the
// scripted replies.
class HeldExecution {
public:
    explicit HeldExecution(testing::StageReplies& replies) : replies_(replies) {}
    ~HeldExecution() { Release(); }

    // Prompts other than execution go to the scripted replies. An execution request marks itself
    // pending, wakes the waiting test, and blocks until Release, then answers 500.
    mardotel::testing::DoubleReply Answer(const mardotel::testing::HttpRequestRecord& request) {
        const std::string prompt = mardotel::testing::LastMessageContent(request.body);
        if (prompt.rfind(kExecutionLine, 0) != 0) return replies_.Answer(request);
        std::unique_lock<std::mutex> lock(mutex_);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return {500, "{\"error\":{\"message\":\"caller gone\"}}"};
    }
    // Returns false if no execution request arrives within 60 seconds.
    bool WaitPending() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return pending_; });
    }
    // Also called by the destructor, so a blocked server thread is let go even when the test stops
    // early.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    testing::StageReplies& replies_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Set once the execution request has arrived.
    bool pending_ = false;
    // Set by Release; the blocked request returns only after this is true.
    bool released_ = false;
};

// A run killed while its execution call is pending leaves its lock and the
// placeholder report; a later run is refused until the lock is cleared, and
// then, in a new process, goes on with the same cycle from its work order.
TEST_F(AutopilotRun, KilledRunKeepsItsLockAndTheNextRunResumesTheCycle) {
    // The driver's message is read from this file by the checks below.
    const std::string messageFile = tmp / "driver_message.txt";
    platform::SetEnvVar("STEP_CRASH_DRIVER_MESSAGE", messageFile);
    const auto driver = [&](const std::string& url) {
        return std::vector<std::string>{MARDOTEL_STEP_CRASH_DRIVER, MemoryProgram(), folder_, url, "autopilot", "0", "1",
                                        "0", "0"};
    };

    HeldExecution held(replies_);
    mardotel::testing::OpenAiDouble holding{
        [&held](const mardotel::testing::HttpRequestRecord& r) { return held.Answer(r); }};
    {
        // The child runs against the holding double. The test waits until its execution request is
        // pending, kills it with SIGKILL, and Stop reaps it.
        mardotel::testing::ChildProcess run(driver(holding.Url("/v1")), "");
        ASSERT_GT(run.pid(), 0);
        ASSERT_TRUE(held.WaitPending());
        ::kill(run.pid(), SIGKILL);
        run.Stop();
    }
    // Released only after the child is gone, so the double's request thread can return.
    held.Release();
    ASSERT_TRUE(LockHeld());
    const std::string lock = Read(GetAutopilotLockPath());
    // The mirror still holds the placeholder report the run wrote when it started.
    EXPECT_EQ(ReportValue(Mirror(), "Final Decision"), "BLOCKED");
    EXPECT_EQ(ReportValue(Mirror(), "Status"), "Autopilot run initialized but not finalized.");
    const std::string cycle = folder_ + "/40_Cycles/Cycle_0001/";
    // The cycle got as far as its work order but never stored an execution result.
    EXPECT_TRUE(ws::FileExists(cycle + "20_Work_Order.cfg"));
    EXPECT_FALSE(ws::FileExists(cycle + "30_Execution_Result.cfg"));
    // The killed run wrote no message.
    EXPECT_FALSE(ws::FileExists(messageFile));

    // Refused while the lock stands; the lock stays as it was.
    EXPECT_EQ(mardotel::testing::RunToEnd(driver(server_.Url("/v1")), ""), 1);
    EXPECT_EQ(Read(messageFile).rfind("LOCKED | Autopilot run lock exists: ", 0), 0u) << Read(messageFile);
    EXPECT_EQ(Read(GetAutopilotLockPath()), lock);

    std::string message;
    ASSERT_TRUE(ClearAutopilotLock(message)) << message;
    // After the lock is cleared, a new process finishes with exit code 0.
    EXPECT_EQ(mardotel::testing::RunToEnd(driver(server_.Url("/v1")), ""), 0) << Read(messageFile);
    const std::string report = Read(messageFile);
    EXPECT_EQ(ReportValue(report, "Final Decision"), "MAX_CYCLES_REACHED");
    EXPECT_EQ(ReportValue(report, "Cycles Attempted"), "1");
    // The resumed run works on the same Cycle_0001, attempts one cycle, and creates no Cycle_0002.
    EXPECT_EQ(ReportValue(report, "Current Cycle"), "Cycle_0001");
    EXPECT_FALSE(LockHeld());
    // The discussion was not repeated; the execution was asked again.
    EXPECT_EQ(Asked(kDiscussionLine), 1);
    EXPECT_EQ(Asked(kExecutionLine), 1);
    EXPECT_EQ(Asked(kReviewLine), 1);
    EXPECT_FALSE(ws::FolderExists(folder_ + "/40_Cycles/Cycle_0002"));
}

}  // namespace
}  // namespace mardotel::cycle
