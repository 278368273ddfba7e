// Choosing the sub-goal a cycle works on: the active one while it is open,
// else the first open one; when none is open, what the project needs next:
// the goal is done, the user must help, or work goes on under a new
// continuation sub-goal (from the continuation planner inside an autopilot
// run, from the Orvistan V4 project lane, or a generic one).
//
// Never fails outright: the result is the index and the message; list and
// state writes go through the workspace routines, whose failures are not
// reported here. Runs on the caller's thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// The 1-based index of the sub-goal made active; 0 when none was (the message
// and the project's LastCycleDecision say why). `runFolder` is the autopilot
// run's folder, empty outside a run; only inside a run is the planner asked.
int EnsureActiveSubGoal(std::string_view reason, std::string_view runFolder, std::string& message);

// The reason, the last cycle summary or the next-action hint mentions a
// login, a credential, a licence or the like.
bool NeedsUserHelp(std::string_view reason);
// 50_Evidence/goal_done.cfg says Status=GOAL_DONE (loosely matched). Nothing
// in the system writes it; the user or the project's own tools do.
bool HasGoalDoneMarker();
// At least one sub-goal, and every one DONE.
bool AreAllSubGoalsDone();

// Appends an OPEN "Goal Continuation" sub-goal, saves the list, makes it
// active and saves the project; its index, or 0 for a blank title.
int AddContinuationSubGoal(std::string_view title, std::string_view evidenceHint, std::string_view successHint);
int AddGenericContinuationSubGoal(std::string_view reason, std::string& message);

// The project folder lies under Orvistan/V4 (either separator, any case).
bool IsOrvistanV4ProjectFolder();
std::string GetOrvistanRecoveryStatusPath();
std::string GetOrvistanBinaryComparePath();
// Reads the project's V4 reports: done, blocked on a binary diff, or a new
// sub-goal for the next overlay (index returned) with its target file.
int ContinueOrvistanV4Lane(std::string& message);

}  // namespace mardotel::cycle
