/*
 * Creates or prepares a project for one task kind from command-line options. RunCliTaskWizard cuts
 * the naming fields to their record widths, resolves the kind through the alias table, and writes
 * defaults back into blank options. It then hands off to the book creator, prepares an existing
 * folder, or builds a goal text, seed rows and a dossier for CreateTemplateProject. The
 * existing-folder path adopts or reopens the folder, loads its board and marks goal and
 * elaboration ready. For three kinds it also writes the template goal and sub-goal files, then
 * saves the project state. One timestamp taken at the start stamps every seed row of the run.
 */
#include "cli/task_wizard.h"

#include <array>
#include <string_view>

#include "boards/active_board.h"
#include "intake/detail/adopted_folder.h"
#include "intake/project_adoption.h"
#include "intake/task_templates.h"
#include "intake/template_projects.h"
#include "workspace/fixed_text.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

using workspace::IsBlank;

// Goal sections and dossier lines are joined with CRLF breaks.
constexpr const char kCrLf[] = "\r\n";

enum class TaskKind { Book, ExistingCode, NewCodePlan, PlanThenCode, Prompt, FileSet, BugFix, AddTests, WriteDocs };

// The input is only trimmed and upper-cased before the exact alias match, so "bug-fix" and
// "BUGFIX" both find BugFix while "bug fix" finds nothing.
struct KindAliases {
    TaskKind kind;
    const char* name;  // as the --folder message names it
    std::array<std::string_view, 3> aliases;
};
// No alias appears in two rows, so the first match is the only one.
constexpr KindAliases kKinds[] = {
    {TaskKind::Book, "book", {"BOOK", "WRITE-BOOK", "WRITEBOOK"}},
    {TaskKind::ExistingCode, "existing-code", {"EXISTING-CODE", "EXISTINGCODE", "CODE"}},
    {TaskKind::NewCodePlan, "new-code-plan", {"NEW-CODE-PLAN", "NEWCODEPLAN", "PLAN"}},
    {TaskKind::PlanThenCode, "plan-then-code", {"PLAN-THEN-CODE", "PLANTHENCODE", "IDEA"}},
    {TaskKind::Prompt, "prompt", {"PROMPT", "PROMPT-DISCOVERY", "PROMPTDISCOVERY"}},
    {TaskKind::FileSet, "file-set", {"FILE-SET", "FILESET", "FILES"}},
    {TaskKind::BugFix, "bug-fix", {"BUG-FIX", "BUGFIX", "BUG"}},
    {TaskKind::AddTests, "add-tests", {"ADD-TESTS", "ADDTESTS", "TESTS"}},
    {TaskKind::WriteDocs, "write-docs", {"WRITE-DOCS", "WRITEDOCS", "DOCS"}},
};

// Returns null for a blank or unknown kind; the caller then reports the Kind text.
const KindAliases* FindKind(std::string_view kind) {
    const std::string key = workspace::UpperAscii(workspace::Trim(kind));
    for (const KindAliases& k : kKinds)
        for (std::string_view alias : k.aliases)
            if (key == alias) return &k;
    return nullptr;
}

// Only a blank value is replaced, so a value the user supplied always wins, and the default is
// written back into the request.
void Default(std::string& value, std::string_view fallback) {
    if (IsBlank(value)) value = std::string(fallback);
}

// For example, Dossier("Do X.") gives "# Execution Dossier", an empty line, then "Do X.", with
// CRLF breaks.
std::string Dossier(std::string_view line) {
    return std::string("# Execution Dossier") + kCrLf + kCrLf + std::string(line);
}

