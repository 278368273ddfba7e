#include "cycle/steps/autopilot_run.h"

#include "cycle/steps/action_cycle.h"
#include "cycle/steps/autopilot_reports.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/completion_stage.h"
#include "cycle/steps/continuation_planner.h"
#include "cycle/steps/detail/autopilot_decision.h"
#include "cycle/steps/subgoal_continuation.h"
#include "project/goal_state.h"
#include "workspace/app_folders.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

std::string Word(std::string_view text) { return ws::UpperAscii(ws::Trim(text)); }

void Checkpoint(std::string_view text) {
    ws::AppendLogLine(ws::GetAppLogPath(), "Autopilot checkpoint | " + std::string(text));
}

// The run-only cycle time-out, put back to what it was however the run ends.
class CycleTimeoutScope {
public:
    explicit CycleTimeoutScope(int seconds) : saved_(ws::Overrides().AutopilotCycleTimeoutSeconds) {
        ws::Overrides().AutopilotCycleTimeoutSeconds =
            seconds > 0 ? ws::ClampTimeoutSeconds(seconds, ws::GetDefaultAutopilotCycleTimeout()) : 0;
    }
    ~CycleTimeoutScope() { ws::Overrides().AutopilotCycleTimeoutSeconds = saved_; }
    CycleTimeoutScope(const CycleTimeoutScope&) = delete;
    CycleTimeoutScope& operator=(const CycleTimeoutScope&) = delete;

private:
    int saved_;
};

