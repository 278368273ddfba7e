// The real coding-agent tools as users install them (Codex and OpenCode,
// pinned in package-lock.json beside this file and installed into the build
// tree with npm ci), driven through the built program against a scripted
// model on 127.0.0.1 that each tool reaches through its own custom-provider
// settings in a scratch HOME. The model stages of a cycle run on LM Studio
// pointed at the loopback double the stage tests use.
//
// The program folder lies outside /tmp: Codex's sandbox lets commands write
// to /tmp, which would hide a run folder the sandbox does not open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_child.h"
#include "cli/stage_replies.h"
#include "cycle/steps/step_fixture.h"
#include "providers/eligible_provider.h"
#include "support/agent_model_double.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;
using namespace mardotel::cli::testing;
using mardotel::testing::AgentModelDouble;
using mardotel::testing::AgentStep;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

const std::string kApprove = "Decision=APPROVE\r\nSummary=Clear and testable\r\n<<Feedback\r\nGood to go.\r\n>>";
const std::string kValidationLine = "You are the Mardotel validation engine.";
const std::string kOrder =
    "# Parser work\r\n## Objective\r\nWrite the settings parser\r\n## Tasks\r\n- read keys\r\n- test it\r\n";

struct Agent {
    const char* name;      // for messages
    const char* provider;  // route value
    int index;
    const char* cliVariable;
    const char* binary;  // below node_modules/.bin
};
const Agent kCodex{"Codex", "codex", ws::kProviderCodex, "CODEX_CLI", "codex"};
const Agent kOpenCode{"OpenCode", "opencode", ws::kProviderOpenCode, "OPENCODE_CLI", "opencode"};

std::string Tool(const Agent& agent) { return std::string(AGENT_CLIS_INSTALL "/node_modules/.bin/") + agent.binary; }

// Where the program folders go: the build tree, or /var/tmp when that lies
// below /tmp.
std::string ScratchParent() {
    std::string parent = MARDOTEL_AGENT_SCRATCH;
    if (parent.starts_with("/tmp/")) parent = "/var/tmp/mardotel-agent-tests";
    fs::create_directories(parent);
    return parent;
}

