// The offline smoke cycle: a whole cycle (discussion, work order, execution,
// validation and review SUBGOAL_DONE) written from fixed texts with no
// provider asked and no program started, for the smoke profiles. It works on
// the active sub-goal (else the first open one), starts a new cycle, writes
// every cycle file in step order, then applies the review decision and saves
// the cycle state and the project.
//
// Refused while --require-live is on, before anything is touched. A failed
// file write ends it with "Could not write <path>." before the decision is
// applied or the state saved: the files written so far stay, the sub-goal
// stays IN_PROGRESS. An ACTION_CYCLE board of NONE is recorded as CURRENT.
// Main thread (process-wide project, cycle and board records).
#pragma once

#include <string>

namespace mardotel::cli {

// On success the message is the execution header, CR LF and
// "Offline smoke cycle written for <cycle>.".
bool WriteOfflineSmokeCycle(std::string& message);

}  // namespace mardotel::cli
