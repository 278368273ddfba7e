// One whole action cycle per iteration (the review decides RETRY, so each
// iteration starts the next cycle) on an approved project, beside the same
// four provider requests sent bare in the same iteration:
//   Endpoint/*  the stages on the loopback model double, instant replies; the
//               peer sends the cycle's four prompts through the model client's
//               chat call (AIU_ChatCompletion) to the same double;
//   Agent/*     the stages on the fake coding agent (no sleep); the peer runs
//               the agent four times itself (posix_spawn, the prompt on its
//               input, its output read to the end, waitpid).
//   Turns/*     the endpoint cycle taking turns, inside every iteration, with
//               the same cycle run with flushes off and with a bare libcurl
//               replay of the requests the double received during one cycle
//               (same method, target, headers and bodies; a fresh easy handle
//               each): the cycle's cost of durability (goal: the cycle within
//               2x its no-flush time) and of everything but the network.
// The argument puts the project on a memory file system (0, /dev/shm when
// there is one) or in the ordinary temporary folder (1). Counters per cycle:
// cycle_ms, peer_ms, own_ms (cycle minus peer: the cycle's own cost, goal
// under 50 ms on the memory file system), durable_writes and flushes (file
// and folder fsync calls).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/utf.h"
#include "boards/active_board.h"
#include "boards/expert_library.h"
#include "cycle/steps/action_cycle.h"
#include "cycle/steps/step_routes.h"
#include "model_clients/chat_completion.h"
#include "model_clients/settings.h"
#include "platform/durable_batch.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "project/project_lifecycle.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/settings_file.h"
#include "workspace/sub_goals.h"

extern char** environ;

namespace {

namespace ws = mardotel::workspace;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string>& StageReplies() {
    static const std::map<std::string, std::string> replies = {
        {"You are Mardotel's active expert board. Produce one machine-readable work order for the active subgoal.",
         "Summary=Board agrees on a parser\r\nObjective=Write the settings parser\r\nExecutorHint=\r\n"
         "ReturnWith=Parser and tests\r\n<<Tasks\r\n- write parser\r\n>>\r\n<<Constraints\r\nno new deps\r\n>>\r\n"
         "<<ExpectedOutputs\r\nsrc/parser.cpp\r\n>>\r\n<<EvidenceRequired\r\ntest log\r\n>>\r\n"
         "<<TestsRequired\r\nctest\r\n>>\r\n<<DiscussionTranscript\r\nArchitect: keep it small\r\n>>"},
        {"You are the Mardotel execution engine.",
         "Status=SUCCESS\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest: exit 0\r\n>>\r\n"
         "<<FileChanges\r\nsrc/parser.cpp\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>"},
        {"You are the Mardotel validation engine.",
         "Status=PASS\r\nSummary=All checks hold\r\nConfidence=0.9\r\n<<Assertions\r\nkeys read\r\n>>\r\n"
         "<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n<<FailedChecks\r\nNone\r\n>>"},
        {"You are the Mardotel cycle review board.",
         "Decision=RETRY\r\nSummary=Parser reads every key\r\nNextAction=Write the loader next\r\n"
         "<<Feedback\r\nKeep the tests.\r\n>>"},
    };
    return replies;
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The double answers each stage by its prompt's first line and keeps the
// last prompt of each stage, for the peer to send again.
class StageDouble {
public:
    StageDouble()
        : server_([this](const mardotel::testing::HttpRequestRecord& r) { return Answer(r); }) {}
    std::string Url() const { return server_.Url("/v1"); }
    std::string Root() const { return server_.Url(); }
    std::vector<mardotel::testing::HttpRequestRecord> Requests() const { return server_.Requests(); }
    std::vector<std::string> Prompts() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> prompts;
        for (const auto& [line, prompt] : prompts_) prompts.push_back(prompt);
        return prompts;
    }

private:
    mardotel::testing::DoubleReply Answer(const mardotel::testing::HttpRequestRecord& request) {
        const std::string prompt = mardotel::testing::LastMessageContent(request.body);
        const auto it = StageReplies().find(FirstLine(prompt));
        if (it == StageReplies().end()) return {500, "{\"error\":{\"message\":\"no reply scripted\"}}"};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            prompts_[it->first] = prompt;
        }
        return {200, "{\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,"
                     "\"message\":{\"role\":\"assistant\",\"content\":" +
                         mardotel::testing::JsonQuote(it->second) + "},\"finish_reason\":\"stop\"}]}"};
    }

    std::mutex mutex_;
    std::map<std::string, std::string> prompts_;
    mardotel::testing::OpenAiDouble server_;
};

