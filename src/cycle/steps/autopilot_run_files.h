// The files an autopilot run keeps below the project's data root, in
// 80_Autopilot: the lock that keeps a second run off the project, and per run
// (a folder named by the run identifier) its configuration, cycle log,
// per-cycle status files, board plans and final report; plus the copy of the
// latest report below the program folder, the classification of a failure
// into a terminal reason and the sub-goal counters the reports show.
//
// The lock is taken atomically: the complete lock text appears under its name
// only if the name was free, so of two runs started together exactly one
// holds it. A blank lock file (an older program's leftover) counts as free.
// Files read and written back whole (cycle log, board plans) are never
// replaced after a read error; the file stays and a log line says so. Other
// unwritable run files are not reported. Path builders give the empty text
// when no project is loaded. Runs on the autopilot's thread over the
// process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

std::string BuildAutopilotRunID();

std::string GetAutopilotRoot();
std::string GetAutopilotLockPath();
std::string GetAutopilotRunFolder(std::string_view runId);
std::string GetRunConfigPath(std::string_view runFolder);
std::string GetCycleLogPath(std::string_view runFolder);
std::string GetBoardPlansPath(std::string_view runFolder);
std::string GetFinalReportPath(std::string_view runFolder);
std::string GetCycleStatusPath(std::string_view runFolder, int cycleNumber);
std::string GetAutopilotMirrorPath();

// False with "LOCKED | ..." (the held lock's text) or the root failure as
// message; every refusal also writes the locked-run report to the mirror.
bool AcquireAutopilotLock(std::string_view runId, std::string& message);
void ReleaseAutopilotLock();
// Removes the lock this process took, if it still holds it; any thread.
void ReleaseHeldAutopilotLock();
bool ClearAutopilotLock(std::string& message);
void WriteLockedAutopilotReport(std::string_view statusText);

// The run configuration 00_Run.cfg.
void WriteAutopilotRunConfig(std::string_view runFolder, std::string_view runId, int maxCycles, int maxRetries,
                             int timeoutSeconds);
// A cycle log holding only its header line, replacing any file there.
void StartCycleLog(std::string_view runFolder);
void AppendCycleLogRow(std::string_view runFolder, int cycleNumber, std::string_view cycleId,
                       std::string_view subGoalId, std::string_view decision, std::string_view summary,
                       std::string_view terminalReason);
// TimeoutSeconds is the autopilot's cycle time-out setting.
void WriteCycleStatus(std::string_view runFolder, int cycleNumber, std::string_view cycleId,
                      std::string_view subGoalId, std::string_view decision, std::string_view terminalReason,
                      std::string_view summary);
void AppendBoardPlan(std::string_view runFolder, std::string_view heading, std::string_view text);

std::string ClassifyTerminalReason(std::string_view text);
std::string ClassifyValidationOutcome(std::string_view text);

int CountSubGoalsWithStatus(std::string_view status);
int CountOpenSubGoals();
std::string FormatSubGoalCounts();
std::string CleanCycleLogField(std::string_view text);

}  // namespace mardotel::cycle