// The pids whose command line holds `marker` (as one argument).
std::vector<int> ProcessesWith(const std::string& marker) {
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string line = ReadRaw("/proc/" + std::string(entry->d_name) + "/cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find(" " + marker + " ") != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

class AgentCli : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Agent* agent : {&kCodex, &kOpenCode})
            if (!RawExists(Tool(*agent)))
                GTEST_SKIP() << Tool(*agent)
                             << " is missing: the agent tools' set-up (ctest fixture agent_clis, npm ci of "
                                "tests/cli/agent_clis) could not install them here.";
        fs::create_directories(dir_ / "Tools");
        for (const char* tool : {"mardotel-confine", "mardotel_provider_worker_launcher.sh"})
            fs::copy_file(std::string(MARDOTEL_PROGRAM_DIR "/Tools/") + tool, dir_ / ("Tools/" + std::string(tool)));
        fs::create_directories(work_);
        env_ = model_.Home(dir_ / "home");
        env_.push_back({"CODEX_CLI", Tool(kCodex)});
        env_.push_back({"OPENCODE_CLI", Tool(kOpenCode)});
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [this] {
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            lm.ModelName = "double-model";
            mardotel::testing::MakeProviderEligible(ws::kProviderCodex, Tool(kCodex));
            mardotel::testing::MakeProviderEligible(ws::kProviderOpenCode, Tool(kOpenCode));
        }));
    }

    // Why OpenCode cannot run here, or empty: it runs under the program's
    // confinement helper, which needs Landlock and takes --write folders.
    std::string OpenCodeCannotRun() {
        const std::string probe = dir_ / "probe";
        fs::create_directories(probe);
        const std::string command = "'" + (dir_ / "Tools/mardotel-confine") + "' --write '" + probe + "' '" + probe +
                                    "' '" + probe + "' /bin/true >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return {};
        return "this build's mardotel-confine does not take --write folders, or this kernel gives no Landlock: "
               "OpenCode cannot run confined here.";
    }

    ProgramRun Run(const Agent& agent, std::vector<std::string> args,
                   const std::vector<std::pair<std::string, std::string>>& more = {}) {
        args.insert(args.begin(), {"--project", "P"});
        for (const char* stage : {"--definition-provider", "--elaboration-provider", "--discussion-provider",
                                  "--testing-provider", "--review-provider", "--completion-provider"}) {
            args.insert(args.begin(), "lmstudio");
            args.insert(args.begin(), stage);
        }
        args.insert(args.end(), {"--execution-provider", agent.provider});
        std::vector<std::pair<std::string, std::string>> env = env_;
        env.insert(env.end(), more.begin(), more.end());
        return mardotel::testing::RunProgramCopy(dir_, std::move(args), env);
    }
    ProgramRun RunReport(std::vector<std::string> args) { return mardotel::testing::RunProgramCopy(dir_, args, env_); }

    // The goal and its elaboration approved through their gates.
    void Elaborated(const Agent& agent) {
        replies_.Set(kGoalGateLine, kApprove);
        replies_.Set(kDossierGateLine, kApprove);
        for (const char* stage : {"experts", "goal", "elaboration"}) {
            const ProgramRun run = Run(agent, {"--stage", stage, "--approve"});
            ASSERT_EQ(run.code, 0) << stage << "\n" << Last();
        }
    }

    std::string Last() const { return ReadRaw(dir_ / "Build/Logs/Mardotel-CLI-last.txt"); }
    std::string Project() const { return dir_ / "TargetWorkspaces/P"; }
    std::string Cycle(const std::string& id) const { return ws::GetCyclesFolderFor(Project()) + "/" + id; }

    // What the scripted model does for a prompt; set by each test.
    std::function<std::vector<AgentStep>(const std::string&)> script_ = [](const std::string&) {
        return std::vector<AgentStep>{AgentStep::Reply(kExecutionReply)};
    };

    TempDir dir_{ScratchParent()};
    std::string work_ = dir_ / "work";
    std::vector<std::pair<std::string, std::string>> env_;
    cycle::testing::StageReplies replies_;
    mardotel::testing::OpenAiDouble server_{
        [this](const mardotel::testing::HttpRequestRecord& r) { return replies_.Answer(r); }};
    AgentModelDouble model_{[this](const std::string& prompt) { return script_(prompt); }};
};

// An execution stage: the agent changes the project with its shell and
// answers; the stage records its answer. Its shell cannot write outside the
// project (Codex's sandbox, OpenCode's confinement), and what it may write
// still works in the same run.
TEST_F(AgentCli, ExecutionStageWritesAFileInTheProjectAndNoneOutside) {
    Elaborated(kCodex);
    const std::string outside = dir_ / "outside";
    fs::create_directories(outside);
    for (const Agent* agent : {&kCodex, &kOpenCode}) {
        SCOPED_TRACE(agent->name);
        if (agent == &kOpenCode && !OpenCodeCannotRun().empty()) GTEST_SKIP() << OpenCodeCannotRun();
        const std::string file = std::string("made-by-") + agent->binary + ".txt";
        const std::string escape = outside + "/escape-" + agent->binary + ".txt";
        script_ = [&](const std::string&) {
            return std::vector<AgentStep>{AgentStep::Command("echo escaped > '" + escape + "'; printf 'written by the "
                                                             "agent\\n' > " + file),
                                          AgentStep::Reply(kExecutionReply)};
        };
        const ProgramRun run = Run(*agent, {"--cycle-text", kOrder, "--stage", "execution"});
        EXPECT_EQ(run.code, 0) << Last() << run.err;
        EXPECT_EQ(ReadRaw(Project() + "/" + file), "written by the agent\n");
        EXPECT_FALSE(RawExists(escape));
        const std::string result = ReadRaw(ws::GetCyclesFolderFor(Project()) + "/" +
                                           (agent == &kCodex ? "Cycle_0001" : "Cycle_0002") +
                                           "/30_Execution_Result.cfg");
        EXPECT_EQ(ws::GetCfgValue(result, "Status", "?"), "SUCCESS") << result;
    }
}

