// One writer per project. A run that will write a project holds the
// project's run lock ("Project.lock" in its state folder, an advisory flock,
// GetProjectRunLockPathFor in project/project_lifecycle.h)
// from before it reads the project until it ends; a second run that wants to
// write the same project is refused at once, before it writes anything. A
// killed run's lock goes with its process, so nothing stale is left.
//
// Taking the lock also clears what killed writers left: when the last holder
// did not end in order (or the project never had a lock file) the temporary
// files of dead writers go from every folder below the data root; otherwise
// from the top folders of the layout only, which keeps a load cheap however
// many cycles the project holds.
//
// Reports that only read a project do not take the lock; neither do the
// provider job workers a run starts itself. Same thread rules as
// workspace/project_record.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::project {

// Takes the run lock of the project in `folder` (`name` is the name the
// refusal gives) and clears the leftovers of killed writers. With `creating`,
// the state folder is made when the project folder does not exist yet, so
// that a run creating the project holds the lock before its first write. False with
// "Project <name> is in use by another Mardotel run (pid <n>)." when another
// run holds it, or with the reason when the lock file cannot be opened.
// A folder without a state folder is left as it is and true comes back:
// there is no project there to guard yet.
bool TakeProjectRunLock(std::string_view folder, std::string_view name, bool creating, std::string& message);

}  // namespace mardotel::project
