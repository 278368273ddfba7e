// The local scan on a built tree (100,000 files in 1,000 folders and a .git
// folder of 10,000 files) beside its peer, GNU `find <tree> ! -type d` writing
// its listing to a file:
//   ScanVsFind_Turns  both on the same warm tree in one run, taking turns,
//                     five rounds; the counters are the best time of each and
//                     their ratio (the goal: scan at most 1.5x find).
//   PeakMemory        one child process per scan, of a tree of 1,000 files and
//                     of the large one; the counters are each child's peak
//                     resident size and the difference (the goal: within 4 MiB).
// The trees are built once per run below /dev/shm (else /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "intake/local_scan.h"
#include "platform/environment.h"
#include "workspace/project_record.h"

extern char** environ;

namespace {

namespace ws = mardotel::workspace;

void Touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
}

// `folders` folders of `perFolder` files each, spread over two levels, and a
// .git folder of `gitFiles` files in 10 subfolders.
void BuildTree(const std::string& root, int folders, int perFolder, int gitFiles) {
    ::mkdir(root.c_str(), 0755);
    for (int f = 0; f < folders; ++f) {
        const std::string group = root + "/group" + std::to_string(f / 50);
        ::mkdir(group.c_str(), 0755);
        const std::string dir = group + "/module" + std::to_string(f);
        ::mkdir(dir.c_str(), 0755);
        static const char* const kExt[] = {".py", ".cpp", ".h", ".ts", ".md", ".txt", ".json", ".go"};
        for (int i = 0; i < perFolder; ++i) Touch(dir + "/source_file_" + std::to_string(i) + kExt[i % 8]);
    }
    if (gitFiles > 0) {
        ::mkdir((root + "/.git").c_str(), 0755);
        for (int d = 0; d < 10; ++d) {
            const std::string dir = root + "/.git/objects" + std::to_string(d);
            ::mkdir(dir.c_str(), 0755);
            for (int i = 0; i < gitFiles / 10; ++i) Touch(dir + "/" + std::to_string(100000 + i));
        }
    }
    Touch(root + "/README.md");
    Touch(root + "/CMakeLists.txt");
}

struct Trees {
    std::string base;
    std::string large;
    std::string small;
    std::string program;

    Trees() {
        const char* parent = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(parent) + "/mardotel-intake-bench-XXXXXX";
        base = ::mkdtemp(pattern.data());
        large = base + "/large";
        small = base + "/small";
        program = base + "/program";
        ::mkdir(program.c_str(), 0755);
        BuildTree(large, 1000, 100, 10000);
        BuildTree(small, 10, 100, 0);
        mardotel::platform::SetProgramFolderForTesting(program);
    }
    ~Trees() {
        const std::string command = "rm -rf '" + base + "'";
        if (std::system(command.c_str()) != 0) {}
    }
};

Trees& GetTrees() {
    static Trees trees;
    return trees;
}

bool Scan(const std::string& folder) {
    ws::ProjectRecord& r = ws::ActiveProject();
    r.ProjectFolder = folder;
    r.MardotelDataRoot = folder + "/.mardotel";
    std::string message;
    return mardotel::intake::RunLocalProjectScan(folder, message);
}

// GNU find listing every entry that is not a folder into `out`.
bool Find(const std::string& folder, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {"find", folder.c_str(), "!", "-type", "d", nullptr};
    pid_t pid = 0;
    const bool started =
        posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(const std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ScanVsFind_Turns(benchmark::State& state) {
    Trees& t = GetTrees();
    const std::string findOut = t.base + "/find-listing.txt";
    Scan(t.large);  // warm the tree
    Find(t.large, findOut);
    double bestScan = 1e9, bestFind = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            auto start = std::chrono::steady_clock::now();
            if (!Scan(t.large)) state.SkipWithError("scan failed");
            bestScan = std::min(bestScan, Seconds(std::chrono::steady_clock::now() - start));
            start = std::chrono::steady_clock::now();
            if (!Find(t.large, findOut)) state.SkipWithError("find failed");
            bestFind = std::min(bestFind, Seconds(std::chrono::steady_clock::now() - start));
        }
    }
    state.counters["scan_ms"] = bestScan * 1000;
    state.counters["find_ms"] = bestFind * 1000;
    state.counters["scan_per_find"] = bestScan / bestFind;
}
BENCHMARK(BM_ScanVsFind_Turns)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak resident size, in KiB, of a child that scans `folder` once.
long ChildPeakKib(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Scan(folder) ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void BM_PeakMemory(benchmark::State& state) {
    Trees& t = GetTrees();
    long small = 0, large = 0;
    for (auto _ : state) {
        small = ChildPeakKib(t.small);
        large = ChildPeakKib(t.large);
    }
    if (small < 0 || large < 0) state.SkipWithError("scan failed");
    state.counters["peak_1k_files_kib"] = static_cast<double>(small);
    state.counters["peak_100k_files_kib"] = static_cast<double>(large);
    state.counters["growth_kib"] = static_cast<double>(large - small);
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
