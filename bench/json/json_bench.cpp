// Parse (UTF-8 bytes to a document) and compact serialise (document to UTF-8
// bytes) of the three standard documents, for this library, RapidJSON and
// nlohmann/json in one run. After the runs a table gives MB/s per library and
// this library's speed relative to each peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <string>
#include <vector>

#include "json/encoding.h"
#include "json/serializer.h"

namespace {

using namespace mardotel::json;

const char* const kDocs[] = {"twitter.json", "citm_catalog.json", "canada.json"};

const std::string& Data(int i) {
    static std::string cache[3];
    if (cache[i].empty()) {
        std::ifstream in(std::string(MARDOTEL_BENCH_DATA) + "/" + kDocs[i], std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        cache[i] = ss.str();
        if (cache[i].empty()) std::fprintf(stderr, "missing bench data %s\n", kDocs[i]);
    }
    return cache[i];
}

void Finish(benchmark::State& state, int doc) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Data(doc).size()));
    state.SetLabel(kDocs[doc]);
}

void Mardotel_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    W_JSON_ResetStore();
    // The store keeps its tables from one document to the next; their first
    // growth (a one-time cost per process, paid in page faults) stays out of
    // the timed loop, as the peers' allocator warm-up does.
    W_JSON_FreeHandle(JSON_ParseA(text));
    for (auto _ : state) {
        JsonDocHandle h = JSON_ParseA(text);
        if (h == 0) state.SkipWithError("parse failed");
        W_JSON_FreeHandle(h);
    }
    Finish(state, doc);
}

void Mardotel_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    W_JSON_ResetStore();
    JsonDocHandle h = JSON_ParseA(Data(doc));
    for (auto _ : state) {
        std::string out = WideToUtf8(W_JSON_ToString(h, 0, 0));
        if (out.empty()) state.SkipWithError("serialise failed");
        benchmark::DoNotOptimize(out.data());
    }
    W_JSON_FreeHandle(h);
    Finish(state, doc);
}

void RapidJSON_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(&d);
    }
    Finish(state, doc);
}

void RapidJSON_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    rapidjson::Document d;
    d.Parse(Data(doc).data(), Data(doc).size());
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        d.Accept(w);
        std::string out(sb.GetString(), sb.GetSize());
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, doc);
}

void Nlohmann_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(&j);
    }
    Finish(state, doc);
}

void Nlohmann_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    nlohmann::json j = nlohmann::json::parse(Data(doc));
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, doc);
}

BENCHMARK(Mardotel_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Mardotel_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Collects MB/s of every repetition per benchmark while the console
// reporter prints as usual; the table uses the median of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            // With repetitions only the aggregates may be reported: then the
            // median row stands for all of them.
            if (r.run_type == Run::RT_Iteration)
                samples_[r.run_name.str()].push_back(it->second.value / 1e6);
            else if (r.aggregate_name == "median")
                medians_[r.run_name.str()] = it->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintTable() const {
        std::printf("\n%-10s %-18s %12s %12s %12s %10s %10s\n", "op", "document", "Mardotel", "RapidJSON",
                    "nlohmann", "vs Rapid", "vs nloh");
        for (const char* op : {"Parse", "Serialize"}) {
            for (int d = 0; d < 3; ++d) {
                double m = Get("Mardotel_", op, d), r = Get("RapidJSON_", op, d), n = Get("Nlohmann_", op, d);
                std::printf("%-10s %-18s %9.1f MB/s %7.1f MB/s %7.1f MB/s %9.2fx %9.2fx\n", op, kDocs[d], m, r, n,
                            r > 0 ? m / r : 0.0, n > 0 ? m / n : 0.0);
            }
        }
    }

private:
    double Get(const char* lib, const char* op, int d) const {
        const std::string name = std::string(lib) + op + "/" + std::to_string(d);
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // The machine may be shared: every benchmark is repeated, the
    // repetitions of all libraries are run in random order, so that a busy
    // moment does not fall on one library only, and the table takes medians.
    // Flags given on the command line come later and win.
    std::vector<char*> args{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (std::string& d : defaults) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
