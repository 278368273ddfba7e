// Ctrl-C (SIGINT) and SIGTERM end a run in order instead of cutting it off.
//
// StartInterruptWatcher blocks both signals in the calling thread, which must
// be the main thread before it starts any other (every later thread inherits
// the mask; children start with an empty one), and starts one thread that
// waits for them. On the first signal that thread:
//   1. marks the run interrupted, which RunProcess notices: the running
//      child's process group is ended as at a time-out, and the thread that
//      ran it never returns (nothing after an interrupt is taken for the
//      step's result);
//   2. waits for those children to be ended;
//   3. calls the finisher given at start (remove the locks the run holds,
//      say in the status file that the run was interrupted);
//   4. ends the process with 128 + the signal number (130 or 143).
// The run lock is not let go in order (platform/run_lock.h): a write may have
// been cut short, so the next run sweeps for its leftovers. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::platform {

using InterruptFinisher = void (*)(int signalNumber);

// Once per process; later calls do nothing.
void StartInterruptWatcher(InterruptFinisher finish);

// True once an interrupt has arrived.
bool InterruptRequested();

// Ends the run from inside as Ctrl-C does: sends SIGINT to this process, so
// the watcher takes the steps above. False, and nothing sent, when no
// watcher runs (the signal would kill the process outright).
bool RequestInterrupt();

// For the process runner: a descriptor that becomes readable once an
// interrupt has arrived (-1 when no watcher runs), and the bracket around a
// child's life. EndChildRun, after an interrupt, parks the calling thread
// for good instead of returning.
int InterruptDescriptor();
void BeginChildRun();
void EndChildRun();

// What the run is doing, for the report of an interrupt: the stage the
// command line runs and the step within it (either may be empty, which
// clears it). DescribeRunStep joins them with " / ", "start-up" when both
// are empty.
void NoteRunStage(std::string_view stage);
void NoteRunStep(std::string_view step);
std::string DescribeRunStep();

}  // namespace mardotel::platform