// The folder loaded when it holds a project, else adopted; then counted as
// ready, and for the three goal kinds given the template's goal and rows.
bool PrepareExistingFolder(const KindAliases& kind, CliTaskRequest& req, const std::string& stamp,
                           std::string& message) {
    // The bug-fix default is set before the folder check, so it is written back even when --folder
    // is missing.
    if (kind.kind == TaskKind::BugFix) Default(req.Description, "Fix the reported bug and keep existing behavior stable.");
    if (IsBlank(req.Folder)) {
        message = std::string("--folder is required for ") + kind.name + " task.";
        return false;
    }
    const std::string folder = intake::detail::NormalizeAdoptedFolder(workspace::Trim(req.Folder));
    // Adoption reopens a folder that holds a project (LoadProject) and adopts
    // any other; either way only after its check that the sidecar is real.
    if (!intake::AdoptExistingProject(folder, message)) return false;
    // Runs only after adoption has succeeded.
    boards::LoadActiveBoard();
    workspace::ProjectRecord& r = workspace::ActiveProject();
    // These flags reach the state file only through the SaveProjectState call at the end.
    r.GoalReady = 1;
    r.ElaborationReady = 1;

    std::string goal, rows;
    const std::string name = r.ProjectName;
    // ExistingCode leaves goal empty, so the folder's goal and sub-goal files are not touched.
    switch (kind.kind) {
        case TaskKind::BugFix:
            goal = intake::BuildBugFixGoalText(name, req.Description);
            rows = intake::BuildBugFixSeedRows(stamp);
            break;
        case TaskKind::AddTests:
            goal = intake::BuildAddTestsGoalText(name);
            rows = intake::BuildAddTestsSeedRows(stamp);
            break;
        case TaskKind::WriteDocs:
            goal = intake::BuildDocsGoalText(name);
            rows = intake::BuildDocsSeedRows(stamp);
            break;
        default:
            break;
    }
    // The goal file is written before the CSV. If the CSV write fails, the new goal stays on disk
    // and the writer's message is returned. LoadSubGoals then rereads the rows just written.
    if (!goal.empty()) {
        if (!workspace::WriteTextFileOrSay(workspace::GetMainGoalPath(), goal, message) ||
            !workspace::WriteTextFileOrSay(workspace::GetSubGoalsCsvPath(), rows, message))
            return false;
        workspace::LoadSubGoals();
    }
    // The path is taken before saving so that the failure message can name the state file.
    const std::string statePath = workspace::GetActiveStateCfgPath();
    if (!workspace::SaveProjectState()) {
        message = "Could not write " + statePath + ".";
        return false;
    }
    return true;
}

// The plan file's text: a missing file reads as blank (the project starts
// from the Implement goal alone); one that is there but cannot be read fails
// the task rather than pass for an empty plan.
bool ReadPlanFile(const std::string& path, std::string& text, std::string& message) {
    const std::string trimmed = workspace::Trim(path);
    // The trimmed path is the one read and the one the failure message shows.
    switch (workspace::ReadTextFileChecked(trimmed, text)) {
        case workspace::TextReadStatus::Ok:
            return true;
        case workspace::TextReadStatus::Missing:
            text.clear();
            return true;
        case workspace::TextReadStatus::Unreadable:
            break;
    }
    message = "--plan-file names no readable file: " + trimmed;
    return false;
}

// The request's texts that name things cut to their record widths, never
// inside a character: a title or name longer than a folder name may be
// would otherwise fail only when the project folder is made.
void CutToWidths(CliTaskRequest& req) {
    req.Kind = workspace::FixedText<32>(req.Kind).str();
    req.Title = workspace::FixedText<256>(req.Title).str();
    req.Name = workspace::FixedText<128>(req.Name).str();
}

}  // namespace

