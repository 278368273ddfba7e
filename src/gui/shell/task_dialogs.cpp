/*
 * Nine task-launch dialogs share one table-driven build: each TaskDialogSpec names a kind, its
 * title, height, button texts and an ordered field list, which TaskDialogTemplate lays out in rows
 * and InitTaskDialog colours and fills with lists and defaults. On the action click, BuildLaunch
 * reads the fields, runs the kind's checks and composes a folder and prompt lines. A failure shows
 * the first check's message and keeps the dialog open. A success stores the folder and joined
 * prompt in the process-wide LaunchRequest through QueueProjectLaunch and ends with 1. Exported
 * helpers parse numbers, resolve new project folders and open a dialog by kind key.
 */
#include "gui/shell/task_dialogs.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "base/text.h"
#include "gui/shell/dialog_toolkit.h"
#include "intake/task_templates.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// Language-hint lists put "Auto-detect" ahead of these eight, giving nine entries, while
// FillLanguageList offers just the eight.
constexpr std::array<const char*, 8> kLanguages = {"PowerBASIC", "Python", "TypeScript", "C / C++",
                                                   "C#",         "Rust",   "Go",         "Java"};
constexpr std::array<const char*, 9> kGenres = {"Fiction", "Non-Fiction", "Technical", "Biography", "Science Fiction",
                                                "Fantasy", "Thriller",    "Romance",   "History"};
constexpr std::array<const char*, 7> kBuildSystems = {"Auto-detect", "Makefile",  "CMake",        "npm / Node",
                                                      "Cargo",       "MSBuild", "Custom script"};

// Line, Multi and Combo become a caption plus an edit, a multi-line edit or a combo box. Folder
// becomes a caption, a read-only edit and a Browse button, and Note becomes one wide label with no
// caption.
enum class FieldKind { Line, Multi, Combo, Folder, Note };

// A field's role fixes all its control ids: TaskFieldId gives the input, kTaskCaptionBase plus the
// role gives the caption, and TaskBrowseId gives a folder's button.
struct Field {
    TaskFieldRole role;
    const char* caption;
    FieldKind kind;
};

// key is matched against the trimmed, upper-cased request. height sets the dialog height and, less
// 48, the top of the action and Cancel buttons. messageTitle titles the warning box for a failed
// check.
struct TaskDialogSpec {
    const char* key;
    const char* title;
    int height;
    const char* header;
    const char* action;
    const char* messageTitle;
    std::vector<Field> fields;
};

