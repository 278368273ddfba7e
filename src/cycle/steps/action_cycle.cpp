#include "cycle/steps/action_cycle.h"

namespace mardotel::cycle {

bool RunActionCycle(std::string& message) {
    message = "The action cycle is not available in this build.";
    return false;
}

std::string CheckActionCyclePrerequisites() { return "The action cycle is not available in this build."; }

bool IsActionCycleReady() { return false; }

}  // namespace mardotel::cycle
