/*
 * Checks the autopilot final report text byte for byte. The fixture makes a fixed run folder and
 * the Build/Logs folder, and sets the active project's cycle and next-action fields. Expected then
 * builds the whole report around the trust-evidence lines that each test changes. The tests cover
 * the report written to both the run folder and the mirror, trust lines read from the execution
 * and validation result files, and the per-key "(missing)" fallback.
 */
#include "cycle/steps/autopilot_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/step_fixture.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;

using testing::CycleStepTest;

class AutopilotReports : public CycleStepTest {
protected:
    // The run folder and Build/Logs must exist before a report is written. The two project fields
    // feed the "Current Cycle" and "Final Next Action" lines that Expected hard-codes.
    void SetUp() override {
        CycleStepTest::SetUp();
        run_ = GetAutopilotRunFolder("Run_12142026_133000");
        ASSERT_TRUE(ws::EnsureFolder(run_));
        ASSERT_TRUE(ws::EnsureFolder(ws::GetAppFolder() + "/Build/Logs"));
        ws::ProjectRecord& project = ws::ActiveProject();
        project.CurrentCycleID = "Cycle_0001";
        project.NextActionHint = "Write the loader";
    }

    // The report up to its trust evidence, then the given evidence lines.
    std::string Expected(const std::string& decision, const std::string& timedOut, const std::string& timeoutReason,
                         const std::string& evidence) const {
        // Terminal Reason repeats the decision, and Counts is computed by FormatSubGoalCounts at
        // call time, so the expected text follows whatever sub-goal list the fixture loaded.
        return "Mardotel Autopilot Report\r\nRunID: Run_12142026_133000\r\nCycles Attempted: 3\r\n"
               "Final Decision: " + decision + "\r\nTerminal Reason: " + decision +
               "\r\nTimeoutSeconds: 900\r\nTimedOut: " + timedOut + "\r\nTimeoutReason: " + timeoutReason +
               "\r\nLast SubGoal: SG0001\r\nCurrent Cycle: Cycle_0001\r\nCounts: " + FormatSubGoalCounts() +
               "\r\nFinal Next Action: Write the loader\r\nStatus: Parser stalled\r\n\r\nTrust Evidence:\r\n" +
               evidence + "\r\n\r\nArtifacts:\r\n- Run: " + run_ + "/00_Run.cfg\r\n- Cycle Log: " +
               GetCycleLogPath(run_) + "\r\n- Board Plans: " + GetBoardPlansPath(run_) +
               "\r\n- Final Report: " + GetFinalReportPath(run_) + "\r\n- Last Completion Mirror: " +
               ws::GetAppFolder() + "/Build/Logs/Mardotel-Completion-last.txt\r\n- Lock Path: " +
               GetAutopilotLockPath();
    }

    std::string run_;
};

TEST_F(AutopilotReports, WithoutResultFilesEachEvidenceIsPending) {
    // An evidence file holding only whitespace, with no execution result file written, gives
    // "Pending" for both trust lines.
    ws::WriteTextFile(ws::GetTestEvidenceCfgPath(), "  \r\n");
    // The report does not exist before the write and does exist after it.
    EXPECT_FALSE(HasAutopilotFinalReport(run_));
    WriteAutopilotFinalReport("Run_12142026_133000", run_, 3, "BLOCKED", "Parser stalled");
    // BLOCKED is not a time-out decision, so TimedOut is 0 and TimeoutReason is empty.
    const std::string expected = Expected("BLOCKED", "0", "", "Execution: Pending\r\nValidation: Pending");
    EXPECT_EQ(Read(GetFinalReportPath(run_)), expected);
    EXPECT_EQ(Read(GetAutopilotMirrorPath()), expected);
    EXPECT_TRUE(HasAutopilotFinalReport(run_));
}

TEST_F(AutopilotReports, ResultFilesGiveTrustLinesAndATimeOutRepeatsTheSummary) {
    // ProviderUsed is blank here, so the Execution line takes ProviderKey instead.
    // RouteFallbackReason is absent and prints empty rather than "(missing)".
    ws::WriteTextFile(ws::GetExecutionResultCfgPath(),
                      "[ExecutionResult]\r\nProviderUsed=  \r\nProviderKey=TAVENRIX\r\nProviderHealthy=true\r\n"
                      "IsSynthetic=false\r\nDurationMs=1200\r\nRouteDecision=PRIMARY\r\nEvidencePath=60_Execution");
    // The validation file has only ProviderUsed and RouteFallbackReason, so every other key prints
    // "(missing)".
    ws::WriteTextFile(ws::GetTestEvidenceCfgPath(), "[ValidationResult]\r\nProviderUsed=CODEX\r\n"
                                                    "RouteFallbackReason=primary down\r\n");
    const std::string report = BuildAutopilotReport("Run_12142026_133000", run_, 3, "PROVIDER_TIMEOUT",
                                                    "Parser stalled");
    // A PROVIDER_TIMEOUT decision sets TimedOut to 1 and repeats the status text as TimeoutReason.
    EXPECT_EQ(report, Expected("PROVIDER_TIMEOUT", "1", "Parser stalled",
                               "Execution: ProviderUsed=TAVENRIX | ProviderHealthy=true | IsSynthetic=false | "
                               "DurationMs=1200\r\nRouteDecision=PRIMARY | RouteFallbackReason= | "
                               "EvidencePath=60_Execution\r\n"
                               "Validation: ProviderUsed=CODEX | ProviderHealthy=(missing) | IsSynthetic=(missing) | "
                               "DurationMs=(missing)\r\nRouteDecision=(missing) | RouteFallbackReason=primary down | "
                               "EvidencePath=(missing)"));
}

TEST_F(AutopilotReports, ProviderFallsBackToMissing) {
    // With neither ProviderUsed nor ProviderKey, the provider prints "(missing)", while DurationMs
    // passes through as given.
    ws::WriteTextFile(ws::GetExecutionResultCfgPath(), "[ExecutionResult]\r\nDurationMs=5");
    EXPECT_EQ(FormatTrustEvidence(ws::GetExecutionResultCfgPath(), "Execution"),
              "Execution: ProviderUsed=(missing) | ProviderHealthy=(missing) | IsSynthetic=(missing) | DurationMs=5"
              "\r\nRouteDecision=(missing) | RouteFallbackReason= | EvidencePath=(missing)");
}

}  // namespace
}  // namespace mardotel::cycle