// Built once, on the first call, and never changed afterwards, so the pointers FindSpec hands out
// stay valid for the program's life, including the one captured by the dialog procedure.
const std::vector<TaskDialogSpec>& Specs() {
    static const std::vector<TaskDialogSpec> specs = {
        {"WRITE_BOOK", "New Book Project", 340, "Create a new book project", "Create Book Project", "Book Project",
         {{kRoleTitle, "Book Title:", FieldKind::Line},
          {kRoleAuthor, "Author:", FieldKind::Line},
          {kRoleGenre, "Genre:", FieldKind::Combo},
          {kRoleChapters, "Chapters:", FieldKind::Line},
          {kRoleWords, "Target Word Count:", FieldKind::Line},
          {kRoleOutputFolder, "Output Folder:", FieldKind::Folder}}},
        {"EXISTING_CODE", "Adopt Existing Code Project", 300, "Adopt an existing codebase", "Adopt Project",
         "Existing Code",
         {{kRoleProjectFolder, "Project Folder:", FieldKind::Folder},
          {kRoleProjectName, "Project Name:", FieldKind::Line},
          {kRoleLanguageHint, "Language:", FieldKind::Combo},
          {kRoleBuildSystem, "Build System:", FieldKind::Combo}}},
        {"NEW_CODE_PLAN", "New Code from Existing Plan", 300, "Create a project from an existing specification",
         "Create Project", "New Code from Plan",
         {{kRolePlanFile, "Plan File:", FieldKind::Folder},
          {kRoleLanguage, "Language:", FieldKind::Combo},
          {kRoleProjectName, "Project Name:", FieldKind::Line},
          {kRoleOutputFolder, "Output Folder:", FieldKind::Folder}}},
        {"PLAN_THEN_CODE", "Create Plan, Then Code", 340, "Start with a rough idea", "Create Project",
         "Plan Then Code",
         {{kRoleDescription, "Description:", FieldKind::Multi},
          {kRoleLanguage, "Language:", FieldKind::Combo},
          {kRoleProjectName, "Project Name:", FieldKind::Line},
          {kRoleOutputFolder, "Output Folder:", FieldKind::Folder}}},
        {"PROMPT_DISCOVERY", "Develop from Prompt", 340, "Give Mardotel a free-form prompt", "Create Project",
         "Prompt Discovery",
         {{kRolePrompt, "Your Prompt:", FieldKind::Multi},
          {kRoleProjectName, "Project Name:", FieldKind::Line},
          {kRoleOutputFolder, "Output Folder:", FieldKind::Folder}}},
        {"FILE_SET", "Work on a Set of Files", 280, "Create a focused file-set project", "Create Project", "File Set",
         {{kRoleProjectName, "Project Name:", FieldKind::Line},
          {kRoleTargetFolder, "Target Folder:", FieldKind::Folder},
          {kRoleNote,
           "Tip: After creating the project, use the Goal Definition dialog to specify exact file names or masks.",
           FieldKind::Note}}},
        {"BUG_FIX", "Fix a Bug", 300, "Fix a bug in an existing project", "Load Project", "Bug Fix",
         {{kRoleBugDescription, "Bug Description:", FieldKind::Multi},
          {kRoleProjectFolder, "Project Folder:", FieldKind::Folder},
          {kRoleProjectName, "Project Name:", FieldKind::Line}}},
        {"ADD_TESTS", "Add Tests", 300, "Add tests to an existing project", "Load Project", "Add Tests",
         {{kRoleFocusAreas, "Focus Areas:", FieldKind::Multi},
          {kRoleProjectFolder, "Project Folder:", FieldKind::Folder},
          {kRoleProjectName, "Project Name:", FieldKind::Line}}},
        {"WRITE_DOCS", "Write Documentation", 300, "Write documentation for an existing project", "Load Project",
         "Write Documentation",
         {{kRoleFocusAreas, "Focus Areas:", FieldKind::Multi},
          {kRoleProjectFolder, "Project Folder:", FieldKind::Folder},
          {kRoleProjectName, "Project Name:", FieldKind::Line}}},
    };
    return specs;
}

// Trims and upper-cases ASCII first, so " bug_fix" finds the BUG_FIX entry; an unknown key gives
// nullptr.
const TaskDialogSpec* FindSpec(const std::string& key) {
    const std::string upper = base::UpperAscii(workspace::Trim(key));
    for (const TaskDialogSpec& spec : Specs())
        if (upper == spec.key) return &spec;
    return nullptr;
}

// All field columns share one right edge at 610. A plain field runs from 150 for 460 units; a
// folder edit ends at 150 + 370 = 520 and is followed by a 10-unit gap and the 80-wide Browse
// button from 530.
constexpr int kCaptionLeft = 20, kCaptionWidth = 120, kFieldLeft = 150, kFirstRowTop = 52;
constexpr int kFieldWidth = 460, kFolderFieldWidth = 370, kBrowseLeft = 530;
constexpr int kLineHeight = 22, kMultiHeight = 66, kNoteHeight = 36, kRowGap = 10;

int RowHeight(FieldKind kind) {
    switch (kind) {
        case FieldKind::Multi: return kMultiHeight;
        case FieldKind::Note: return kNoteHeight;
        default: return kLineHeight;
    }
}