// An approved, loaded project with one active sub-goal, its stages on the
// double, below a fresh folder on the memory file system or the disk.
class BenchProject {
public:
    explicit BenchProject(bool onDisk)
        : dir_(onDisk ? std::filesystem::temp_directory_path().string() : mardotel::testing::MemoryTempParent()),
          program_(dir_ / "program"),
          previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir_ / "current");
        std::filesystem::current_path(dir_ / "current");  // the agents' run folders
        mardotel::project::ResetProjectState();
        mardotel::boards::LoadActiveBoard();
        mardotel::boards::LoadStageBoardRouting();
        ws::InitAppSettings();
        std::string message;
        if (!mardotel::project::CreateProject("Bench App", message)) problem_ = message;
        mardotel::boards::LoadExpertLibrary();
        if (problem_.empty() && !mardotel::boards::AddBoardMember("E000001", message)) problem_ = message;
        ws::SubGoalRecord goal;
        goal.SubGoalID = "SG0001";
        goal.Title = "Parse the settings file";
        goal.Status = "OPEN";
        ws::SubGoalList().assign(1, goal);
        ws::ActiveProject().ActiveSubGoalID = "SG0001";
        ws::SaveSubGoals();
        mardotel::testing::WriteRaw(ws::GetGoalApprovalSnapshotPath(), "# Goal\r\nA settings parser\r\n");
        mardotel::testing::WriteRaw(ws::GetApprovedDossierPath(), "# Dossier\r\nParse every key\r\n");
        mardotel::project::RefreshGoalState();
        mardotel::project::MarkGoalApproved("");
        mardotel::project::MarkElaborationApproved("");
        ws::SaveProjectState();
        mardotel::cycle::testing::RouteStagesToEndpoint(double_.Url());
        // One cycle first: it checks the set-up and gives the peer its prompts.
        if (problem_.empty() && !mardotel::cycle::RunActionCycle(message)) problem_ = message;
        prompts_ = double_.Prompts();
        if (problem_.empty() && prompts_.size() != 4) problem_ = "the first cycle did not ask four stages";
        // The requests of one whole cycle, for the bare replay.
        const size_t before = double_.Requests().size();
        if (problem_.empty() && !mardotel::cycle::RunActionCycle(message)) problem_ = message;
        const std::vector<mardotel::testing::HttpRequestRecord> all = double_.Requests();
        requests_.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    ~BenchProject() {
        mardotel::project::ResetProjectState();
        std::filesystem::current_path(previous_);
    }

    const std::string& Problem() const { return problem_; }
    const std::vector<std::string>& Prompts() const { return prompts_; }
    std::string Url() const { return double_.Url(); }
    std::string Root() const { return double_.Root(); }
    const std::vector<mardotel::testing::HttpRequestRecord>& Requests() const { return requests_; }
    std::string Folder() const { return dir_.path(); }

private:
    mardotel::testing::TempDir dir_;
    mardotel::testing::ProgramFolderScope program_;
    std::filesystem::path previous_;
    StageDouble double_;
    std::string problem_;
    std::vector<std::string> prompts_;
    std::vector<mardotel::testing::HttpRequestRecord> requests_;
};

// Runs cycles on the loaded project, timing each against `peer`, and reports
// the counters.
template <typename Peer>
void RunCycles(benchmark::State& state, Peer peer) {
    double cycleSeconds = 0, peerSeconds = 0;
    const std::uint64_t writesBefore = mardotel::platform::DurableWriteCount();
    std::uint64_t peerWrites = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string message;
        if (!mardotel::cycle::RunActionCycle(message)) {
            state.SkipWithError(("cycle failed: " + message).c_str());
            break;
        }
        auto middle = Clock::now();
        const std::uint64_t before = mardotel::platform::DurableWriteCount();
        if (!peer()) {
            state.SkipWithError("peer failed");
            break;
        }
        peerWrites += mardotel::platform::DurableWriteCount() - before;
        auto end = Clock::now();
        cycleSeconds += std::chrono::duration<double>(middle - start).count();
        peerSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["cycle_ms"] = 1000 * cycleSeconds / n;
    state.counters["peer_ms"] = 1000 * peerSeconds / n;
    state.counters["own_ms"] = 1000 * (cycleSeconds - peerSeconds) / n;
    state.counters["durable_writes"] =
        static_cast<double>(mardotel::platform::DurableWriteCount() - writesBefore - peerWrites) / n;
}

void BM_Endpoint(benchmark::State& state) {
    BenchProject project(state.range(0) != 0);
    if (!project.Problem().empty()) {
        state.SkipWithError(project.Problem().c_str());
        return;
    }
    std::vector<std::u16string> prompts;
    for (const std::string& p : project.Prompts()) prompts.push_back(mardotel::base::Utf8ToUtf16(p));
    const std::string url = project.Url() + "/chat/completions";
    RunCycles(state, [&] {
        for (const std::u16string& prompt : prompts) {
            using namespace mardotel::model_clients;
            AIU_Initialize();
            AIU_SetAPI_Key("sk-bench");
            AIU_SetModel("double-model");
            AIU_SetChatEndpoint(url);
            if (AIU_ChatCompletion(prompt).empty()) return false;
        }
        return true;
    });
}

