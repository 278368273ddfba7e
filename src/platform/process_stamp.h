// A process named so that the name never fits another process: its id and
// the time it started ("<pid>:<start ticks>"), since ids are reused. Files
// that a run leaves for its own clean-up carry the stamp of their owner, and
// a later start tells from it whether that owner is gone.
//
// Thread-safe; reads /proc. Never throws.
#pragma once

#include <string>

namespace mardotel::platform {

// The stamp of the calling process; empty when /proc cannot tell.
std::string CurrentProcessStamp();

// True while the process the stamp names still runs (a zombie counts as
// gone). A text that is no stamp is a gone owner.
bool IsStampedProcessAlive(const std::string& stamp);

}  // namespace mardotel::platform
