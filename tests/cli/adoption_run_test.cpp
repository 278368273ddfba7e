// Adoption and task projects end to end: the built program in a temporary
// program folder, run from outside the adopted trees, its DEFINITION stage
// (the analysis) and board stages on LM Studio pointed at a loopback double
// that answers by the first line of each prompt, and the fake coding agent
// (Codex) as the execution provider. Every tree a run must not write into is
// compared whole (names, bytes, modes, times, link targets) before and after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/help_text.h"
#include "cli/program_child.h"
#include "cli/stage_replies.h"
#include "cycle/steps/step_fixture.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
namespace fs = std::filesystem;
using namespace mardotel::cli::testing;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TerminalCopy;
using mardotel::testing::WriteRaw;

const std::string kAnalysisLine = "You are analyzing an existing software project for Mardotel adoption.";
const std::string kValidationLine = "You are the Mardotel validation engine.";
const std::string kAnalysis =
    "DetectedTargetLanguage=Python\nDetectedProjectType=Inventory tool\nDetectedBuildSystem=pip\n"
    "<<ProjectPurpose\nTracks a shop's stock.\n>>\n<<CurrentState\nReads and prints items.\n>>\n"
    "<<LikelyMissingPieces\nNo tests yet\n>>\n<<SuggestedGoal\nFinish the stock report.\n>>\n"
    "<<SuggestedSubGoals\n- Add a report\n- Test it\n>>\n<<SuggestedBoardType\nPython board\n>>\n"
    "<<SuggestedStageDefaults\nDefinition=LM Studio\nExecution=Codex\n>>\n";
// The examples under "Task Wizard options:" in what --help prints, each an
// argument vector (the program name left out): continuation lines begin with
// a blank, words are split at blanks outside double quotes.
std::vector<std::vector<std::string>> TaskHelpExamples() {
    const std::string help = BuildCliHelpTerminalText();
    const size_t task = help.find("\nTask Wizard options:\n");
    const size_t from = help.find("\nExamples:\n", task);
    if (task == std::string::npos || from == std::string::npos) return {};
    const size_t end = help.find("\n\n", from + 1);
    std::vector<std::string> commands;
    size_t at = from + std::string("\nExamples:\n").size();
    while (at < end) {
        const size_t eol = help.find('\n', at);
        const std::string line = help.substr(at, eol - at);
        if (line.starts_with(" ") && !commands.empty())
            commands.back() += line;
        else
            commands.push_back(line);
        at = eol + 1;
    }
    std::vector<std::vector<std::string>> examples;
    for (const std::string& command : commands) {
        std::vector<std::string> words;
        std::string word;
        bool quoted = false, inWord = false;
        for (char c : command) {
            if (c == '"') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) words.push_back(word);
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) words.push_back(word);
        if (!words.empty() && words.front() == "mardotel") words.erase(words.begin());
        examples.push_back(words);
    }
    return examples;
}

const std::string kApprove = "Decision=APPROVE\r\nSummary=Clear and testable\r\n<<Feedback\r\nGood to go.\r\n>>";

// Every entry below `root` (links not followed), each with its type, mode,
// size, time and bytes or link target; `skip` leaves out one subtree.
std::vector<std::string> Digest(const std::string& root, const std::string& skip = "") {
    std::vector<std::string> lines;
    if (!fs::exists(fs::symlink_status(root))) return lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (!skip.empty() && (path == skip || path.starts_with(skip + "/"))) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(path.c_str(), &st);
        std::string line = path + " mode=" + std::to_string(st.st_mode) + " size=" + std::to_string(st.st_size) +
                           " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) line += " bytes=" + ReadRaw(path);
        lines.push_back(line);
    }
    return lines;
}

// A small Python project.
void MakeProject(const std::string& folder) {
    WriteRaw(folder + "/README.md", "# Shop stock\r\nTracks items.\r\n");
    WriteRaw(folder + "/src/shop.py", "print('stock')\n");
    WriteRaw(folder + "/requirements.txt", "requests\n");
}

class AdoptionRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SaveSettings(false));
        shop_ = trees_ / "shop";
        MakeProject(shop_);
    }
    // LM Studio on the double and Codex as the fake agent, both eligible;
    // with `routed`, the settings also route every model stage to LM Studio
    // and the execution to Codex, as WithDoubleRoutes does for one run.
    bool SaveSettings(bool routed) {
        return mardotel::testing::SaveProgramSettings(dir_, [this, routed] {
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            lm.ModelName = "double-model";
            mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
            if (!routed) return;
            for (const std::string& stage : {ws::GetStageKeyDefinition(), ws::GetStageKeyElaboration(),
                                             ws::GetStageKeyDiscussion(), ws::GetStageKeyTesting(),
                                             ws::GetStageKeyReview(), ws::GetStageKeyCompletion()})
                ws::SetStageRoute(stage, "LMSTUDIO");
            ws::SetStageRoute(ws::GetStageKeyExecution(), "CODEX");
        });
    }

    ProgramRun Run(std::vector<std::string> args) {
        return mardotel::testing::RunProgramCopy(dir_, WithDoubleRoutes(args), Env());
    }
    // The task of `args` with --task-dry-run.
    ProgramRun DryRun(std::vector<std::string> args) {
        args.push_back("--task-dry-run");
        return Run(std::move(args));
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                {"FAKE_AGENT_LAST_MESSAGE", kExecutionReply},
                {"FAKE_AGENT_RECORD", dir_ / "agent-record.txt"}};
    }
    std::vector<std::string> Prompts() {
        std::vector<std::string> lines;
        for (const std::string& p : replies_.Prompts())
            if (!p.empty()) lines.push_back(p.substr(0, p.find('\r')));
        return lines;
    }
    std::string Last() const { return ReadRaw(dir_ / "Build/Logs/Mardotel-CLI-last.txt"); }
    static std::string Sidecar(const std::string& folder) { return folder + "/.mardotel"; }
    static std::string StateFile(const std::string& folder) { return Sidecar(folder) + "/00_State/00_Mardotel_State.cfg"; }
    // The replies of one cycle: the board's order, validation and review.
    void CycleReplies() {
        replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
        replies_.Set(kValidationLine, kPassReply);
        replies_.Set(kReviewLine, Verdict("SUBGOAL_DONE"));
    }

    mardotel::testing::TempDir dir_;
    mardotel::testing::TempDir trees_;
    std::string shop_;
    cycle::testing::StageReplies replies_;
    mardotel::testing::OpenAiDouble server_{
        [this](const mardotel::testing::HttpRequestRecord& r) { return replies_.Answer(r); }};
};

TEST_F(AdoptionRuns, AdoptsThroughTheModelAndWritesOnlyTheSidecar) {
    replies_.Set(kAnalysisLine, kAnalysis);
    const std::vector<std::string> before = Digest(shop_, Sidecar(shop_));
    const ProgramRun run = Run({"--adopt-folder", shop_});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_EQ(Prompts(), (std::vector<std::string>{kAnalysisLine}));
    EXPECT_EQ(Last(), "CLI stage completed: ADOPT\r\nProject: shop\r\nFolder: " + shop_ + "\r\nData Root: " +
                          Sidecar(shop_) + "\r\nMode: ADOPTED\r\nStatus: Existing project adopted in sidecar mode: shop" +
                          "\r\nProject Root: " + shop_ + "\r\nMardotel Data Root: " + Sidecar(shop_) +
                          "\r\nReads and prints items.\r\nDetected Language: Python\r\nDetected Project Type: "
                          "Inventory tool\r\nDetected Build System: pip\r\nLikely Gaps: No tests yet");
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    EXPECT_EQ(Digest(shop_, Sidecar(shop_)), before);
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(Sidecar(shop_) + "/00_State/02_Agent_Project_Analysis.cfg"), "UsedProvider", "?"),
              "LMSTUDIO");
    EXPECT_EQ(ReadRaw(Sidecar(shop_) + "/20_Definition/20_Raw_Order.txt"), "Finish the stock report.");
    // The suggested routes are the settings' now.
    EXPECT_NE(ReadRaw(dir_ / "Config/Mardotel.cfg").find("\r\nRoute.Execution=CODEX\r\n"), std::string::npos)
        << ReadRaw(dir_ / "Config/Mardotel.cfg");

    // A second run, trailing "/" and all, reopens; with the dashboard asked
    // for, this build ends with 69.
    const ProgramRun again = Run({"--adopt-folder", shop_ + "/", "--launch-dashboard"});
    EXPECT_EQ(again.code, 69) << Last() << again.err;
    EXPECT_NE(Last().find("\r\nStatus: Existing adopted Mardotel project reopened: shop\r\n"), std::string::npos)
        << Last();
    EXPECT_EQ(Prompts().size(), 1u) << "no second analysis";
}

