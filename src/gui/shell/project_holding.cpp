#include "gui/shell/project_holding.h"

#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "platform/run_lock.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

namespace {

// The job body: the folder and the goal come from the slot.
int AdoptProjectWorker(std::string& message) {
    const auto adopt = Windows().adoptExistingProject;
    return adopt != nullptr && adopt(Worker().InputText, Worker().ExtraText, message) ? 1 : 0;
}

}  // namespace

void HoldLockOfOpenProject() {
    if (!workspace::IsProjectLoaded()) {
        platform::ReleaseRunLock();
        return;
    }
    const workspace::ProjectRecord& open = workspace::ActiveProject();
    std::string ignored;
    project::TakeProjectRunLock(open.ProjectFolder.str(), open.ProjectName.str(), false, ignored);
}

// Takes the lock first: killed writers' leftovers go with it, before the load.
bool LoadProjectHoldingLock(const std::string& folder, std::string& message) {
    if (!project::TakeProjectRunLock(folder, workspace::GetFileNamePart(folder), false, message)) return false;
    if (project::LoadProject(folder, message)) return true;
    HoldLockOfOpenProject();
    return false;
}

bool CreateProjectHoldingLock(const std::string& name, std::string& message) {
    const std::string trimmed = workspace::Trim(name);
    if (trimmed.empty()) return project::CreateProject(trimmed, message);  // says what is missing
    const std::string folder = workspace::GetWorkspaceFolderFor(trimmed);
    if (!project::TakeProjectRunLock(folder, trimmed, true, message)) return false;
    if (!project::CreateProject(trimmed, message)) {
        HoldLockOfOpenProject();
        return false;
    }
    // A folder that had no state folder got its first one just now.
    std::string lockMessage;
    if (!project::TakeProjectRunLock(folder, trimmed, false, lockMessage)) {
        message = lockMessage;
        return false;
    }
    return true;
}

int StartAdoptWorker(const std::string& folder, const std::string& goal, const std::string& waitTitle,
                     std::string& message) {
    message.clear();
    if (Windows().adoptExistingProject == nullptr) {
        message = kNotAvailableText;
        return 0;
    }
    // A folder that already has a state folder may be another run's project.
    if (!project::TakeProjectRunLock(folder, workspace::GetFileNamePart(folder), false, message)) return 0;
    const WorkerResult result = LaunchWorker(AdoptProjectWorker, {folder, std::nullopt, goal}, waitTitle,
                                             "Scanning files and analyzing with AI...",
                                             "This may take a minute. Please wait.");
    if (IsWorkerBusy()) return 0;
    // The goal goes with this adoption only: a later one sends none.
    Worker().ExtraText.clear();
    HoldLockOfOpenProject();
    message = result.text;
    return result.code;
}

}  // namespace mardotel::gui