platform::DialogTemplate TaskDialogTemplate(const TaskDialogSpec& spec) {
    platform::DialogTemplate dialog;
    dialog.title = spec.title;
    dialog.width = 640;
    dialog.height = spec.height;
    PlaceOnScreenCentre(dialog);
    dialog.items.push_back({kTaskDialogHeaderId, DialogItemKind::Label, spec.header, 20, 16, 560, 22});
    // Rows stack from y 52, each one advancing by its height plus 10. The six single-line rows of
    // WRITE_BOOK start at 52, 84, 116, 148, 180 and 212, and the last ends at 234, above that
    // dialog's buttons at 340 - 48 = 292.
    int top = kFirstRowTop;
    for (const Field& field : spec.fields) {
        const int height = RowHeight(field.kind);
        const int fieldId = TaskFieldId(field.role);
        switch (field.kind) {
            case FieldKind::Note:
                // A note spans from the caption column to the fields' right edge: it starts at x
                // 20 and is 150 + 460 - 20 = 590 wide.
                dialog.items.push_back({fieldId, DialogItemKind::Label, field.caption, kCaptionLeft, top,
                                        kFieldLeft + kFieldWidth - kCaptionLeft, height});
                break;
            case FieldKind::Folder:
                // Captions sit 3 units lower than their fields, so an 18-high label lies inside a
                // 22-high row.
                dialog.items.push_back({kTaskCaptionBase + field.role, DialogItemKind::Label, field.caption,
                                        kCaptionLeft, top + 3, kCaptionWidth, 18});
                dialog.items.push_back({fieldId, DialogItemKind::Edit, "", kFieldLeft, top, kFolderFieldWidth, height,
                                        platform::kItemReadOnly});
                dialog.items.push_back(
                    {TaskBrowseId(field.role), DialogItemKind::Button, "Browse...", kBrowseLeft, top, 80, height});
                break;
            default: {
                const DialogItemKind kind = field.kind == FieldKind::Multi   ? DialogItemKind::MultiEdit
                                            : field.kind == FieldKind::Combo ? DialogItemKind::ComboBox
                                                                             : DialogItemKind::Edit;
                dialog.items.push_back({kTaskCaptionBase + field.role, DialogItemKind::Label, field.caption,
                                        kCaptionLeft, top + 3, kCaptionWidth, 18});
                dialog.items.push_back({fieldId, kind, "", kFieldLeft, top, kFieldWidth, height});
                break;
            }
        }
        top += height + kRowGap;
    }
    const int buttonTop = spec.height - 48;
    dialog.items.push_back({kTaskDialogActionId, DialogItemKind::Button, spec.action, 150, buttonTop, 160, 32});
    dialog.items.push_back({kTaskDialogCancelId, DialogItemKind::Button, "Cancel", 330, buttonTop, 100, 32});
    return dialog;
}

void ApplyHeaderColors(DialogWindow& window, int id) { SetControlColors(window, id, kBlueText, kBlueBack); }
void ApplyLabelColors(DialogWindow& window, int id) { SetControlColors(window, id, kAmberText, kAmberBack); }
void ApplyInputColors(DialogWindow& window, int id) { SetControlColors(window, id, kGreenText, kGreenBack); }
void ApplyButtonColors(DialogWindow& window, int id) { SetControlColors(window, id, kAmberText, kAmberBack); }

// Clears the list before adding, so a refill never doubles it, and selects the first entry so the
// combo starts with a choice made.
void FillCombo(DialogWindow& window, int id, const char* const* texts, std::size_t count) {
    window.ClearEntries(id);
    for (std::size_t i = 0; i < count; ++i) window.AddEntry(id, texts[i]);
    window.SelectEntry(id, 0);
}

