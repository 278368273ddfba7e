#include "cli/run_interrupt.h"
#include "gui/shell/program_main.h"
#include "platform/environment.h"
#include "platform/interrupts.h"

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    // Before any other thread starts: they all inherit the blocked signals.
    mardotel::platform::StartInterruptWatcher(mardotel::cli::FinishInterruptedRun);
    return mardotel::gui::RunMain();
}