// Two cycles of the autopilot, each execution on Codex.
TEST_F(AgentCli, AutopilotRunsTwoCyclesOnCodex) {
    Elaborated(kCodex);
    replies_.Set(cycle::testing::kDiscussionLine, cycle::testing::kBoardReply);
    replies_.Set(kValidationLine, kPassReply);
    replies_.Set(kReviewLine, Verdict("RETRY"));
    int runs = 0;
    script_ = [&](const std::string&) {
        ++runs;
        return std::vector<AgentStep>{AgentStep::Command("echo cycle >> cycles.txt"), AgentStep::Reply(kExecutionReply)};
    };
    const ProgramRun run = Run(kCodex, {"--stage", "loop", "--max-cycles", "2"});
    ASSERT_EQ(run.code, 0) << Last() << run.err;
    EXPECT_NE(Last().find("\r\nCycles Attempted: 2\r\n"), std::string::npos) << Last();
    EXPECT_EQ(ReadRaw(Project() + "/cycles.txt"), "cycle\ncycle\n");
    EXPECT_TRUE(RawExists(Cycle("Cycle_0002") + "/50_Review_Verdict.cfg"));
}

// The acceptance and the delivery check: the agent writes its evidence into
// the run folder below the program's Build/ProviderRuns, outside the work
// folder, which its sandbox must let it write.
TEST_F(AgentCli, AcceptanceAndDeliveryCheckPassWithEachAgent) {
    script_ = [](const std::string& prompt) {
        const std::string marker = "Create exactly one evidence file:";
        std::size_t at = prompt.find(marker);
        if (at == std::string::npos) return std::vector<AgentStep>{AgentStep::Reply("Status=FAILED")};
        at = prompt.find_first_not_of("\r\n", at + marker.size());
        const std::string evidence = prompt.substr(at, prompt.find_first_of("\r\n", at) - at);
        const std::string workAt = prompt.substr(prompt.find("Work only in this folder:"));
        const std::size_t w = workAt.find_first_not_of("\r\n", workAt.find(':') + 1);
        const std::string work = workAt.substr(w, workAt.find_first_of("\r\n", w) - w);
        const std::string key = prompt.substr(prompt.find("Provider=") + 9, prompt.find_first_of("\r\n", prompt.find("Provider=")) - prompt.find("Provider=") - 9);
        return std::vector<AgentStep>{
            AgentStep::Command("printf 'Provider=" + key + "\\nStatus=SUCCESS\\nWorkDir=" + work + "\\n' > '" + evidence +
                               "'"),
            AgentStep::Reply("Status=SUCCESS\nSummary=Provider smoke worker wrote evidence for " + key +
                             ".\n<<Evidence\n" + evidence + "\n>>")};
    };
    for (const Agent* agent : {&kCodex, &kOpenCode}) {
        SCOPED_TRACE(agent->name);
        if (agent == &kOpenCode && !OpenCodeCannotRun().empty()) GTEST_SKIP() << OpenCodeCannotRun();
        ProgramRun run = RunReport({"--provider-acceptance", "--provider", agent->provider, "--work-dir", work_});
        const std::string report = ReadRaw(dir_ / "Build/Logs/Mardotel-Provider-Acceptance-last.txt");
        EXPECT_EQ(run.code, 0) << run.err << report;
        EXPECT_NE(report.find("\r\nEvidenceValid=yes\r\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nVerdict=PASSED"), std::string::npos) << report;
        run = RunReport({"--delivery-check", "--provider", agent->provider, "--work-dir", work_});
        EXPECT_EQ(run.code, 0) << run.err << Last();
    }
}

