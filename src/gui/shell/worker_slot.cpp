/*
 * Runs one job at a time on a background thread and holds the calling window in a polling wait
 * dialog until the job ends. The slot returned by Worker is shared by LaunchWorker, by RunJob on
 * the worker thread, by IsWorkerBusy and by the wait dialog. The launch writes the inputs and
 * clears the outputs before it starts the thread, and the thread writes only the outputs. An ended
 * thread is joined lazily, the next time IsWorkerBusy is asked.
 */
#include "gui/shell/worker_slot.h"

#include "gui/shell/dialog_toolkit.h"

namespace mardotel::gui {

namespace {

// 1 MiB (1024 x 1024).
constexpr std::size_t kWorkerStackBytes = 1048576;

// Runs on the worker thread. DoneFlag is stored last, so a reader that sees it at 1 also finds the
// code and the text in place.
void RunJob(WorkerJob job) {
    WorkerSlot& slot = Worker();
    std::string message;
    const int code = job(message);
    slot.ResultText = message;
    slot.ResultCode.store(code);
    slot.DoneFlag.store(1);
}

}  // namespace

// Function-local static: one slot for the whole process, created on first use.
WorkerSlot& Worker() {
    static WorkerSlot slot;
    return slot;
}

// A null handle means no job. An ended thread is joined and its handle cleared here, so the next
// call returns false without joining again.
bool IsWorkerBusy() {
    WorkerSlot& slot = Worker();
    if (slot.ThreadHandle == nullptr) return false;
    if (!platform::ThreadEnded(slot.ThreadHandle)) return true;
    platform::JoinThread(slot.ThreadHandle);
    slot.ThreadHandle = nullptr;
    return false;
}

void WaitForWorker() {
    WorkerSlot& slot = Worker();
    platform::JoinThread(slot.ThreadHandle);
    slot.ThreadHandle = nullptr;
}

WorkerResult LaunchWorker(WorkerJob job, const WorkerInputs& inputs, const std::string& waitTitle, const std::string& firstLine,
                          const std::string& secondLine) {
    // This check also reaps a thread that ended after an earlier wait dialog was closed early.
    if (IsWorkerBusy()) return {0, kWorkerBusyMessage};
    WorkerSlot& slot = Worker();
    // Outputs are reset before the thread exists, so nothing a previous job wrote can be taken for
    // this job's result.
    slot.DoneFlag.store(0);
    slot.ResultCode.store(0);
    slot.ResultText.clear();
    if (inputs.inputText) slot.InputText = *inputs.inputText;
    if (inputs.intArgument) slot.IntArgument = *inputs.intArgument;
    if (inputs.extraText) slot.ExtraText = *inputs.extraText;
    slot.WaitTitle = waitTitle;
    slot.WaitMessage = firstLine + "\r\n" + secondLine;
    slot.ThreadHandle = platform::StartThread([job] { RunJob(job); }, kWorkerStackBytes);
    if (slot.ThreadHandle == nullptr) return {0, kWorkerStartFailedMessage};
    // Blocks until the thread ends or the user closes the dialog. The first poll comes after 100
    // ms, so even a quick job keeps the dialog up that long.
    ShowWorkerWaitDialog();
    // Closed early: the job goes on and owns the outputs until it ends.
    if (IsWorkerBusy()) return {0, ""};
    // Reached only after IsWorkerBusy has joined the ended thread, so the job's writes are
    // complete.
    return {slot.ResultCode.load(), slot.ResultText};
}

int ShowWorkerWaitDialog() {
    WorkerSlot& slot = Worker();
    platform::DialogTemplate dialog;
    dialog.title = slot.WaitTitle;
    dialog.width = 400;
    dialog.height = 140;
    PlaceOnScreenCentre(dialog);
    using platform::DialogItemKind;
    dialog.items = {
        {kWaitTitleLabelId, DialogItemKind::Label, "", 20, 16, 360, 20, platform::kItemCentered},
        {kWaitMessageLabelId, DialogItemKind::Label, "", 20, 46, 360, 40, platform::kItemCentered},
    };
    // The callback captures the static slot by reference and reads only ThreadHandle and the two
    // wait texts.
    const int result = platform::RunModalDialog(
        dialog, nullptr, [&slot](DialogWindow& window, platform::DialogMessage message, int, std::intptr_t) {
            using platform::DialogMessage;
            switch (message) {
                case DialogMessage::Init:
                    ApplyAppIconToWindow(window);
                    window.StartTimer(kWaitTimerId, 100);
                    SetControlText(window, kWaitTitleLabelId, slot.WaitTitle);
                    SetControlText(window, kWaitMessageLabelId, slot.WaitMessage);
                    break;
                case DialogMessage::Timer:
                    if (slot.ThreadHandle == nullptr) {
                        window.KillTimer(kWaitTimerId);
                        window.End(0);
                    } else if (platform::ThreadEnded(slot.ThreadHandle)) {
                        window.KillTimer(kWaitTimerId);
                        window.End(1);
                    }
                    break;
                case DialogMessage::Close:
                    window.KillTimer(kWaitTimerId);
                    window.End(0);
                    break;
                default:
                    break;
            }
            return std::intptr_t{0};
        });
    return result == 1 ? 1 : 0;
}

}  // namespace mardotel::gui
