// The local model server client's locks and busy counter.
//
// Cloud lock: a flag taken by compare-exchange 0 -> 1 with a 5 ms sleep after
// each failed try; it has no owner, so any thread may release it. Slot lock:
// re-entrant, owned by the thread that took it (1 ms sleeps while waiting);
// the owner must release it as often as it took it, and a release by another
// thread does nothing. Busy counter: the number of advanced chats running,
// never below 0. Acquire, release, enter and leave each run on one thread at
// a time behind their own guard. No wait times out.
#pragma once

#include <cstdint>

namespace mardotel::model_clients {

void LMS_AcquireCloudLock();
void LMS_ReleaseCloudLock();

void LMS_LockSlots();
void LMS_UnlockSlots();

void LMS_EnterBusy();
void LMS_LeaveBusy();
std::int32_t LMS_IsBusy();
std::int32_t LMS_GetBusyCount();

}  // namespace mardotel::model_clients
