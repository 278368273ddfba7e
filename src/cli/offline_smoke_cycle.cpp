#include "cli/offline_smoke_cycle.h"

namespace mardotel::cli {

bool WriteOfflineSmokeCycle(std::string& message) {
    message = "Offline smoke cycles are not available in this build.";
    return false;
}

}  // namespace mardotel::cli
