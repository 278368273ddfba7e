// Storing a cycle step's result: the Markdown twin first, then the cfg. The
// cfg marks the step done and the later steps read the Markdown, so a crash
// or a failed write between the two must never leave the cfg alone. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// False at the first failed write, with "Could not write <path>." as message.
// With a `fileMode`, both files end with exactly that mode (owner-only for
// results that quote what commands printed); 0 keeps WriteTextFile's.
bool WriteStepResultFiles(std::string_view mdPath, std::string_view mdText, std::string_view cfgPath,
                          std::string_view cfgText, std::string& message, unsigned fileMode = 0);

// After a step's result is stored: the cycle state file from the current
// cycle record, then the project state. False at the first failure, with
// "Could not write <path>." or "Could not save the project state.". The step's
// result files stand either way, so a later call does not run it again.
bool StoreCycleProgress(std::string& message);
// SaveProjectState for a step that must stop when the save fails: false with
// "Could not save the project state." as message.
bool SaveProjectStateOrSay(std::string& message);

}  // namespace mardotel::cycle
