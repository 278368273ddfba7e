// Loading a project that holds 1000 cycles (each with its board discussion,
// evidence and execution folders), the way a run opens it:
//   Load/TopFolders   the sweep of the layout's top folders, then the load
//                     (what a run did before the deep sweep existed);
//   Load/AfterCleanEnd the run lock taken after a run that ended in order
//                     (top folders swept), then the load;
//   Load/AfterKill    the run lock taken after a killed run: every folder
//                     below the data root swept, then the load.
// Counter: entries, the files and folders below the data root.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "boards/active_board.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/settings_file.h"

namespace {

constexpr int kCycles = 1000;

class ManyCycles {
public:
    ManyCycles() : program_(dir_ / "program") {
        mardotel::project::ResetProjectState();
        mardotel::boards::LoadActiveBoard();
        mardotel::boards::LoadStageBoardRouting();
        mardotel::workspace::InitAppSettings();
        std::string message;
        if (!mardotel::project::CreateProject("Bench App", message)) problem_ = message;
        folder_ = mardotel::workspace::GetWorkspaceFolderFor("Bench App");
        for (int n = 1; n <= kCycles; ++n) {
            char id[32];
            std::snprintf(id, sizeof id, "Cycle_%04d", n);
            const std::string cycle = folder_ + "/40_Cycles/" + id;
            for (const char* file : {"20_Work_Order.cfg", "20_Work_Order.md", "30_Execution_Result.cfg",
                                     "40_Test_Evidence.cfg", "50_Review_Verdict.cfg", "60_State.cfg"})
                mardotel::testing::WriteRaw(cycle + "/" + file, "Key=Value\r\n");
            mardotel::testing::WriteRaw(cycle + "/10_Board_Discussion/Round_01.md", "Architect: keep it small\r\n");
            mardotel::testing::WriteRaw(folder_ + "/50_Evidence/" + id + "/evidence.md", "log\r\n");
            mardotel::testing::WriteRaw(folder_ + "/60_Execution/" + id + "/result.txt", "done\r\n");
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
            (void)entry;
            ++entries_;
        }
    }
    ~ManyCycles() {
        mardotel::platform::ReleaseRunLock();
        mardotel::project::ResetProjectState();
    }

    const std::string& Problem() const { return problem_; }
    const std::string& Folder() const { return folder_; }
    double Entries() const { return static_cast<double>(entries_); }

private:
    mardotel::testing::TempDir dir_;
    mardotel::testing::ProgramFolderScope program_;
    std::string folder_;
    std::string problem_;
    long entries_ = 0;
};

enum class Opening { TopFolders, AfterCleanEnd, AfterKill };

void Load(benchmark::State& state, Opening opening) {
    ManyCycles project;
    if (!project.Problem().empty()) {
        state.SkipWithError(project.Problem().c_str());
        return;
    }
    const std::string lock = mardotel::project::GetProjectRunLockPathFor(project.Folder());
    std::string message;
    for (auto _ : state) {
        state.PauseTiming();
        mardotel::platform::ReleaseRunLock();
        mardotel::project::ResetProjectState();
        // A killed run leaves its pid in the lock file.
        if (opening == Opening::AfterKill) mardotel::testing::WriteRaw(lock, "999999999\n");
        state.ResumeTiming();
        bool ok = true;
        if (opening == Opening::TopFolders)
            mardotel::project::RemoveStaleProjectTempFiles(project.Folder());
        else
            ok = mardotel::project::TakeProjectRunLock(project.Folder(), "Bench App", false, message);
        ok = ok && mardotel::project::LoadProject(project.Folder(), message);
        if (!ok) {
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.counters["entries"] = project.Entries();
}

BENCHMARK_CAPTURE(Load, TopFolders, Opening::TopFolders)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, AfterCleanEnd, Opening::AfterCleanEnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, AfterKill, Opening::AfterKill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
