// The stage rows end to end: the built program in a temporary program folder,
// its model stages on LM Studio pointed at a loopback double that answers by
// the first line of each prompt and records them, and the fake coding agent
// (Codex) as the execution provider.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_child.h"
#include "cli/stage_replies.h"
#include "cycle/steps/step_fixture.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using namespace mardotel::cli::testing;
using mardotel::testing::ProgramRun;
using mardotel::testing::TerminalCopy;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Prompts() keeps each prompt only up to its first carriage return, so these keys must equal the
// program's first prompt line exactly; any change in that wording breaks the ordered prompt
// comparisons below.
const std::string kValidationLine = "You are the Mardotel validation engine.";
const std::string kCompletionLine = "You are the Mardotel completion reviewer.";

// The double's refined goal package. The goal test expects the approved package file to equal it
// byte for byte, and its first suggested sub goal to show in the status as SG0001.
const std::string kPackage =
    "# Goal\r\nShip the settings parser\r\n\r\n## Suggested Sub Goals\r\n- Parse input\r\n- Write output";
// An approving gate verdict with its Feedback block, answered by both the goal gate and the
// elaboration gate.
const std::string kApprove = "Decision=APPROVE\r\nSummary=Clear and testable\r\n<<Feedback\r\nGood to go.\r\n>>";
// A supplied work order. The validation test looks for its Objective line in the fake agent's
// record to show the order reached the agent.
const std::string kOrder =
    "# Parser work\r\n## Objective\r\nWrite the settings parser\r\n## Tasks\r\n- read keys\r\n- test it\r\n";

// Each test gets a fresh temporary program folder, and each run is a separate copy of the built
// program. Answers are set in replies_ before a run; Prompts() then shows what the double was
// asked, across all runs of the test so far.
class StageRows : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are saved into the program folder before any run. LM Studio points at the
        // double's /v1 with a fixed model name, which the progress lines later show, and Codex
        // points at the fake agent.
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [this] {
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            lm.ModelName = "double-model";
            mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
        }));
    }

    // A run on project P with every model stage on LM Studio and the
    // execution on the fake agent.
    ProgramRun Run(std::vector<std::string> args, bool onTerminal = false) {
        // Only the progress-lines test asks for a terminal. Every other run goes through a pipe,
        // where standard error is expected to stay empty.
        return onTerminal ? mardotel::testing::RunProgramCopyOnTerminal(dir_, Args(std::move(args)), Env())
                          : mardotel::testing::RunProgramCopy(dir_, Args(std::move(args)), Env());
    }
    std::vector<std::string> Args(std::vector<std::string> args) const {
        // WithDoubleRoutes puts the route options first, so the final order is the routes, then
        // --project P, then the test's own arguments.
        args.insert(args.begin(), {"--project", "P"});
        return WithDoubleRoutes(args);
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        // The fake agent answers with kExecutionReply, records its call in agent-record.txt (read
        // for the order text and for "cwd="), and writes agent-change.txt, which a test expects in
        // the project.
        return {{"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                {"FAKE_AGENT_LAST_MESSAGE", kExecutionReply},
                {"FAKE_AGENT_RECORD", dir_ / "agent-record.txt"},
                {"FAKE_AGENT_WRITE_FILE", "agent-change.txt"}};
    }

    // The goal approved and the elaboration approved, both through their
    // gates, on a board of the three default experts.
    void Elaborated() {
        replies_.Set(kGoalGateLine, kApprove);
        replies_.Set(kDossierGateLine, kApprove);
        for (const char* stage : {"experts", "goal", "elaboration"}) {
            const ProgramRun run = Run({"--stage", stage, "--approve"});
            ASSERT_EQ(run.code, 0) << stage << "\n" << Last();
        }
        // Callers build on this count of two. For example, the validation test expects 3 prompts:
        // these two gates plus one validation prompt.
        ASSERT_EQ(Prompts(), (std::vector<std::string>{kGoalGateLine, kDossierGateLine}));
    }

    // The first line of every prompt the double received, in order (the
    // LM Studio client's model listings carry none).
    std::vector<std::string> Prompts() {
        // Empty prompts are skipped. For a prompt with no '\r', find returns npos, and substr then
        // keeps the whole text.
        std::vector<std::string> lines;
        for (const std::string& p : replies_.Prompts())
            if (!p.empty()) lines.push_back(p.substr(0, p.find('\r')));
        return lines;
    }
    std::string Last() const { return ReadRaw(dir_ / "Build/Logs/Mardotel-CLI-last.txt"); }
    std::string Project() const { return dir_ / "TargetWorkspaces/P"; }
    // For example, Cycle("Cycle_0001") is the project's cycles folder, as the layout helper names
    // it, followed by "/Cycle_0001".
    std::string Cycle(const std::string& id) const { return ws::GetCyclesFolderFor(Project()) + "/" + id; }

    mardotel::testing::TempDir dir_;
    cycle::testing::StageReplies replies_;
    // server_ is declared after replies_, so it is built after it and destroyed before it; its
    // handler reads replies_ through this.
    mardotel::testing::OpenAiDouble server_{
        [this](const mardotel::testing::HttpRequestRecord& r) { return replies_.Answer(r); }};
};

