// The one background job of the GUI at a time: the hand-off record
// WorkerSlot, the launch that fills it and waits in the wait dialog, and the
// wait dialog itself.
//
// The launching window's thread fills the inputs and the wait texts, starts
// the job's thread and waits in the wait dialog, which polls every 100 ms.
// The job reads only the inputs and writes only the outputs (text, then code,
// then DoneFlag). The wait dialog can be closed while the job goes on: the
// launch then returns 0 and an empty text at once, without reading the
// outputs, and the slot stays busy until the thread has ended. While it is
// busy, no window may read or write the process-wide records the job changes
// (they have no locks): windows ask IsWorkerBusy first and refuse with
// kWorkerBusyMessage, a further launch refuses the same way, and the program
// waits for the job before it ends (WaitForWorker).
//
// Main thread only, except the job body, which runs on the worker thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/modal_dialog.h"
#include "platform/thread.h"

namespace mardotel::gui {

struct WorkerSlot {
    platform::ThreadHandle ThreadHandle = nullptr;
    std::atomic<int> ResultCode{0};
    std::atomic<int> DoneFlag{0};
    std::string ResultText;
    std::string InputText;
    int IntArgument = 0;
    std::string ExtraText;
    std::string WaitTitle;
    std::string WaitMessage;
};

WorkerSlot& Worker();

// A job body: reads its inputs from the slot, returns its code and sets its
// message.
using WorkerJob = int (*)(std::string& message);

struct WorkerResult {
    int code = 0;
    std::string text;
};

inline constexpr const char* kWorkerBusyMessage = "A background job is still running. Wait until it ends.";
inline constexpr const char* kWorkerStartFailedMessage = "Failed to start worker thread.";

// The inputs a launch fills; the ones left out keep what an earlier launch
// left in the slot.
struct WorkerInputs {
    std::optional<std::string> inputText;
    std::optional<int> intArgument;
    std::optional<std::string> extraText;
};

// The launch: outputs cleared, the given inputs filled, wait texts set (two lines joined by CR LF), the job started with
// a stack of at least 1 MB, the wait dialog shown. Without a thread: 0 and
// kWorkerStartFailedMessage, no dialog; with the slot still busy: 0 and
// kWorkerBusyMessage.
WorkerResult LaunchWorker(WorkerJob job, const WorkerInputs& inputs, const std::string& waitTitle, const std::string& firstLine,
                          const std::string& secondLine);

// 1 when the wait dialog closed because the thread ended, else 0.
int ShowWorkerWaitDialog();

// True while a job's thread runs; a thread that has ended is joined and the
// slot freed.
bool IsWorkerBusy();
// Waits for a running job and frees the slot.
void WaitForWorker();

// The wait dialog's ids: its two labels and its timer.
constexpr int kWaitTitleLabelId = 10301;
constexpr int kWaitMessageLabelId = 10302;
constexpr int kWaitTimerId = 10310;

}  // namespace mardotel::gui
