// The autopilot's step after a successful cycle, kept apart from the run so
// that every row of its decision table can be reached, including decisions
// the review step of this build never stores. Same thread rules as the run.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle::detail {

struct AutopilotRunState {
    std::string RunFolder;
    int MaxRetries = 0;
    std::string SubGoal;  // the sub-goal of the cycle just run
    int Attempted = 0;    // the number of the last cycle that found a sub-goal
    std::string FinalDecision;
    std::string Summary;
};

// Acts on the cycle's decision word (trimmed, upper case): true to go on
// with the next cycle; false when the run stops, with the final decision and
// summary set. May ask the continuation planner or the sub-goal
// continuation, and resets RetryCount after a re-plan at the retry limit.
bool ContinueAfterDecision(std::string_view decision, std::string_view cycleMessage, AutopilotRunState& run);

}  // namespace mardotel::cycle::detail
