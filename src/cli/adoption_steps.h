// The adoption and task steps of a command-line run, between the smoke
// reports and the project load: --adopt-folder alone adopts and ends the run
// with the adoption summary; with --adopt-then it adopts and hands the
// adopted project and the stage to the rest of the run; --task creates or
// prepares the task's project and ends the run (a dry run or the dashboard)
// or, with --auto-run, hands it to the stage run (CYCLE when no stage was
// given).
//
// Each step that ends the run writes its status and gives the exit code; a
// failing one writes its sentence, a line break and the operation's message
// and gives 1. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"

namespace mardotel::cli {

// The stage an adopt folder without --adopt-then runs: adoption only.
inline constexpr const char kAdoptStage[] = "ADOPT";

// Runs the adoption and task steps the options ask for. Gives the exit code
// when the run ends here; nothing when it goes on, with the options' project
// name and folder and `stage` set to what the run goes on with.
std::optional<int> RunCliAdoptionAndTask(CliOptions& options, std::string& stage, std::string& message);

// Fills the expert library, presets, active board and stage board routing,
// then applies the options' provider routes and board routing (each saved by
// its own writer); the exit code 1 after a failure, its status written.
std::optional<int> LoadBoardsAndApplyRoutes(const CliOptions& options, std::string& message);

// The status of an adoption-only run: ten CR LF lines, none after the last.
std::string BuildAdoptionSummary(const std::string& message);

}  // namespace mardotel::cli
