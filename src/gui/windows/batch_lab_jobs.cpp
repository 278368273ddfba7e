#include "gui/windows/batch_lab_jobs.h"

#include "batch_lab/batch_review.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/model_filter.h"
#include "gui/shell/worker_slot.h"

namespace mardotel::gui {

namespace {

constexpr const char* kWaitTitle = "Batch Lab";

// Whether the last job launched here outlived its wait dialog and its
// outcome has not been taken yet. Which job holds the slot is told by the
// wait title each launch sets (thread handles are reused).
bool g_lateJob = false;

int BatchLlmFilterWorker(std::string& message) { return batch_lab::RunLlmFilter(message) ? 1 : 0; }

int BatchTransformWorker(std::string& message) {
    const WorkerSlot& slot = Worker();
    return batch_lab::RunBatchTransform(slot.InputText, slot.IntArgument != 0, message) ? 1 : 0;
}

int BatchFinalReviewWorker(std::string& message) { return batch_lab::RunBatchFinalReview(message) ? 1 : 0; }

int Launch(WorkerJob job, const WorkerInputs& inputs, const char* firstLine, const char* secondLine,
           std::string& message) {
    // A busy slot is refused by the launch itself, before the slot changes.
    const bool wasBusy = IsWorkerBusy();
    const WorkerResult result = LaunchWorker(job, inputs, kWaitTitle, firstLine, secondLine);
    // Still busy after a launch of our own: its wait dialog was closed early.
    if (!wasBusy) g_lateJob = IsWorkerBusy();
    message = result.text;
    return result.code;
}

}  // namespace

bool IsBatchLabJobRunning() { return IsWorkerBusy() && Worker().WaitTitle == kWaitTitle; }

bool TakeEndedBatchLabJob(int& code, std::string& message) {
    if (!g_lateJob || IsWorkerBusy()) return false;
    g_lateJob = false;
    const WorkerSlot& slot = Worker();
    // A later job of another window has taken the slot over meanwhile.
    if (slot.WaitTitle != kWaitTitle || slot.DoneFlag.load() == 0) return false;
    code = slot.ResultCode.load();
    message = slot.ResultText;
    return true;
}

int StartBatchLlmFilter(std::string& message) {
    return Launch(BatchLlmFilterWorker, {}, "Applying LLM filter to batch items...", "This may take a minute.",
                  message);
}

int StartBatchTransform(const std::string& sourceMode, int retryFailed, std::string& message) {
    WorkerInputs inputs;
    inputs.inputText = sourceMode;
    inputs.intArgument = retryFailed;
    return Launch(BatchTransformWorker, inputs, "Processing batch items...", "This may take several minutes.",
                  message);
}

int StartBatchFinalReview(std::string& message) {
    return Launch(BatchFinalReviewWorker, {}, "Running final batch review...", "This may take a minute.", message);
}

}  // namespace mardotel::gui
