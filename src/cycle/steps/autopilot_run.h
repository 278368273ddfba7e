// The autopilot: up to a maximum number of action cycles under the project's
// autopilot lock, deciding after each cycle's review whether to go on, to
// re-plan through the continuation planner, or to stop; the completion stage
// after GOAL_DONE; a run folder with its configuration, cycle log, per-cycle
// status files and final report. Runs on the caller's thread.
#pragma once

#include <string>

namespace mardotel::cycle {

struct AutopilotOptions {
    int MaxCycles = 0;            // below 1: the default (5)
    int MaxRetries = 0;           // below 1: the default (2)
    int CycleTimeoutSeconds = 0;  // run-only cycle time-out; 0: the setting
};

// True when the run ended with GOAL_DONE or MAX_CYCLES_REACHED.
bool RunAutopilot(const AutopilotOptions& options, std::string& message);

}  // namespace mardotel::cycle
