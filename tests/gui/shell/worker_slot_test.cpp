// The worker slot on real threads under the scripted host: the wait dialog's
// ticks, a refused thread, an early close and the busy slot that follows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/shell/worker_slot.h"
#include "platform/thread.h"
#include "support/scripted_dialog_host.h"

namespace mardotel::gui {
namespace {

using platform::DialogMessage;
using testing::CloseBox;
using testing::DialogStep;
using testing::ScriptedDialogHost;
using testing::Tick;

// Set by the tests and by TearDown to let HeldJob finish. SetUp clears it, so each case starts
// with any held job still waiting.
std::atomic<bool> g_release{false};
// Written on the worker thread by StackJob and read by the test thread after LaunchWorker returns,
// so it is atomic.
std::atomic<std::size_t> g_stackSeen{0};

// The message is built from the slot's input fields, so the result text shows which inputs the
// slot held at launch. The code 7 tells a finished job apart from the 0 given by a refusal or an
// early close.
int QuickJob(std::string& message) {
    message = "done with " + Worker().InputText + "|" + Worker().ExtraText;
    return 7;
}

// Spins until g_release is set, so the wait dialog can be closed while the job still runs. Only
// after the release does it write "late" and 5 into the slot.
int HeldJob(std::string& message) {
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    message = "late";
    return 5;
}

// Reads the running thread's own stack size through the GNU pthread_getattr_np extension. If that
// call fails, size stays 0, so the stack test fails instead of passing by chance.
int StackJob(std::string& message) {
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    g_stackSeen = size;
    message = "ok";
    return 1;
}

// A tick that first waits until the job's thread has really ended.
DialogStep TickAfterEnd() {
    // The before hook runs ahead of the tick. It blocks until the job has set DoneFlag and its
    // thread has really ended, so this single tick always finds a finished job and closes the
    // dialog with 1.
    DialogStep step = Tick(kWaitTimerId, 100);
    step.before = [] {
        while (Worker().DoneFlag.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!platform::ThreadEnded(Worker().ThreadHandle)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return step;
}

class WorkerSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every dialog the slot opens is played by host_, whose timed steps advance clock_.
        platform::SetDialogHost(&host_);
        g_release = false;
    }
    void TearDown() override {
        // A job still held would keep WaitForWorker from returning, so it is released first.
        // Resetting injected start failures keeps one case's refusals out of the next.
        g_release = true;
        WaitForWorker();
        platform::InjectThreadStartFailures(0);
    }
    std::uint64_t clock_ = 0;
    // host_ keeps a reference to clock_, which is declared first, so clock_ is constructed before
    // host_ uses it.
    ScriptedDialogHost host_{clock_};
};

TEST_F(WorkerSlotTest, FirstTickAfterTheJobEndedClosesWithOne) {
    host_.Script({TickAfterEnd()});
    const WorkerResult result =
        LaunchWorker(QuickJob, {"folder", std::nullopt, ""}, "Adopting Project", "Scanning", "Please wait.");
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.text, "done with folder|");
    EXPECT_EQ(host_.runs, 1);
    const auto& shown = host_.shown;
    EXPECT_EQ(shown.title, "Adopting Project");
    EXPECT_TRUE(shown.positioned);
    EXPECT_EQ(shown.left, 760);
    EXPECT_EQ(shown.top, 470);
    EXPECT_EQ(shown.width, 400);
    EXPECT_EQ(shown.height, 140);
    EXPECT_FALSE(shown.minimizeBox);
    EXPECT_EQ(host_.parent, nullptr);
    EXPECT_EQ(host_.texts[kWaitTitleLabelId], "Adopting Project");
    EXPECT_EQ(host_.texts[kWaitMessageLabelId], "Scanning\r\nPlease wait.");
    EXPECT_EQ(host_.timersStarted, std::vector<int>{kWaitTimerId});
    EXPECT_EQ(host_.timersKilled, std::vector<int>{kWaitTimerId});
    // After a normal close the slot has let go of its thread handle, while DoneFlag stays at 1.
    EXPECT_EQ(Worker().ThreadHandle, nullptr);
    EXPECT_EQ(Worker().DoneFlag.load(), 1);
    // Rectangles as typed.
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_EQ(shown.items[0].left, 20);
    EXPECT_EQ(shown.items[0].top, 16);
    EXPECT_EQ(shown.items[0].width, 360);
    EXPECT_EQ(shown.items[1].top, 46);
    EXPECT_EQ(shown.items[1].height, 40);
}

TEST_F(WorkerSlotTest, InputsLeftOutKeepTheirValues) {
    host_.Script({TickAfterEnd()});
    LaunchWorker(QuickJob, {"one", 3, "goal"}, "T", "a", "b");
    host_.Script({TickAfterEnd()});
    // An empty input set leaves the earlier launch's InputText, IntArgument and ExtraText in the
    // slot, so the job sees "one", 3 and "goal" again.
    const WorkerResult result = LaunchWorker(QuickJob, {}, "T", "a", "b");
    EXPECT_EQ(result.text, "done with one|goal");
    EXPECT_EQ(Worker().IntArgument, 3);
}

TEST_F(WorkerSlotTest, NoThreadGivesTheMessageAndNoDialog) {
    // The next thread creation fails. LaunchWorker then returns code 0 with its message, runs no
    // dialog and leaves the slot free.
    platform::InjectThreadStartFailures(1);
    const WorkerResult result = LaunchWorker(QuickJob, {"x", {}, {}}, "T", "a", "b");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, "Failed to start worker thread.");
    EXPECT_EQ(host_.runs, 0);
    EXPECT_FALSE(IsWorkerBusy());
}

