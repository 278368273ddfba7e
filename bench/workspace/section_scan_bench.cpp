// Reading a Markdown section and a loose key line out of long multi-line
// texts (a raw goal, an agent's reply) of 1, 4 and 16 MiB. Both readers walk
// the text once, so the bytes per second stay the same as the text grows;
// a reader that walked the text again for each line would fall by the size
// ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "workspace/cfg_format.h"

namespace {

namespace ws = mardotel::workspace;

std::string LongGoal(std::size_t mebibytes) {
    std::string text = "# Goal\r\nBuild the thing.\r\n## Details\r\n";
    const std::size_t size = mebibytes << 20;
    text.reserve(size + 64);
    while (text.size() < size) text += "- one more detail line of an ordinary length, with some words\r\n";
    text += "## Success Criteria\r\nStatus = done\r\n";
    return text;
}

void BM_ExtractMarkdownSection(benchmark::State& state) {
    const std::string text = LongGoal(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ws::ExtractMarkdownSection(text, "details"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ExtractMarkdownSection)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_GetLooseCfgValue(benchmark::State& state) {
    const std::string text = LongGoal(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ws::GetLooseCfgValue(text, "status", ""));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GetLooseCfgValue)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

