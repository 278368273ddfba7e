/*
 * Starts the body on a new thread and, until it has ended, repaints every dialog window every 50
 * ms, then joins the thread. If no thread can be started, the body runs inline instead.
 */
#include "gui/windows/repainting_call.h"

#include "platform/clock.h"
#include "platform/modal_dialog.h"
#include "platform/thread.h"

namespace mardotel::gui {

namespace {
constexpr unsigned kRepaintEveryMs = 50;
}

void RunWhileRepainting(const std::function<void()>& body) {
    platform::ThreadHandle thread = platform::StartThread(body, 1u << 20);
    if (thread == nullptr) {
        body();
        return;
    }
    while (!platform::ThreadEnded(thread)) {
        platform::RepaintDialogWindows();
        platform::SleepMilliseconds(kRepaintEveryMs);
    }
    platform::JoinThread(thread);
}

}  // namespace mardotel::gui
