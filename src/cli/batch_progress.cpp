/*
 * Shows batch progress on the terminal by sharing one global state between the stage's thread and
 * a ticker thread. The stage's thread calls Observe through the batch_lab observer hook, which
 * updates that state under its mutex. Tick wakes each second, or when woken, and prints a line
 * when the state changed, or when one item has waited past the next wait mark. The constructor
 * resets the state, starts the ticker and then installs the observer. The destructor removes the
 * observer before it stops and joins the ticker.
 */
#include "cli/batch_progress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "batch_lab/batch_progress.h"
#include "cli/terminal_progress.h"
#include "platform/terminal.h"

namespace mardotel::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::seconds(1);

// The state the stage's thread reports and the ticker prints.
struct Shown {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool changed = false;
    std::string stage, item;
    int done = 0, total = 0;
    Clock::time_point itemSince;
    long long nextWaitLine = 0;  // seconds of waiting at which the line is shown again
};

Shown g_shown;

void Observe(const batch_lab::BatchProgressEvent& event) {
    std::lock_guard<std::mutex> lock(g_shown.mutex);
    // A new item restarts the wait clock and the wait schedule, so each item gets its own 5, 10,
    // 20 and 40 second lines.
    if (event.item != g_shown.item) {
        g_shown.itemSince = Clock::now();
        g_shown.nextWaitLine = 5;
    }
    // A finished event clears the stage and leaves `changed` false, so Tick prints nothing until
    // the next stage starts.
    g_shown.stage = event.finished ? std::string() : std::string(event.stage);
    g_shown.item = event.item;
    g_shown.done = event.done;
    g_shown.total = event.total;
    g_shown.changed = !event.finished;
}

void Tick() {
    std::unique_lock<std::mutex> lock(g_shown.mutex);
    while (!g_shown.stopping) {
        // Returns on the one-second timeout, on a notify or spuriously; the loop condition
        // re-checks `stopping` each time.
        g_shown.wake.wait_for(lock, kTick);
        if (g_shown.stopping || g_shown.stage.empty()) continue;
        long long waiting = 0;
        if (!g_shown.changed) {
            if (g_shown.item.empty()) continue;
            waiting = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - g_shown.itemSince).count();
            if (waiting < g_shown.nextWaitLine) continue;
            // Starting at 5, a line prints at 5 s and the mark doubles to 10, 20 and 40; at 40 the
            // mark is no longer below 40, so it moves to 100, then 160, one line a minute.
            g_shown.nextWaitLine = g_shown.nextWaitLine < 40 ? g_shown.nextWaitLine * 2 : g_shown.nextWaitLine + 60;
        }
        g_shown.changed = false;
        const std::string line =
            FormatBatchProgressLine(g_shown.stage, g_shown.done, g_shown.total, g_shown.item, waiting);
        // Unlocked while writing so that Observe on the stage's thread is not held up by terminal
        // output.
        lock.unlock();
        platform::WriteStandardErrorLine(line);
        lock.lock();
    }
}

}  // namespace

std::string FormatBatchProgressLine(std::string_view stage, int done, int total, std::string_view item,
                                    long long waitingSeconds) {
    std::string line = "Batch " + std::string(stage) + ": " + std::to_string(done) + "/" + std::to_string(total) +
                       " done";
    if (item.empty()) return line;
    // For example ("run", 3, 10, "a.txt", 20) gives "Batch run: 3/10 done, a.txt waiting 20 s".
    if (waitingSeconds > 0) return line + ", " + std::string(item) + " waiting " + std::to_string(waitingSeconds) + " s";
    return line + ", now " + std::string(item);
}

BatchTerminalProgress::BatchTerminalProgress() {
    if (!TerminalProgressShown()) return;
    {
        std::lock_guard<std::mutex> lock(g_shown.mutex);
        // g_shown outlives each instance, so a previous destructor may have left `stopping` true;
        // it is cleared here before the new ticker starts.
        g_shown.stopping = false;
        g_shown.changed = false;
        g_shown.stage.clear();
        g_shown.item.clear();
    }
    ticker_ = platform::StartThread(Tick, 0);
    if (!ticker_) return;  // no thread: no lines, the stage runs as before
    QuietProviderCallLines(true);
    batch_lab::SetBatchProgressObserver(&Observe);
}

BatchTerminalProgress::~BatchTerminalProgress() {
    if (!ticker_) return;
    // The observer is removed first, so no event arrives while the ticker is being stopped.
    batch_lab::SetBatchProgressObserver(nullptr);
    QuietProviderCallLines(false);
    {
        std::lock_guard<std::mutex> lock(g_shown.mutex);
        g_shown.stopping = true;
    }
    g_shown.wake.notify_all();
    platform::JoinThread(ticker_);
}

}  // namespace mardotel::cli
