/*
 * Returns the system's host name, or an empty string when gethostname fails.
 */
#include "platform/host_name.h"

#include <unistd.h>

namespace mardotel::platform {

std::string MachineHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name);
}

}  // namespace mardotel::platform
