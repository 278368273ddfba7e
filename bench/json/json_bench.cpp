// Parse (UTF-8 bytes to a document) and compact serialise (document to UTF-8
// bytes) of the three standard documents, for this library, RapidJSON and
// nlohmann/json in one run. After the runs a table gives MB/s per library and
// this library's speed relative to each peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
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
        // One buffer of the file's size, filled by one read: the input costs
        // every driver (and the read-only baseline of --parse-once) the same
        // memory, its own size and no more.
        std::ifstream in(std::string(MARDOTEL_BENCH_DATA) + "/" + kDocs[i], std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        if (size > 0) {
            cache[i].resize(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(cache[i].data(), size)) cache[i].clear();
        }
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

// Seconds one call of `op` takes; negative when it failed.
template <class Op>
double Timed(Op op) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool ok = op();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1.0;
}

// The three libraries one after another in each iteration, the order turning
// from one iteration to the next: all three meet the machine in the same
// state, so their ratio holds even when a shared machine changes speed
// between (or during) runs; each also finds the caches as the others left
// them, as a program that does other work between parses does. Each sample
// returns the seconds of its timed part (work a sample does to set up the
// state it measures stays outside). The counters are MB/s from each
// library's median time over the iterations.
template <class A, class B, class C>
void Paired(benchmark::State& state, std::size_t bytes, const std::string& label, A mardotel, B rapid, C nloh) {
    std::vector<double> times[3];
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t lib = (turn + k) % 3;
            const double seconds = lib == 0 ? mardotel() : lib == 1 ? rapid() : nloh();
            if (seconds < 0) state.SkipWithError("operation failed");
            times[lib].push_back(seconds);
        }
        ++turn;
    }
    const char* names[3] = {"Mardotel", "RapidJSON", "nlohmann"};
    for (std::size_t lib = 0; lib < 3; ++lib) {
        std::vector<double>& t = times[lib];
        if (t.empty()) continue;
        std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
        state.counters[names[lib]] = static_cast<double>(bytes) / t[t.size() / 2] / 1e6;
    }
    state.SetLabel(label);
}

void Paired_Parse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    WarmStore(text);
    Paired(
        state, text.size(), kDocs[doc], [&] { return Timed([&] { return MardotelParse(text); }); },
        [&] { return Timed([&] { return RapidJSONParse(text); }); },
        [&] { return Timed([&] { return NlohmannParse(text); }); });
}

void Paired_Serialize(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    Parsed p(doc);
    Paired(
        state, p.text.size(), kDocs[doc], [&] { return Timed([&] { return MardotelSerialize(p.mardotel); }); },
        [&] { return Timed([&] { return RapidJSONSerialize(p.rapid); }); },
        [&] { return Timed([&] { return NlohmannSerialize(p.nloh); }); });
}

// The first parse as the model listing meets it: the listing resets the
// store, parses, frees the document and shuts the store down, so every
// listing finds the store shrunk to its smallest size. The reset and
// shut-down before each parse are not timed; the peers start from nothing
// anyway.
void Paired_ColdParse(benchmark::State& state) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    Paired(
        state, text.size(), kDocs[doc],
        [&] {
            W_JSON_ResetStore();
            W_JSON_ShutdownStore();
            return Timed([&] { return MardotelParse(text); });
        },
        [&] { return Timed([&] { return RapidJSONParse(text); }); },
        [&] { return Timed([&] { return NlohmannParse(text); }); });
}

// A parse while another document (the next of the three) lives on in each
// library; with `serialise`, that document is also serialised (untimed)
// before each parse, as a program that writes one document while reading
// others does.
void LiveParse(benchmark::State& state, bool serialise) {
    const int doc = static_cast<int>(state.range(0));
    const std::string& text = Data(doc);
    Parsed other((doc + 1) % 3);
    MardotelParse(text);  // the store grows once, outside the timed loop
    Paired(
        state, text.size(), kDocs[doc],
        [&] {
            if (serialise) MardotelSerialize(other.mardotel);
            return Timed([&] { return MardotelParse(text); });
        },
        [&] {
            if (serialise) RapidJSONSerialize(other.rapid);
            return Timed([&] { return RapidJSONParse(text); });
        },
        [&] {
            if (serialise) NlohmannSerialize(other.nloh);
            return Timed([&] { return NlohmannParse(text); });
        });
}

void Paired_LiveParse(benchmark::State& state) { LiveParse(state, false); }
void Paired_LiveSerialisedParse(benchmark::State& state) { LiveParse(state, true); }

