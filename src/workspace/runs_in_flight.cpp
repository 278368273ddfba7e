#include "workspace/runs_in_flight.h"

#include <atomic>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/fs.h"
#include "platform/process_stamp.h"
#include "workspace/app_folders.h"

namespace mardotel::workspace {

namespace {

constexpr const char kMarkerSuffix[] = ".run";

// "<pid>-<start ticks>-<n>.run": the owner's stamp makes the name this
// process's alone, the count this run's alone within it. The owner is read
// back from the name, so a marker is never without one, even when its run
// was killed before it wrote the folder into it.
std::string MarkerName(const std::string& stamp) {
    static std::atomic<unsigned> counter{0};
    std::string name = stamp.empty() ? std::string("unstamped") : stamp;
    for (char& c : name)
        if (c == ':') c = '-';
    return name + "-" + std::to_string(counter.fetch_add(1)) + kMarkerSuffix;
}

// The stamp a marker's name carries ("<pid>:<start ticks>").
std::string OwnerOf(const std::string& name) {
    const size_t first = name.find('-');
    const size_t second = first == std::string::npos ? first : name.find('-', first + 1);
    if (second == std::string::npos) return {};
    return name.substr(0, first) + ":" + name.substr(first + 1, second - first - 1);
}

}  // namespace

std::string GetRunsInFlightFolder() { return GetAppFolder() + "/Build/RunsInFlight"; }

RunInFlight::RunInFlight(std::string_view runFolder) {
    if (runFolder.empty()) return;
    const std::string run =
        runFolder.front() == '/' ? std::string(runFolder) : platform::CurrentDirectory() + "/" + std::string(runFolder);
    const std::string folder = GetRunsInFlightFolder();
    if (!platform::MakeDirectories(folder)) return;
    const std::string marker = folder + "/" + MarkerName(platform::CurrentProcessStamp());
    if (platform::CreateFileExclusive(marker, 0600) != platform::CreateFileResult::Created) return;
    marker_ = marker;
    if (!platform::AppendFileBytes(marker, run + "\n")) {
        platform::RemoveFile(marker);
        marker_.clear();
    }
}

RunInFlight::~RunInFlight() {
    if (!marker_.empty()) platform::RemoveFile(marker_);
}

int SweepCrashedRuns(const std::function<void(const std::string& runFolder)>& alsoClean) {
    const std::string folder = GetRunsInFlightFolder();
    std::vector<platform::DirEntry> markers;
    if (!platform::ListDirectory(folder, markers)) return 0;
    int swept = 0;
    for (const platform::DirEntry& m : markers) {
        if (!m.isRegular || m.isSymlink || !m.name.ends_with(kMarkerSuffix)) continue;
        if (platform::IsStampedProcessAlive(OwnerOf(m.name))) continue;
        const std::string path = folder + "/" + m.name;
        std::string runFolder;
        if (platform::ReadFileBytes(path, runFolder) == platform::ReadResult::Failed) continue;
        if (const size_t end = runFolder.find('\n'); end != std::string::npos) runFolder.resize(end);
        if (!runFolder.empty() && runFolder.front() == '/') {
            platform::RemoveStaleTempFilesBelow(runFolder);
            if (alsoClean) alsoClean(runFolder);
        }
        platform::RemoveFile(path);
        ++swept;
    }
    return swept;
}

}  // namespace mardotel::workspace
