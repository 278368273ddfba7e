// The Logs / Status texts (BuildDiagnostics: six log lookups, the gates, the
// cycle verdict, the trust block) on a loaded project whose application log
// is 100 MB, beside one plain read of that log (ReadFileBytes) in the same
// run. Each iteration takes both in turn, so both meet the machine in the
// same state; counters per iteration: read_ms, texts_ms and ratio (goal: the
// texts within 1.5x the read).
//   LogsDiagnosticsTurns/0  a busy program's log: ordinary lines with provider prompt and
//            stage resolution lines all through it, the last ones near its end;
//   LogsDiagnosticsTurns/1  a log without any such line, so every lookup searches it whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gui/windows/logs_diagnostics.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/cycle_record.h"
#include "workspace/settings_file.h"

namespace {

namespace ws = mardotel::workspace;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLogBytes = 100u << 20;

// Writes the log of `kind` (0 busy, 1 without provider or route lines).
void WriteLog(const std::string& path, int kind) {
    const char* stages[] = {"EXECUTION", "REVIEW", "TESTING", "COMPLETION", "DISCUSSION", "DEFINITION"};
    std::string log;
    log.reserve(kLogBytes + 4096);
    for (unsigned long n = 0; log.size() < kLogBytes; ++n) {
        log += "2026-12-15 01:00:00 | ";
        if (kind == 0 && n % 40 == 0) {
            log += "Provider prompt | key=TAVENRIX | stage=" + std::string(stages[n / 40 % 6]) +
                   " | transport=openai-chat | endpoint=http://127.0.0.1:9/v1 | model=m1 | runFolder=/tmp/run" +
                   std::to_string(n) + " | ok=yes";
        } else if (kind == 0 && n % 40 == 20) {
            log += "Stage resolution | stage=" + std::string(stages[n / 40 % 6]) +
                   " | requested=TAVENRIX | RouteSelected=TAVENRIX | RouteDecision=PRIMARY | RouteFallbackReason= | "
                   "RouteFailedReason= | boardRef=DEFAULT | boardDefault=no | autoLocal=no | fallback=no | "
                   "reason=Explicit stage route selected.";
        } else {
            log += "CLI checkpoint | stage=run | step=" + std::to_string(n) +
                   " | note=an ordinary line of the program's own log, about this long";
        }
        log += "\r\n";
    }
    mardotel::platform::WriteFileAtomic(path, log);
}

struct Project {
    Project() {
        ws::InitAppSettings();
        ws::ActiveProject().WorkspaceRoot = ws::GetWorkspacesRoot();
        std::string message;
        mardotel::project::CreateProject("Bench Project", message);
        ws::EnsureCurrentCycleId();
    }
    mardotel::testing::TempDir dir;
    mardotel::testing::ProgramFolderScope program{dir / "program"};
};

void LogsDiagnosticsTurns(benchmark::State& state) {
    static Project project;
    const std::string log = ws::GetAppLogPath();
    WriteLog(log, static_cast<int>(state.range(0)));
    double readMs = 0, textsMs = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string raw;
        mardotel::platform::ReadFileBytes(log, raw);
        bytes = raw.size();
        benchmark::DoNotOptimize(raw.data());
        const auto read = Clock::now();
        const mardotel::gui::DiagnosticsTexts texts = mardotel::gui::BuildDiagnostics();
        benchmark::DoNotOptimize(texts.trust.data());
        const auto end = Clock::now();
        readMs += std::chrono::duration<double, std::milli>(read - start).count();
        textsMs += std::chrono::duration<double, std::milli>(end - read).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["texts_ms"] = textsMs / n;
    state.counters["ratio"] = textsMs / readMs;
    state.counters["log_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(LogsDiagnosticsTurns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