// twitter.json repeated in one array to about `mb` megabytes.
const std::string& Repeated(int mb) {
    static std::map<int, std::string> cache;
    std::string& text = cache[mb];
    if (text.empty()) {
        const std::string& unit = Data(0);
        const std::size_t want = static_cast<std::size_t>(mb) << 20;
        text.reserve(want + unit.size() + 2);
        text = "[";
        while (text.size() < want) {
            if (text.size() > 1) text += ',';
            text += unit;
        }
        text += ']';
    }
    return text;
}

// Parse speed against input size: a linear parser keeps its MB/s from 1 MB
// to 256 MB. Warm, as Paired_Parse: the store has grown once before timing.
void Paired_SizeSweep(benchmark::State& state) {
    const int mb = static_cast<int>(state.range(0));
    const std::string& text = Repeated(mb);
    WarmStore(text);
    Paired(
        state, text.size(), "twitter x " + std::to_string(mb) + " MB",
        [&] { return Timed([&] { return MardotelParse(text); }); },
        [&] { return Timed([&] { return RapidJSONParse(text); }); },
        [&] { return Timed([&] { return NlohmannParse(text); }); });
}

BENCHMARK(Paired_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_Serialize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_ColdParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_LiveParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_LiveSerialisedParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired_SizeSweep)->RangeMultiplier(4)->Range(1, 256)->Unit(benchmark::kMillisecond);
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
                if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
                    for (const char* lib : {"Mardotel", "RapidJSON", "nlohmann"})
                        if (auto c = r.counters.find(lib); c != r.counters.end())
                            paired_[r.run_name.str() + "/" + lib] = c->second.value;
                    if (!r.report_label.empty()) labels_[r.run_name.str()] = r.report_label;
                }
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
                      return PairedMbps(std::string("Paired_") + op + "/" + std::to_string(d), name);
                  });
        PrintCases();
    }

    // The cases a program meets, the three libraries taking turns: the first
    // parse after the store was shut down, a parse with another document
    // alive (and serialised in between), and parse speed against input size.
    void PrintCases() const {
        std::printf("\nThe cases a program meets, taking turns (MB/s, medians):\n%-22s %-24s %12s %12s %12s %10s "
                    "%10s\n",
                    "case", "input", "Mardotel", "RapidJSON", "nlohmann", "vs Rapid", "vs nloh");
        for (const char* family : {"ColdParse", "LiveParse", "LiveSerialisedParse", "SizeSweep"}) {
            const std::string prefix = std::string("Paired_") + family + "/";
            std::vector<std::pair<long, std::string>> runs;
            for (const auto& [name, label] : labels_)
                if (name.rfind(prefix, 0) == 0) runs.emplace_back(std::stol(name.substr(prefix.size())), name);
            std::sort(runs.begin(), runs.end());
            for (const auto& [arg, name] : runs) {
                const double m = PairedMbps(name, "Mardotel"), r = PairedMbps(name, "RapidJSON"),
                             n = PairedMbps(name, "nlohmann");
                std::printf("%-22s %-24s %7.1f MB/s %7.1f MB/s %7.1f MB/s %9.2fx %9.2fx\n", family,
                            labels_.at(name).c_str(), m, r, n, r > 0 ? m / r : 0.0, n > 0 ? m / n : 0.0);
            }
        }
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
    double PairedMbps(const std::string& run, const char* lib) const {
        auto it = paired_.find(run + "/" + lib);
        return it == paired_.end() ? 0.0 : it->second;
    }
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
    std::map<std::string, double> paired_;  // "Paired_<case>/<arg>/<library>" -> MB/s
    std::map<std::string, std::string> labels_;  // "Paired_<case>/<arg>" -> its input
};

}  // namespace

