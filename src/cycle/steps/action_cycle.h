// One action cycle on the active sub-goal: board discussion and work order,
// execution, validation, review and decision. Resumable: each step leaves its
// result files and the cycle state before the next begins, and a later call
// (also in a new process) runs only the steps whose results are missing or
// must be redone. Runs on the caller's thread; one cycle at a time per
// process.
#pragma once

#include <string>

namespace mardotel::cycle {

// True when the review ran and its decision was applied (the message is then
// "<Decision>: <Summary>"); false at the first failing step, with its message.
bool RunActionCycle(std::string& message);

// The first unmet prerequisite as a message for the user; empty when a cycle
// may run.
std::string CheckActionCyclePrerequisites();
bool IsActionCycleReady();

}  // namespace mardotel::cycle
