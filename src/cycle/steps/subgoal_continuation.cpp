#include "cycle/steps/subgoal_continuation.h"

namespace mardotel::cycle {

int EnsureActiveSubGoal(std::string_view, std::string_view, std::string& message) {
    message = "Sub-goal continuation is not available in this build.";
    return 0;
}

}  // namespace mardotel::cycle
