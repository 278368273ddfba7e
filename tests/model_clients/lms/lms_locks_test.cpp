// The client's locks and busy counter under real threads. Waits are timed, so
// a broken lock fails a test instead of hanging it; threads touch only the
// locks, a counter and the busy count.
#include "model_clients/lms/lms_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mardotel::model_clients {
namespace {

using namespace std::chrono_literals;

// True once `flag` is set, false when it stays unset for `limit`.
bool BecomesTrue(const std::atomic<bool>& flag, std::chrono::milliseconds limit = 5000ms) {
    // Polls every millisecond until the flag is set or `limit` passes.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs `body` on a thread that is joined when it finished in time and left
// behind (the test then fails) when it did not.
class TimedThread {
public:
    // done_ is declared before thread_, so it is already false when the body starts.
    template <typename F>
    explicit TimedThread(F body)
        : thread_([this, body] {
              body();
              done_ = true;
          }) {}
    // Waits up to five seconds. A thread that has not finished is detached so the test fails
    // rather than hanging in join.
    ~TimedThread() {
        if (BecomesTrue(done_))
            thread_.join();
        else
            thread_.detach();
    }
    // Waits up to five seconds for the body to end.
    bool Finished() { return BecomesTrue(done_); }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The owner takes the lock three times and releases it 20 ms apart. The waiter, started only after
// `held`, must get the lock only after the third release.
TEST(LmsSlotLock, ReentrantOwnerMustReleaseAsOftenAsItTookIt) {
    std::atomic<bool> held{false}, release{false}, other{false};
    std::atomic<int> releases{0};
    TimedThread owner([&] {
        LMS_LockSlots();
        LMS_LockSlots();
        LMS_LockSlots();
        held = true;
        while (!release) std::this_thread::sleep_for(1ms);
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(20ms);
            EXPECT_FALSE(other.load()) << "taken after " << i << " releases";
            LMS_UnlockSlots();
            ++releases;
        }
    });
    ASSERT_TRUE(BecomesTrue(held));
    TimedThread waiter([&] {
        LMS_LockSlots();
        other = true;
        EXPECT_EQ(releases.load(), 3);
        LMS_UnlockSlots();
    });
    release = true;
    EXPECT_TRUE(waiter.Finished());
    EXPECT_TRUE(other.load());
}

// An unlock from a thread that does not own the lock leaves it held. The waiter stays blocked for
// 50 ms and gets the lock only after the owner releases it.
TEST(LmsSlotLock, ReleaseByAnotherThreadDoesNothing) {
    LMS_LockSlots();
    TimedThread stranger([] { LMS_UnlockSlots(); });
    ASSERT_TRUE(stranger.Finished());
    std::atomic<bool> got{false};
    TimedThread waiter([&] {
        LMS_LockSlots();
        got = true;
        LMS_UnlockSlots();
    });
    EXPECT_FALSE(BecomesTrue(got, 50ms));
    LMS_UnlockSlots();
    EXPECT_TRUE(BecomesTrue(got));
}

// The counter is not atomic. 6 threads of 2000 nested lock rounds reach 12000 only if the lock
// excludes them all.
TEST(LmsSlotLock, ExcludesConcurrentWriters) {
    constexpr int kThreads = 6;
    constexpr int kTimes = 2000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kTimes; ++i) {
                LMS_LockSlots();
                LMS_LockSlots();
                const long seen = counter;
                counter = seen + 1;
                LMS_UnlockSlots();
                LMS_UnlockSlots();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kTimes);
}

// The cloud lock is not tied to a thread. The waiter blocks until a different thread releases it,
// and the test thread then releases the lock the waiter took.
TEST(LmsCloudLock, ExcludesAndAnyThreadReleasesIt) {
    LMS_AcquireCloudLock();
    std::atomic<bool> got{false};
    TimedThread waiter([&] {
        LMS_AcquireCloudLock();
        got = true;
    });
    EXPECT_FALSE(BecomesTrue(got, 50ms));
    TimedThread releaser([] { LMS_ReleaseCloudLock(); });
    EXPECT_TRUE(BecomesTrue(got));
    LMS_ReleaseCloudLock();
}

// A leave at zero keeps the count at 0, and IsBusy is 1 while it is positive.
TEST(LmsBusy, ConcurrentEnterAndLeaveEndAtZeroAndNeverBelow) {
    EXPECT_EQ(LMS_GetBusyCount(), 0);
    LMS_LeaveBusy();
    EXPECT_EQ(LMS_GetBusyCount(), 0);
    EXPECT_EQ(LMS_IsBusy(), 0);
    LMS_EnterBusy();
    EXPECT_EQ(LMS_IsBusy(), 1);
    LMS_LeaveBusy();

    std::atomic<bool> negative{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                LMS_EnterBusy();
                if (LMS_GetBusyCount() < 0) negative = true;
                LMS_LeaveBusy();
                // Even-numbered threads leave twice per enter, so the count must stop at 0 rather
                // than go negative.
                if (t % 2 == 0) LMS_LeaveBusy();  // extra leaves must stop at 0
                if (LMS_GetBusyCount() < 0) negative = true;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(negative.load());
    EXPECT_GE(LMS_GetBusyCount(), 0);
    while (LMS_GetBusyCount() > 0) LMS_LeaveBusy();

    // Balanced enters and leaves on six threads must end at exactly zero.
    threads.clear();
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 3000; ++i) {
                LMS_EnterBusy();
                LMS_LeaveBusy();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(LMS_GetBusyCount(), 0);
}

}  // namespace
}  // namespace mardotel::model_clients
