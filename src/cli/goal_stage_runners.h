// The command line's goal, elaboration and experts stages. They prepare what
// the goal intake needs (raw order, a test goal package when no refined order
// exists, the elaboration dossier, the board members) and hand the decisions
// to the goal approvals and their board gates (intake/goal_approvals.h).
//
// Every operation returns its success and leaves a message for the user;
// failures of the operations called pass their messages through unchanged.
// Every change is saved at once by the operation that makes it. Main thread
// only; works on the one loaded project and the process-wide board records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// Writes the raw order (a blank text becomes "CLI test goal for <project>."),
// refreshes the goal state and saves the project. False, with "Could not
// write <path>.", when the raw order cannot be written.
bool SaveCliRawGoalText(std::string_view raw, std::string& message);

// The test goal package (25 lines, CR LF between) for a raw goal; a blank
// goal is replaced as in SaveCliRawGoalText.
std::string BuildCliTestGoalPackage(std::string_view raw);

// Saves the raw order, writes the test goal package as the refined order when
// that is blank, and approves the package through its gate.
bool EnsureCliGoalApproved(std::string_view raw, std::string& message);

// Saves the raw order; `refine` refines it through the DEFINITION provider;
// `approve` approves the refined order (the test package when refine is off
// and no refined order exists).
bool RunCliGoalStage(std::string_view raw, bool refine, bool approve, std::string& message);

// Approves the goal first when no approved package exists; then completes the
// given dossier with the three parts the cycle needs (a blank one is
// generated), writes it as the elaboration working file and approves it.
bool RunCliElaborationStage(std::string_view dossier, std::string& message);

// Replaces the active board's members by the experts listed (";" or ","
// between; blank: E000001, E000002, E000003). The first refused expert ends
// the call; the members added before it stay on the board.
bool PutCliExpertsOnBoard(std::string_view list, std::string& message);

// Loads a preset board when asked, puts the listed experts on the board (also
// when the board is empty), and saves the board as a new preset when a name
// is given.
bool RunCliExpertsStage(std::string_view list, std::string_view savePresetName, std::string_view loadPreset,
                        std::string& message);

}  // namespace mardotel::cli
