// Parse (UTF-8 bytes to a document) and compact serialise (document to UTF-8
// bytes) of the three standard documents, for this library, RapidJSON and
// nlohmann/json in one run. After the runs a table gives MB/s per library and
// this library's speed relative to each peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <string>
#include <string_view>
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

// One operation of each library; false when it failed.
bool MardotelParse(const std::string& text) {
    JsonDocHandle h = JSON_ParseA(text);
    W_JSON_FreeHandle(h);
    return h != 0;
}

bool RapidJSONParse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(&d);
    return !d.HasParseError();
}

bool NlohmannParse(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(&j);
    return true;
}

bool MardotelSerialize(JsonDocHandle h) {
    std::string out = WideToUtf8(W_JSON_ToString(h, 0, 0));
    benchmark::DoNotOptimize(out.data());
    return !out.empty();
}

bool RapidJSONSerialize(const rapidjson::Document& d) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    std::string out(sb.GetString(), sb.GetSize());
    benchmark::DoNotOptimize(out.data());
    return !out.empty();
}

bool NlohmannSerialize(const nlohmann::json& j) {
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
    return !out.empty();
}

// The documents each library serialises, parsed once per benchmark.
struct Parsed {
    explicit Parsed(int doc) : text(Data(doc)) {
        W_JSON_ResetStore();
        mardotel = JSON_ParseA(text);
        rapid.Parse(text.data(), text.size());
        nloh = nlohmann::json::parse(text);
    }
    ~Parsed() { W_JSON_FreeHandle(mardotel); }
    const std::string& text;
    JsonDocHandle mardotel = 0;
    rapidjson::Document rapid;
    nlohmann::json nloh;
};

// The store keeps its tables from one document to the next; their first
// growth (a one-time cost per process, paid in page faults) stays out of the
// timed loop, as the peers' allocator warm-up does.
void WarmStore(const std::string& text) {
    W_JSON_ResetStore();
    MardotelParse(text);
}

template <class Op>
void Run(benchmark::State& state, int doc, Op op) {
    for (auto _ : state)
        if (!op()) state.SkipWithError("operation failed");
    Finish(state, doc);
}

void Mardotel_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    WarmStore(Data(doc));
    Run(state, doc, [&] { return MardotelParse(Data(doc)); });
}

void RapidJSON_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Run(state, doc, [&] { return RapidJSONParse(Data(doc)); });
}

void Nlohmann_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Run(state, doc, [&] { return NlohmannParse(Data(doc)); });
}

void Mardotel_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Parsed p(doc);
    Run(state, doc, [&] { return MardotelSerialize(p.mardotel); });
}

void RapidJSON_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Parsed p(doc);
    Run(state, doc, [&] { return RapidJSONSerialize(p.rapid); });
}

void Nlohmann_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Parsed p(doc);
    Run(state, doc, [&] { return NlohmannSerialize(p.nloh); });
}

// The three libraries one after another in each iteration, the order turning
// from one iteration to the next: all three meet the machine in the same
// state, so their ratio holds even when a shared machine changes speed
// between (or during) runs; each also finds the caches as the others left
// them, as a program that does other work between parses does. The counters
// are MB/s from each library's median time over the iterations.
template <class A, class B, class C>
void Paired(benchmark::State& state, int doc, A mardotel, B rapid, C nloh) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times[3];
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t lib = (turn + k) % 3;
            const auto start = Clock::now();
            const bool ok = lib == 0 ? mardotel() : lib == 1 ? rapid() : nloh();
            times[lib].push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!ok) state.SkipWithError("operation failed");
        }
        ++turn;
    }
    const char* names[3] = {"Mardotel", "RapidJSON", "nlohmann"};
    for (std::size_t lib = 0; lib < 3; ++lib) {
        std::vector<double>& t = times[lib];
        if (t.empty()) continue;
        std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
        state.counters[names[lib]] = static_cast<double>(Data(doc).size()) / t[t.size() / 2] / 1e6;
    }
    state.SetLabel(kDocs[doc]);
}

void Paired_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    WarmStore(text);
    Paired(
        state, doc, [&] { return MardotelParse(text); }, [&] { return RapidJSONParse(text); },
        [&] { return NlohmannParse(text); });
}

void Paired_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Parsed p(doc);
    Paired(
        state, doc, [&] { return MardotelSerialize(p.mardotel); }, [&] { return RapidJSONSerialize(p.rapid); },
        [&] { return NlohmannSerialize(p.nloh); });
}

BENCHMARK(Paired_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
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
            if (r.run_name.str().rfind("Paired_", 0) == 0) {
                // Iterations or the median row; the median row, reported
                // last, stands for all repetitions.
                if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                    for (const char* lib : {"Mardotel", "RapidJSON", "nlohmann"})
                        if (auto c = r.counters.find(lib); c != r.counters.end())
                            paired_[r.run_name.str() + "/" + lib] = c->second.value;
                continue;
            }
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
        PrintRows("Each library on its own (median of the repetitions):", [this](const char* lib, const char* op,
                                                                               int d) { return Get(lib, op, d); });
        PrintRows("The three taking turns in every iteration (each finds the caches as the other two left them):",
                  [this](const char* lib, const char* op, int d) {
                      const char* name = std::string_view(lib) == "Mardotel_"    ? "Mardotel"
                                         : std::string_view(lib) == "RapidJSON_" ? "RapidJSON"
                                                                                 : "nlohmann";
                      auto it = paired_.find(std::string("Paired_") + op + "/" + std::to_string(d) + "/" + name);
                      return it == paired_.end() ? 0.0 : it->second;
                  });
    }

    template <class Source>
    void PrintRows(const char* title, Source mbps) const {
        std::printf("\n%s\n%-10s %-18s %12s %12s %12s %10s %10s\n", title, "op", "document", "Mardotel",
                    "RapidJSON", "nlohmann", "vs Rapid", "vs nloh");
        for (const char* op : {"Parse", "Serialize"}) {
            for (int d = 0; d < 3; ++d) {
                double m = mbps("Mardotel_", op, d), r = mbps("RapidJSON_", op, d), n = mbps("Nlohmann_", op, d);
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
    std::map<std::string, double> paired_;  // "Paired_<op>/<doc>/<library>" -> MB/s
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
