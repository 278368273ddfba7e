/*
 * Reports a stage's item-by-item progress to one process-wide observer and to the platform's run
 * step. BatchStageProgress sends an event when it is constructed, on each Begin and End, and a
 * final one from its destructor.
 */
#include "batch_lab/batch_progress.h"

#include <atomic>

#include "platform/interrupts.h"

namespace mardotel::batch_lab {

namespace {

// The pointer is atomic so it can be set on one thread and read in Tell on the stage's thread.
std::atomic<BatchProgressObserver> g_observer{nullptr};

}  // namespace

void SetBatchProgressObserver(BatchProgressObserver observer) { g_observer.store(observer); }

BatchStageProgress::BatchStageProgress(std::string_view stage, int total) : stage_(stage), total_(total) {
    Tell(false);
}

BatchStageProgress::~BatchStageProgress() {
    platform::NoteRunStep({});
    item_.clear();
    Tell(true);
}

void BatchStageProgress::Begin(const BatchItem& item) {
    item_ = item.RelativePath.str();
    // done_ + 1 numbers the item being started, counting from 1.
    platform::NoteRunStep(stage_ + " of item " + std::to_string(done_ + 1) + " of " + std::to_string(total_) +
                          " (" + item_ + ")");
    Tell(false);
}

void BatchStageProgress::End() {
    ++done_;
    item_.clear();
    platform::NoteRunStep({});
    Tell(false);
}

void BatchStageProgress::Tell(bool finished) {
    // The pointer is loaded once, so the null test and the call use the same value.
    const BatchProgressObserver observer = g_observer.load();
    if (!observer) return;
    BatchProgressEvent event;
    event.stage = stage_;
    event.done = done_;
    event.total = total_;
    event.item = item_;
    event.finished = finished;
    observer(event);
}

}  // namespace mardotel::batch_lab