// Colouring comes first, then list contents and default values. A Note gets only its own label
// colours, since it has no caption or input, and only folder rows have a Browse button to colour.
void InitTaskDialog(DialogWindow& window, const TaskDialogSpec& spec) {
    ApplyAppIconToWindow(window);
    ApplyHeaderColors(window, kTaskDialogHeaderId);
    for (const Field& field : spec.fields) {
        const int id = TaskFieldId(field.role);
        if (field.kind == FieldKind::Note) {
            ApplyLabelColors(window, id);
            continue;
        }
        ApplyLabelColors(window, kTaskCaptionBase + field.role);
        ApplyInputColors(window, id);
        if (field.kind == FieldKind::Folder) ApplyButtonColors(window, TaskBrowseId(field.role));
    }
    ApplyButtonColors(window, kTaskDialogActionId);
    ApplyButtonColors(window, kTaskDialogCancelId);
    // Book fields start at 10 chapters and 50000 words, which pass the chapter and word checks
    // unchanged; output and target folders start at the workspaces root.
    const std::string root = workspace::GetWorkspacesRoot();
    for (const Field& field : spec.fields) {
        const int id = TaskFieldId(field.role);
        switch (field.role) {
            case kRoleGenre: FillCombo(window, id, kGenres.data(), kGenres.size()); break;
            case kRoleLanguage: FillLanguageList(window, id); break;
            case kRoleLanguageHint:
                window.ClearEntries(id);
                window.AddEntry(id, "Auto-detect");
                for (const char* language : kLanguages) window.AddEntry(id, language);
                window.SelectEntry(id, 0);
                break;
            case kRoleBuildSystem: FillCombo(window, id, kBuildSystems.data(), kBuildSystems.size()); break;
            case kRoleChapters: SetControlText(window, id, "10"); break;
            case kRoleWords: SetControlText(window, id, "50000"); break;
            case kRoleOutputFolder:
            case kRoleTargetFolder: SetControlText(window, id, root); break;
            default: break;
        }
    }
}

// A chosen folder goes into its field; some kinds propose a project name
// from it, and the plan file is the folder's plan.md.
void BrowseTaskFolder(DialogWindow& window, const TaskDialogSpec& spec, TaskFieldRole role) {
    std::string chosen;
    // The browser always opens at the workspaces root, not at the folder already in the field.
    if (!BrowseForProjectFolder(workspace::GetWorkspacesRoot(), chosen)) return;
    if (role == kRolePlanFile) {
        // For the plan-file role, trailing backslashes are removed from the chosen folder and
        // "/plan.md" is appended, so the field holds a file path inside that folder.
        SetControlText(window, TaskFieldId(role), workspace::TrimTrailingBackslashes(chosen) + "/plan.md");
        return;
    }
    SetControlText(window, TaskFieldId(role), chosen);
    if (role != kRoleProjectFolder) return;
    // Only the project-folder role proposes a name, and it overwrites whatever was typed: the
    // folder's last part plus a suffix by kind. A folder ending in app gives app_bugfix under
    // BUG_FIX, app_tests under ADD_TESTS, app_docs under WRITE_DOCS and plain app for
    // EXISTING_CODE.
    const std::string last = workspace::GetFileNamePart(workspace::TrimTrailingBackslashes(chosen));
    const std::string key = spec.key;
    const char* suffix = key == "BUG_FIX" ? "_bugfix" : key == "ADD_TESTS" ? "_tests" : key == "WRITE_DOCS" ? "_docs" : "";
    SetControlText(window, TaskFieldId(kRoleProjectName), last + suffix);
}

