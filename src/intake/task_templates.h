// The fixed material of the task kinds a project can start from: a Markdown
// main goal per kind (a "# <Kind>: <name>" heading, an empty line and two or
// three fixed lines, every line ended by CR LF) and a seed sub-goal table per
// kind (the sub-goal header line and fixed rows SG001 onward, each row ended
// by the LastUpdated stamp given and CR LF), and the book's goal, chapter
// table and execution dossier. Names and counts are inserted unchanged.
// Pure; never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

std::string BuildImplementGoalText(std::string_view name, std::string_view language);
std::string BuildPlanAndBuildGoalText(std::string_view name, std::string_view language);
std::string BuildDiscoverGoalText(std::string_view name);
std::string BuildRefactorGoalText(std::string_view name, std::string_view fileCountText);
std::string BuildBugFixGoalText(std::string_view name, std::string_view bugDescription);
std::string BuildAddTestsGoalText(std::string_view name);
std::string BuildDocsGoalText(std::string_view name);

std::string BuildImplementSeedRows(std::string_view stamp);
std::string BuildPlanAndBuildSeedRows(std::string_view stamp);
std::string BuildDiscoverSeedRows(std::string_view stamp);
std::string BuildRefactorSeedRows(std::string_view stamp);
std::string BuildBugFixSeedRows(std::string_view stamp);
std::string BuildAddTestsSeedRows(std::string_view stamp);
std::string BuildDocsSeedRows(std::string_view stamp);

std::string BuildBookGoalText(std::string_view title, std::string_view author, std::string_view genre,
                              int chapterCount, int wordCount);
// One row per chapter; identifiers keep the last three digits of the number.
std::string BuildBookSubGoalRows(int chapterCount, std::string_view stamp);
std::string BuildBookExecutionDossier(std::string_view title);

}  // namespace mardotel::intake
