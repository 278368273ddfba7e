// The analysis of a scanned folder by the provider routed to the DEFINITION
// stage: the prompt (the scan file, the README's start, the user's goal), the
// parse of the model's key-and-block answer, and, when the provider fails or
// says nothing, the same analysis made from the scan alone. Either way
// 00_State/02_Agent_Project_Analysis.cfg and its Markdown twin are written
// below the folder's data root, with nine valid stage route lines.
//
// Only a provider answer changes the active project record (language, type,
// build system, summaries, stamp), and only once both files are written.
// Runs on the caller's thread; the provider runs with the folder as its
// working folder. Failures are the result and the message: no scan file, or
// an analysis file that cannot be written ("Could not write <path>.").
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

// True after a provider answer and after the fallback. `userGoal` is the goal
// the user gave when starting the project (Quick Start); blank when none.
bool RunAgentProjectAnalysis(std::string_view folder, std::string& message, std::string_view userGoal = {});

std::string BuildProjectAnalysisPrompt(std::string_view folder, std::string_view scanText,
                                       std::string_view userGoal = {});

// A canonical language label for a model's reported language; `fallback`
// (else the reported text) when no rule knows it.
std::string ResolveLanguageLabel(std::string_view reported, std::string_view fallback);

}  // namespace mardotel::intake
