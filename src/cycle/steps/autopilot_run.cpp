#include "cycle/steps/autopilot_run.h"

namespace mardotel::cycle {

bool RunAutopilot(const AutopilotOptions&, std::string& message) {
    message = "The autopilot is not available in this build.";
    return false;
}

}  // namespace mardotel::cycle
