#include "cli/run_interrupt.h"

#include <csignal>
#include <string>

#include "cli/cli_status.h"
#include "cycle/steps/autopilot_run_files.h"
#include "platform/interrupts.h"

namespace mardotel::cli {

void FinishInterruptedRun(int signalNumber) {
    cycle::ReleaseHeldAutopilotLock();
    const std::string name = signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "a signal";
    // The main thread may be writing a status of its own right now.
    WriteFinalCliStatus("Run interrupted by " + name + " in step " + platform::DescribeRunStep() + ".",
                        128 + signalNumber);
}

}  // namespace mardotel::cli
