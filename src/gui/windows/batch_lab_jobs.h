// The Batch Lab's three model stages as background jobs: the model filter,
// the transformation and the final review, each run on the GUI's worker
// thread while the wait dialog shows. A launcher fills the worker slot,
// waits, and hands back the stage's flag (1 or 0) and message unchanged.
//
// A thread that cannot start gives 0 and "Failed to start worker thread.";
// a wait dialog closed before the stage ended gives 0 and an empty message
// while the stage goes on (IsWorkerBusy stays true until it ends). The
// stages save the batch themselves; the launchers save nothing.
//
// Launchers: main thread only. The stages change the process-wide batch
// records unlocked, so nothing else may touch them while a job runs.
#pragma once

#include <string>

namespace mardotel::gui {

int StartBatchLlmFilter(std::string& message);
// `sourceMode` goes to the slot's InputText, the flag to its IntArgument.
int StartBatchTransform(const std::string& sourceMode, int retryFailed, std::string& message);
int StartBatchFinalReview(std::string& message);

// True while a job these launchers started is still running.
bool IsBatchLabJobRunning();
// Once a job whose wait dialog was closed early has ended: true (once) with
// its flag and message, which no launcher handed back.
bool TakeEndedBatchLabJob(int& code, std::string& message);

}  // namespace mardotel::gui
