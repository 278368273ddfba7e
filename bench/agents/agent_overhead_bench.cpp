// What the program adds to a coding agent's run: Codex (the real tool, as the
// agent tests install it) answering one execution-style prompt from the
// scripted model on 127.0.0.1 with one shell command and a final message,
// run by the program's adapter (RunCodexCli) and, in the same round, by the
// same command line started as a shell starts it (posix_spawn, the prompt
// on its input from a file, both outputs to files, waitpid). Rounds
// interleave the two, the order swapped each round; the report gives each
// round's times and the median of the ratios (goal: at most 1.2).
//   agents_bench [rounds]   (default 7; other arguments, such as the ones
//                           `make bench` passes to every benchmark, are ignored)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "providers/coding_agents.h"
#include "support/agent_model_double.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using mardotel::testing::AgentModelDouble;
using mardotel::testing::AgentStep;

const std::string kTool = AGENT_CLIS_INSTALL "/node_modules/.bin/codex";
const std::string kPrompt =
    "You are the Mardotel execution engine.\nWrite the settings parser.\nReturn Status=SUCCESS or FAILED.";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The command the adapter runs, started as a shell would start it.
double ByHand(const std::string& work, const std::string& scratch) {
    const std::string promptFile = scratch + "/prompt.txt";
    FILE* f = std::fopen(promptFile.c_str(), "wb");
    std::fwrite(kPrompt.data(), 1, kPrompt.size(), f);
    std::fclose(f);
    std::vector<std::string> args{kTool, "-a", "never", "exec", "--skip-git-repo-check", "-C", work, "-m",
                                  AgentModelDouble::kModel, "--sandbox", "workspace-write", "--output-last-message",
                                  scratch + "/last.txt", "-"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, promptFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = Seconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

double ThroughTheProgram(const std::string& work) {
    std::string reply, error;
    const auto start = Clock::now();
    const int code = mardotel::providers::RunCodexCli(work, kPrompt, reply, error, 120000);
    const double took = Seconds(Clock::now() - start);
    if (code != 0) std::fprintf(stderr, "adapter run failed (%d): %s\n", code, error.c_str());
    return code == 0 ? took : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    if (argc > 1 && std::isdigit(static_cast<unsigned char>(argv[1][0]))) rounds = std::max(1, std::atoi(argv[1]));
    if (!std::filesystem::exists(kTool)) {
        std::printf("agents_bench: skipped, %s is missing; run the agent tests' set-up first "
                    "(ctest --test-dir build -R cli_agent_clis_setup).\n", kTool.c_str());
        return 0;
    }
    AgentModelDouble model([](const std::string&) {
        return std::vector<AgentStep>{AgentStep::Command("echo parsed > parser.txt"),
                                      AgentStep::Reply("Status=SUCCESS\nSummary=Parser written")};
    });
    mardotel::testing::TempDir dir;
    const std::string work = dir / "work", scratch = dir / "hand";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(scratch);
    for (const auto& [name, value] : model.Home(dir / "home")) mardotel::platform::SetEnvVar(name, value);
    mardotel::platform::SetEnvVar("CODEX_CLI", kTool);
    // The adapter's run folders go below the current folder's Build.
    std::filesystem::current_path(dir.path());

    ThroughTheProgram(work);  // warm-up: the tool's first start fills caches
    std::vector<double> ratios;
    std::printf("round  program_s  by_hand_s  ratio\n");
    for (int r = 0; r < rounds; ++r) {
        double program = 0, hand = 0;
        if (r % 2 == 0) {
            program = ThroughTheProgram(work);
            hand = ByHand(work, scratch);
        } else {
            hand = ByHand(work, scratch);
            program = ThroughTheProgram(work);
        }
        if (program < 0 || hand < 0) {
            std::fprintf(stderr, "agents_bench: a run failed; see %s\n", scratch.c_str());
            return 1;
        }
        ratios.push_back(program / hand);
        std::printf("%5d  %9.3f  %9.3f  %5.2f\n", r + 1, program, hand, program / hand);
    }
    std::printf("median ratio %.2f (goal: at most 1.20)\n", Median(ratios));
    return 0;
}
