// The adoption setup: turns an adopted folder's analysis
// (00_State/02_Agent_Project_Analysis.cfg) into the project's working
// material: the raw and refined goal, the elaboration working draft, emptied
// approved definition files, the sub-goal list, a working board of experts,
// the record of what was done (00_State/03_Adoption_Setup.cfg) and the
// application's nine stage routes, saved in the settings. Goal and
// elaboration are left as unapproved drafts; the caller saves the project.
//
// Every file is written checked: the first that cannot be written ends the
// setup with "Could not write <path>." before any route or setting changes.
// Runs on the caller's thread over the process-wide project, board and
// settings records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

// True with "Adoption setup prepared in the Mardotel sidecar."; false with
// "Agent analysis is missing." when the analysis file is missing or blank,
// or with the write that failed.
bool RunAdoptionSetup(std::string_view folder, std::string& message);

// The draft of 23_Elaboration_Working.md; CR LF lines, none after the last.
std::string BuildAdoptionElaborationDraft(std::string_view projectName, std::string_view purpose,
                                          std::string_view gaps);
// The seed experts of a language's board, one identifier a line.
std::string GetDefaultExpertSeeds(std::string_view language);
// Replaces the active project's sub-goal list with one row per non-blank
// line of `listText` (a list item's text, else the trimmed line); line n
// gives SG + n in at least three digits (SG001, SG1000) and priority n, so
// every line counts and no identifier repeats. False when the file cannot be
// written.
bool WriteAdoptionSubGoals(std::string_view listText);
// The identifier of the first loaded board preset whose name holds the
// language's loose key; empty when none.
std::string FindBoardPresetForLanguage(std::string_view language);
// Fills and saves the active board: from the language's preset when one
// loads, else from the language's seed experts. False only when the board
// could not be saved ("Could not write <path>." in `status`).
bool ProposeAdoptionBoard(std::string_view language, std::string_view boardType, std::string& status);
// Stores each understood "Stage=route" line in the settings (the caller
// saves them); later lines for a stage win.
void ApplyStageRoutes(std::string_view routeLines);

}  // namespace mardotel::intake
