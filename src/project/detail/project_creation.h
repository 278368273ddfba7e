// The inside of project creation, shared by the operations that create a
// project from seed files: the native project of CreateProject and the task
// template projects of the intake floor. A creation writes the layout's
// folders and its seed files, starts the record from a clean state (nothing
// of the project active before survives: approvals, reasons, signatures,
// sub-goals, the current cycle), fills it and saves the state file last, so
// a folder without a state file is a creation that did not finish.
//
// Same thread rules as workspace/project_record.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::project::detail {

// A file a creation writes, relative to the project's data root.
struct SeedFile {
    std::string path;
    std::string text;
};

// The nine folders below a data root.
const std::vector<std::string>& LayoutFolders();

// The seed files of a new native project.
std::vector<SeedFile> NativeSeedFiles();

// Everything the lifecycle operations replace, kept so that a failure after
// the record was filled can put the previous project back.
struct LoadedState {
    workspace::ProjectRecord record;
    std::vector<workspace::SubGoalRecord> subGoals;
    workspace::CycleRecord cycle;

    static LoadedState Capture();
    void Restore() const;
};

// The record blank but for the workspace root, the sub-goal list empty, the
// definition signatures and approval flags cleared, the cycle record blank.
void StartCleanRecord();

// A clean record (StartCleanRecord) naming the new native project `name` in
// `folder`, its own data root, of origin MARDOTEL.
void StartNativeRecord(std::string_view name, const std::string& folder);

// Creates `folder`, the layout's folders and the seed files (each replaced).
// False at the first failure with the path that failed in `failedPath`.
bool WriteProjectSkeleton(const std::string& folder, const std::vector<SeedFile>& seeds, std::string& failedPath);

// Whether a creation of the project `name` with `seeds` may write `folder`:
// it does not exist, holds only the creating run's lock, or holds only what
// an interrupted creation of the same project left (no state file, nothing
// but the layout's folders, and in them only the seed files, the stamps of
// the sub-goal rows aside, and the files the first goal refresh and board
// set-up write); such a creation is completed, with a log line. Any other
// folder may hold someone's work: false with "Project folder already
// exists: " + folder. The leftovers of killed writers in the folder go
// first.
bool MayCreateIn(const std::string& folder, std::string_view name, const std::vector<SeedFile>& seeds,
                 std::string& message);

// Reloads the board presets, the active board and the stage board routing.
void LoadBoard();

}  // namespace mardotel::project::detail
