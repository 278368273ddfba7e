// Confinement of the calling process before it runs a command it was handed:
// no new privileges (no set-uid gain), SIGKILL when its parent dies, and,
// through Landlock, writes, creation and removal allowed only beneath the
// given folders and on the given files. Reading, running programs and the
// network stay open. What is set here holds for the process and everything
// it starts afterwards, across exec; it cannot be undone.
//
// For the confinement helper that the MCP server starts each command
// through. Calls no other part of the system; failures are results.
#pragma once

#include <string>
#include <vector>

namespace mardotel::platform {

// The highest Landlock ABI this kernel offers; 0 when it has none (too old,
// switched off, or the call is refused).
int LandlockAbiVersion();

// False, with the reason, when any step fails; Landlock missing is the
// reason "Landlock is not available". A folder or file that cannot be
// opened fails the whole confinement.
bool ConfineWrites(const std::vector<std::string>& writableFolders, const std::vector<std::string>& writableFiles,
                   std::string& reason);

}  // namespace mardotel::platform
