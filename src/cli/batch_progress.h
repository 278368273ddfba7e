// Progress of the batch stages that ask the model item by item (filter and
// run), watched on a terminal: a line with the items done out of the items
// the run takes and the item being asked ("Batch transform: 3/10 done, now
// notes/a.txt"), at most once a second and only when it changed; while one
// item waits for its reply, the line again after 5, 10, 20 and 40 seconds and
// then every minute ("... notes/a.txt waiting 20 s"). Nothing is printed when
// standard error is no terminal, so a pipe gets the same bytes as before;
// the provider lines of terminal_progress.h are held back meanwhile.
// Main thread creates and ends it; the lines come from a thread of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/thread.h"

namespace mardotel::cli {

// The line for a state, as printed; `waitingSeconds` above 0 marks a wait.
std::string FormatBatchProgressLine(std::string_view stage, int done, int total, std::string_view item,
                                    long long waitingSeconds);

// Shows the progress of the batch stages run while it lives (when
// StartTerminalProgress found a terminal).
class BatchTerminalProgress {
public:
    BatchTerminalProgress();
    ~BatchTerminalProgress();
    BatchTerminalProgress(const BatchTerminalProgress&) = delete;
    BatchTerminalProgress& operator=(const BatchTerminalProgress&) = delete;

private:
    platform::ThreadHandle ticker_ = nullptr;
};

}  // namespace mardotel::cli
