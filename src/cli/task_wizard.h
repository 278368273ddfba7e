// --task: a project for one kind of task in one step, without a dialog. A
// new native project from a task template (book, new-code-plan,
// plan-then-code, prompt, file-set), or an existing folder loaded or adopted
// (existing-code), for bug-fix, add-tests and write-docs with the template's
// main goal and seed sub-goals written into it. Either way the project ends
// active with its goal and elaboration counted as ready.
//
// The kind is compared trimmed and upper-cased with each kind's aliases,
// exactly; the kind, title and name are first cut to their record widths
// (31, 255 and 127 bytes), so a name always fits a folder name. A plan file
// that does not exist reads as an empty plan. Failures are the result and a
// message: an unknown kind, a missing --folder or a blank --plan-file, a plan
// file that is there but cannot be read, or the message of
// the creating, loading or adopting operation, or of the first goal file that
// cannot be written. Main thread only.
#pragma once

#include <string>

namespace mardotel::cli {

// The task options of one run; RunCliTaskWizard writes its defaults back.
struct CliTaskRequest {
    std::string Kind, Title, Author, Genre;
    int Chapters = 0, WordCount = 0;
    std::string Folder, Description, PlanFile, Lang, Prompt, Name, OutputFolder;
};

bool RunCliTaskWizard(CliTaskRequest& request, std::string& message);

}  // namespace mardotel::cli