// Prints with no decimals, so the 50000 read by LeadingWholeNumber becomes "50000" rather than
// "50000.000000".
std::string FormatWhole(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string LastPathPart(const std::string& folder) {
    return workspace::GetFileNamePart(workspace::TrimTrailingBackslashes(folder));
}

// An empty error means every check passed; folder and lines then hold the launch's target and its
// prompt lines, which are joined only when queued.
struct Launch {
    std::string error;  // the first failing check's message
    std::string folder;
    std::vector<std::string> lines;
};

// Reads the fields, runs the kind's checks in order and builds the launch.
Launch BuildLaunch(const DialogWindow& window, const TaskDialogSpec& spec) {
    // Within each kind, the else-if chain stops at the first failing check, and every failure
    // returns before folder or lines are set.
    const auto text = [&](TaskFieldRole role) { return window.ItemText(TaskFieldId(role)); };
    const auto blank = [](const std::string& value) { return base::IsBlank(value); };
    const std::string key = spec.key;
    Launch launch;
    if (key == "WRITE_BOOK") {
        const std::string title = text(kRoleTitle), author = text(kRoleAuthor);
        // Counts go through LeadingWholeNumber, so "12 chapters" reads as 12, and text without
        // digits reads as 0, which fails the at-least-1 and at-least-100 checks.
        const double chapters = LeadingWholeNumber(text(kRoleChapters));
        const double words = LeadingWholeNumber(text(kRoleWords));
        if (blank(title)) launch.error = "Book title is required.";
        else if (blank(author)) launch.error = "Book author is required.";
        else if (chapters < 1) launch.error = "Chapters must be at least 1.";
        else if (words < 100) launch.error = "Word count should be at least 100.";
        if (!launch.error.empty()) return launch;
        // A new book's folder is the output folder plus the title, resolved by
        // ResolveNewProjectFolder, which falls back to the workspaces root when the output field
        // is blank.
        launch.folder = ResolveNewProjectFolder(text(kRoleOutputFolder), title);
        launch.lines = {"Task: Write a Book", "Project: " + title, "Author: " + author, "Genre: " + text(kRoleGenre),
                        "Chapters: " + FormatWhole(chapters) + ", target words: " + FormatWhole(words),
                        "Prompt: Write the full book with clear chapter goals and consistent narrative progression."};
    } else if (key == "EXISTING_CODE") {
        // An adopted project keeps the chosen folder as it is. Only the name falls back, to the
        // folder's last part, when it is left blank.
        const std::string folder = workspace::Trim(text(kRoleProjectFolder));
        if (folder.empty()) {
            launch.error = "Select a project folder first.";
            return launch;
        }
        std::string name = text(kRoleProjectName);
        if (blank(name)) name = LastPathPart(folder);
        launch.folder = folder;
        launch.lines = {"Task: Work on existing code", "Project: " + name, "Language hint: " + text(kRoleLanguageHint),
                        "Build hint: " + text(kRoleBuildSystem),
                        "Prompt: Continue and improve this codebase while preserving behavior."};
    } else if (key == "NEW_CODE_PLAN") {
        const std::string plan = text(kRolePlanFile), name = text(kRoleProjectName), language = text(kRoleLanguage);
        if (blank(plan)) launch.error = "Select a plan file first.";
        else if (blank(name)) launch.error = "Project name is required.";
        if (!launch.error.empty()) return launch;
        // The goal text ends with CRLF. When the plan file's text is not blank, a Source Plan
        // heading and the whole file follow; a blank read still launches with the goal alone.
        std::string prompt = "Prompt: " + intake::BuildImplementGoalText(name, language) + "\r\n";
        const std::string planText = workspace::ReadTextFile(workspace::Trim(plan));
        if (!base::IsBlank(planText)) prompt += "\r\n\r\n## Source Plan\r\n\r\n" + planText;
        launch.folder = ResolveNewProjectFolder(text(kRoleOutputFolder), name);
        launch.lines = {"Task: Create code from plan", "Project: " + name, "Language: " + language,
                        "Plan file: " + plan, prompt};
    } else if (key == "PLAN_THEN_CODE") {
        const std::string description = text(kRoleDescription), name = text(kRoleProjectName);
        const std::string language = text(kRoleLanguage);
        if (blank(description)) launch.error = "Please provide a description first.";
        else if (blank(name)) launch.error = "Project name is required.";
        if (!launch.error.empty()) return launch;
        launch.folder = ResolveNewProjectFolder(text(kRoleOutputFolder), name);
        // The description goes last, as its own line under a Rough Idea heading, after the
        // generated goal.
        launch.lines = {"Task: Create plan, then code", "Project: " + name, "Language: " + language,
                        "Prompt: " + intake::BuildPlanAndBuildGoalText(name, language), "## Rough Idea", description};
    } else if (key == "PROMPT_DISCOVERY") {
        const std::string prompt = text(kRolePrompt);
        if (blank(prompt)) {
            launch.error = "Please provide the initial prompt.";
            return launch;
        }
        std::string name = text(kRoleProjectName);
        // A blank name defaults to PromptDiscovery, so only the prompt is required.
        if (blank(name)) name = "PromptDiscovery";
        launch.folder = ResolveNewProjectFolder(text(kRoleOutputFolder), name);
        launch.lines = {"Task: Develop from prompt", "Project: " + name, "Prompt: " + prompt};
    } else if (key == "FILE_SET") {
        const std::string target = workspace::Trim(text(kRoleTargetFolder));
        if (target.empty()) {
            launch.error = "Please select a target folder first.";
            return launch;
        }
        std::string name = workspace::Trim(text(kRoleProjectName));
        if (name.empty()) name = LastPathPart(target);
        // The new project is created inside the target folder, so a blank name nests a folder
        // named after the target's own last part under the target.
        launch.folder = ResolveNewProjectFolder(target, name);
        launch.lines = {"Task: Work on a Set of Files", "Project: " + name, "Focus: work on targeted file set",
                        "Prompt: Improve the selected file set with minimal regressions and clear validation checks."};
    } else {
        // The three kinds on an existing project: a text, the folder, a name.
        const TaskFieldRole textRole = key == "BUG_FIX" ? kRoleBugDescription : kRoleFocusAreas;
        // Reached only by BUG_FIX, ADD_TESTS and WRITE_DOCS, the remaining keys in Specs. BUG_FIX
        // reads the bug description and the other two read the focus areas, and this text is
        // checked before the folder.
        const std::string detail = workspace::Trim(text(textRole));
        const std::string folder = workspace::Trim(text(kRoleProjectFolder));
        if (detail.empty())
            launch.error = key == "BUG_FIX"     ? "Please describe the bug to fix first."
                           : key == "ADD_TESTS" ? "Please describe test areas first."
                                                : "Please describe the documentation goal first.";
        else if (folder.empty()) launch.error = "Select a project folder first.";
        if (!launch.error.empty()) return launch;
        std::string name = workspace::Trim(text(kRoleProjectName));
        if (name.empty()) name = LastPathPart(folder);
        // Like EXISTING_CODE, these kinds work on the chosen folder itself rather than on a new
        // folder beneath it.
        launch.folder = folder;
        if (key == "BUG_FIX")
            launch.lines = {"Task: Fix a Bug", "Project: " + name, "Bug description: " + detail,
                            "Prompt: Investigate and fix the reported bug, add regression evidence, and keep existing "
                            "behavior stable."};
        else if (key == "ADD_TESTS")
            launch.lines = {"Task: Add Tests", "Project: " + name, "Focus areas: " + detail,
                            "Prompt: Add high-value tests for critical paths, then provide clear validation output."};
        else
            launch.lines = {"Task: Write Documentation", "Project: " + name, "Focus areas: " + detail,
                            "Prompt: Create practical documentation updates, usage notes, and architecture summaries "
                            "for this codebase."};
    }
    return launch;
}

std::intptr_t TaskDialogProc(const TaskDialogSpec& spec, DialogWindow& window, DialogMessage message, int control,
                             std::intptr_t param) {
    switch (message) {
        case DialogMessage::Init: InitTaskDialog(window, spec); break;
        case DialogMessage::Command:
            // Only click notifications act; other notifications from the same controls are
            // ignored.
            if (param != platform::kNotifyClicked) break;
            if (control == kTaskDialogCancelId) {
                window.End(0);
            } else if (control == kTaskDialogActionId) {
                const Launch launch = BuildLaunch(window, spec);
                // A failed check keeps the dialog open with its fields intact, and the warning box
                // is owned by the dialog and titled from the spec.
                if (!launch.error.empty()) {
                    platform::ShowMessageBox(window.Handle(), launch.error, spec.messageTitle,
                                             platform::MessageIcon::Warning);
                    break;
                }
                // The request is queued before End, so it is already in place when the caller sees
                // 1.
                QueueProjectLaunch(launch.folder, base::JoinLines(launch.lines));
                window.End(1);
            } else if (control > kTaskBrowseBase && control < kTaskBrowseBase + 40) {
                BrowseTaskFolder(window, spec, static_cast<TaskFieldRole>(control - kTaskBrowseBase));
            }
            break;
        // The close box ends with 0, the same as Cancel.
        case DialogMessage::Close: window.End(0); break;
        default: break;
    }
    return 0;
}

// The family's one build and procedure, given the kind's description.
int ShowTaskDialog(const std::string& key) {
    // An unknown key returns 0 without any message; OpenTaskDialog is the entry point that reports
    // it.
    const TaskDialogSpec* spec = FindSpec(key);
    if (spec == nullptr) return 0;
    const int result = platform::RunModalDialog(
        TaskDialogTemplate(*spec), nullptr,
        [spec](DialogWindow& window, DialogMessage message, int control, std::intptr_t param) {
            return TaskDialogProc(*spec, window, message, control, param);
        });
    return result == 1 ? 1 : 0;
}

}  // namespace

