// The Batch Lab's model stages per item, in one run: the model filter and the
// transformation (no boards) over 100 and over 1,000 files of 1 KiB, on LM
// Studio played by the scripted loopback server, beside 1,000 bare libcurl
// POSTs of the filter's request body to that server and 1,000 atomic writes
// of 1 KiB. Counters, microseconds per item unless named otherwise:
//   bare_post_us, atomic_write_us; stage_call_us and stage_call_writes, the
//   batch stage call alone (the provider run with its run files);
//   filter_us, transform_us (1,000 files) with their durable writes per item
//   (filter_writes, transform_writes, progress saves included);
//   *_overhead_us = stage minus bare POST, and *_goal_us = writes x atomic
//   write + 2 ms: the goal is overhead at most the goal;
//   *_ratio = the 1,000-file time over the 100-file time, the median of five
//   rounds (each a batch of 1,000 between ten of 100; *_ratio_0 to _4 the
//   rounds' ratios, sorted): goal at most 10.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../model_clients/bare_post.h"
#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/model_filter.h"
#include "batch_lab/source_scan.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace {

namespace bl = mardotel::batch_lab;
namespace ws = mardotel::workspace;
using Clock = std::chrono::steady_clock;

struct StageCost {
    double us = 0;      // per item
    double writes = 0;  // durable writes per item
};

template <class Run>
StageCost Measure(int items, Run&& run) {
    const std::uint64_t writes = mardotel::platform::DurableWriteCount();
    const auto start = Clock::now();
    run();
    StageCost c;
    c.us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / items;
    c.writes = static_cast<double>(mardotel::platform::DurableWriteCount() - writes) / items;
    return c;
}

constexpr int kRounds = 5;

