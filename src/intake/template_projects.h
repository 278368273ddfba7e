// New native projects made from task templates in one step, with the goal
// and the elaboration already approved so that action cycles can start at
// once: CreateTemplateProject from a main goal, a seed sub-goal table and a
// dossier; CreateBookProject from a book's title, author, genre and counts.
// The new project becomes the active one, starting from a clean record
// (nothing of the project active before carries over); its folder lies below
// the projects root given, else below the workspaces root.
//
// Failures are the result and the message, and leave the active project as
// it was: a blank name, a folder that already exists (other than one an
// interrupted creation of the same project left), a folder path too long for
// the record ("Project folder path is too long: <path>"), a book of more than
// 999 chapters, and the first file that could not be written ("Could not
// write <path>."). Same thread rules as workspace/project_record.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

bool CreateTemplateProject(std::string_view name, std::string_view projectsRoot, std::string_view mainGoal,
                           std::string_view subGoalTable, std::string_view dossier, std::string_view language,
                           std::string& message);

bool CreateBookProject(std::string_view title, std::string_view author, std::string_view genre, int chapterCount,
                       int wordCount, std::string_view projectsRoot, std::string& message);

}  // namespace mardotel::intake
