// What the command line shows on the terminal and what it refuses: lines it
// cannot mean stop before anything is loaded or written (exit 64, one line on
// standard error with the nearest known name); the terminal copy ends its
// lines with LF while the files keep CR LF; a verdict's summary goes to
// standard output; --help starts with a usage line and marks what this build
// does not do; stuck messages get a hint on the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cli/cli_status.h"
#include "cli/help_text.h"
#include "cli/option_check.h"
#include "cli/program_child.h"
#include "cli/terminal_hints.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/provider_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ProgramRun;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;
using mardotel::testing::TerminalCopy;

// Every file below `root` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // Maps each path under root to its bytes, or to "<folder>" for anything that is not a regular
    // file, so a new empty folder also makes two snapshots differ.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        files[e.path().string()] = e.is_regular_file() ? ReadRaw(e.path().string()) : std::string("<folder>");
    return files;
}

TEST(CommandLineCheck, NamesTheProblemAndTheNearestName) {
    // Each line is paired with the message CheckCommandLine must return; an empty message means
    // the line is accepted. A close misspelling names the nearest known option, stage or profile.
    // A far one, such as --frobnicate or bogus, gets no suggestion, and for a stage or profile the
    // full list is given instead. Options may also be written with "/" or one "-" and in any case,
    // yet "-h" is refused.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--stgae", "goal"}, "Unknown option: --stgae (did you mean --stage?)"},
        {{"--stage", "goal", "--project", "P", "--raw-txt", "new goal"},
         "Unknown option: --raw-txt (did you mean --raw-text?)"},
        {{"/RAWTXT", "x"}, "Unknown option: /RAWTXT (did you mean --raw-text?)"},
        {{"-h"}, "Unknown option: -h (did you mean --help?)"},
        {{"--frobnicate"}, "Unknown option: --frobnicate"},
        {{"--stage", "bogus"},
         "Unknown stage: bogus (one of: goal, elaboration, experts, discussion, execution, testing, review, cycle, "
         "autopilot, completion, fullflow, batch-create-list, batch-filter, batch-run, batch-merge, settings, logs, all)"},
        {{"--stage", "cycel"}, "Unknown stage: cycel (did you mean cycle?)"},
        {{"--project", "P", "--adopt-then", "revew"}, "Unknown stage: revew (did you mean review?)"},
        {{"--smoke", "bogus"}, "Unknown smoke profile: bogus (one of: providers, probe, minimal, local, all, full)"},
        {{"--smoke", "provider"}, "Unknown smoke profile: provider (did you mean providers?)"},
        {{"--smoke"}, "Missing value for --smoke."},
        {{"--stage", "goal", "--project"}, "Missing value for --project."},
        {{"--stage", "goal", "--stage-workers"}, "Missing value for --stage-workers."},
        // The first problem is the one named.
        {{"--stgae", "goal", "--smoke"}, "Unknown option: --stgae (did you mean --stage?)"},
        // Fine: stray words, paths, values that start with "-", switches at the
        // end, a blank stage, loose spellings, everything after --help.
        {{"stray", "words"}, ""},
        {{"--project", "P", "/tmp/not/an/option"}, ""},
        {{"--stage", "goal", "--raw-text", "-5 degrees", "--approve"}, ""},
        {{"/STAGE", "Goal-Definition", "-Project", "P", "--run-ai"}, ""},
        {{"--stage", "", "--project", "P"}, ""},
        {{"--smoke", "Pro-Viders"}, ""},
        {{"--help", "--bogus"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // CheckCommandLine expects the program name first, as in argv.
        args.insert(args.begin(), "mardotel");
        EXPECT_EQ(CheckCommandLine(args), c.message) << args[1];
    }
}

TEST(CommandLineCheck, RefusedLinesExitWith64AndWriteNothing) {
    TempDir dir;
    // Stores a goal first, so there is a project whose files a refused line could change.
    ASSERT_EQ(RunProgramCopy(dir, {"--stage", "goal", "--project", "P", "--raw-text", "the stored goal"}).code, 0);
    const std::string rawOrder = workspace::GetRawOrderPathFor(dir / "TargetWorkspaces/P");
    const auto before = Snapshot(dir.path());

    const std::vector<std::string> lines[] = {
        {"--stage", "goal", "--project", "P", "--raw-txt", "new goal"},
        {"--stgae", "goal", "--project", "P"},
        {"--stage", "bogus", "--project", "P"},
        {"--project", "P", "--smoke"},
        {"--smoke", "bogus"},
        {"-h"},
    };
    for (const auto& args : lines) {
        const ProgramRun run = RunProgramCopy(dir, args);
        // Refused lines exit with 64 and print nothing on standard output. Standard error gets the
        // check's message and a pointer to --help, with LF line ends.
        EXPECT_EQ(run.code, 64) << args[0] << " " << args[1];
        EXPECT_EQ(run.out, "");
        std::vector<std::string> full = args;
        full.insert(full.begin(), "mardotel");
        EXPECT_EQ(run.err, CheckCommandLine(full) + "\nRun mardotel --help for the options.\n");
    }
    // Every file and folder must be byte for byte as before, so the refused lines neither created
    // anything nor touched the stored goal.
    EXPECT_EQ(Snapshot(dir.path()), before) << "a refused line loads and writes nothing";
    EXPECT_EQ(ReadRaw(rawOrder), "the stored goal");
}

TEST(TerminalOutput, LinesEndWithLfOnTheTerminalAndCrLfInTheFiles) {
    TempDir dir;
    const ProgramRun run = RunProgramCopy(dir, {"--smoke", "providers"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string status = ReadRaw(dir / "Build/Logs/Mardotel-CLI-last.txt");
    ASSERT_NE(status.find("\r\n"), std::string::npos);
    // The status file keeps CR LF line ends. The terminal shows the same text converted by
    // TerminalCopy, with no CR left and a final LF.
    EXPECT_EQ(run.out, TerminalCopy(status));
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_TRUE(run.out.ends_with("\n"));
    // A script takes the report's path from the printed line and opens it.
    const size_t at = run.out.find("\nReport: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // 9 is the length of "\nReport: ", so from points at the first character of the path, which
    // runs to the next LF.
    const size_t from = at + 9;
    const std::string path = run.out.substr(from, run.out.find('\n', from) - from);
    EXPECT_FALSE(ReadRaw(path).empty()) << path;
}

TEST(TerminalOutput, HelpStartsWithTheUsageLineAboveTheUsageText) {
    TempDir dir;
    const ProgramRun run = RunProgramCopy(dir, {"--help"});
    ASSERT_EQ(run.code, 0) << run.err;
    // On standard output the usage line comes first and the help text follows, with LF line ends.
    EXPECT_TRUE(run.out.starts_with("Usage: mardotel [options]\nMardotel drives a software project")) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    const std::string usage = ReadRaw(dir / "Build/Logs/Mardotel-CLI-usage.txt");
    // The usage file keeps its own first line and CR LF ends, so the printed usage line appears
    // only on the terminal.
    EXPECT_TRUE(usage.starts_with("Mardotel command-line options\r\n")) << "the usage file stays as it was";
    EXPECT_EQ(usage.find("not in this build"), std::string::npos);
    EXPECT_EQ(run.out.find("not in this build"), std::string::npos) << "every option's path is built";
    // Each option must appear as a whole line of its own, since each pattern has an LF on both
    // sides.
    for (const char* line : {"\n--task <book|existing-code|new-code-plan\n", "\n--adopt-folder \"/Project\"\n",
                             "\n--batch-recursive\n",
                             "\n--settings-report  (write headless settings/provider report)\n",
                             "\n--route-report  (write native route report and exit)\n", "\n--require-live\n",
                             "\n--raw-text \"Build a test harness\"\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST(TerminalOutput, VerdictsGoToStandardOutputAndFailuresToStandardError) {
    // 0, 2 and 3 are the codes GetVerdictExitCode returns, so those runs print their summary on
    // standard output. Other codes, such as 64 for a refused line, count as failures.
    EXPECT_TRUE(IsVerdictExitCode(0));
    EXPECT_TRUE(IsVerdictExitCode(2));
    EXPECT_TRUE(IsVerdictExitCode(3));
    for (int failed : {1, 64, 69, 124}) EXPECT_FALSE(IsVerdictExitCode(failed)) << failed;
}

class TerminalHints : public ::testing::Test {
protected:
    // InitAppSettings runs before and after each test to reset the provider records the tests
    // change, so edits do not carry into other tests.
    void SetUp() override {
        workspace::InitAppSettings();
        std::filesystem::create_directories(tmp_ / "program");
    }
    void TearDown() override { workspace::InitAppSettings(); }
    // tmp_ is declared before program_, so it is built first and program_ can take its path.
    // Members are destroyed in reverse order, so program_ ends before tmp_.
    TempDir tmp_;
    mardotel::testing::ProgramFolderScope program_{tmp_ / "program"};
};

TEST_F(TerminalHints, SayWhatToDoNext) {
    // Each message is matched by its content. A route close to a known one gets "did you mean",
    // the review list also holds BOARD_DEFAULT, and a completed stage gets an empty hint.
    const struct {
        const char* text;
        const char* hint;
    } cases[] = {
        {"Cycle stage failed.\nApprove the goal definition before running an Action Cycle.\n",
         "Hint: approve the goal first: mardotel --stage goal --project NAME --approve\n"},
        {"Discussion stage failed.\nApprove the elaboration dossier first.\n",
         "Hint: save an elaboration dossier first: mardotel --stage elaboration --project NAME --elab-file FILE\n"},
        {"Enable at least one expert for the Action Cycle board.\n",
         "Hint: choose the board's experts: mardotel --stage experts --project NAME --expert-ids "
         "\"E000001;E000002;E000003\"\n"},
        {"CLI smoke profile failed.\nUnknown smoke profile: BOGUS\n",
         "Hint: one of: providers, probe, minimal, local, all, full.\n"},
        {"CLI failed to update provider routing.\nInvalid execution provider route: CODX\n",
         "Hint: did you mean CODEX? one of: AUTO_LOCAL, CODEX, KIMI, OPENCODE, LMSTUDIO, TAVENRIX.\n"},
        {"CLI failed to update provider routing.\nInvalid review provider route: nothing-like-it\n",
         "Hint: one of: AUTO_LOCAL, BOARD_DEFAULT, CODEX, KIMI, OPENCODE, LMSTUDIO, TAVENRIX.\n"},
        {"CLI stage completed: SETTINGS\nStatus: fine\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildTerminalHints(c.text), c.hint) << c.text;
}

TEST_F(TerminalHints, NameTheRealCauseOfAnIneligibleProvider) {
    const std::string settings = workspace::GetAppConfigPath();
    workspace::ProviderRecord& codex = *workspace::FindProviderRecord(workspace::kProviderCodex);
    // The hint reads the provider record's state to name the cause. Enabled with an empty path
    // gives the install hint and the settings key to set.
    codex.Enabled = 1;
    codex.PathOrUrl = "";
    EXPECT_EQ(BuildTerminalHints("Codex is not workflow-eligible for EXECUTION.\n"),
              "Hint: " + workspace::GetProviderDisplayName(workspace::kProviderCodex) +
                  " cannot run: Executable path is empty. Install its command-line tool, or set "
                  "Provider.CODEX.PathOrUrl in " + settings + ".\n");
    // Disabling the same record turns the hint toward the Enabled key. The message may name the
    // provider by its display name as well as by "Codex".
    codex.Enabled = 0;
    EXPECT_EQ(BuildTerminalHints(workspace::GetProviderDisplayName(workspace::kProviderCodex) +
                                 " is not workflow-eligible for EXECUTION.\n"),
              "Hint: " + workspace::GetProviderDisplayName(workspace::kProviderCodex) +
                  " is disabled: set Provider.CODEX.Enabled=1 in " + settings + ".\n");

    workspace::ProviderRecord& lm = *workspace::FindProviderRecord(workspace::kProviderLmStudio);
    lm.Enabled = 1;
    lm.PathOrUrl = "http://127.0.0.1:1234/v1";
    // An enabled provider with a URL but probe status "Not Probed" is told to pass the probe, and
    // the stored status is quoted in the hint.
    lm.CapabilityProbeStatus = "Not Probed";
    EXPECT_EQ(BuildTerminalHints("LM Studio is not workflow-eligible for DISCUSSION.\n"),
              "Hint: LM Studio has not passed its capability probe (Provider.LMSTUDIO.CapabilityProbeStatus=Not "
              "Probed); see \"Connect a model\" in the README.\n");
}

}  // namespace
}  // namespace mardotel::cli
