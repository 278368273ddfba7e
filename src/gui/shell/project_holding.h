// How the windows open a project: the window holds the run lock of the
// project it has open, as a command-line run does, so a second run on that
// project is refused before it writes; and an adoption runs on the worker
// with the wait dialog. Main thread only (the adoption's body runs on the
// worker thread and reads only the slot's inputs).
#pragma once

#include <string>

namespace mardotel::gui {

// Gives the lock back to the project still open, or lets it go when none is.
void HoldLockOfOpenProject();
// Takes the lock first (killed writers' leftovers go with it), then loads.
bool LoadProjectHoldingLock(const std::string& folder, std::string& message);
bool CreateProjectHoldingLock(const std::string& name, std::string& message);

// Adopts `folder` on the worker behind the wait dialog titled `waitTitle`,
// with `goal` as the user's goal of the analysis (empty for none). Nonzero on
// success; 0 and the reason otherwise (the folder in use by another run, no
// adopter in this build, the adoption's own message). When the wait dialog
// was closed early the job goes on: 0, an empty message, and IsWorkerBusy()
// answers true.
int StartAdoptWorker(const std::string& folder, const std::string& goal, const std::string& waitTitle,
                     std::string& message);

}  // namespace mardotel::gui
