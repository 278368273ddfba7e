// Child processes through the process layer beside the bare system calls:
//   Spawn/*   start the fake child (one line out, exit 0) and collect its output;
//   Stream/*  16 MiB through the child both ways (input echoed to the output);
//   */Turns   both of the above, bare and layer taking turns in each iteration;
//   RunCapturedProcess  the runner with its two output files, reported apart.
// The bare loops do what the layer does at its least: posix_spawn with pipes,
// a poll loop and waitpid, without process groups, pidfds or parent-death
// signals.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "providers/process_runner.h"

extern char** environ;

namespace {

const char* const kChild = MARDOTEL_FAKE_CHILD;
constexpr size_t kStreamBytes = 16u << 20;

const std::string& StreamInput() {
    static const std::string input = [] {
        std::string s(kStreamBytes, '\0');
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 31 + i / 4093);
        return s;
    }();
    return input;
}

// posix_spawn with the given pipes, then one poll loop feeding `input` and
// reading the output, then waitpid. Returns the bytes read.
size_t BareRun(std::vector<std::string> steps, const std::string& input) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> texts{kChild};
    texts.insert(texts.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, kChild, &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t fed = 0;
    std::string got;
    int inFd = in[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        ::poll(fds, inFd >= 0 ? 2 : 1, -1);
        if (inFd >= 0 && fds[1].revents) {
            ssize_t n = ::write(inFd, input.data() + fed, input.size() - fed);
            if (n > 0) fed += static_cast<size_t>(n);
            if (fed == input.size() || (n < 0 && errno != EAGAIN)) {
                ::close(inFd);
                inFd = -1;
            }
        }
        if (fds[0].revents) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got.size();
}

size_t LayerRun(std::vector<std::string> steps, const std::string& input) {
    mardotel::platform::ProcessRequest request;
    request.program = kChild;
    request.arguments = std::move(steps);
    request.input = input;
    request.timeoutMs = 60000;
    auto outcome = mardotel::platform::RunProcess(request);
    if (outcome.status != mardotel::platform::ProcessStatus::Finished || outcome.exitCode != 0) std::abort();
    return outcome.output.size();
}

void BM_Spawn_Bare(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(BareRun({"say", "ready"}, ""));
}
void BM_Spawn_Layer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LayerRun({"say", "ready"}, ""));
}

void BM_Stream_Bare(benchmark::State& state) {
    for (auto _ : state) {
        if (BareRun({"echo"}, StreamInput()) != kStreamBytes) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBytes));
}
void BM_Stream_Layer(benchmark::State& state) {
    for (auto _ : state) {
        if (LayerRun({"echo"}, StreamInput()) != kStreamBytes) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBytes));
}

// Bare and layer take turns inside every iteration, so that both meet the
// machine in the same state; the counters are each one's mean wall time per
// run in microseconds and their ratio.
void TakeTurns(benchmark::State& state, std::vector<std::string> steps, const std::string& input) {
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, layer{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(BareRun(steps, input));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(LayerRun(steps, input));
        auto t2 = Clock::now();
        bare += t1 - t0;
        layer += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / n;
    state.counters["layer_us"] = std::chrono::duration<double, std::micro>(layer).count() / n;
    state.counters["layer_vs_bare"] = static_cast<double>(layer.count()) / static_cast<double>(bare.count());
}
void BM_Spawn_Turns(benchmark::State& state) { TakeTurns(state, {"say", "ready"}, ""); }
void BM_Stream_Turns(benchmark::State& state) { TakeTurns(state, {"echo"}, StreamInput()); }

void BM_RunCapturedProcess(benchmark::State& state) {
    char folder[] = "/tmp/mardotel-bench-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    std::string out = std::string(folder) + "/stdout.txt";
    std::string err = std::string(folder) + "/stderr.txt";
    for (auto _ : state) {
        std::int32_t code = -1;
        if (mardotel::providers::RunCapturedProcess(kChild, {"say", "ready"}, "", "", out, err, code, 60000) != 1 ||
            code != 0) {
            std::abort();
        }
    }
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    ::rmdir(folder);
}

}  // namespace

BENCHMARK(BM_Spawn_Bare)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Spawn_Layer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Stream_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream_Layer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Spawn_Turns)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Stream_Turns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunCapturedProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