bool RunCliTaskWizard(CliTaskRequest& req, std::string& message) {
    // Taken once, so every seed row of this run carries the same stamp.
    const std::string stamp = workspace::GetTimestamp();
    // The cut comes before the kind lookup, so an overlong Kind is compared and reported in its
    // cut form.
    CutToWidths(req);
    const KindAliases* kind = FindKind(req.Kind);
    if (!kind) {
        message = "Unknown task type: " + req.Kind;
        return false;
    }
    std::string goal, rows, dossier, language;
    switch (kind->kind) {
        case TaskKind::Book:
            Default(req.Title, "Book Project");
            Default(req.Author, "Mardotel");
            // Counts below one, including negative ones, fall back to a default: for example,
            // --chapters 0 becomes 10 and a word count of 0 becomes 50000.
            if (req.Chapters < 1) req.Chapters = 10;
            if (req.WordCount < 1) req.WordCount = 50000;
            Default(req.Genre, "Fiction");
            // The book kind returns here and never reaches CreateTemplateProject.
            return intake::CreateBookProject(req.Title, req.Author, req.Genre, req.Chapters, req.WordCount,
                                             req.OutputFolder, message);
        case TaskKind::ExistingCode:
        case TaskKind::BugFix:
        case TaskKind::AddTests:
        case TaskKind::WriteDocs:
            return PrepareExistingFolder(*kind, req, stamp, message);
        case TaskKind::NewCodePlan: {
            Default(req.Name, "CodePlan");
            // Checked after the name default, so the default name is written back even when this
            // check fails.
            if (IsBlank(req.PlanFile)) {
                message = "--plan-file is required for new-code-plan task.";
                return false;
            }
            Default(req.Lang, "PowerBASIC");
            std::string plan;
            if (!ReadPlanFile(req.PlanFile, plan, message)) return false;
            goal = intake::BuildImplementGoalText(req.Name, req.Lang);
            // A missing or blank plan leaves only the Implement goal. Otherwise the plan follows
            // under "## Source Plan" after an empty line.
            if (!IsBlank(plan)) goal += std::string(kCrLf) + kCrLf + "## Source Plan" + kCrLf + kCrLf + plan;
            rows = intake::BuildImplementSeedRows(stamp);
            dossier = Dossier("Implement the approved plan using " + req.Lang + ".");
            // Only new-code-plan and plan-then-code pass a language; prompt and file-set leave it
            // empty.
            language = req.Lang;
            break;
        }
        case TaskKind::PlanThenCode:
            Default(req.Name, "PlannedProduct");
            Default(req.Description, "Create a stable and maintainable implementation from this idea.");
            Default(req.Lang, "PowerBASIC");
            // The description is appended even when it is the default, so this goal always has a
            // Rough Idea section.
            goal = intake::BuildPlanAndBuildGoalText(req.Name, req.Lang) + kCrLf + kCrLf + "## Rough Idea" + kCrLf +
                   kCrLf + req.Description;
            rows = intake::BuildPlanAndBuildSeedRows(stamp);
            dossier = Dossier("First produce a detailed plan, then implement it using " + req.Lang + ".");
            language = req.Lang;
            break;
        case TaskKind::Prompt:
            Default(req.Name, "PromptDiscovery");
            Default(req.Prompt, "Build this requested feature with stable defaults.");
            // The prompt is appended the same way, so the goal always ends with an Original Prompt
            // section.
            goal = intake::BuildDiscoverGoalText(req.Name) + kCrLf + kCrLf + "## Original Prompt" + kCrLf + kCrLf +
                   req.Prompt;
            rows = intake::BuildDiscoverSeedRows(stamp);
            dossier = Dossier("Discover what needs to be built from the prompt, then plan and implement iteratively.");
            break;
        case TaskKind::FileSet:
            Default(req.Name, "FileSetProject");
            // A given folder replaces the name with its last path part; trailing backslashes are
            // stripped first, so "C:\src\app\" gives "app".
            if (!IsBlank(req.Folder))
                req.Name = workspace::GetFileNamePart(workspace::TrimTrailingBackslashes(req.Folder));
            goal = intake::BuildRefactorGoalText(req.Name, "");
            rows = intake::BuildRefactorSeedRows(stamp);
            dossier = Dossier("Focus on the targeted files. Preserve behavior while improving structure.");
            break;
    }
    // Every template kind meets here with its goal, rows, dossier and the language, which may be
    // empty.
    return intake::CreateTemplateProject(req.Name, req.OutputFolder, goal, rows, dossier, language, message);
}

}  // namespace mardotel::cli
