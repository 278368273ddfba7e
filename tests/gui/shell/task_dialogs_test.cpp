// The nine task dialogs under the scripted host, one table row each: the
// window, the checks in their order with their messages, the folder a
// launch queues and the launch prompt's exact bytes. Also the numbers'
// rounding, new-project folders, long prompts and the unknown kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/text.h"
#include "gui/shell/task_dialogs.h"
#include "gui_fixture.h"
#include "intake/task_templates.h"

namespace mardotel::gui {
namespace {

using testing::Choose;
using testing::Click;
using testing::DialogStep;
using testing::Type;

// Fixture for the task dialogs. TearDown clears the shared launch request before the base
// teardown, so a launch queued by one test never shows up in the next.
class TaskDialogs : public testing::GuiTest {
protected:
    void TearDown() override {
        // LaunchRequest() returns a reference that is assigned through, so the pending flag,
        // folder and prompt stay set across tests unless they are reset here.
        LaunchRequest() = ProjectLaunchRequest{};
        GuiTest::TearDown();
    }
    // Creates the named directory and any parents under tmp, for example "Code/App", and returns
    // its path as a string. The dialogs' folder browser can then answer with a folder that really
    // exists.
    std::string Folder(const std::string& name) {
        const std::string folder = tmp / name;
        std::filesystem::create_directories(folder);
        return folder;
    }
};

// Clicks the dialog's action button. In a script, each Act that comes before the fields are valid
// produces one warning box, so the number of failing Acts equals the number of expected messages.
DialogStep Act() { return Click(kTaskDialogActionId); }
// Clicks the browse button next to the field for this role. The scripted host takes its answer
// from folderAnswers, in order.
DialogStep Browse(TaskFieldRole role) { return Click(TaskBrowseId(role)); }

// The rounding is half-to-even on the leading number: 0.5→0, 1.5→2, 2.5→2, 99.5→100, 99.4→99.
// Leading spaces are skipped, trailing text is ignored (" 12 chapters"→12), no digits gives 0, a
// minus sign is kept, ".5"→0 and "7."→7.
TEST_F(TaskDialogs, NumbersRoundHalfToEven) {
    const std::vector<std::pair<std::string, double>> numbers = {
        {"0.5", 0}, {"1.5", 2}, {"2.5", 2}, {"99.5", 100}, {"99.4", 99}, {" 12 chapters", 12},
        {"abc", 0}, {"", 0},    {"-3", -3}, {".5", 0},     {"7.", 7},
    };
    // Printing the input text with each failure shows which entry broke.
    for (const auto& [text, value] : numbers) EXPECT_EQ(LeadingWholeNumber(text), value) << text;
}

// The name is cleaned: "My Book!"→"My_Book" (space becomes an underscore, "!" is dropped). A
// trailing slash on the base is not doubled, both parts are trimmed, and an empty base falls back
// to Root(). A name with no usable characters becomes "Project", and base "/" gives "/Top".
TEST_F(TaskDialogs, NewProjectFolders) {
    EXPECT_EQ(ResolveNewProjectFolder("/Work/", "My Book!"), "/Work/My_Book");
    EXPECT_EQ(ResolveNewProjectFolder("  /Code/App ", " App "), "/Code/App/App");
    EXPECT_EQ(ResolveNewProjectFolder("", "??"), Root() + "/Project");
    EXPECT_EQ(ResolveNewProjectFolder("/", "Top"), "/Top");
}

TEST_F(TaskDialogs, TheNineDialogs) {
    // Each folder here is a browse answer for some row. The nested "Code/App" lets FILE_SET show
    // that the launch folder is the chosen folder plus its last name ("App").
    const std::string work = Folder("Work");
    const std::string code = Folder("Code/App");
    const std::string legacy = Folder("legacy app");
    const std::string shop = Folder("shop");
    const std::string plans = Folder("plans");
    // "Step one." is the text expected after the "## Source Plan" heading in the NEW_CODE_PLAN
    // prompt.
    testing::WriteRaw(plans + "/plan.md", "Step one.");
    const std::string planPath = plans + "/plan.md";
    // One dialog per row: key, window title and height, the title of its warning boxes, the
    // browser's answers, the script, the warnings in order, the launch folder, and the prompt
    // lines to be joined.
    struct Row {
        std::string key, title;
        int height;
        std::string messageTitle;
        std::vector<std::optional<std::string>> folders;  // the browser's answers
        std::vector<DialogStep> steps;
        std::vector<std::string> messages;
        std::string folder;
        std::vector<std::string> prompt;
    };
    // Traced for WRITE_BOOK: Acts fail on the empty title, then the empty author, then chapters
    // "0.5"→0. With chapters "1.5"→2 but words "99.4"→99 the word check fails. "99.5 words"→100
    // passes. Genre index 2 is "Technical", and the browse answer work+"/" resolves to
    // work+"/My_Book". In the other rows, a blank project name falls back to the folder's last
    // name with its space kept, inner double spaces in a prompt survive the trimming, and
    // ADD_TESTS/WRITE_DOCS add "_tests"/"_docs" to the name while the folder stays the same.
    const std::vector<Row> rows = {
        {"WRITE_BOOK",
         "New Book Project",
         340,
         "Book Project",
         {work + "/"},
         {Act(), Type(TaskFieldId(kRoleTitle), "My Book!"), Act(), Type(TaskFieldId(kRoleAuthor), "Ann"),
          Type(TaskFieldId(kRoleChapters), "0.5"), Act(), Type(TaskFieldId(kRoleChapters), "1.5"),
          Type(TaskFieldId(kRoleWords), "99.4"), Act(), Type(TaskFieldId(kRoleWords), "99.5 words"),
          Choose(TaskFieldId(kRoleGenre), 2), Browse(kRoleOutputFolder), Act()},
         {"Book title is required.", "Book author is required.", "Chapters must be at least 1.",
          "Word count should be at least 100."},
         work + "/My_Book",
         {"Task: Write a Book", "Project: My Book!", "Author: Ann", "Genre: Technical",
          "Chapters: 2, target words: 100",
          "Prompt: Write the full book with clear chapter goals and consistent narrative progression."}},
        {"EXISTING_CODE",
         "Adopt Existing Code Project",
         300,
         "Existing Code",
         {legacy},
         {Act(), Browse(kRoleProjectFolder), Type(TaskFieldId(kRoleProjectName), " "),
          Choose(TaskFieldId(kRoleLanguageHint), 2), Choose(TaskFieldId(kRoleBuildSystem), 2), Act()},
         {"Select a project folder first."},
         legacy,
         {"Task: Work on existing code", "Project: legacy app", "Language hint: Python", "Build hint: CMake",
          "Prompt: Continue and improve this codebase while preserving behavior."}},
        {"NEW_CODE_PLAN",
         "New Code from Existing Plan",
         300,
         "New Code from Plan",
         {plans},
         {Act(), Browse(kRolePlanFile), Act(), Type(TaskFieldId(kRoleProjectName), "Calc"),
          Choose(TaskFieldId(kRoleLanguage), 1), Act()},
         {"Select a plan file first.", "Project name is required."},
         Root() + "/Calc",
         {"Task: Create code from plan", "Project: Calc", "Language: Python", "Plan file: " + planPath,
          "Prompt: " + intake::BuildImplementGoalText("Calc", "Python") + "\r\n\r\n\r\n## Source Plan\r\n\r\nStep one."}},
        {"PLAN_THEN_CODE",
         "Create Plan, Then Code",
         340,
         "Plan Then Code",
         {},
         {Act(), Type(TaskFieldId(kRoleDescription), "A tiny\r\nidea"), Act(),
          Type(TaskFieldId(kRoleProjectName), "Idea Box"), Act()},
         {"Please provide a description first.", "Project name is required."},
         Root() + "/Idea_Box",
         {"Task: Create plan, then code", "Project: Idea Box", "Language: PowerBASIC",
          "Prompt: " + intake::BuildPlanAndBuildGoalText("Idea Box", "PowerBASIC"), "## Rough Idea", "A tiny",
          "idea"}},
        {"PROMPT_DISCOVERY",
         "Develop from Prompt",
         340,
         "Prompt Discovery",
         {},
         {Act(), Type(TaskFieldId(kRolePrompt), "Build a  thing  "), Act()},
         {"Please provide the initial prompt."},
         Root() + "/PromptDiscovery",
         {"Task: Develop from prompt", "Project: PromptDiscovery", "Prompt: Build a  thing"}},
        {"FILE_SET",
         "Work on a Set of Files",
         280,
         "File Set",
         {code},
         {Browse(kRoleTargetFolder), Act()},
         {},
         code + "/App",
         {"Task: Work on a Set of Files", "Project: App", "Focus: work on targeted file set",
          "Prompt: Improve the selected file set with minimal regressions and clear validation checks."}},
        {"BUG_FIX",
         "Fix a Bug",
         300,
         "Bug Fix",
         {shop},
         {Act(), Type(TaskFieldId(kRoleBugDescription), "  Crash on save  "), Act(), Browse(kRoleProjectFolder),
          Type(TaskFieldId(kRoleProjectName), "  "), Act()},
         {"Please describe the bug to fix first.", "Select a project folder first."},
         shop,
         {"Task: Fix a Bug", "Project: shop", "Bug description: Crash on save",
          "Prompt: Investigate and fix the reported bug, add regression evidence, and keep existing behavior "
          "stable."}},
        {"ADD_TESTS",
         "Add Tests",
         300,
         "Add Tests",
         {shop},
         {Act(), Type(TaskFieldId(kRoleFocusAreas), "parser"), Act(), Browse(kRoleProjectFolder), Act()},
         {"Please describe test areas first.", "Select a project folder first."},
         shop,
         {"Task: Add Tests", "Project: shop_tests", "Focus areas: parser",
          "Prompt: Add high-value tests for critical paths, then provide clear validation output."}},
        {"WRITE_DOCS",
         "Write Documentation",
         300,
         "Write Documentation",
         {shop},
         {Act(), Type(TaskFieldId(kRoleFocusAreas), "usage"), Act(), Browse(kRoleProjectFolder), Act()},
         {"Please describe the documentation goal first.", "Select a project folder first."},
         shop,
         {"Task: Write Documentation", "Project: shop_docs", "Focus areas: usage",
          "Prompt: Create practical documentation updates, usage notes, and architecture summaries for this "
          "codebase."}},
    };
    // Per row: drop the previous row's boxes, load this row's browse answers, script the dialog by
    // its title, and clear any earlier launch before opening.
    for (const Row& row : rows) {
        host.boxes.clear();
        host.folderAnswers.assign(row.folders.begin(), row.folders.end());
        host.ScriptFor(row.title, row.steps);
        LaunchRequest() = ProjectLaunchRequest{};
        // A result of 1 means the action passed its checks and queued a launch; the run is then
        // looked up by window title.
        ASSERT_EQ(OpenTaskDialog(row.key), 1) << row.key;
        const testing::DialogRun& run = *host.LastRun(row.title);
        // Every dialog is 640 wide and centred on the host's 1920×1080 screen. For height 340 that
        // gives left 640 and top 370.
        EXPECT_EQ(run.shown.width, 640) << row.key;
        EXPECT_EQ(run.shown.height, row.height) << row.key;
        EXPECT_EQ(run.shown.left, (1920 - 640) / 2) << row.key;
        EXPECT_EQ(run.shown.top, (1080 - row.height) / 2) << row.key;
        const auto& action = run.items.at(kTaskDialogActionId).item;
        const auto& cancel = run.items.at(kTaskDialogCancelId).item;
        // Both buttons sit 48 above the bottom edge and are 32 tall. Action is at x 150 and 160
        // wide; Cancel is at x 330 and 100 wide. At height 300 both tops are 252.
        EXPECT_EQ(std::vector<int>({action.left, action.top, action.width, action.height}),
                  std::vector<int>({150, row.height - 48, 160, 32}))
            << row.key;
        EXPECT_EQ(std::vector<int>({cancel.left, cancel.top, cancel.width, cancel.height}),
                  std::vector<int>({330, row.height - 48, 100, 32}))
            << row.key;
        std::vector<std::string> messages;
        // Collects the box texts in the order they were shown. Every box must carry this row's
        // message title and the warning icon.
        for (const auto& box : host.boxes) {
            messages.push_back(box.text);
            EXPECT_EQ(box.title, row.messageTitle) << row.key;
            EXPECT_EQ(box.icon, platform::MessageIcon::Warning) << row.key;
        }
        EXPECT_EQ(messages, row.messages) << row.key;
        // A successful action sets the pending flag to 1. The prompt must match the row's lines
        // exactly as joined by JoinLines.
        EXPECT_EQ(LaunchRequest().LaunchPending, 1) << row.key;
        EXPECT_EQ(LaunchRequest().LaunchFolder.str(), row.folder) << row.key;
        EXPECT_EQ(LaunchRequest().LaunchPrompt.str(), base::JoinLines(row.prompt)) << row.key;
    }
}

// The kind key is matched after trimming and ignoring case, so " write_book " opens the book
// dialog. Cancel makes it return 0.
TEST_F(TaskDialogs, FieldsAndDefaults) {
    host.ScriptFor("New Book Project", {Click(kTaskDialogCancelId)});
    // A launch is queued beforehand so the test can show that cancelling leaves it untouched.
    LaunchRequest().LaunchPending = 1;
    LaunchRequest().LaunchFolder = "/kept";
    EXPECT_EQ(OpenTaskDialog(" write_book "), 0);
    // A cancelled dialog leaves an earlier launch as it was.
    EXPECT_EQ(LaunchRequest().LaunchFolder.str(), "/kept");
    const testing::DialogRun& run = *host.LastRun("New Book Project");
    const auto& header = run.items.at(kTaskDialogHeaderId);
    // The header is a blue label at 20,16, size 560×22.
    EXPECT_EQ(run.texts.at(kTaskDialogHeaderId), "Create a new book project");
    EXPECT_EQ(std::vector<int>({header.item.left, header.item.top, header.item.width, header.item.height}),
              std::vector<int>({20, 16, 560, 22}));
    EXPECT_EQ(header.textColor, kBlueText);
    // Book defaults: 10 chapters, 50000 words, the output folder at Root(), and a genre list of
    // nine entries with the first selected.
    EXPECT_EQ(run.texts.at(TaskFieldId(kRoleChapters)), "10");
    EXPECT_EQ(run.texts.at(TaskFieldId(kRoleWords)), "50000");
    EXPECT_EQ(run.texts.at(TaskFieldId(kRoleOutputFolder)), Root());
    EXPECT_EQ(run.items.at(TaskFieldId(kRoleGenre)).entries.size(), 9u);
    EXPECT_EQ(run.items.at(TaskFieldId(kRoleGenre)).selected, 0);
    const auto& browse = run.items.at(TaskBrowseId(kRoleOutputFolder)).item;
    // Only the left edge, width and height of the browse button are fixed here; its top is not
    // checked.
    EXPECT_EQ(std::vector<int>({browse.left, browse.width, browse.height}), std::vector<int>({530, 80, 22}));
    // The output folder field is read-only, so it can change only through the browse button.
    EXPECT_NE(run.items.at(TaskFieldId(kRoleOutputFolder)).item.style & platform::kItemReadOnly, 0u);
    // For each role, the caption (kTaskCaptionBase + role) sits at x 20 and the green field beside
    // it at x 150.
    for (int role : {kRoleTitle, kRoleAuthor, kRoleChapters}) {
        EXPECT_EQ(run.items.at(kTaskCaptionBase + role).item.left, 20);
        EXPECT_EQ(run.items.at(TaskFieldId(static_cast<TaskFieldRole>(role))).item.left, 150);
        EXPECT_EQ(run.items.at(TaskFieldId(static_cast<TaskFieldRole>(role))).textColor, kGreenText);
    }

    // The language hint list has nine entries; index 2, "Python", is what the EXISTING_CODE row
    // chooses.
    host.ScriptFor("Adopt Existing Code Project", {Click(kTaskDialogCancelId)});
    OpenTaskDialog("EXISTING_CODE");
    const auto& language = host.LastRun("Adopt Existing Code Project")->items.at(TaskFieldId(kRoleLanguageHint));
    EXPECT_EQ(language.entries,
              std::vector<std::string>({"Auto-detect", "PowerBASIC", "Python", "TypeScript", "C / C++", "C#", "Rust",
                                        "Go", "Java"}));
    // The browser starts at the workspaces root for every kind.
    host.ScriptFor("Fix a Bug", {Browse(kRoleProjectFolder), Click(kTaskDialogCancelId)});
    // The host records each browse; exactly one is expected, and it must start at Root().
    OpenTaskDialog("BUG_FIX");
    ASSERT_EQ(host.browses.size(), 1u);
    EXPECT_EQ(host.browses[0].startFolder, Root());
}

// A plan folder without plan.md, then a plan long enough to force the prompt to be cut.
TEST_F(TaskDialogs, PlanFilesAndLongPrompts) {
    // No plan.md in the chosen folder: no source plan part.
    const std::string empty = Folder("noplan");
    // The browser answers with a folder that exists but holds no plan.md.
    host.folderAnswers = {empty};
    host.ScriptFor("New Code from Existing Plan",
                   {Browse(kRolePlanFile), Type(TaskFieldId(kRoleProjectName), "P"), Act()});
    ASSERT_EQ(OpenTaskDialog("NEW_CODE_PLAN"), 1);
    EXPECT_EQ(LaunchRequest().LaunchPrompt.str().find("## Source Plan"), std::string::npos);
    // With no language chosen the default is PowerBASIC, and the prompt ends right after the goal
    // text plus one "\r\n".
    EXPECT_TRUE(LaunchRequest().LaunchPrompt.str().ends_with(intake::BuildImplementGoalText("P", "PowerBASIC") + "\r\n"));

    // A long plan: the prompt is cut to 2047 bytes, never inside a character.
    const std::string big = Folder("bigplan");
    std::string plan;
    while (plan.size() < 3000) plan += "\xC3\xA9tape ";
    testing::WriteRaw(big + "/plan.md", plan);
    host.folderAnswers = {big};
    host.ScriptFor("New Code from Existing Plan",
                   {Browse(kRolePlanFile), Type(TaskFieldId(kRoleProjectName), "P"), Act()});
    ASSERT_EQ(OpenTaskDialog("NEW_CODE_PLAN"), 1);
    const std::string& prompt = LaunchRequest().LaunchPrompt.str();
    // The prompt is cut to 2047 bytes, or to 2046 when byte 2047 would split a two-byte sequence;
    // hence the range.
    EXPECT_GE(prompt.size(), 2046u);
    EXPECT_LE(prompt.size(), 2047u);
    EXPECT_TRUE(prompt.starts_with("Task: Create code from plan\r\n"));
    // Ending on 0xC3 would mean the last sequence had been split.
    EXPECT_NE(static_cast<unsigned char>(prompt.back()), 0xC3);
}

// An unknown kind opens no dialog and shows one information box titled "Mardotel"; the call
// returns 0.
TEST_F(TaskDialogs, UnknownKind) {
    EXPECT_EQ(OpenTaskDialog("WRITE_POEM"), 0);
    EXPECT_EQ(host.runs, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "This task type is not yet implemented.");
    EXPECT_EQ(host.boxes[0].title, "Mardotel");
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Information);
}

}  // namespace
}  // namespace mardotel::gui