TEST_F(AdoptionRuns, WithoutAnAnswerTheScanStandsInAndTheSettingsStayWithNoSave) {
    const std::string settings = ReadRaw(dir_ / "Config/Mardotel.cfg");
    const ProgramRun run = Run({"--adopt-folder", shop_ + "//", "--no-save-config"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    const std::string analysis = ReadRaw(Sidecar(shop_) + "/00_State/02_Agent_Project_Analysis.cfg");
    EXPECT_NE(analysis.find("\r\nFallbackReason="), std::string::npos) << analysis;
    EXPECT_TRUE(Last().starts_with("CLI stage completed: ADOPT\r\nProject: shop\r\nFolder: " + shop_ + "\r\n"))
        << Last();
    EXPECT_NE(Last().find("\r\nDetected Build System: Python package or script workflow\r\n"), std::string::npos)
        << Last();
    EXPECT_EQ(ReadRaw(dir_ / "Config/Mardotel.cfg"), settings);
}

// --adopt-auto-root adopts the best project root below the folder, never a
// linked folder, however well it scores.
TEST_F(AdoptionRuns, AutoRootTakesTheBestRealSubfolder) {
    const std::string top = trees_ / "top";
    MakeProject(top + "/app");
    fs::create_directories(top + "/app/tests");
    const std::string outside = trees_ / "outside";
    for (const char* marker : {".git/HEAD", "src/a.c", "tests/t.c", "CMakeLists.txt", "Makefile", "README.md"})
        WriteRaw(outside + "/" + marker, "x\n");
    fs::create_directory_symlink(outside, top + "/best");
    const std::vector<std::string> before = Digest(outside);
    const ProgramRun run = Run({"--adopt-folder", top, "--adopt-auto-root"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_TRUE(Last().starts_with("CLI stage completed: ADOPT\r\nProject: app\r\nFolder: " + top + "/app\r\n"))
        << Last();
    EXPECT_EQ(Digest(outside), before);
    EXPECT_FALSE(RawExists(top + "/.mardotel"));
}

// A sidecar that is a link, or holds one, or a path too long for the
// record: refused before anything is written, the link targets untouched.
TEST_F(AdoptionRuns, HostileTreesAreRefused) {
    const std::string outside = trees_ / "outside";
    WriteRaw(outside + "/00_State/00_Mardotel_State.cfg", "ProjectName=Elsewhere\r\n");
    WriteRaw(outside + "/40_Cycles/keep.txt", "mine\n");
    const std::string linked = trees_ / "linked";
    MakeProject(linked);
    fs::create_directory_symlink(outside, Sidecar(linked));
    const std::string inner = trees_ / "inner";
    MakeProject(inner);
    fs::create_directories(Sidecar(inner));
    fs::create_directory_symlink(outside + "/40_Cycles", Sidecar(inner) + "/40_Cycles");
    std::string deep = trees_ / "deep";
    while (deep.size() < 520) deep += "/" + std::string(50, 'd');
    MakeProject(deep);

    const struct {
        std::string folder;
        std::string said;
    } cases[] = {
        {linked, "Adoption stopped: " + Sidecar(linked) + " is a link; Mardotel writes only into a real .mardotel folder."},
        {inner, "Adoption stopped: " + Sidecar(inner) +
                    "/40_Cycles is a link; Mardotel writes only into a real .mardotel folder."},
        {deep, "Project folder path is too long: " + deep},
    };
    const std::vector<std::string> before = Digest(outside);
    for (const auto& c : cases) {
        const std::vector<std::string> tree = Digest(c.folder);
        const ProgramRun run = Run({"--adopt-folder", c.folder, "--adopt-then", "cycle"});
        EXPECT_EQ(run.code, 1) << c.folder;
        EXPECT_EQ(Last(), "Adoption failed.\r\n" + c.said);
        EXPECT_EQ(Digest(c.folder), tree) << c.folder;
    }
    EXPECT_EQ(Digest(outside), before);
}

// --adopt-then cycle: a fresh adoption leaves the goal unapproved, so the
// cycle stops and the adoption stays; once both are approved the same
// command line runs one cycle on the reopened project.
TEST_F(AdoptionRuns, AdoptThenCycleNeedsTheApprovals) {
    replies_.Set(kAnalysisLine, kAnalysis);
    ProgramRun run = Run({"--adopt-folder", shop_, "--adopt-then", "cycle"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Last(), "Cycle stage failed.\r\nApprove the goal definition before running an Action Cycle.");
    EXPECT_TRUE(RawExists(StateFile(shop_)));
    // The hint names the adopted folder: --project shop would make a new project.
    EXPECT_NE(run.err.find("\nHint: approve the goal first: mardotel --stage goal --project-folder " + shop_ +
                           " --approve\n"),
              std::string::npos)
        << run.err;

    replies_.Set(kGoalGateLine, kApprove);
    replies_.Set(kDossierGateLine, kApprove);
    for (const char* stage : {"goal", "elaboration"}) {
        run = Run({"--project-folder", shop_, "--stage", stage, "--approve"});
        ASSERT_EQ(run.code, 0) << stage << "\n" << Last();
    }
    CycleReplies();
    run = Run({"--adopt-folder", shop_, "--adopt-then", "cycle"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_TRUE(Last().starts_with("CLI stage completed: CYCLE\r\nProject: shop\r\nFolder: " + shop_ + "\r\n"))
        << Last();
    EXPECT_NE(Last().find("\r\nCurrent Cycle: Cycle_0001\r\n"), std::string::npos) << Last();
    EXPECT_NE(ReadRaw(dir_ / "agent-record.txt").find("cwd=" + shop_), std::string::npos)
        << "the agent works in the adopted folder";
}

TEST_F(AdoptionRuns, EveryTaskKindDryRun) {
    replies_.Set(kAnalysisLine, kAnalysis);
    const std::string plan = trees_ / "plan.md";
    WriteRaw(plan, "1. Parse\r\n2. Print\r\n");
    const std::string workspaces = dir_ / "TargetWorkspaces";
    const struct {
        std::vector<std::string> args;
        std::string project, folder, file, starts;
    } cases[] = {
        {{"--task", "book", "--chapters", "0", "--word-count", "-5"}, "Book Project", workspaces + "/Book_Project",
         "10_Goals/10_Main_Goal.md",
         "# Book: Book Project by Mardotel\r\n\r\nWrite a Fiction book with 10 chapters, approximately 50000 words"},
        {{"--task", " Write-Book ", "--title", "Tide"}, "Tide", workspaces + "/Tide", "10_Goals/10_Main_Goal.md",
         "# Book: Tide by Mardotel\r\n"},
        {{"--task", "existing-code", "--folder", trees_ / "code"}, "code", trees_ / "code",
         ".mardotel/20_Definition/20_Raw_Order.txt", "Finish the stock report."},
        {{"--task", "plan", "--plan-file", plan, "--lang", "Rust"}, "CodePlan", workspaces + "/CodePlan",
         "10_Goals/10_Main_Goal.md",
         "# Implement: CodePlan\r\n\r\nCreate a new Rust project based on the approved plan/specification.\r\n"
         "Follow the plan precisely. Produce clean, tested, documented code.\r\n\r\n\r\n## Source Plan\r\n\r\n"
         "1. Parse\r\n2. Print"},
        {{"--task", "idea", "--description", "A clock"}, "PlannedProduct", workspaces + "/PlannedProduct",
         "20_Definition/24_Approved_Elaboration_Dossier.md",
         "# Execution Dossier\r\n\r\nFirst produce a detailed plan, then implement it using PowerBASIC."},
        {{"--task", "prompt", "--prompt", "Make a timer"}, "PromptDiscovery", workspaces + "/PromptDiscovery",
         "10_Goals/10_Main_Goal.md", "# Discover and Build: PromptDiscovery\r\n"},
        {{"--task", "files", "--folder", "/src/Legacy/", "--name", "Other"}, "Legacy", workspaces + "/Legacy",
         "10_Goals/10_Main_Goal.md", "# Refactor and Improve: Legacy\r\n\r\nWork on a focused set of  files.\r\n"},
        {{"--task", "bug", "--folder", trees_ / "bug"}, "bug", trees_ / "bug", ".mardotel/10_Goals/10_Main_Goal.md",
         "# Bug Fix: bug\r\n\r\nFix the following issue in the codebase:\r\nFix the reported bug and keep existing "
         "behavior stable.\r\n\r\n"},
        {{"--task", "add-tests", "--folder", trees_ / "tests"}, "tests", trees_ / "tests",
         ".mardotel/10_Goals/11_Sub_Goals.csv", "SubGoalID|"},
        {{"--task", "DOCS", "--folder", trees_ / "docs"}, "docs", trees_ / "docs",
         ".mardotel/10_Goals/10_Main_Goal.md", "# Write Documentation: docs\r\n"},
    };
    for (const char* name : {"code", "bug", "tests", "docs"}) MakeProject(trees_ / name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun run = DryRun(c.args);
        ASSERT_EQ(run.code, 0) << Last() << run.err;
        EXPECT_EQ(Last(), "CLI task completed: " + c.args[1] + "\r\nProject: " + c.project + "\r\nFolder: " + c.folder +
                              "\r\nTaskDryRun=enabled\r\nNextAction=CLI_TASK_DRY_RUN");
        const std::string file = ReadRaw(c.folder + "/" + c.file);
        EXPECT_TRUE(file.starts_with(c.starts)) << file;
        // Both stages count as ready: the state file says so.
        const std::string state = ReadRaw(c.file.starts_with(".mardotel") ? StateFile(c.folder)
                                                                           : c.folder + "/00_State/00_Mardotel_State.cfg");
        EXPECT_EQ(ws::GetCfgValue(state, "GoalReady", "?"), "1");
        EXPECT_EQ(ws::GetCfgValue(state, "ElaborationReady", "?"), "1");
    }
    // add-tests replaced the sub-goal list the adoption wrote.
    const std::string rows = ReadRaw(trees_ / "tests/.mardotel/10_Goals/11_Sub_Goals.csv");
    EXPECT_NE(rows.find("\r\nSG001||Audit current test coverage and identify gaps|"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("Adoption"), std::string::npos) << rows;
}

// Every task example of --help, run as printed in the program folder, with
// the settings routing the stages to the double and a code folder MyApp:
// each ends as the command says (a dashboard asked for ends with 69 here,
// where there is no display), and the project the experts example gave a
// board reaches the cycle.
TEST_F(AdoptionRuns, EveryTaskExampleOfTheHelpRunsAsPrinted) {
    ASSERT_TRUE(SaveSettings(true));
    replies_.Set(kAnalysisLine, kAnalysis);
    CycleReplies();
    MakeProject(dir_ / "MyApp");
    const std::vector<std::vector<std::string>> examples = TaskHelpExamples();
    int tasks = 0;
    for (const std::vector<std::string>& args : examples) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        ASSERT_FALSE(args.empty());
        const bool task = args.front() == "--task";
        tasks += task ? 1 : 0;
        const bool dashboard = std::find(args.begin(), args.end(), "--task-dashboard") != args.end();
        const bool stage = std::find(args.begin(), args.end(), "--auto-run") != args.end();
        const ProgramRun run = mardotel::testing::RunProgramCopy(dir_, args, Env());
        EXPECT_EQ(run.code, dashboard ? 69 : 0) << Last() << run.err;
        if (!task) continue;
        EXPECT_TRUE(Last().starts_with(stage ? "CLI stage completed: " : "CLI task completed: " + args[1] + "\r\n"))
            << Last();
    }
    EXPECT_EQ(tasks, 10);
    // A missing plan file: the Implement goal without a plan.
    const std::string implement = ReadRaw(dir_ / "TargetWorkspaces/NewProject/10_Goals/10_Main_Goal.md");
    EXPECT_TRUE(implement.starts_with("# Implement: NewProject\r\n")) << implement;
    EXPECT_EQ(implement.find("Source Plan"), std::string::npos) << implement;
    // --output-folder is where the new project is made.
    EXPECT_TRUE(RawExists(dir_ / "Projects/Planner/10_Goals/10_Main_Goal.md"));
    EXPECT_NE(ReadRaw(dir_ / "Projects/Planner/10_Goals/10_Main_Goal.md").find("## Rough Idea\r\n\r\nA week planner"),
              std::string::npos);
    EXPECT_TRUE(RawExists(dir_ / "Projects/MyApp/10_Goals/10_Main_Goal.md"));
    // The new project with its board reaches the cycle; without a board
    // --auto-run stops before it.
    const ProgramRun cycle = mardotel::testing::RunProgramCopy(dir_, {"--stage", "cycle", "--project", "Timer"}, Env());
    EXPECT_EQ(cycle.code, 0) << Last() << cycle.err;
    EXPECT_NE(Last().find("\r\nLast Verdict: SUBGOAL_DONE | "), std::string::npos) << Last();
    const ProgramRun empty = mardotel::testing::RunProgramCopy(dir_, {"--task", "prompt", "--name", "Bare", "--auto-run"}, Env());
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(Last(), "Cycle stage failed.\r\nEnable at least one expert for the Action Cycle board.");
}

TEST_F(AdoptionRuns, TaskFailuresEndWithOneAndCreateNothing) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--task", "bug_fix"}, "Unknown task type: bug_fix"},
        {{"--task", "existing-code"}, "--folder is required for existing-code task."},
        {{"--task", "write-docs", "--folder", "  "}, "--folder is required for write-docs task."},
        {{"--task", "new-code-plan"}, "--plan-file is required for new-code-plan task."},
        {{"--task", "new-code-plan", "--plan-file", trees_.path()},
         "--plan-file names no readable file: " + trees_.path()},
        {{"--task", std::string(40, 'k')}, "Unknown task type: " + std::string(31, 'k')},
        {{"--task", "book", "--chapters", "1000"}, "A book has at most 999 chapters."},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.code, 1) << c.said;
        EXPECT_EQ(Last(), "Task wizard failed.\r\n" + c.said);
    }
    // The task's goal files are written checked: the first that cannot be
    // written ends the task, naming it.
    replies_.Set(kAnalysisLine, kAnalysis);
    ASSERT_EQ(Run({"--adopt-folder", shop_}).code, 0) << Last();
    const std::string mainGoal = Sidecar(shop_) + "/10_Goals/10_Main_Goal.md";
    fs::remove(mainGoal);
    fs::create_directories(mainGoal);
    EXPECT_EQ(Run({"--task", "add-tests", "--folder", shop_}).code, 1);
    EXPECT_EQ(Last(), "Task wizard failed.\r\nCould not write " + mainGoal + ".");

    std::vector<std::string> projects;
    if (fs::exists(dir_ / "TargetWorkspaces"))
        for (const auto& e : fs::directory_iterator(dir_ / "TargetWorkspaces")) projects.push_back(e.path().string());
    EXPECT_TRUE(projects.empty()) << projects.front();
}

// A title or name longer than its field is cut to it (a title of 255 bytes
// still makes a folder), never inside a character.
TEST_F(AdoptionRuns, LongTitlesAndNamesAreCutToTheirFields) {
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "a\xC3\xA9";  // 300 bytes
    const struct {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        {{"--task", "book", "--title", std::string(300, 't')}, std::string(255, 't')},
        {{"--task", "prompt", "--name", std::string(300, 'n')}, std::string(127, 'n')},
        // 127 bytes would end inside the 43rd "é": 42 "aé" and one "a".
        {{"--task", "idea", "--name", accented}, [] {
             std::string f;
             for (int i = 0; i < 42; ++i) f += "a_";
             return f + "a";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun run = DryRun(c.args);
        ASSERT_EQ(run.code, 0) << Last() << run.err;
        EXPECT_TRUE(RawExists(dir_ / ("TargetWorkspaces/" + c.folder + "/00_State/00_Mardotel_State.cfg"))) << Last();
    }
}

// --auto-run goes on to the stage (CYCLE when none is given); without it the
// task text is the status, and --task-dashboard asks for the GUI.
TEST_F(AdoptionRuns, AutoRunRunsOneCycleOnTheTaskProject) {
    replies_.Set(kAnalysisLine, kAnalysis);
    CycleReplies();
    ProgramRun run = Run({"--task", "existing-code", "--folder", shop_, "--auto-run"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_TRUE(Last().starts_with("CLI stage completed: CYCLE\r\nProject: shop\r\nFolder: " + shop_ + "\r\n"))
        << Last();
    EXPECT_NE(Last().find("\r\nLast Verdict: SUBGOAL_DONE | "), std::string::npos) << Last();
    EXPECT_TRUE(RawExists(Sidecar(shop_) + "/40_Cycles/Cycle_0001/50_Review_Verdict.cfg"));

    run = Run({"--task", "prompt", "--name", "Timer"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_EQ(Last(), "CLI task completed: prompt\r\nProject: Timer\r\nFolder: " + (dir_ / "TargetWorkspaces/Timer") +
                          "\r\n");
    run = Run({"--task", "prompt", "--name", "Clock", "--task-dashboard"});
    EXPECT_EQ(run.code, 69) << Last() << run.err;
}

}  // namespace
}  // namespace mardotel::cli
