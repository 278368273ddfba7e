// The Batch Lab's scan over a tree of 100,000 small files in 1,000 folders
// (mixed extensions, hidden files, ".mardotel" folders), built once, each
// measure the best of three in the same run:
//   (a) ListFilesRecursive with MatchSourceRules and MatchSimpleFilter (two
//       extensions, an exclude mask, a minimum size, a PathContains word)
//       beside `find` with the same rules printing "%s %p" into `grep -i`
//       (both started with argument vectors): ratio goal at most 1.5;
//   (b) ScanBatchSource and RunSimpleFilter with their saves beside that peer
//       plus one plain write of the bytes the saves wrote: goal at most 1.5;
//   (c) a rescan carrying the items over, and LoadBatch of them, each beside
//       the first scan: goal at most 1.2.
// Counters are milliseconds and ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/simple_filter.h"
#include "batch_lab/source_scan.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"
#include "workspace/text_parts.h"

extern char** environ;

namespace {

namespace bl = mardotel::batch_lab;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

double BestMs(int runs, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void WriteSmall(const std::string& path, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const std::string data(size, 'x');
    if (::write(fd, data.data(), data.size()) < 0) {
    }
    ::close(fd);
}

// 1,000 folders of 100 files: .txt, .md, .cs, .log and .tmp in turn, every
// tenth name holding "skip", every twentieth hidden, sizes 0 to 49 bytes;
// every seventh folder's name holds "data"; every fiftieth has a ".mardotel"
// folder with files of its own.
void BuildTree(const std::string& root) {
    static const char* kExtensions[] = {".txt", ".md", ".cs", ".log", ".tmp"};
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder =
            root + "/group" + std::to_string(d / 100) + "/" + (d % 7 == 0 ? "data" : "dir") + std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const int i = d * kFilesPerFolder + f;
            std::string name = (f % 10 == 0 ? "skip_" : "file_") + std::to_string(i) + kExtensions[f % 5];
            if (f % 20 == 7) name = "." + name;
            WriteSmall(folder + "/" + name, static_cast<size_t>(i % 50));
        }
        if (d % 50 == 0) {
            fs::create_directories(folder + "/.mardotel");
            for (int f = 0; f < 10; ++f) WriteSmall(folder + "/.mardotel/side" + std::to_string(f) + ".txt", 20);
        }
    }
}

void SetRules() {
    bl::BatchRecord& b = bl::Batch();
    b.IncludedExtensions = ".txt;.md";
    b.ExcludedExtensions = "";
    b.IncludeMasks = "";
    b.ExcludeMasks = "*skip*";
    b.MinSizeBytes = 10;
    b.MaxSizeBytes = 0;
    b.Recursive = 1;
    b.IncludeHidden = 0;
    bl::ResetSimpleFilterRules();
    bl::SimpleFilter().PathContains = "data";
}

pid_t Spawn(const std::vector<std::string>& args, int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// find with the same rules into grep -i; the matching lines are read back.
size_t RunPeer(const std::string& root) {
    int toGrep[2], fromGrep[2];
    if (::pipe(toGrep) != 0 || ::pipe(fromGrep) != 0) return 0;
    const pid_t find = Spawn({"find", root, "(", "-iname", ".mardotel", "-o", "-name", ".*", ")", "-prune", "-o",
                              "-type", "f", "(", "-iname", "*.txt", "-o", "-iname", "*.md", ")", "!", "-iname",
                              "*skip*", "-size", "+9c", "-printf", "%s %p\n"},
                             -1, toGrep[1]);
    ::close(toGrep[1]);
    const pid_t grep = Spawn({"grep", "-i", "data"}, toGrep[0], fromGrep[1]);
    ::close(toGrep[0]);
    ::close(fromGrep[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fromGrep[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fromGrep[0]);
    int status = 0;
    if (find > 0) ::waitpid(find, &status, 0);
    if (grep > 0) ::waitpid(grep, &status, 0);
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

size_t RunOwnListing(const std::string& root) {
    std::string list;
    std::vector<std::int64_t> sizes;
    bl::ListFilesRecursive(root, true, false, list, nullptr, &sizes);
    size_t kept = 0;
    size_t start = 0;
    size_t index = 0;
    bl::BatchItem item;
    while (start < list.size() && index < sizes.size()) {
        size_t end = list.find("\r\n", start);
        if (end == std::string::npos) end = list.size();
        const std::string_view path = std::string_view(list).substr(start, end - start);
        start = end + 2;
        // The size as the walk read it, as the scan itself takes it.
        const std::int64_t size = sizes[index++];
        const std::string relative = bl::GetRelativeItemPath(root, path);
        const std::string extension = mardotel::workspace::GetFileExtension(path);
        if (!bl::MatchSourceRules(path, relative, extension, size)) continue;
        item.SourcePath = path;
        item.Extension = extension;
        item.FileSize = size;
        if (bl::MatchSimpleFilter(item)) ++kept;
    }
    return kept;
}

std::uintmax_t FolderBytes(const std::string& folder) {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

void BM_BatchScan(benchmark::State& state) {
    mardotel::testing::TempDir dir(mardotel::testing::MemoryTempParent());
    mardotel::testing::ProgramFolderScope program(dir / "program");
    const std::string root = dir / "tree";
    BuildTree(root);
    mardotel::project::ResetProjectState();
    std::string message;
    if (!mardotel::project::CreateProject("Bench", message) || !bl::CreateBatch("Bench", root, message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    const std::string batchFolder = bl::GetCurrentBatchFolder();
    for (auto _ : state) {
        SetRules();
        size_t ownKept = 0, peerKept = 0;
        const double peerMs = BestMs(3, [&] { peerKept = RunPeer(root); });
        const double listMs = BestMs(3, [&] { ownKept = RunOwnListing(root); });

        double scanMs = BestMs(3, [&] {
            bl::ClearBatchItems();
            bl::ScanBatchSource(message);
            bl::RunSimpleFilter(message);
        });
        const std::uintmax_t savedBytes = FolderBytes(batchFolder);
        const std::string bytes(savedBytes, 'x');
        const std::string plain = dir / "plain.txt";
        const double peerWriteMs = BestMs(3, [&] {
            RunPeer(root);
            WriteSmall(plain, 0);
            const int fd = ::open(plain.c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) {
                if (::write(fd, bytes.data(), bytes.size()) < 0) {
                }
                ::close(fd);
            }
        });
        const double firstScanMs = BestMs(3, [&] {
            bl::ClearBatchItems();
            bl::ScanBatchSource(message);
        });
        const double rescanMs = BestMs(3, [&] { bl::ScanBatchSource(message); });
        const double loadMs = BestMs(3, [&] { bl::LoadBatch("Batch_0001", message); });

        state.counters["items"] = static_cast<double>(bl::BatchItemCount());
        state.counters["kept_own"] = static_cast<double>(ownKept);
        state.counters["kept_peer"] = static_cast<double>(peerKept);
        state.counters["a_own_ms"] = listMs;
        state.counters["a_peer_ms"] = peerMs;
        state.counters["a_ratio"] = listMs / peerMs;
        state.counters["b_own_ms"] = scanMs;
        state.counters["b_peer_ms"] = peerWriteMs;
        state.counters["b_ratio"] = scanMs / peerWriteMs;
        state.counters["c_first_scan_ms"] = firstScanMs;
        state.counters["c_rescan_ratio"] = rescanMs / firstScanMs;
        state.counters["c_load_ratio"] = loadMs / firstScanMs;
    }
    mardotel::project::ResetProjectState();
}
BENCHMARK(BM_BatchScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