TEST_F(WorkerSlotTest, EarlyCloseReturnsAtOnceAndTheSlotStaysBusyUntilTheThreadEnds) {
    // The tick arrives while HeldJob is still spinning, so it does not end the dialog. The close
    // box then ends it with the job still running.
    host_.Script({Tick(kWaitTimerId, 100), CloseBox(50)});
    const WorkerResult result = LaunchWorker(HeldJob, {"x", {}, {}}, "T", "a", "b");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(IsWorkerBusy());
    // A second launch meanwhile refuses without touching the slot.
    const WorkerResult second = LaunchWorker(QuickJob, {"other", {}, {}}, "T", "a", "b");
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.text, kWorkerBusyMessage);
    EXPECT_EQ(Worker().InputText, "x");
    EXPECT_EQ(host_.runs, 1);
    // Polling IsWorkerBusy until it turns false is how the test waits for the thread. The values
    // the job wrote into the slot after the early close are still there.
    g_release = true;
    while (IsWorkerBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Worker().ResultText, "late");
    EXPECT_EQ(Worker().ResultCode.load(), 5);
}

TEST_F(WorkerSlotTest, ThreadStackIsNeverBelowTheProcessDefault) {
    host_.Script({TickAfterEnd()});
    LaunchWorker(StackJob, {}, "T", "a", "b");
    // The worker's stack must reach both the platform's default and 1 MiB.
    EXPECT_GE(g_stackSeen.load(), platform::DefaultThreadStackBytes());
    EXPECT_GE(g_stackSeen.load(), std::size_t{1048576});
}

TEST_F(WorkerSlotTest, TimerWithoutAThreadEndsWithZero) {
    host_.Script({Tick(kWaitTimerId, 100)});
    // No job is launched, so the first tick finds no thread, and the dialog kills its timer and
    // returns 0. WaitTitle is set so the dialog has a title to show.
    Worker().WaitTitle = "Idle";
    EXPECT_EQ(ShowWorkerWaitDialog(), 0);
    EXPECT_EQ(host_.timersKilled, std::vector<int>{kWaitTimerId});
}

}  // namespace
}  // namespace mardotel::gui