// The board stage runs first. The definition run with --run-ai and --approve must then ask exactly
// the refine prompt and then the gate, in that order.
TEST_F(StageRows, GoalRefinesAndApprovesThroughTheGate) {
    ASSERT_EQ(Run({"--stage", "board"}).code, 0) << Last();
    replies_.Set(kRefineLine, kPackage);
    replies_.Set(kGoalGateLine, kApprove);
    const ProgramRun run = Run({"--stage", "definition", "--raw-text", "make a settings parser", "--run-ai", "--approve"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_EQ(Prompts(), (std::vector<std::string>{kRefineLine, kGoalGateLine}));
    EXPECT_EQ(ReadRaw(ws::GetRawOrderPathFor(Project())), "make a settings parser");
    EXPECT_EQ(ReadRaw(ws::GetApprovedGoalPackagePathFor(Project())), kPackage);
    const std::string status = Last();
    EXPECT_TRUE(status.starts_with("CLI stage completed: GOAL\r\nProject: P\r\n")) << status;
    EXPECT_NE(status.find("\r\nActive SubGoal: SG0001 | Parse input\r\n"), std::string::npos) << status;
    // Standard output carries the same summary as the status file, in the form TerminalCopy gives.
    EXPECT_EQ(run.out, TerminalCopy(status));

    // A rejection fails the stage with its sentence.
    replies_.Set(kGoalGateLine, "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\nName the format.\r\n>>");
    // The rejected run exits with 1, and the status carries the gate's Summary text.
    const ProgramRun rejected = Run({"--stage", "goal", "--raw-text", "make it better", "--approve"});
    EXPECT_EQ(rejected.code, 1);
    EXPECT_TRUE(Last().starts_with("Goal stage failed.\r\n")) << Last();
    EXPECT_NE(Last().find("Too vague"), std::string::npos) << Last();
}

// The supplied order replaces the discussion, so no run in this test may send the discussion
// prompt (checked at 444).
TEST_F(StageRows, SuppliedOrderRunsToReviewAndTheVerdictIsTheExitCode) {
    Elaborated();
    const std::string order = dir_ / "order.md";
    WriteRaw(order, kOrder);
    replies_.Set(kValidationLine, kPassReply);

    // The supplied order stands in for the discussion: the agent executes,
    // the model validates.
    ProgramRun run = Run({"--cycle-file", order, "--stage", "validation"});
    ASSERT_EQ(run.code, 0) << Last();
    // 3 prompts are the two gates from Elaborated plus the one validation prompt.
    EXPECT_EQ(Prompts().size(), 3u);
    EXPECT_EQ(Prompts().back(), kValidationLine);
    EXPECT_NE(Last().find("\r\nStatus: ExecutionHeader:\r\nRouteSelected=CODEX\r\n"), std::string::npos) << Last();
    EXPECT_NE(ReadRaw(dir_ / "agent-record.txt").find("Write the settings parser"), std::string::npos);
    const std::string first = Cycle("Cycle_0001");
    // The default "?" makes a missing ProviderUsed key fail the comparison instead of matching.
    EXPECT_EQ(ws::GetCfgValue(ReadRaw(first + "/30_Execution_Result.cfg"), "ProviderUsed", "?"), "CODEX");

    // Review on a cycle whose execution and validation exist asks once.
    replies_.Set(kReviewLine, Verdict("RETRY"));
    run = Run({"--stage", "review"});
    // A RETRY verdict from the review stage gives exit code 2. Review adds exactly one prompt, so
    // the count goes from 3 to 4.
    EXPECT_EQ(run.code, 2) << Last();
    ASSERT_EQ(Prompts().size(), 4u);
    EXPECT_EQ(Prompts().back(), kReviewLine);
    EXPECT_TRUE(Last().starts_with("CLI stage completed: REVIEW\r\n")) << Last();
    EXPECT_NE(Last().find("\r\nLast Verdict: RETRY | Parser reads every key\r\n"), std::string::npos) << Last();
    EXPECT_TRUE(RawExists(first + "/50_Review_Verdict.cfg"));

    // Each further supplied order is a new cycle run through to its verdict.
    const struct {
        const char* decision;
        bool dashboard;
        int code;
    } cases[] = {{"RETRY", true, 69}, {"BLOCKED", false, 3}};
    for (const auto& c : cases) {
        replies_.Set(kReviewLine, Verdict(c.decision));
        std::vector<std::string> args = {"--cycle-text", kOrder, "--stage", "review"};
        if (c.dashboard) args.push_back("--launch-dashboard");
        run = Run(args);
        EXPECT_EQ(run.code, c.code) << c.decision << "\n" << Last();
        EXPECT_NE(Last().find(std::string("\r\nLast Verdict: ") + c.decision + " | "), std::string::npos) << Last();
    }
    for (const std::string& line : Prompts()) EXPECT_NE(line, cycle::testing::kDiscussionLine);
    EXPECT_TRUE(RawExists(Cycle("Cycle_0003") + "/50_Review_Verdict.cfg"));
}

// One full run goes from raw text through both gates and one cycle. Without --run-ai there is no
// refine prompt, so exactly five prompts arrive, in stage order.
TEST_F(StageRows, FullflowRunsOneCycleEndToEnd) {
    replies_.Set(kGoalGateLine, kApprove);
    replies_.Set(kDossierGateLine, kApprove);
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    replies_.Set(kValidationLine, kPassReply);
    replies_.Set(kReviewLine, Verdict("SUBGOAL_DONE"));
    ProgramRun run = Run({"--stage", "full", "--raw-text", "make a settings parser"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_EQ(Prompts(), (std::vector<std::string>{kGoalGateLine, kDossierGateLine, cycle::testing::kDiscussionLine,
                                                   kValidationLine, kReviewLine}));
    const std::string cycle = Cycle("Cycle_0001");
    // Each of the cycle's four record files must exist after the one cycle.
    for (const char* name : {"20_Work_Order.cfg", "30_Execution_Result.cfg", "40_Test_Evidence.cfg",
                             "50_Review_Verdict.cfg"})
        EXPECT_TRUE(RawExists(cycle + "/" + name)) << name;
    // The agent's record must carry "cwd=" followed by the project path.
    EXPECT_NE(ReadRaw(dir_ / "agent-record.txt").find("cwd=" + Project()), std::string::npos)
        << "the agent works in the project";
    EXPECT_TRUE(RawExists(Project() + "/agent-change.txt")) << "the agent's change lands in the project";
    const std::string status = Last();
    EXPECT_TRUE(status.starts_with("CLI stage completed: FULLFLOW\r\n")) << status;
    for (const char* line :
         {"\r\nStatus: ExecutionHeader:\r\nRouteSelected=CODEX\r\n", "\r\nCurrent Cycle: Cycle_0001\r\n",
          "\r\nLast Verdict: SUBGOAL_DONE | Parser reads every key\r\n", "\r\nBoards:\r\nDefault=Current Project Board\r\n"})
        EXPECT_NE(status.find(line), std::string::npos) << line << "\n" << status;
    EXPECT_EQ(run.out, TerminalCopy(status));

    // The cycle stage: each run a new cycle, its verdict the exit code.
    const struct {
        const char* decision;
        int code;
        const char* cycle;
    } cases[] = {{"RETRY", 2, "Cycle_0002"}, {"BLOCKED", 3, "Cycle_0003"}, {"SUBGOAL_DONE", 0, "Cycle_0004"}};
    for (const auto& c : cases) {
        replies_.Set(kReviewLine, Verdict(c.decision));
        run = Run({"--stage", "cycle"});
        EXPECT_EQ(run.code, c.code) << c.decision << "\n" << Last();
        // A verdict is a result, whichever it is: the summary on standard output.
        EXPECT_EQ(run.out, TerminalCopy(Last())) << c.decision;
        // These runs go through a pipe, so standard error stays empty whatever the verdict.
        EXPECT_EQ(run.err, "") << c.decision;
        EXPECT_TRUE(Last().starts_with("CLI stage completed: CYCLE\r\n")) << Last();
        EXPECT_NE(Last().find(std::string("\r\nCurrent Cycle: ") + c.cycle + "\r\n"), std::string::npos) << Last();
    }
}

TEST_F(StageRows, AutopilotRunsUpToItsCycleBudget) {
    Elaborated();
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    replies_.Set(kValidationLine, kPassReply);
    replies_.Set(kReviewLine, Verdict("SUBGOAL_DONE"));
    // Every review answers SUBGOAL_DONE, yet the test expects two cycles, the MAX_CYCLES_REACHED
    // decision, exactly two review prompts and no Cycle_0003.
    const ProgramRun run = Run({"--stage", "loop", "--max-cycles", "2"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_TRUE(Last().starts_with("CLI stage completed: AUTOPILOT\r\n")) << Last();
    EXPECT_NE(Last().find("\r\nCycles Attempted: 2\r\nFinal Decision: MAX_CYCLES_REACHED\r\n"), std::string::npos)
        << Last();
    int reviews = 0;
    for (const std::string& line : Prompts()) reviews += line == kReviewLine ? 1 : 0;
    EXPECT_EQ(reviews, 2);
    EXPECT_TRUE(RawExists(Cycle("Cycle_0002") + "/50_Review_Verdict.cfg"));
    EXPECT_FALSE(RawExists(Cycle("Cycle_0003")));
}

// Each stage and each provider call shows a line as it starts and one as it
// ends on a terminal; through a pipe the output is what a script expects.
TEST_F(StageRows, ProgressLinesOnATerminalOnly) {
    Elaborated();
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    replies_.Set(kValidationLine, kPassReply);
    replies_.Set(kReviewLine, Verdict("RETRY"));
    // On a terminal the progress lines go to standard error, while standard output still holds
    // only the summary.
    ProgramRun run = Run({"--stage", "cycle"}, true);
    ASSERT_EQ(run.code, 2) << Last() << run.err;
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    const std::string& t = run.err;
    EXPECT_TRUE(t.starts_with("Stage cycle ...\n")) << t;
    // Each pattern is searched from one past the previous match. Because every pattern begins with
    // '\n', the trailing newline of a start line ("...\n") can also be the leading newline of the
    // next pattern. A call's end line is "... " followed by further text; testing and review are
    // checked by their end lines only.
    size_t at = 0;
    for (const char* line : {"\nCycle_0001 discussion: LM Studio, double-model ...\n",
                             "\nCycle_0001 discussion: LM Studio, double-model ... ",
                             "\nCycle_0001 execution: Codex, CLI default ...\n",
                             "\nCycle_0001 execution: Codex, CLI default ... ",
                             "\nCycle_0001 testing: LM Studio, double-model ... ",
                             "\nCycle_0001 review: LM Studio, double-model ... ",
                             "\nStage cycle ... done in "}) {
        const size_t next = t.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\nin order in:\n" << t;
        at = next + 1;
    }
    // The final line reports the verdict's exit code: RETRY gives 2.
    EXPECT_TRUE(t.ends_with(" s (verdict exit code 2)\n")) << t;
    // The status file uses \r\n, but the terminal stream must hold none.
    EXPECT_EQ(t.find('\r'), std::string::npos);

    // The same stage through a pipe makes the next cycle, with the same code 2 and no progress
    // lines at all.
    run = Run({"--stage", "cycle"});
    ASSERT_EQ(run.code, 2) << Last();
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    EXPECT_EQ(run.err, "") << "no progress lines through a pipe";
}

TEST_F(StageRows, CompletionWritesItsReportAndAsksOnlyWithRunAi) {
    // finalize and completion both report COMPLETION. Without --run-ai no prompt is sent, yet the
    // completion report file is written.
    ProgramRun run = Run({"--stage", "finalize"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_TRUE(Prompts().empty());
    EXPECT_TRUE(Last().starts_with("CLI stage completed: COMPLETION\r\n")) << Last();
    EXPECT_TRUE(RawExists(dir_ / "Build/Logs/Mardotel-Completion-last.txt"));

    replies_.Set(kCompletionLine, "## Verdict\r\nReady to hand back.");
    run = Run({"--stage", "completion", "--run-ai"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_EQ(Prompts(), (std::vector<std::string>{kCompletionLine}));

    // With the replies cleared, the completion run with --run-ai is expected to exit with 1 and a
    // failure status.
    replies_.Clear();
    run = Run({"--stage", "completion", "--run-ai"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Last().starts_with("Completion stage failed.\r\n")) << Last();
}

// A run whose execution agent holds until it is killed: started, and waited
// for until the agent has said its pid.
class HeldRun : public StageRows {
protected:
    void StartHeld(const std::vector<std::string>& args) {
        Elaborated();
        replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
        auto env = Env();
        // FAKE_AGENT_HOLD is keyed by the execution prompt line, so the agent holds only on its
        // execution call. It writes its pid to pids_.
        env.push_back({"FAKE_AGENT_HOLD", cycle::testing::kExecutionLine});
        env.push_back({"FAKE_AGENT_PIDS", pids_});
        pid_ = mardotel::testing::StartProgramCopy(dir_, Args(args), env, "held");
        // Polls every 10 ms for up to 3000 rounds, about 30 s, until the pid file has content.
        for (int i = 0; i < 3000 && ReadRaw(pids_).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(ReadRaw(pids_).empty()) << "the agent never started\n" << Last();
        agent_ = std::stoi(ReadRaw(pids_));
    }
    void TearDown() override {
        // pid_ is -1 once a test has finished the run itself, so only a run still going is killed
        // here, then reaped.
        if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
    }
    // Whether the process is gone within a few seconds.
    static bool Ends(pid_t pid) {
        for (int i = 0; i < 500; ++i) {
            // kill with signal 0 sends nothing. A failure with ESRCH means no such process exists;
            // 500 rounds of 10 ms give about 5 s.
            if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string AutopilotLock() const { return Project() + "/80_Autopilot/00_Autopilot.lock"; }

    // The path is built from dir_, which StageRows declares, so dir_ is constructed before this
    // initializer runs.
    std::string pids_ = dir_ / "agent-pids.txt";
    pid_t pid_ = -1;
    pid_t agent_ = -1;
};

class InterruptedRun : public HeldRun, public ::testing::WithParamInterface<int> {};

// Ctrl-C or SIGTERM during an autopilot: the agent's group is ended, the
// autopilot lock goes, nothing is published for the interrupted step, and
// the status file and the terminal say where the run stopped.
TEST_P(InterruptedRun, EndsTheAutopilotInOrder) {
    const int signalNumber = GetParam();
    // The run is held on its first execution call, so the autopilot lock must already exist and
    // cycle 1 has no execution result yet.
    StartHeld({"--stage", "loop", "--max-cycles", "2"});
    ASSERT_TRUE(RawExists(AutopilotLock()));
    ASSERT_EQ(::kill(pid_, signalNumber), 0);
    // The run is reaped here, so pid_ is reset to keep TearDown from signalling a pid that may be
    // reused.
    const ProgramRun run = mardotel::testing::FinishProgramCopy(dir_, pid_, "held");
    pid_ = -1;
    // The shell convention gives 128 plus the signal number: 130 for SIGINT and 143 for SIGTERM on
    // Linux.
    EXPECT_EQ(run.code, 128 + signalNumber);
    EXPECT_TRUE(Ends(agent_)) << "the agent outlived the run";
    EXPECT_FALSE(RawExists(AutopilotLock()));
    const std::string said = std::string("Run interrupted by ") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM") +
                             " in step AUTOPILOT / EXECUTION provider call (CODEX).";
    // The status holds exactly the interrupt sentence and nothing else. Standard error ends with
    // the same sentence plus a newline.
    EXPECT_EQ(Last(), said);
    EXPECT_TRUE(run.err.ends_with(said + "\n")) << run.err;
    EXPECT_FALSE(RawExists(Cycle("Cycle_0001") + "/30_Execution_Result.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The instances are named after the signal, so each shows as SIGINT
                             // or SIGTERM in the test names.
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// One writer per project: while one run holds it, a second is refused at
// once and writes nothing into it; a report that only reads runs beside it.
TEST_F(HeldRun, ASecondRunOnTheProjectIsRefusedBeforeItWrites) {
    StartHeld({"--stage", "cycle"});
    // Every path under the project is recorded with its last write time. Equal lists before and
    // after mean the refused run added, removed or touched nothing.
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Project()))
        before.push_back({e.path().string(), std::filesystem::last_write_time(e.path())});

    const ProgramRun second = Run({"--stage", "cycle"});
    EXPECT_EQ(second.code, 1);
    // The refusal names the holder's pid, which is the held run started by StartHeld.
    const std::string refusal = "Project P is in use by another Mardotel run (pid " + std::to_string(pid_) + ").";
    EXPECT_NE(Last().find(refusal), std::string::npos) << Last();
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Project()))
        after.push_back({e.path().string(), std::filesystem::last_write_time(e.path())});
    EXPECT_EQ(after, before);

    // The route report is a read-only run, so it exits with 0 while the project is held.
    EXPECT_EQ(Run({"--route-report"}).code, 0) << Last();

    // Killed outright: the kernel drops the lock with the process.
    ASSERT_EQ(::kill(pid_, SIGKILL), 0);
    mardotel::testing::FinishProgramCopy(dir_, pid_, "held");
    pid_ = -1;
    EXPECT_TRUE(Ends(agent_));
    // After SIGKILL no handler in the program can remove the lock. A writing stage that succeeds
    // here shows the lock did not outlive its process.
    EXPECT_EQ(Run({"--stage", "board"}).code, 0) << Last();
}

}  // namespace
}  // namespace mardotel::cli
