// Adoption: makes an existing folder of code the active project without
// touching the folder's own files. All orchestration state goes into the
// sidecar ".mardotel" inside it (the data root of an ADOPTED project): seed
// files where none exist, then the local scan, the analysis by the
// DEFINITION-stage provider (or its fallback from the scan) and the setup,
// and the state file last. A folder that already holds a project state file
// (in its sidecar, or in its own 00_State for a native project) is only
// reopened.
//
// Adoption writes only into a real sidecar: when .mardotel or anything below
// it is a link, or .mardotel is no folder, it stops before writing or
// reopening, naming the path. A folder whose path or data root does not fit
// the record is refused ("Project folder path is too long: <path>").
//
// On failure the message is the failing step's own; the sidecar's folders
// and files stay, the record keeps what was set so far, and no state file is
// left, so the next adoption of the folder runs the whole sequence again.
// Runs on the calling thread (the command line's main thread, or the GUI's
// one worker) over the process-wide records; takes no lock.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

// `folder`: any form of a folder path (blanks, trailing separators, relative).
// `userGoal`: the goal the user gave when starting the project, for the
// analysis prompt; blank when none. True with the four-line summary
// ("Existing project adopted in sidecar mode: " ...) or the reopening
// message ("Existing adopted Mardotel project reopened: " + name).
bool AdoptExistingProject(std::string_view folder, std::string& message, std::string_view userGoal = {});

}  // namespace mardotel::intake
