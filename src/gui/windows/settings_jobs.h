// The Settings dialog's background jobs: the connection test, the capability
// probe and the LM Studio model refresh, each run on the GUI's one worker
// thread behind the wait dialog titled "Settings".
//
// Main thread only. Each launcher returns the operation's result (1 for
// success) and its message. A thread that cannot start gives 0 and "Failed
// to start worker thread."; a slot still busy with an earlier job gives 0 and
// the busy text; a wait dialog closed before the job ended gives 0 and an
// empty message while the job goes on (IsWorkerBusy tells).
#pragma once

#include <string>

namespace mardotel::gui {

int StartProviderTest(int providerIndex, std::string& message);
int StartCapabilityProbe(int providerIndex, std::string& message);
int StartModelRefresh(std::string& message);

}  // namespace mardotel::gui
