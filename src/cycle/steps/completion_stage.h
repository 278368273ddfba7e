// The completion stage: a run folder below the project's 85_Completion with
// its configuration, an evidence index and a completion report, the report
// mirrored to Build/Logs/Mardotel-Completion-last.txt in the program folder,
// and on request a model review of both through the COMPLETION stage.
// Runs on the caller's thread over the process-wide records.
#pragma once

#include <string>

namespace mardotel::cycle {

// A non-zero review flag asks for the model review. True when the files were
// written (and the review, when asked for, succeeded).
bool RunCompletionStage(int reviewFlag, std::string& message);

}  // namespace mardotel::cycle
