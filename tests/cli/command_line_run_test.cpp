// The command line end to end: the built program copied into a temporary
// program folder and run as a child, its exit code, terminal output, status
// file and logs read back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/cli_status.h"
#include "cli/command_line_run.h"
#include "cli/help_text.h"
#include "cli/program_child.h"
#include "cycle/steps/autopilot_run_files.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "providers/eligible_provider.h"
#include "providers/provider_queue.h"
#include "support/lifecycle_fixture.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ProgramRun;
using mardotel::testing::TerminalCopy;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Each test gets its own temporary program folder. Run copies the built program into it and runs
// it as a child with the extra environment given. Last and AppLog read the default log folder.
class CommandLineRun : public ::testing::Test {
protected:
    ProgramRun Run(std::vector<std::string> args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return RunProgramCopy(dir_, std::move(args), env);
    }
    std::string Last() const { return ReadRaw(logs_ + "/Mardotel-CLI-last.txt"); }
    std::string AppLog() const { return ReadRaw(logs_ + "/Mardotel-App.log"); }

    TempDir dir_;
    // dir_ is declared before logs_, so it is already built when logs_ is set from it.
    std::string logs_ = dir_ / "Build/Logs";
};

TEST_F(CommandLineRun, HelpWritesAndPrintsTheUsageInTheInstanceLogs) {
    // --help wins over the options around it: the project and stage are not acted on.
    // --instance-id, though it follows --help, still moves the logs to the instance folder.
    const ProgramRun run = Run({"--project", "X", "--help", "--instance-id", "beta", "--stage", "goal"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string logs = dir_ / "Build/Instances/beta/Logs";
    const std::string usage = ReadRaw(logs + "/Mardotel-CLI-usage.txt");
    EXPECT_TRUE(usage.starts_with("Mardotel command-line options\r\n"));
    const std::string status = "CLI usage written to " + logs + "/Mardotel-CLI-usage.txt";
    EXPECT_EQ(ReadRaw(logs + "/Mardotel-CLI-last.txt"), status);
    // Standard output gets the help text followed by the terminal copy of the status. Help writes
    // no CLI line to the app log, as the next checks show.
    EXPECT_EQ(run.out, BuildCliHelpTerminalText() + TerminalCopy(status));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadRaw(logs + "/Mardotel-App.log").find("CLI | "), std::string::npos);
    EXPECT_FALSE(RawExists(dir_ / "TargetWorkspaces/X")) << "nothing after --help acts";
}

TEST_F(CommandLineRun, NothingToDo) {
    // No known option: the task selection, which needs a display the child lacks.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"stray", "words"}}) {
        const ProgramRun run = Run(args);
        // A run with no known option asks for the graphical shell. With no display, it ends with
        // code 69 and one line on standard error.
        EXPECT_EQ(run.code, 69);
        EXPECT_EQ(run.err, "Mardotel: no display for the graphical shell (see --help).\n");
        EXPECT_EQ(run.out, "");
    }
    // A project alone, a bad route without a stage: 0, nothing written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--project", "X"}, {"--execution-provider", "bogus"}}) {
        const ProgramRun run = Run(args);
        // These leave nothing to do: a project is named but no stage is given, and the bad route
        // is never checked because no stage or report is asked for.
        EXPECT_EQ(run.code, 0) << args.back();
        EXPECT_EQ(run.out + run.err, "");
    }
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-CLI-last.txt"));
    EXPECT_FALSE(RawExists(dir_ / "TargetWorkspaces/X"));

    // --launch-dashboard asks for the GUI after a finished action too; the
    // finished action's text goes to standard output first.
    ProgramRun run = Run({"--project", "X", "--launch-dashboard"});
    EXPECT_EQ(run.code, 69);
    EXPECT_EQ(run.err, "Mardotel: no display for the graphical shell (see --help).\n");
    // The stage runs and writes its status, and standard output gets that text before the shell's
    // failure gives code 69.
    run = Run({"--project", "X", "--stage", "logs", "--launch-dashboard"});
    EXPECT_EQ(run.code, 69);
    EXPECT_TRUE(Last().starts_with("CLI stage completed: LOGS\r\n"));
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    EXPECT_EQ(run.err, "Mardotel: no display for the graphical shell (see --help).\n");
}

