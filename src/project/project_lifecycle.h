// The operations that fill the project record as a whole, together with the
// current-cycle record, the sub-goal list and the approval-tracking block:
// ResetProjectState leaves no project loaded (start-up), CreateProject creates
// and loads a new native project below the workspaces root, LoadProject loads
// the project of an existing folder. Both prepare the project's board and
// recompute the goal state.
//
// CreateProject refuses a folder that exists, except one that holds only what
// an interrupted creation of the same project left (its layout and seed
// files, no state file): that creation is completed.
//
// A failed CreateProject or LoadProject leaves the loaded project exactly as
// it was and says why in `message`; success says "Project created: " or
// "Project loaded: " and the name. The loaded project's folder is always the
// folder that was opened or created: a stored folder or data root that points
// elsewhere is not followed (only the folder itself or its ".mardotel" sidecar
// is accepted as data root), and the application log says so. A state file
// that exists but cannot be read fails the load and is never saved over; a
// current cycle's state file that cannot be read is left as it is.
// Same thread rules as workspace/project_record.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::project {

void ResetProjectState();
bool CreateProject(std::string_view name, std::string& message);
bool LoadProject(std::string_view folder, std::string& message);
// The file of the project's run lock in its state folder
// (project/project_run_lock.h).
std::string GetProjectRunLockPathFor(std::string_view folder);
// Removes from the project folders the system writes (state, goals,
// definition, board and the rest of the layout, below the folder's data root)
// the temporary files left by writers that were killed mid-write; with
// `below`, from every folder below the data root (links not followed).
void RemoveStaleProjectTempFiles(std::string_view folder, bool below = false);

}  // namespace mardotel::project
