// The autopilot: up to a maximum number of action cycles under the project's
// autopilot lock, deciding after each cycle's review whether to go on, to
// re-plan through the continuation planner, or to stop; the completion stage
// after GOAL_DONE; a run folder with its configuration, cycle log, per-cycle
// status files and final report.
//
// Only a missing cycle prerequisite and a refused lock return before a run
// folder exists; every other way out writes the final report and releases
// the lock. A run that is killed leaves its placeholder report and the lock.
// The cycle time-out is recorded in the run's files, never enforced here.
// Runs on the caller's thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

struct AutopilotOptions {
    int MaxCycles = 0;            // below 1: the default (5)
    int MaxRetries = 0;           // below 1: the default (2)
    int CycleTimeoutSeconds = 0;  // run-only cycle time-out; 0: the setting
};

// True when the run ended with GOAL_DONE or MAX_CYCLES_REACHED, the message
// then being the run's report; false with the reason otherwise. The options'
// cycle time-out holds for this run only and is put back afterwards.
bool RunAutopilot(const AutopilotOptions& options, std::string& message);

int GetDefaultAutopilotMaxCycles();
int GetDefaultAutopilotMaxRetries();

// Makes an open sub-goal the active one before a cycle (the continuation
// planner may be asked, inside this run folder); false when none could be.
bool EnsureAutopilotSubGoal(std::string_view runFolder, std::string& message);

}  // namespace mardotel::cycle
