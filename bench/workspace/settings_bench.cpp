// Settings load speed on a full settings file (every setting and all six
// provider records with values): LoadAppConfig as a whole, and the key-line
// reading under it, against the peer the load used before, one GetCfgValue
// scan of the whole text per key.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/environment.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

namespace {

namespace ws = mardotel::workspace;

// A scratch program folder holding a full settings file, made once.
struct FullSettingsFile {
    std::string folder;
    std::string path;
    std::string text;
    std::vector<std::string> keys;

    FullSettingsFile() {
        char pattern[] = "/tmp/mardotel-settings-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        mardotel::platform::SetProgramFolderForTesting(folder);
        path = folder + "/Config/Mardotel.cfg";
        ws::SetAppConfigPath(path);
        ws::InitAppSettings();
        for (ws::ProviderRecord& r : ws::GetAppSettings().Providers) {
            r.ApiKey = "sk-0123456789abcdef0123456789abcdef";
            r.ModelName = "some-model-name-of-usual-length";
            r.LastMessage = "Connection test passed: the endpoint answered with a list of models.";
        }
        ws::SaveAppConfig();
        text = ws::ReadTextFile(path);
        // Every key of the file, as the load asks for them.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
            start = end + 2;
        }
    }
    ~FullSettingsFile() {
        std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0) {}
    }
};

FullSettingsFile& File() {
    static FullSettingsFile file;
    return file;
}

void BM_LoadAppConfig(benchmark::State& state) {
    FullSettingsFile& f = File();
    for (auto _ : state) benchmark::DoNotOptimize(ws::LoadAppConfig());
    state.counters["keys"] = static_cast<double>(f.keys.size());
    state.counters["bytes"] = static_cast<double>(f.text.size());
}
BENCHMARK(BM_LoadAppConfig)->Unit(benchmark::kMicrosecond);

// The reading the load did before: each key scans the whole text.
void BM_ScanTextPerKey(benchmark::State& state) {
    FullSettingsFile& f = File();
    for (auto _ : state)
        for (const std::string& key : f.keys) benchmark::DoNotOptimize(ws::GetCfgValue(f.text, key, ""));
}
BENCHMARK(BM_ScanTextPerKey)->Unit(benchmark::kMicrosecond);

// The reading the load does now: the text parsed once into a line list.
void BM_ReadLinesOnce(benchmark::State& state) {
    FullSettingsFile& f = File();
    for (auto _ : state) {
        const ws::CfgLines lines(f.text);
        for (const std::string& key : f.keys) benchmark::DoNotOptimize(lines.Get(key, ""));
    }
}
BENCHMARK(BM_ReadLinesOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
