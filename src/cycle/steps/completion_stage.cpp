#include "cycle/steps/completion_stage.h"

namespace mardotel::cycle {

bool RunCompletionStage(int, std::string& message) {
    message = "The completion stage is not available in this build.";
    return false;
}

}  // namespace mardotel::cycle