// The fake agent run bare: the prompt on its input, its output read to the
// end, waited for. True when it answered.
bool BareAgentRun(const std::string& prompt) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(MARDOTEL_FAKE_AGENT), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, MARDOTEL_FAKE_AGENT, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    size_t done = 0;
    while (started && done < prompt.size()) {
        const ssize_t n = ::write(in[1], prompt.data() + done, prompt.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(in[1]);
    std::string reply;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (started) ::waitpid(pid, &status, 0);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !reply.empty();
}

void BM_Agent(benchmark::State& state) {
    BenchProject project(state.range(0) != 0);
    if (!project.Problem().empty()) {
        state.SkipWithError(project.Problem().c_str());
        return;
    }
    std::string script;
    for (const auto& [line, reply] : StageReplies()) script += "@@ " + line + "\n" + reply + "\n";
    const std::string scriptFile = project.Folder() + "/agent_replies.txt";
    mardotel::testing::WriteRaw(scriptFile, script);
    mardotel::platform::SetEnvVar("FAKE_AGENT_REPLIES", scriptFile);
    mardotel::platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
    mardotel::cycle::testing::RouteStagesToAgent(MARDOTEL_FAKE_AGENT);
    RunCycles(state, [&] {
        for (const std::string& prompt : project.Prompts())
            if (!BareAgentRun(prompt)) return false;
        return true;
    });
    mardotel::platform::UnsetEnvVar("FAKE_AGENT_REPLIES");
    mardotel::platform::UnsetEnvVar("CODEX_CLI");
}

size_t CollectReply(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One recorded request sent again through libcurl's easy interface alone;
// true when an answer came.
bool BareReplay(const std::string& root, const mardotel::testing::HttpRequestRecord& request) {
    CURL* e = curl_easy_init();
    if (!e) return false;
    std::string out;
    curl_slist* headers = nullptr;
    for (const char* name : {"Content-Type", "Authorization", "Accept"}) {
        if (request.HasHeader(name))
            headers = curl_slist_append(headers, (std::string(name) + ": " + request.Header(name)).c_str());
    }
    const std::string url = root + request.target;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
    long status = 0;
    const bool sent = curl_easy_perform(e) == CURLE_OK;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(e);
    return sent && status > 0;
}

// The endpoint cycle with its flushes, the same cycle without them and the
// bare replay of its requests, taking turns in every iteration.
void BM_Turns(benchmark::State& state) {
    BenchProject project(state.range(0) != 0);
    if (!project.Problem().empty()) {
        state.SkipWithError(project.Problem().c_str());
        return;
    }
    if (project.Requests().empty()) {
        state.SkipWithError("no requests recorded");
        return;
    }
    const auto cycle = [](bool flushes, std::string& message) {
        mardotel::platform::SetDurableFlushesForBenchmark(flushes);
        const bool ok = mardotel::cycle::RunActionCycle(message);
        mardotel::platform::SetDurableFlushesForBenchmark(true);
        return ok;
    };
    std::vector<double> withFlushes, withoutFlushes, replays;
    std::uint64_t flushes = 0, writes = 0;
    for (auto _ : state) {
        std::string message;
        const std::uint64_t flushesBefore = mardotel::platform::DurableFlushCount();
        const std::uint64_t writesBefore = mardotel::platform::DurableWriteCount();
        auto start = Clock::now();
        if (!cycle(true, message)) {
            state.SkipWithError(("cycle failed: " + message).c_str());
            break;
        }
        auto end = Clock::now();
        withFlushes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        flushes += mardotel::platform::DurableFlushCount() - flushesBefore;
        writes += mardotel::platform::DurableWriteCount() - writesBefore;
        start = Clock::now();
        if (!cycle(false, message)) {
            state.SkipWithError(("cycle without flushes failed: " + message).c_str());
            break;
        }
        end = Clock::now();
        withoutFlushes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        start = Clock::now();
        for (const auto& request : project.Requests()) {
            if (!BareReplay(project.Root(), request)) {
                state.SkipWithError("bare replay failed");
                return;
            }
        }
        end = Clock::now();
        replays.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    if (withFlushes.empty() || withoutFlushes.size() != withFlushes.size() || replays.size() != withFlushes.size())
        return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double n = static_cast<double>(withFlushes.size());
    state.counters["cycle_ms"] = median(withFlushes);
    state.counters["noflush_ms"] = median(withoutFlushes);
    state.counters["replay_ms"] = median(replays);
    state.counters["cycle_vs_noflush"] = median(withFlushes) / median(withoutFlushes);
    state.counters["cycle_vs_replay"] = median(withFlushes) / median(replays);
    state.counters["requests"] = static_cast<double>(project.Requests().size());
    state.counters["durable_writes"] = static_cast<double>(writes) / n;
    state.counters["flushes"] = static_cast<double>(flushes) / n;
}

BENCHMARK(BM_Turns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Endpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Agent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
