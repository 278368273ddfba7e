// How far a batch stage that asks the model item by item has come: a slot
// that the command line fills to show it on a terminal, and the run step an
// interrupted run names ("filter of item 3 of 10 (notes/a.txt)").
//
// The slot is empty by default (a stage then costs one pointer test per
// item); it is set before a stage starts and left alone while it runs. The
// observer runs on the stage's thread and must return at once: anything slow
// (printing while one request stays unanswered) belongs on its own thread.
#pragma once

#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

struct BatchProgressEvent {
    std::string_view stage;  // "filter" or "transform"
    int done = 0;            // items finished so far in this run
    int total = 0;           // items this run takes
    std::string_view item;   // relative path of the item now asked; empty between items
    bool finished = false;   // the stage's last event
};

using BatchProgressObserver = void (*)(const BatchProgressEvent&);

void SetBatchProgressObserver(BatchProgressObserver observer);

// One stage's progress: Begin as an item is taken, End when it is finished
// (whatever its outcome); the destructor tells the observer that the stage
// is over and clears the run step.
class BatchStageProgress {
public:
    BatchStageProgress(std::string_view stage, int total);
    ~BatchStageProgress();
    BatchStageProgress(const BatchStageProgress&) = delete;
    BatchStageProgress& operator=(const BatchStageProgress&) = delete;

    void Begin(const BatchItem& item);
    void End();

private:
    void Tell(bool finished);

    std::string stage_;
    std::string item_;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace mardotel::batch_lab
