// The end of a command-line run cut short by Ctrl-C or SIGTERM, called on the
// interrupt watcher's thread (platform/interrupts.h) after the running child
// has been ended: the autopilot lock this run took goes, and the status file
// and the terminal say that the run was interrupted and in which step, as the
// run's last status (whatever the main thread is writing at the time). The
// watcher then ends the process with 130 (SIGINT) or 143 (SIGTERM).
#pragma once

namespace mardotel::cli {

void FinishInterruptedRun(int signalNumber);

}  // namespace mardotel::cli
