// Progress lines for long work watched on a terminal: one line as each
// provider call starts and one as it ends, with the cycle, the stage, the
// provider, its model and the seconds taken ("Cycle_0003 discussion: LM
// Studio, qwen3-8b ... 41.2 s"), and the same for each command-line stage.
// Nothing is printed when standard error is not a terminal, so scripts get
// the same output as before.
// Main thread for the stage lines; the provider lines come on the calling
// thread, each one whole write.
#pragma once

#include <string>

#include "providers/provider_call_observer.h"

namespace mardotel::cli {

// Starts the provider lines when standard error is a terminal.
void StartTerminalProgress();
// Whether StartTerminalProgress found a terminal.
bool TerminalProgressShown();
// While on, the provider lines are not printed (a batch stage shows its own
// progress instead of two lines per item).
void QuietProviderCallLines(bool quiet);

// The line for a provider call event, as printed.
std::string FormatProviderCallLine(const providers::ProviderCallEvent& event);

// A command-line stage: a line as it starts, another when Finish is called
// (only while StartTerminalProgress found a terminal).
class StageProgress {
public:
    explicit StageProgress(std::string stage);
    void Finish(int exitCode);

private:
    std::string label_;
    unsigned long long startMs_ = 0;
    bool active_ = false;
};

// Other long work of the command line (a phase of an agent campaign): a
// line "<label> ..." as it starts, another when Finish is called (only while
// StartTerminalProgress found a terminal).
class WorkProgress {
public:
    explicit WorkProgress(std::string label);
    void Finish(bool succeeded);

private:
    std::string label_;
    unsigned long long startMs_ = 0;
    bool active_ = false;
};

}  // namespace mardotel::cli
