// The project side of the board discussion prompt: the active sub-goal block,
// the project context (the first non-blank definition document) and the live
// status block of an Orvistan V4 project, built from the recovery report its
// own tools write into <project>/reports.
//
// Read-only over the process-wide records and the project's files; missing
// files read as empty. Same thread rules as the project record.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// Six "Label: value" lines of the active sub-goal; two lines (its identifier
// and title) when the list does not hold it.
std::string FormatActiveSubGoalForPrompt();
// The first non-blank of the dossier, the elaboration, the goal snapshot,
// the goal package, the refined and the raw order; then the status override.
std::string BuildProjectContextForPrompt();
// The "## Live V4 Status Override" block; empty outside an Orvistan/V4
// project folder (any case, '\' read as '/') or without a recovery report.
std::string BuildOrvistanStatusOverride();

}  // namespace mardotel::cycle
