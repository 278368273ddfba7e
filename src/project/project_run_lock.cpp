/*
 * Takes a project's advisory run lock so one run writes a project at a time, then sweeps temp
 * files left by killed writers. A creating run makes the state folder first so it holds the lock
 * before the first write.
 */
#include "project/project_run_lock.h"

#include "platform/fs.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"

namespace mardotel::project {

bool TakeProjectRunLock(std::string_view folder, std::string_view name, bool creating, std::string& message) {
    const std::string state = workspace::GetStateFolderFor(folder);
    if (state.empty()) return true;
    // Made only when the project folder does not exist yet.
    if (creating && !platform::PathExists(std::string(folder)) && !platform::MakeDirectories(state)) {
        message = "Could not create the project folder: " + std::string(folder);
        return false;
    }
    // Without a state folder there is no lock to take; only the top-level leftovers are swept.
    if (!platform::IsDirectory(state)) {
        RemoveStaleProjectTempFiles(folder);
        return true;
    }
    const std::string path = GetProjectRunLockPathFor(folder);
    const platform::RunLockResult lock = platform::AcquireRunLock(path);
    switch (lock.status) {
    case platform::RunLockResult::Status::Busy:
        message = "Project " + std::string(name) + " is in use by another Mardotel run (pid " +
                  std::to_string(lock.holderPid) + ").";
        return false;
    case platform::RunLockResult::Status::Failed:
        message = "Could not open the project lock file: " + path;
        return false;
    case platform::RunLockResult::Status::Acquired:
        break;
    }
    // An unclean last end selects the full-tree sweep.
    RemoveStaleProjectTempFiles(folder, lock.lastEndUnclean);
    return true;
}

}  // namespace mardotel::project
