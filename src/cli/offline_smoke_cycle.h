// The offline smoke cycle: a whole cycle (discussion, work order, execution,
// validation and review SUBGOAL_DONE) written from fixed texts with no
// provider asked, for the smoke profiles. Refused while --require-live is on.
// Main thread.
#pragma once

#include <string>

namespace mardotel::cli {

bool WriteOfflineSmokeCycle(std::string& message);

}  // namespace mardotel::cli