// Releases the lock on every way out once it is held.
class HeldLock {
public:
    HeldLock() = default;
    ~HeldLock() { ReleaseAutopilotLock(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

// The final decision when no sub-goal could be made active: the one the
// continuation left in the project record, else the classified reason.
std::string DecisionWithoutSubGoal(std::string_view message) {
    const std::string last = Word(ws::ActiveProject().LastCycleDecision);
    if (last == "GOAL_DONE" || last == "USER_HELP_REQUIRED") return last;
    return ClassifyTerminalReason(message);
}

}  // namespace

namespace detail {

bool ContinueAfterDecision(std::string_view decision, std::string_view cycleMessage, AutopilotRunState& run) {
    const auto stop = [&run](std::string finalDecision, std::string summary) {
        run.FinalDecision = std::move(finalDecision);
        run.Summary = std::move(summary);
        return false;
    };
    std::string message;
    if (decision == "SUBGOAL_DONE") {
        if (CountOpenSubGoals() > 0) return true;
        if (EnsureActiveSubGoal("All subgoals appear done.", run.RunFolder, message) > 0) return true;
        return stop(DecisionWithoutSubGoal(message), message);
    }
    if (decision == "GOAL_DONE") return stop("GOAL_DONE", std::string(cycleMessage));
    if (decision == "RETRY" || decision == "IMPROVE_RESULT") {
        if (ws::ActiveProject().RetryCount <= run.MaxRetries) return true;
        if (!RunContinuationPlanner(run.RunFolder, "Retry limit reached for " + run.SubGoal, message))
            return stop(ClassifyTerminalReason(message), message);
        ws::ActiveProject().RetryCount = 0;
        ws::SaveProjectState();
        return true;
    }
    if (decision == "BLOCKED") {
        if (CountOpenSubGoals() > 0) return true;
        if (RunContinuationPlanner(run.RunFolder, "Active subgoal is blocked.", message)) return true;
        return stop("BLOCKED", message);
    }
    return stop("BLOCKED", "Unsupported cycle decision: " + std::string(decision));
}

}  // namespace detail

int GetDefaultAutopilotMaxCycles() { return 5; }

int GetDefaultAutopilotMaxRetries() { return 2; }

bool EnsureAutopilotSubGoal(std::string_view runFolder, std::string& message) {
    return EnsureActiveSubGoal("No open subgoal is available.", runFolder, message) > 0;
}

namespace {

// The action cycle's prerequisites, with a checkpoint line in the application
// log before and after; false with the missing one as message.
bool CheckAutopilotPrerequisites(std::string& message) {
    Checkpoint("before prerequisites | project=" + ws::ActiveProject().ProjectFolder.str());
    const std::string missing = CheckActionCyclePrerequisites();
    Checkpoint("after prerequisites | status=" + ws::ReplaceText(missing, "\r\n", " "));
    if (ws::Trim(missing).empty()) return true;
    message = missing;
    return false;
}

// Makes the run folder and writes its first files: the run config, the cycle
// log's head, the board plans' heading and a final report that says BLOCKED
// until the run replaces it.
void OpenAutopilotRunFolder(const std::string& runId, int maxCycles, int timeoutSeconds,
                            detail::AutopilotRunState& run) {
    run.RunFolder = GetAutopilotRunFolder(runId);
    Checkpoint("before run folder | folder=" + run.RunFolder);
    // Its result is not checked: a folder that cannot be made shows as an
    // unwritten final report.
    ws::EnsureFolder(run.RunFolder);
    WriteAutopilotRunConfig(run.RunFolder, runId, maxCycles, run.MaxRetries, timeoutSeconds);
    StartCycleLog(run.RunFolder);
    ws::WriteTextFile(GetBoardPlansPath(run.RunFolder), "# Autopilot Board Plans");
    WriteAutopilotFinalReport(runId, run.RunFolder, 0, "BLOCKED", "Autopilot run initialized but not finalized.");
}

// Cycle `n`: refreshes the goal state, makes a sub-goal active, runs one
// action cycle and adds its row to the cycle log and status file. False, with
// the final decision and summary in `run`, when the run stops here.
bool RunOneAutopilotCycle(int n, detail::AutopilotRunState& run) {
    project::RefreshGoalState();
    std::string stepMessage;
    if (!EnsureAutopilotSubGoal(run.RunFolder, stepMessage)) {
        run.FinalDecision = DecisionWithoutSubGoal(stepMessage);
        run.Summary = stepMessage;
        return false;
    }
    run.SubGoal = ws::ActiveProject().ActiveSubGoalID.str();
    run.Attempted = n;

    std::string cycleMessage;
    const bool cycleOk = RunActionCycle(cycleMessage);
    const ws::ProjectRecord& project = ws::ActiveProject();
    if (!cycleOk) {
        const std::string reason = ClassifyTerminalReason(cycleMessage);
        AppendCycleLogRow(run.RunFolder, n, project.CurrentCycleID, run.SubGoal, reason, cycleMessage, reason);
        WriteCycleStatus(run.RunFolder, n, project.CurrentCycleID, run.SubGoal, reason, reason, cycleMessage);
        run.FinalDecision = reason;
        run.Summary = cycleMessage;
        return false;
    }
    const std::string decision = Word(project.LastCycleDecision);
    const std::string outcome = ClassifyValidationOutcome("");
    AppendCycleLogRow(run.RunFolder, n, project.CurrentCycleID, run.SubGoal, decision, project.LastCycleSummary,
                      outcome);
    WriteCycleStatus(run.RunFolder, n, project.CurrentCycleID, run.SubGoal, decision, outcome,
                     project.LastCycleSummary);
    return detail::ContinueAfterDecision(decision, cycleMessage, run);
}

// After the cycles: a run that never stopped reached its limit; a finished
// goal runs the completion stage. The summary says what became of it.
void ConcludeAutopilotRun(detail::AutopilotRunState& run) {
    if (run.FinalDecision.empty()) {
        run.FinalDecision = "MAX_CYCLES_REACHED";
        run.Summary = "Autopilot reached max cycles.";
    }
    if (Word(run.FinalDecision) == "GOAL_DONE") {
        std::string completionMessage;
        const bool completed = RunCompletionStage(0, completionMessage);
        run.Summary += completed ? " Completion: " : " Completion skipped or failed: ";
        run.Summary += ws::ReplaceText(completionMessage, "\r\n", " | ");
    } else {
        run.Summary += " Completion skipped: final decision is " + run.FinalDecision + ".";
    }
}

}  // namespace

bool RunAutopilot(const AutopilotOptions& options, std::string& message) {
    const CycleTimeoutScope timeoutScope(options.CycleTimeoutSeconds);
    const int maxCycles = options.MaxCycles < 1 ? GetDefaultAutopilotMaxCycles() : options.MaxCycles;
    detail::AutopilotRunState run;
    run.MaxRetries = options.MaxRetries < 1 ? GetDefaultAutopilotMaxRetries() : options.MaxRetries;
    const int timeoutSeconds = ws::GetAutopilotCycleTimeout();
    message.clear();
    if (!CheckAutopilotPrerequisites(message)) return false;

    const std::string runId = BuildAutopilotRunID();
    Checkpoint("before lock | runId=" + runId);
    // A refusal has already put the locked-run report in the mirror.
    if (!AcquireAutopilotLock(runId, message)) return false;
    const HeldLock lock;
    Checkpoint("after lock | runId=" + runId);
    OpenAutopilotRunFolder(runId, maxCycles, timeoutSeconds, run);

    for (int n = 1; n <= maxCycles; ++n) {
        if (!RunOneAutopilotCycle(n, run)) break;
    }
    ConcludeAutopilotRun(run);

    WriteAutopilotFinalReport(runId, run.RunFolder, run.Attempted, run.FinalDecision, run.Summary);
    if (!HasAutopilotFinalReport(run.RunFolder)) {
        message = "Autopilot final report was not written: " + GetFinalReportPath(run.RunFolder);
        return false;
    }
    message = BuildAutopilotReport(runId, run.RunFolder, run.Attempted, run.FinalDecision, run.Summary);
    return run.FinalDecision == "GOAL_DONE" || run.FinalDecision == "MAX_CYCLES_REACHED";
}

}  // namespace mardotel::cycle
