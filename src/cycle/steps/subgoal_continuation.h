// Choosing the sub-goal a cycle works on: the active one while it is open,
// else the first open one; when none is open, what the project needs next:
// the goal is done, the user must help, or work goes on under a new
// continuation sub-goal (from the continuation planner inside an autopilot
// run, from the Orvistan V4 project lane, or a generic one).
// Runs on the caller's thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// The 1-based index of the sub-goal made active; 0 when none was (the message
// and the project's LastCycleDecision say why). `runFolder` is the autopilot
// run's folder, empty outside a run.
int EnsureActiveSubGoal(std::string_view reason, std::string_view runFolder, std::string& message);

}  // namespace mardotel::cycle