void BM_BatchModelStages(benchmark::State& state) {
    mardotel::testing::TempDir tmp;
    mardotel::testing::ProgramFolderScope program(tmp / "program");
    mardotel::testing::OpenAiDouble server([](const mardotel::testing::HttpRequestRecord& r) {
        if (r.target.find("/chat/completions") == std::string::npos)
            return mardotel::testing::OpenAiDouble::Standard(r);
        const std::string prompt = mardotel::testing::LastMessageContent(r.body);
        return mardotel::testing::ChatContentReply(prompt.starts_with("You are the Mardotel Batch Lab filter.")
                        ? "Decision=KEEP\r\nReason=useful"
                        : "A clean standalone transformed text of the source file.");
    });
    mardotel::project::ResetProjectState();
    ws::InitAppSettings();
    ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
    lm.Enabled = 1;
    lm.WorkflowEligible = 1;
    lm.CapabilityProbeStatus = "Probe Passed";
    lm.LastCapabilityProbeStamp = "12-14-2026 05:00:00";
    lm.HasFileRead = lm.HasFileWrite = lm.HasCommandExec = lm.HasTestExec = 1;
    lm.PathOrUrl = server.Url("/v1");
    lm.ModelName = "bench-model";
    std::string message;
    if (!mardotel::project::CreateProject("Bench", message)) return state.SkipWithError(message.c_str());

    // Per item over 1,000 files against per item over 100: the machine's
    // speed drifts by tens of percent over seconds (flushes above all), so
    // each round runs five batches of 100 before the batch of 1,000 and five
    // after it, and compares the long batch with the mean of the ten around
    // it; the ratio reported is the median of five rounds (with three, one
    // slow moment of the disk still moved a run's median by a tenth).
    const std::string text(1024, 'k');
    StageCost filter[2], transform[2];
    std::vector<double> filterRatios, transformRatios;
    int batches = 0;
    const auto runBatch = [&](int n, StageCost& f, StageCost& t) -> bool {
        const std::string source = tmp / ("src" + std::to_string(++batches));
        std::filesystem::create_directories(source);
        for (int i = 0; i < n; ++i) mardotel::testing::WriteRaw(source + "/f" + std::to_string(i) + ".txt", text);
        if (!bl::CreateBatch("Bench " + std::to_string(batches), source, message) || !bl::ScanBatchSource(message))
            return false;
        f = Measure(n, [&] { bl::RunLlmFilter(message); });
        t = Measure(n, [&] { bl::RunBatchTransform("RAW", false, message); });
        if (bl::Batch().LastSummary.str() == "Processed " + std::to_string(n) + " items.") return true;
        message = bl::Batch().LastSummary.str();
        return false;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            StageCost shortFilter, shortTransform, longFilter, longTransform;
            for (int n : {100, 100, 100, 100, 100, 1000, 100, 100, 100, 100, 100}) {
                StageCost f, t;
                if (!runBatch(n, f, t)) return state.SkipWithError(message.c_str());
                StageCost& fSum = n == 100 ? shortFilter : longFilter;
                StageCost& tSum = n == 100 ? shortTransform : longTransform;
                const double share = n == 100 ? 0.1 : 1.0;
                fSum.us += f.us * share;
                fSum.writes += f.writes * share;
                tSum.us += t.us * share;
                tSum.writes += t.writes * share;
            }
            filterRatios.push_back(longFilter.us * 10 / shortFilter.us);
            transformRatios.push_back(longTransform.us * 10 / shortTransform.us);
            // The figures per item are the last round's.
            filter[0] = shortFilter;
            filter[1] = longFilter;
            transform[0] = shortTransform;
            transform[1] = longTransform;
        }
    }

    // The stage call alone (route, provider run and its run files), for how
    // much of a stage's time is the provider run's.
    const std::string prompt = mardotel::testing::LastMessageContent(server.Requests().back().body);
    const StageCost call = Measure(200, [&] {
        for (int i = 0; i < 200; ++i) {
            std::string reply, error;
            mardotel::providers::RouteResolution record;
            bl::CallBatchStage("DISCUSSION", "LMSTUDIO", "CURRENT", ws::ActiveProject().ProjectFolder.str(), prompt,
                               reply, error, record);
        }
    });

    // The bare peer: the filter's last request body, posted as is.
    const std::string body = server.Requests().back().body;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    const std::string url = server.Url("/v1/chat/completions");
    const auto bareStart = Clock::now();
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(mardotel::bench::BarePost(url, body, headers));
    const double bare = std::chrono::duration<double, std::micro>(Clock::now() - bareStart).count() / 1000;
    curl_slist_free_all(headers);

    const auto writeStart = Clock::now();
    for (int i = 0; i < 1000; ++i) mardotel::platform::WriteFileAtomic(tmp / "write.txt", text);
    const double write = std::chrono::duration<double, std::micro>(Clock::now() - writeStart).count() / 1000;

    state.counters["bare_post_us"] = bare;
    state.counters["atomic_write_us"] = write;
    state.counters["stage_call_us"] = call.us;
    state.counters["stage_call_writes"] = call.writes;
    for (const auto& [name, cost] : {std::pair{"filter", filter}, std::pair{"transform", transform}}) {
        const std::string n(name);
        state.counters[n + "_us"] = cost[1].us;
        state.counters[n + "_writes"] = cost[1].writes;
        state.counters[n + "_overhead_us"] = cost[1].us - bare;
        state.counters[n + "_goal_us"] = cost[1].writes * write + 2000;
    }
    for (auto& [name, ratios] : {std::pair{"filter", &filterRatios}, std::pair{"transform", &transformRatios}}) {
        std::sort(ratios->begin(), ratios->end());
        state.counters[std::string(name) + "_ratio"] = (*ratios)[ratios->size() / 2];
        for (std::size_t i = 0; i < ratios->size(); ++i)
            state.counters[std::string(name) + "_ratio_" + std::to_string(i)] = (*ratios)[i];
    }
    ws::InitAppSettings();
}

BENCHMARK(BM_BatchModelStages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
