// Smoke profiles: named sets of command-line defaults (--smoke, --smoke-profile)
// that let one short command exercise the system without providers. A
// profile fills the options the user left blank; the report profiles
// (PROVIDERS, PROBE, LOCAL) lead to one of the smoke reports
// (smoke_reports.h), the synthetic ones (MINIMAL, ALL, FULL) to the stage
// flow with the offline smoke cycle in place of provider cycles.
// Profile names are matched by their loose key. Stateless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::cli {

// Fills the options in place (the stage word, project name, goal, elaboration
// and cycle texts, expert list and the goal stage's two switches). A blank
// name succeeds and changes nothing; an unknown one fails with
// "Unknown smoke profile: " and its loose key, and changes nothing.
bool ApplyCliSmokeProfile(std::string_view profile, std::string& stage, std::string& project, std::string& rawGoal,
                          std::string& elaboration, std::string& cycleText, std::string& experts, bool& runAi,
                          bool& approve, std::string& message);

// The profile names --smoke accepts, in lower case.
std::vector<std::string> ListSmokeProfileNames();

// The board specs of a synthetic profile: fills the blank ones among
// default, goal, elaboration and cycle, and gives true for MINIMAL, ALL and
// FULL; any other profile gives false and changes nothing.
bool ApplySyntheticSmokeBoards(std::string_view profile, std::string& defaultBoard, std::string& goalBoard,
                               std::string& elabBoard, std::string& cycleBoard);

}  // namespace mardotel::cli
