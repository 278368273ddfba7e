#include "cycle/steps/board_gate_run.h"

namespace mardotel::cycle {

bool RunBoardGate(std::string_view, std::string_view, std::string& message) {
    message = "Board gates are not available in this build.";
    return false;
}

std::string BuildBoardGatePrompt(std::string_view, std::string_view, std::string_view) { return {}; }

bool ParseBoardGateDecision(std::string_view, std::string_view, std::string_view, boards::BoardGate&) { return false; }

}  // namespace mardotel::cycle