// One request serves the whole process, and each queued launch overwrites the fields of the
// previous one.
ProjectLaunchRequest& LaunchRequest() {
    static ProjectLaunchRequest request;
    return request;
}

// Skips leading spaces and tabs, takes an optional sign, then digits and at most one point,
// stopping at any other character. "  12.5 pages" reads "12.5" and gives 12, "13.5" gives 14, and
// "-.7" gives -1. Input with no digit at all, such as "", "+" or ".", gives 0.
double LeadingWholeNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            number += c;
        } else if (c == '.' && !point) {
            point = true;
            number += c;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    // The default rounding mode rounds a half to the even neighbour.
    return std::nearbyint(std::strtod(number.c_str(), nullptr));
}

void FillLanguageList(DialogWindow& window, int comboId) { FillCombo(window, comboId, kLanguages.data(), kLanguages.size()); }

// Trims the parent and removes its trailing backslashes; a blank parent falls back to the
// workspaces root. The name is trimmed and sanitized, then appended after a forward slash.
std::string ResolveNewProjectFolder(const std::string& parent, const std::string& name) {
    std::string base = workspace::TrimTrailingBackslashes(workspace::Trim(parent));
    // The root keeps its one separator: "/" and a name is "/name".
    if (base.empty() && !workspace::Trim(parent).empty()) return "/" + workspace::SanitizeFolderName(workspace::Trim(name));
    if (base.empty()) base = workspace::TrimTrailingBackslashes(workspace::GetWorkspacesRoot());
    return base + "/" + workspace::SanitizeFolderName(workspace::Trim(name));
}

