// The project's goal before any action cycle: the raw order refined by the
// DEFINITION provider into a goal package, the package approved through the
// GOAL_DEFINITION board gate, expanded by the ELABORATION provider into a
// dossier and the dossier approved through the GOAL_ELABORATION gate; and the
// bookkeeping after a definition file was edited by hand. Each operation
// rebuilds the sub-goal list where it says so, refreshes the goal state and
// saves the project state. Runs on the caller's thread over the process-wide
// records.
//
// Failures are the result and the message, never exceptions. A provider
// failure writes nothing. Every definition-file write is checked: a failed one
// ends the operation with "Could not write <path>." before a gate runs or an
// approval is recorded (files written before it in the same operation stay);
// so does an approved dossier that the goal approval cannot delete ("Could
// not delete <path>.").
// A rejection keeps the files the approval copied, and the REJECT decision
// the gate recorded stays the stage's latest one (its feedback is what the
// goal windows show) until the next change invalidates the stage again.
#pragma once

#include <string>

namespace mardotel::intake {

// 1 on success, 0 otherwise (the message says why).
int RefineGoalPackage(std::string& message);
// 1 when the board approved (or the stage has no gate board).
int ApproveGoalPackage(std::string& message);
bool DraftElaborationDossier(std::string& message);
bool ApproveElaborationDossier(std::string& message);

std::string BuildGoalRefinementPrompt();
std::string BuildElaborationPrompt();
// Three to five lines joined by CR LF, none after the last.
std::string BuildGoalStageStatusText();

// Run after the user saved the matching definition file. Without a loaded
// project they do nothing.
void MarkRawOrderChanged();
void MarkRefinedOrderChanged();
void MarkApprovedGoalPackageChanged();
void MarkElaborationWorkingChanged();
void MarkApprovedDossierChanged();

}  // namespace mardotel::intake