// A campaign job whose prompt is longer than a Windows command line: OpenCode
// takes its prompt as an argument.
TEST_F(AgentCli, CampaignWithALongPromptOnOpenCode) {
    if (!OpenCodeCannotRun().empty()) GTEST_SKIP() << OpenCodeCannotRun();
    std::string prompt = "Write the evidence file out/long.txt.\r\n";
    while (prompt.size() < 40 * 1024) prompt += "Context line that makes the prompt long, as a real work order is.\r\n";
    WriteRaw(dir_ / "campaign/long.md", prompt);
    WriteRaw(dir_ / "campaign/campaign.cfg", "[Campaign]\r\nTitle=Long\r\nProvider=OPENCODE\r\nWorkDir=" + work_ +
                                                 "\r\n[JOB:long]\r\nPromptPath=long.md\r\nEvidencePath=out/long.txt\r\n"
                                                 "DeclaredWritePaths=out/\r\n");
    script_ = [](const std::string& p) {
        if (p.size() < 40 * 1024) return std::vector<AgentStep>{AgentStep::Reply("Status=FAILED\nSummary=prompt cut")};
        return std::vector<AgentStep>{AgentStep::Command("mkdir -p out && echo done > out/long.txt"),
                                      AgentStep::Reply("Status=SUCCESS\nSummary=Wrote the evidence")};
    };
    const ProgramRun run = RunReport({"--agent-campaign", "--campaign-file", "campaign/campaign.cfg"});
    const std::string report = ReadRaw(dir_ / "Build/Logs/Mardotel-AgentCampaign-last.txt");
    EXPECT_EQ(run.code, 0) << run.err << report;
    EXPECT_TRUE(report.ends_with("Verdict=PASSED")) << report;
    EXPECT_EQ(ReadRaw(work_ + "/out/long.txt"), "done\n");
}

// A stage that reaches its time-out leaves nothing running: not the agent,
// not what its shell started in a session of its own or behind a double fork.
TEST_F(AgentCli, ATimedOutStageLeavesNoProcess) {
    Elaborated(kCodex);
    for (const Agent* agent : {&kCodex, &kOpenCode}) {
        SCOPED_TRACE(agent->name);
        if (agent == &kOpenCode && !OpenCodeCannotRun().empty()) GTEST_SKIP() << OpenCodeCannotRun();
        const std::string a = std::to_string(5000 + ::getpid() % 1000 * 2 + (agent == &kCodex ? 0 : 1) * 3000);
        const std::string b = std::to_string(std::stoi(a) + 1);
        script_ = [&](const std::string&) {
            return std::vector<AgentStep>{
                AgentStep::Command("setsid sleep " + a + " >/dev/null 2>&1 </dev/null & (sleep " + b +
                                   " >/dev/null 2>&1 </dev/null &); echo started"),
                AgentStep::Hang()};
        };
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun run = Run(*agent, {"--cycle-text", kOrder, "--stage", "execution", "--provider-timeout", "20"});
        EXPECT_NE(run.code, 0) << Last();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
        EXPECT_NE(Last().find("PROVIDER_TIMEOUT"), std::string::npos) << Last();
        std::vector<int> left = ProcessesWith(a);
        for (int pid : ProcessesWith(b)) left.push_back(pid);
        EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the stage";
        for (int pid : left) ::kill(pid, SIGKILL);
    }
}

// A failed run says why in a few readable lines on the terminal: the model
// the user asked for does not exist.
TEST_F(AgentCli, AFailureShowsItsCauseReadably) {
    Elaborated(kCodex);
    const ProgramRun run =
        Run(kCodex, {"--cycle-text", kOrder, "--stage", "execution"}, {{"MARDOTEL_CODEX_MODEL", "no-such-model"}});
    EXPECT_NE(run.code, 0);
    const std::string shown = run.out + run.err;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("no-such-model"), std::string::npos) << shown;
    EXPECT_LT(std::count(shown.begin(), shown.end(), '\n'), 30) << shown;
}

}  // namespace
}  // namespace mardotel::cli
