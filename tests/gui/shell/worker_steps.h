// Script steps for windows that launch a job on the GUI worker.
#pragma once

#include <chrono>
#include <thread>

#include "gui/shell/worker_slot.h"
#include "platform/thread.h"
#include "support/scripted_dialog_host.h"

namespace mardotel::testing {

// A wait-dialog tick that comes once the job's thread has ended.
inline DialogStep TickAfterJob() {
    DialogStep step = Tick(gui::kWaitTimerId, 100);
    step.before = [] {
        while (gui::Worker().DoneFlag.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!platform::ThreadEnded(gui::Worker().ThreadHandle))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return step;
}

}  // namespace mardotel::testing