TEST_F(CommandLineRun, RouteReport) {
    ProgramRun run = Run({"--route-report", "--review-provider", "board_default"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string report = ReadRaw(logs_ + "/Mardotel-Route-Report-last.txt");
    EXPECT_TRUE(report.starts_with("Mardotel native route report\r\nGenerated=")) << report;
    // The review route is shown as the key that was set on the command line.
    EXPECT_NE(report.find("\r\nRoute.Review=BOARD_DEFAULT\r\nRoute.Testing="), std::string::npos) << report;
    EXPECT_NE(report.find("\r\n\r\nDefinition: "), std::string::npos);
    // The report ends with the completion line and no line break after it, and no transcribe line
    // appears in the route report.
    EXPECT_TRUE(report.ends_with(report.substr(report.rfind("\r\nCompletion: ")))) << "no line break at the end";
    EXPECT_EQ(report.find("Transcribe: "), std::string::npos);
    // The status holds three lines: the report's completion, the write message, and the report
    // path.
    const std::string status =
        "Route report completed.\r\nRoute report written.\r\nReportPath=" + logs_ + "/Mardotel-Route-Report-last.txt";
    EXPECT_EQ(Last(), status);
    EXPECT_EQ(run.out, TerminalCopy(status));
    EXPECT_EQ(AppLog().find("CLI | "), std::string::npos) << "a report writes the status file only";

    run = Run({"--route-report", "--execution-provider", "bogus"});
    // The bad route fails before the report is written: exit code 1, a two-line status, its copy
    // on standard error plus a hint line listing the accepted keys, and the joined line in the app
    // log.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Last(), "CLI failed to update provider routing.\r\nInvalid execution provider route: bogus");
    EXPECT_EQ(run.err, TerminalCopy(Last()) + "Hint: one of: AUTO_LOCAL, CODEX, KIMI, OPENCODE, LMSTUDIO, TAVENRIX.\n");
    EXPECT_NE(AppLog().find(" | CLI | CLI failed to update provider routing. | Invalid execution provider route: bogus\r\n"),
              std::string::npos);
}

TEST_F(CommandLineRun, SettingsAndLogsSummaries) {
    // The first run creates "Demo". It turns the tool bridge on with a URL given with spaces, and
    // sets the cycle board to none. --no-save-config keeps the program settings on disk as they
    // were.
    ProgramRun run = Run({"--project", "Demo", "--stage", "settings", "--cycle-board", "none", "--tool-bridge",
                          "tavenrix-mcp", "--no-save-config", "--mcp-url", " http://127.0.0.1:7777/mcp "});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string s = Last();
    const std::string head = "CLI stage completed: SETTINGS\r\nProject: Demo\r\nFolder: " + (dir_ / "TargetWorkspaces/Demo") +
                             "\r\nRequireLive=no\r\nProviderTimeoutSeconds=";
    EXPECT_TRUE(s.starts_with(head)) << s;
    for (const char* line : {"\r\nParallelMode=SAFE | ParallelWorkers=1\r\n",
                             "\r\nToolBridgeActive=yes | McpUrl=http://127.0.0.1:7777/mcp\r\n",
                             "\r\nAutopilotCycleTimeoutSeconds=", "\r\nStatus: CODEX | enabled=",
                             "\r\nActive SubGoal: (none)\r\nCurrent Cycle: (none)\r\nLast Verdict: (none)\r\n"
                             "Next Action: (none)\r\n\r\nCurrent Goal:\r\n",
                             "\r\n\r\nBoards:\r\nDefault=", "\r\nCycle=No Board\r\n\r\nResolved Routes:\r\nDefinition: ",
                             "\r\nTranscribe: "})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
    EXPECT_EQ(run.out, TerminalCopy(s));
    EXPECT_NE(AppLog().find("CLI | CLI stage completed: SETTINGS | Project: Demo | "), std::string::npos);
    EXPECT_EQ(ReadRaw(dir_ / "Config/Mardotel.cfg").find("ToolBridge.Enabled=1"), std::string::npos)
        << "--no-save-config keeps the switch in memory";
    // The board routing is part of the project's files, so it is saved even under
    // --no-save-config.
    EXPECT_NE(ReadRaw(dir_ / "TargetWorkspaces/Demo/30_Experts/30_02_Stage_Board_Routing.cfg").find("=NONE"),
              std::string::npos)
        << "the board routing is saved";

    // The first run created the project; the next one loads it.
    EXPECT_TRUE(ReadRaw(dir_ / "TargetWorkspaces/Demo/00_State/00_Mardotel_State.cfg")
                    .starts_with("[Project]\r\nProjectName=Demo\r\n"));
    // "status" is an alias for the logs stage. The second run loads the project the first run
    // created, and a worker count of 9 does not make it fail.
    run = Run({"--project", "Demo", "--stage", "status", "--parallel-workers", "9"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(Last().find("\r\nStatus: Logs available under Build\\Logs, 40_Cycles, 50_Evidence, and 60_Execution.\r\n"),
              std::string::npos);
    EXPECT_TRUE(Last().starts_with("CLI stage completed: LOGS\r\n"));
}

// The run summary whole, with the run-only values the options set.
TEST_F(CommandLineRun, LogsSummaryLineByLine) {
    // --parallel-mode off shows up as OFF with one worker. With the bridge off, the default URL is
    // shown.
    const ProgramRun run =
        Run({"--project", "Demo", "--stage", "logs", "--require-live", "--provider-timeout", "45",
             "--autopilot-cycle-timeout", "600", "--parallel-mode", "off", "--tool-bridge", "off", "--default-board",
             "none", "--cycle-board", "current", "--no-save-config"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines;
    const std::string s = Last();
    // Every piece is kept, the last one included, so a trailing CR LF would show up as an extra
    // empty line.
    for (size_t start = 0;;) {
        const size_t end = s.find("\r\n", start);
        lines.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    const std::vector<std::string> head = {
        "CLI stage completed: LOGS",
        "Project: Demo",
        "Folder: " + (dir_ / "TargetWorkspaces/Demo"),
        "RequireLive=yes",
        "ProviderTimeoutSeconds=45",
        "ParallelMode=OFF | ParallelWorkers=1",
        "ToolBridgeActive=no | McpUrl=http://127.0.0.1:5555/mcp",
        "AutopilotCycleTimeoutSeconds=600",
        "Status: Logs available under Build\\Logs, 40_Cycles, 50_Evidence, and 60_Execution.",
        "Active SubGoal: (none)",
        "Current Cycle: (none)",
        "Last Verdict: (none)",
        "Next Action: (none)",
        "",
        "Current Goal:",
        "No project goal written yet. Use Goal Definition.",
        "",
        "Boards:",
        "Default=No Board",
        "Goal=Use Project Default",
        "Elaboration=Use Project Default",
        "Cycle=Current Project Board",
        "",
        "Resolved Routes:",
    };
    const char* const routes[] = {"Definition: ", "Elaboration: ", "Expert Board: ", "Discussion: ", "Execution: ",
                                  "Review: ",     "Testing: ",     "Completion: ",   "Transcribe: "};
    // The fixed head has 24 lines and is followed by nine route lines. The route values depend on
    // settings, so only their prefixes are checked.
    ASSERT_EQ(lines.size(), head.size() + std::size(routes)) << s;
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i + 1;
    for (size_t i = 0; i < std::size(routes); ++i)
        EXPECT_TRUE(lines[head.size() + i].starts_with(routes[i])) << lines[head.size() + i];
}

TEST_F(CommandLineRun, FailuresEndWithOneAndSayWhy) {
    const std::string missing = dir_ / "no such file.txt";
    const struct {
        std::vector<std::string> args;
        std::string status;
        // Only a routing failure adds the hint line; the other cases expect nothing after the
        // copied status.
        std::string hint = "";  // the terminal's line after the status
    } cases[] = {
        {{"--stage", "settings"}, "CLI failed to load project.\r\nProvide --project or --project-folder."},
        {{"--project", "P", "--stage", "goal", "--raw-file", missing},
         "CLI failed to read an input file.\r\n--raw-file " + missing},
        {{"--project", "P", "--stage", "discussion", "--subgoal", "SG9"},
         "Discussion stage failed.\r\nCould not resolve subgoal SG9."},
        {{"--project", "P", "--stage", "review", "--review-provider", "opencode", "--testing-provider", "x"},
         "CLI failed to update provider routing.\r\nInvalid testing provider route: x",
         "Hint: one of: AUTO_LOCAL, CODEX, KIMI, OPENCODE, LMSTUDIO, TAVENRIX.\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        // Each failure ends with code 1 and a two-line status: what failed and why. The status is
        // copied to standard error, and standard output stays empty. The routing case fails on the
        // testing route even though the review route before it is valid.
        EXPECT_EQ(run.code, 1) << c.status;
        EXPECT_EQ(Last(), c.status);
        EXPECT_EQ(run.err, TerminalCopy(c.status) + c.hint);
        EXPECT_EQ(run.out, "");
    }
}

// A file option naming a FIFO (no writer ever comes) fails at once with its
// path instead of waiting for ever on the open.
TEST_F(CommandLineRun, AFifoGivenToAFileOptionFailsAtOnce) {
    const std::string fifo = dir_ / "pipe";
    // No writer ever opens the pipe, so opening it for reading would block. Each case expects an
    // immediate failure that names the option and the path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string status;
    } cases[] = {
        {{"--project", "P", "--stage", "goal", "--raw-file", fifo},
         "CLI failed to read an input file.\r\n--raw-file " + fifo},
        {{"--project", "P", "--stage", "elaboration", "--elab-file", fifo},
         "CLI failed to read an input file.\r\n--elab-file " + fifo},
        {{"--project", "P", "--stage", "discussion", "--cycle-file", fifo},
         "CLI failed to read an input file.\r\n--cycle-file " + fifo},
        {{"--project", "P", "--stage", "settings", "--config-file", fifo},
         "CLI failed to read an input file.\r\n--config-file " + fifo},
        {{"--provider-job", fifo},
         "Provider queue worker finished.\r\nProvider job cfg could not be read: " + fifo},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.code, 1) << c.status;
        EXPECT_EQ(Last(), c.status);
    }
}

// A run that runs out of memory ends as a failed step that says so, with
// exit code 1 and its status file, not as an abort without a word. The
// address space is limited in the child; a sanitizer's shadow memory would
// not fit in it.
TEST_F(CommandLineRun, RunningOutOfMemoryIsAFailedStep) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
    // The sparse file is 1 GiB, and the child is limited to 512 MiB of address space, so reading
    // the goal text cannot fit.
    const std::string big = dir_ / "huge goal.txt";
    WriteRaw(big, "");
    std::filesystem::resize_file(big, 1ull << 30);  // sparse: no disk used
    const std::string exe = mardotel::testing::CopyProgram(dir_);
    // The child is started by hand, not through Run, because the limit must be set between fork
    // and exec. Only the forked child gets it, so the test process is not limited.
    std::vector<std::string> args{exe, "--project", "P", "--stage", "goal", "--raw-file", big};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ / "oom-stdout.txt", err = dir_ / "oom-stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both the soft and the hard limit are set to 512 MiB.
        const rlimit limit{512ull << 20, 512ull << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // Exit codes 126 and 127 mark a failed chdir and a failed exec, so neither can be mistaken
        // for the program's own code 1.
        if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A signal, such as an abort, fails the test here, before the exit code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << ReadRaw(err);
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadRaw(err);
    EXPECT_TRUE(Last().starts_with("Run failed: out of memory.\r\n")) << Last();
    EXPECT_NE(ReadRaw(err).find("Run failed: out of memory."), std::string::npos);
#endif
}

TEST_F(CommandLineRun, ForceClearRemovesAStaleAutopilotLock) {
    // Without a lock the clearing still succeeds and names the path it looked at.
    ProgramRun run = Run({"--project", "P", "--force-clear-autopilot-lock"});
    // Clearing with no lock present still succeeds, and the status names the path it checked. That
    // path is then reused to place a lock.
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string noLock = "Autopilot lock clear completed.\r\nNo Autopilot lock existed: ";
    ASSERT_TRUE(Last().starts_with(noLock)) << Last();
    const std::string lockPath = Last().substr(noLock.size());
    EXPECT_NE(lockPath.find("/TargetWorkspaces/P/"), std::string::npos) << lockPath;

    // A lock a killed run left behind is removed, and the stage still runs.
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
    { std::ofstream(lockPath) << "RunID=AP_OLD"; }
    // The clear runs before the stage, so the stage is not stopped by the lock. The app log
    // records the clear with the path it removed.
    run = Run({"--project", "P", "--force-clear-autopilot-lock", "--stage", "settings"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(lockPath));
    EXPECT_TRUE(Last().starts_with("CLI stage completed: SETTINGS\r\n")) << Last();
    EXPECT_NE(AppLog().find("CLI | Autopilot lock clear completed. | Autopilot lock cleared: " + lockPath),
              std::string::npos);
}

TEST_F(CommandLineRun, SnapshotsCountAsSomethingToDo) {
    const std::string snap = dir_ / "Snapshots/S1";
    // Saving and loading a snapshot count as actions, so each run writes its own status and ends
    // with 0, not with the no-action path.
    ProgramRun run = Run({"--project", "P", "--save-snapshot", snap, "--snapshot-stages", "state"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Last().starts_with("Snapshot saved.\r\n")) << Last();
    EXPECT_TRUE(std::filesystem::is_directory(snap));
    run = Run({"--project", "P", "--load-snapshot", snap});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Last().starts_with("Snapshot loaded.\r\n")) << Last();
}

TEST_F(CommandLineRun, NoSettingsKeyReachesAStatusLogOrReport) {
    const std::string key = "sk-test-7f3a9c1e5b";
    // Keys are saved into the child's settings before any run: one on the transcribe provider that
    // the first run routes to, and one on another provider.
    ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [&key] {
        workspace::FindProviderRecord(workspace::kProviderOpenAi)->ApiKey = key;
        workspace::FindProviderRecord(workspace::kProviderLmStudio)->ApiKey = key + "-lm";
    }));
    EXPECT_EQ(Run({"--project", "K", "--stage", "settings", "--transcribe-provider", "openai"}).code, 0);
    EXPECT_EQ(Run({"--route-report"}).code, 0);
    // Every regular file under the log folder is searched, which covers the status, the app log
    // and both reports.
    for (const auto& e : std::filesystem::recursive_directory_iterator(logs_)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(ReadRaw(e.path()).find(key), std::string::npos) << e.path();
    }
}

// The worker mode: one job of the provider queue, run by the fake coding agent.
class Worker : public CommandLineRun {
protected:
    void SetUp() override {
        // The coding-agent provider is made eligible in the saved settings, with the fake agent as
        // its program. env_ points the agent at the same fake and asks it to echo.
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(
            dir_, [] { mardotel::testing::MakeProviderEligible(workspace::kProviderCodex, MARDOTEL_FAKE_AGENT); }));
    }
    std::string Job(int number, const std::string& provider = "CODEX", const std::string& stage = "EXECUTION") {
        std::string path;
        EXPECT_TRUE(providers::WriteProviderQueueJob(dir_ / "Queue", number, number, "item", stage, provider,
                                                     dir_.path(), "say hi", "", path));
        return path;
    }
    std::vector<std::pair<std::string, std::string>> env_ = {{"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                                                             {"FAKE_AGENT_ECHO", "1"}};
};

TEST_F(Worker, RunsTheJobAndGivesItsCode) {
    const std::string job = Job(1);
    ProgramRun run = Run({"--provider-job", job}, env_);
    EXPECT_EQ(run.code, 0) << run.err;
    // The worker's exit code and status follow the job's result. The result file holds the echoed
    // prompt, and the job's record holds the final decision.
    EXPECT_EQ(Last(), "Provider queue worker finished.\r\nSUCCESS");
    EXPECT_NE(ReadRaw(providers::GetQueueJobResultPath(job)).find("say hi"), std::string::npos);
    EXPECT_NE(ReadRaw(providers::GetQueueJobMetaPath(job)).find("FinalDecision=SUCCESS"), std::string::npos);

    auto failing = env_;
    failing.push_back({"FAKE_AGENT_EXIT", "7"});
    const std::string job2 = Job(2);
    run = Run({"--provider-job", job2}, failing);
    // The fake agent's exit code 7 becomes the worker's own exit code, and the FAILED status goes
    // to standard error.
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(Last(), "Provider queue worker finished.\r\nFAILED");
    EXPECT_EQ(run.err, TerminalCopy(Last()));
    EXPECT_NE(ReadRaw(providers::GetQueueJobMetaPath(job2)).find("FinalDecision=FAILED"), std::string::npos);

    WriteRaw(dir_ / "Queue/empty/00_Job.cfg", " \r\n");
    // A job file holding only blank space is refused with code 1 before any job record is written.
    run = Run({"--provider-job", dir_ / "Queue/empty/00_Job.cfg"}, env_);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Last(), "Provider queue worker finished.\r\nProvider job cfg is empty.");
    EXPECT_FALSE(RawExists(dir_ / "Queue/empty/40_Meta.cfg"));
}

// A job whose result path is no regular file (a device node, a FIFO, a link)
// fails: the node stays as it was, the worker exits non-zero, and its record
// and error file say why.
TEST_F(Worker, AResultPathThatIsNoRegularFileFailsTheJob) {
    WriteRaw(dir_ / "elsewhere.txt", "keep");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir_ / "elsewhere.txt").c_str(), (dir_ / "link").c_str()), 0);
    std::vector<std::string> targets = {"fifo", "link"};
    // A copy of /dev/full: creating it needs root, else that row is left out.
    if (::mknod((dir_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) targets.push_back("full");
    int number = 10;
    for (const std::string& name : targets) {
        SCOPED_TRACE(name);
        const std::string target = dir_ / name;
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        const std::string job = Job(++number);
        std::string text = ReadRaw(job);
        const size_t at = text.find("ResultPath=");
        ASSERT_NE(at, std::string::npos) << text;
        // Only the ResultPath line of the written job is replaced, so the rest of the job stays
        // valid.
        text.replace(at, text.find("\r\n", at) - at, "ResultPath=" + target);
        WriteRaw(job, text);

        const ProgramRun run = Run({"--provider-job", job}, env_);
        EXPECT_NE(run.code, 0);
        const std::string why = "Provider job result could not be written: " + target + " is not a regular file.";
        // The status puts the reason after "FAILED | ", and the job's error file holds the same
        // sentence.
        EXPECT_EQ(Last(), "Provider queue worker finished.\r\nFAILED | " + why);
        EXPECT_NE(ReadRaw(providers::GetQueueJobMetaPath(job)).find("FinalDecision=FAILED"), std::string::npos);
        EXPECT_EQ(ReadRaw(providers::GetQueueJobErrorPath(job)), why);
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        // Mode, device number and inode are the same before and after, so the node was neither
        // written through, replaced nor recreated.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // The link's target keeps its text, so the worker did not follow the link.
    EXPECT_EQ(ReadRaw(dir_ / "elsewhere.txt"), "keep");
}

// A local model server's job: the request goes to the loopback double; the
// debug console's trace lines stay off the terminal.
TEST_F(Worker, RunsAnEndpointJob) {
    mardotel::testing::OpenAiDouble server;
    ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [&server] {
        workspace::ProviderRecord& lm = *workspace::FindProviderRecord(workspace::kProviderLmStudio);
        // The local server provider is made eligible with no program path and pointed at the
        // loopback double, so the job goes over HTTP.
        mardotel::testing::MakeProviderEligible(workspace::kProviderLmStudio, "");
        lm.PathOrUrl = server.Url("/v1");
        lm.ModelName = "a";
    }));
    // A definition job: its reply is free text (the double echoes the prompt).
    const std::string job = Job(3, "LMSTUDIO", "DEFINITION");
    const ProgramRun run = Run({"--provider-job", job}, env_);
    EXPECT_EQ(run.code, 0) << run.err << ReadRaw(providers::GetQueueJobErrorPath(job));
    // An empty standard error shows that no trace line reached the terminal. Standard output holds
    // only the status copy.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    EXPECT_NE(ReadRaw(providers::GetQueueJobResultPath(job)).find("say hi"), std::string::npos);
    EXPECT_FALSE(server.Requests().empty());
}

// In process, where a file fault can be injected: a lock that cannot be
// removed fails the run with the sentence and the reason.
class CommandLineInProcess : public mardotel::testing::LifecycleTest {
protected:
    void TearDown() override {
        // The real argument vector was saved when the fixture was built. It is put back, and the
        // run-only overrides are cleared, before the lifecycle teardown.
        platform::SetCommandLineArgsForTesting(savedArgs_);
        workspace::Overrides() = {};
        LifecycleTest::TearDown();
    }
    std::vector<std::string> savedArgs_ = platform::CommandLineArgs();
};

TEST_F(CommandLineInProcess, AnUnremovableAutopilotLockFailsWithItsReason) {
    CreateLoaded("P");
    const std::string lock = cycle::GetAutopilotLockPath();
    WriteRaw(lock, "RunID=AP_OLD");
    // The project state is reset, so RunCommandLine has to load "P" itself from --project.
    project::ResetProjectState();

    platform::SetCommandLineArgsForTesting({Program() + "/mardotel", "--project", "P", "--force-clear-autopilot-lock"});
    // The injected fault makes the lock removal fail.
    platform::InjectFileFault(platform::FileOp::Remove, 1);
    // The run ends with code 1, the status gives the sentence and the lock path, and the lock file
    // is still there.
    EXPECT_EQ(RunCommandLine(), 1);
    EXPECT_EQ(ReadRaw(GetCliLastPath()), "Autopilot lock clear failed.\r\nAutopilot lock could not be removed: " + lock);
    EXPECT_TRUE(RawExists(lock));
}

}  // namespace
}  // namespace mardotel::cli