// `--parse-once=<library>:<document>[:<times>]`: reads the document, parses
// it with one library (mardotel, rapidjson, nlohmann, or none to only read
// it) and exits, for peak memory and first-parse costs under /usr/bin/time.
// With a count the document is parsed and freed that many times before the
// last parse, so that instruction counts (callgrind) or page faults of two
// counts give the cost of a warm parse. The document `sweep<MB>` is the size
// sweep's input of that many megabytes.
int ParseOnce(std::string_view arg) {
    const std::size_t colon = arg.find(':');
    if (colon == std::string_view::npos) return 2;
    const std::string_view lib = arg.substr(0, colon);
    std::string_view doc = arg.substr(colon + 1);
    int times = 0;
    if (const std::size_t more = doc.find(':'); more != std::string_view::npos) {
        times = std::atoi(std::string(doc.substr(more + 1)).c_str());
        doc = doc.substr(0, more);
    }
    int index = -1;
    for (int d = 0; d < 3; ++d)
        if (doc == kDocs[d]) index = d;
    const bool sweep = doc.rfind("sweep", 0) == 0;
    if (index < 0 && !sweep) return 2;
    const std::string& text = sweep ? Repeated(std::atoi(std::string(doc.substr(5)).c_str())) : Data(index);
    bool ok = !text.empty();
    if (lib == "none") return ok ? 0 : 1;
    if (lib == "mardotel") {
        for (int i = 0; i < times; ++i) ok = MardotelParse(text) && ok;
        return JSON_ParseA(text) != 0 && ok ? 0 : 1;
    }
    if (lib == "rapidjson") {
        for (int i = 0; i < times; ++i) ok = RapidJSONParse(text) && ok;
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        return !d.HasParseError() && ok ? 0 : 1;
    }
    if (lib == "nlohmann") {
        for (int i = 0; i < times; ++i) ok = NlohmannParse(text) && ok;
        nlohmann::json j = nlohmann::json::parse(text);
        return !j.is_discarded() && ok ? 0 : 1;
    }
    return 2;
}

// Splits "<library>:<document>" of the one-shot modes; false when the
// document is not one of the three or cannot be read.
bool SplitOnceArg(std::string_view arg, std::string_view& lib, int& index) {
    const std::size_t colon = arg.find(':');
    if (colon == std::string_view::npos) return false;
    lib = arg.substr(0, colon);
    index = -1;
    for (int d = 0; d < 3; ++d)
        if (arg.substr(colon + 1) == kDocs[d]) index = d;
    return index >= 0 && !Data(index).empty();
}

// `--time-parse-once=<library>:<document>`: reads the document, then times
// the first parse (and free) in this fresh process and prints the
// microseconds. This is the parse a short-lived run does once: no page the
// parser touches has been touched before.
int TimeParseOnce(std::string_view arg) {
    std::string_view lib;
    int index = -1;
    if (!SplitOnceArg(arg, lib, index)) return 2;
    const std::string& text = Data(index);
    double seconds = -1;
    if (lib == "mardotel") seconds = Timed([&] { return MardotelParse(text); });
    else if (lib == "rapidjson") seconds = Timed([&] { return RapidJSONParse(text); });
    else if (lib == "nlohmann") seconds = Timed([&] { return NlohmannParse(text); });
    else return 2;
    if (seconds < 0) return 1;
    std::printf("%.1f\n", seconds * 1e6);
    return 0;
}

// `--serialise-once=<library>:<document>`: parses the document with one
// library, then times its first serialise in this process and prints the
// microseconds. This is the serialise a program does once: the output's
// memory is fresh pages, where the benchmark loop reuses what the previous
// iteration freed.
int SerialiseOnce(std::string_view arg) {
    std::string_view lib;
    int index = -1;
    if (!SplitOnceArg(arg, lib, index)) return 2;
    Parsed p(index);
    double seconds = -1;
    if (lib == "mardotel") seconds = Timed([&] { return MardotelSerialize(p.mardotel); });
    else if (lib == "rapidjson") seconds = Timed([&] { return RapidJSONSerialize(p.rapid); });
    else if (lib == "nlohmann") seconds = Timed([&] { return NlohmannSerialize(p.nloh); });
    else return 2;
    if (seconds < 0) return 1;
    std::printf("%.1f\n", seconds * 1e6);
    return 0;
}

int main(int argc, char** argv) {
    constexpr std::string_view kOnce = "--parse-once=";
    if (argc == 2 && std::string_view(argv[1]).rfind(kOnce, 0) == 0)
        return ParseOnce(std::string_view(argv[1]).substr(kOnce.size()));
    constexpr std::string_view kSerialiseOnce = "--serialise-once=";
    if (argc == 2 && std::string_view(argv[1]).rfind(kSerialiseOnce, 0) == 0)
        return SerialiseOnce(std::string_view(argv[1]).substr(kSerialiseOnce.size()));
    constexpr std::string_view kTimeParseOnce = "--time-parse-once=";
    if (argc == 2 && std::string_view(argv[1]).rfind(kTimeParseOnce, 0) == 0)
        return TimeParseOnce(std::string_view(argv[1]).substr(kTimeParseOnce.size()));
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
