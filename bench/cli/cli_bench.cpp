// Ratios of the command line's costs, each side measured in turn inside every
// iteration (the order changing from one to the next), so both meet the
// machine in the same state; the counters are the median time of each side
// and the median of the per-iteration ratios:
//   Writes/GoalStage  `--stage goal --project P --raw-text ...` on a project
//                     made before: its files flushed one by one (each write
//                     waiting for its file and its folder), against the same
//                     steps in one durable batch, as the command runs them;
//   Writes/SmokeRun   `--smoke minimal --project S<n>`: a new project, the
//                     goal, dossier, board and the offline smoke cycle, the
//                     same two ways;
//   Start/PastRuns    a start of the program that has nothing to do
//                     (`--project Demo`) in a program folder holding 20,000
//                     past run folders, against one holding none (goal: at
//                     most 1.1x).
// Run: build/bench/cli_bench (about a minute; the program folders and
// projects live in a temporary folder, so the flushes meet that disk).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/adoption_steps.h"
#include "cli/cli_options.h"
#include "cli/cli_status.h"
#include "cli/command_line_run.h"
#include "cli/smoke_profiles.h"
#include "cli/stage_dispatch.h"
#include "platform/durable_batch.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/settings_file.h"
#include "workspace/run_context.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace cli = mardotel::cli;

constexpr int kPastRuns = 20000;

// The message of the last command line run, for a failure's report.
std::string g_lastMessage;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double MillisecondsOf(const std::function<bool()>& work, bool& ok) {
    const auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Measures `a` and `b` in turn each iteration and reports their medians and
// the median of b/a.
void TakeTurns(benchmark::State& state, const char* aName, const char* bName, const std::function<bool()>& a,
               const std::function<bool()>& b) {
    std::vector<double> as, bs, ratios;
    bool ok = true;
    bool aFirst = true;
    for (auto _ : state) {
        double ta = 0, tb = 0;
        if (aFirst) {
            ta = MillisecondsOf(a, ok);
            tb = MillisecondsOf(b, ok);
        } else {
            tb = MillisecondsOf(b, ok);
            ta = MillisecondsOf(a, ok);
        }
        aFirst = !aFirst;
        if (!ok) {
            state.SkipWithError(("a run failed: " + g_lastMessage).c_str());
            return;
        }
        as.push_back(ta);
        bs.push_back(tb);
        ratios.push_back(ta > 0 ? tb / ta : 0);
    }
    state.counters[aName] = Median(as);
    state.counters[bName] = Median(bs);
    state.counters["ratio"] = Median(ratios);
}

// The steps of one command line, as RunCommandLine takes them after its
// option pass: the smoke profile, the project load, boards and routes, the
// stage, the status. With `grouped`, inside one durable batch whose flushes
// come before the status, as the command runs them.
bool RunLine(cli::CliOptions o, bool grouped) {
    mardotel::platform::ReleaseRunLock();
    mardotel::project::ResetProjectState();
    mardotel::workspace::Overrides() = {};
    std::string message;
    bool synthetic = false;
    if (!o.Smoke.empty()) {
        if (!cli::ApplyCliSmokeProfile(o.Smoke, o.Stage, o.Project, o.RawText, o.ElabText, o.CycleText, o.ExpertIds,
                                       o.RunAi, o.Approve, message))
            return false;
        synthetic = cli::ApplySyntheticSmokeBoards(o.Smoke, o.DefaultBoard, o.GoalBoard, o.ElabBoard, o.CycleBoard);
    }
    const auto steps = [&] {
        if (!cli::LoadCliProject(o.Project, o.ProjectFolder, message)) return false;
        if (cli::LoadBoardsAndApplyRoutes(o, message)) return false;
        const int code = cli::RunCliStageRow(o, o.Stage, synthetic, message);
        return code == 0;
    };
    bool ok = false;
    if (grouped) {
        mardotel::platform::DurableBatch batch;
        ok = steps();
        ok = mardotel::platform::FlushDurableBatch() && ok;
        cli::WriteCliStatus("CLI stage completed: " + o.Stage + "\r\n" + message);
    } else {
        ok = steps();
        cli::WriteCliStatus("CLI stage completed: " + o.Stage + "\r\n" + message);
    }
    g_lastMessage = message;
    return ok;
}

class ProgramFolder {
public:
    ProgramFolder() : scope_(dir_.path()) { mardotel::workspace::InitAppSettings(); }
    ~ProgramFolder() {
        mardotel::platform::ReleaseRunLock();
        mardotel::project::ResetProjectState();
    }

private:
    mardotel::testing::TempDir dir_;
    mardotel::testing::ProgramFolderScope scope_;
};

void Writes_GoalStage(benchmark::State& state) {
    ProgramFolder folder;
    int n = 0;
    const auto line = [&](bool grouped) {
        cli::CliOptions o;
        o.Stage = "GOAL";
        o.Project = "P";
        o.RawText = "Build a small tool that counts words, version " + std::to_string(++n);
        return RunLine(o, grouped);
    };
    if (!line(false)) {
        state.SkipWithError(("the goal stage failed: " + g_lastMessage).c_str());
        return;
    }
    TakeTurns(
        state, "grouped_ms", "one_by_one_ms", [&] { return line(true); }, [&] { return line(false); });
}

void Writes_SmokeRun(benchmark::State& state) {
    ProgramFolder folder;
    int n = 0;
    const auto line = [&](bool grouped) {
        cli::CliOptions o;
        o.Smoke = "minimal";
        o.Project = "S" + std::to_string(++n);
        return RunLine(o, grouped);
    };
    TakeTurns(
        state, "grouped_ms", "one_by_one_ms", [&] { return line(true); }, [&] { return line(false); });
}

// One start of the program copy in `folder`, run there; true when it ended
// with 0.
bool StartProgram(const std::string& folder) {
    const std::string exe = folder + "/mardotel";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execl(exe.c_str(), exe.c_str(), "--project", "Demo", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start_PastRuns(benchmark::State& state) {
    mardotel::testing::TempDir dir;
    const std::string none = dir / "none", past = dir / "past";
    for (const std::string& folder : {none, past}) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(MARDOTEL_PROGRAM_EXE, folder + "/mardotel");
        ::chmod((folder + "/mardotel").c_str(), 0755);
        StartProgram(folder);  // the settings, presets and library every later start finds
    }
    const std::string runs = past + "/Build/ProviderRuns/LMSTUDIO/";
    std::filesystem::create_directories(runs);
    for (int i = 0; i < kPastRuns; ++i) {
        const std::string run = runs + "LMSTUDIO_20260101_" + std::to_string(i);
        ::mkdir(run.c_str(), 0700);
        for (const char* file : {"/prompt.txt", "/meta.txt", "/request.json", "/response.json", "/result.txt"}) {
            const int fd = ::open((run + file).c_str(), O_WRONLY | O_CREAT, 0600);
            if (fd >= 0) ::close(fd);
        }
    }
    TakeTurns(
        state, "none_ms", "past_ms", [&] { return StartProgram(none); }, [&] { return StartProgram(past); });
}

BENCHMARK(Writes_GoalStage)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(Writes_SmokeRun)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Start_PastRuns)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
