// Loading the current cycle's record (workspace/cycle_record.h) from its
// state file, the cycle's result files and the board routing. Same thread
// rules as the project record (workspace/project_record.h).
#pragma once

namespace mardotel::project {

// Fills CurrentCycle() from the current cycle's 60_State.cfg, the cycle's
// files and the board routing; with no current cycle it takes the latest
// cycle folder, and with none it leaves the record blank. False when the
// state file exists but could not be read: the record then holds only what
// the gaps gave, and the file must not be rewritten from it.
bool LoadCycleRecord();

}  // namespace mardotel::project
