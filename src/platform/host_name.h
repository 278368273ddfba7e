// The name this machine goes by on the network. Thread-safe.
#pragma once

#include <string>

namespace mardotel::platform {

// The host name, or "" when the system gives none.
std::string MachineHostName();

}  // namespace mardotel::platform