// Marks the request pending and stores the trimmed folder without trailing backslashes and the
// trimmed prompt; any earlier pending request is replaced.
void QueueProjectLaunch(const std::string& folder, const std::string& prompt) {
    ProjectLaunchRequest& request = LaunchRequest();
    request.LaunchPending = 1;
    request.LaunchFolder = workspace::TrimTrailingBackslashes(workspace::Trim(folder));
    request.LaunchPrompt = workspace::Trim(prompt);
}

// Unlike ShowTaskDialog, an unknown key is reported in an information box before 0 is returned.
int OpenTaskDialog(const std::string& key) {
    if (FindSpec(key) == nullptr) {
        ShowInfoMessageBox("This task type is not yet implemented.", "Mardotel");
        return 0;
    }
    return ShowTaskDialog(key);
}

// Fixed-kind entry points; each key matches a Specs entry, so none of them takes the unknown-key
// path.
int ShowBookDialog() { return ShowTaskDialog("WRITE_BOOK"); }
int ShowExistingCodeDialog() { return ShowTaskDialog("EXISTING_CODE"); }
int ShowCodeFromPlanDialog() { return ShowTaskDialog("NEW_CODE_PLAN"); }
int ShowPlanThenCodeDialog() { return ShowTaskDialog("PLAN_THEN_CODE"); }
int ShowPromptDialog() { return ShowTaskDialog("PROMPT_DISCOVERY"); }
int ShowFileSetDialog() { return ShowTaskDialog("FILE_SET"); }
int ShowBugFixDialog() { return ShowTaskDialog("BUG_FIX"); }
int ShowAddTestsDialog() { return ShowTaskDialog("ADD_TESTS"); }
int ShowWriteDocsDialog() { return ShowTaskDialog("WRITE_DOCS"); }

}  // namespace mardotel::gui
