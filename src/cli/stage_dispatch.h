// The stage rows of a command-line run: the supplied work order for the
// cycle stages, then the steps of the stage word (goal, elaboration, experts,
// the cycle stages, autopilot, completion, fullflow and all). The caller has
// loaded the project, the boards and applied the routes; it writes the run
// summary after a row that finished.
//
// A failing step writes its row's sentence, a line break and the message as
// the command-line status and makes the row give 1. Main thread only.
#pragma once

#include <string>

#include "cli/cli_options.h"

namespace mardotel::cli {

// Runs the row of `stage`; a stage outside these rows does nothing and gives
// 0. Gives 1 after a failing step (its status written), else the verdict
// code: 0, or after REVIEW, CYCLE, FULLFLOW and ALL 2 for a RETRY and 3 for a
// BLOCKED verdict. `message` keeps the last step's message for the summary.
// `syntheticSmoke` runs the offline smoke cycle in place of the action cycle.
int RunCliStageRow(const CliOptions& options, const std::string& stage, bool syntheticSmoke, std::string& message);

}  // namespace mardotel::cli
