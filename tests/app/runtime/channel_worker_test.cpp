/*
 * Checks the worker's loop against a fake controller: run a cycle, wait out the interval, wait for
 * a wake-up, then go on until stopped, told not to continue or failed by an exception. The worker
 * thread writes the start and end times while the test reads them, so both sides take the
 * controller's mutex. The onCycle and throwAt members are not locked and must be set before Start.
 * However the worker ends, OnWorkerEnd is expected once.
 */
#include "app/runtime/channel_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// In milliseconds, 3,600,000. A test that finishes at all with this interval shows that the wait
// was cut short.
const int kHour = 3600 * 1000;

// A controller that records when each cycle starts and ends.
class FakeController : public ChannelWorkerInterface
{
public:
    explicit FakeController(int interval, bool keepGoing = true) : interval_(interval), keepGoing_(keepGoing) {}

    void RunCycle() override
    {
        int n;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            starts_.push_back(Clock::now());
            n = static_cast<int>(starts_.size());
        }
        // Called without the lock, so the callback may use the worker or the controller's counters
        // without deadlocking.
        if (onCycle)
            onCycle(n);
        // A failing cycle leaves a start but no end: Cycles() counts it, while WaitForCycles()
        // would not.
        if (throwAt == n)
            throw std::runtime_error("cycle failed");
        std::lock_guard<std::mutex> lock(mutex_);
        ends_.push_back(Clock::now());
        changed_.notify_all();
    }
    bool IsContinue() override { return keepGoing_; }
    void OnWorkerEnd() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++endCalls_;
    }
    int GetCycleInterval() override { return interval_; }

    // Waits until n cycles have ended; the limit only guards against a hang.
    bool WaitForCycles(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return ends_.size() >= n; });
    }
    size_t Cycles()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_.size();
    }
    int EndCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endCalls_;
    }
    // Time from the end of cycle i - 1 to the start of cycle i, counted from 0. The index must be
    // at least 1 and that cycle must have started, or at() throws.
    Clock::duration GapBefore(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_.at(i) - ends_.at(i - 1);
    }

    std::function<void(int)> onCycle;
    int throwAt = 0;

private:
    int interval_;
    bool keepGoing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> starts_;
    std::vector<Clock::time_point> ends_;
    int endCalls_ = 0;
};

// Polls without a limit, so call it only where the worker is bound to reach the wait for a
// wake-up.
void WaitUntilSleeping(ChannelWorker& worker)
{
    while (!worker.IsSleeping())
        std::this_thread::sleep_for(1ms);
}

TEST(ChannelWorkerTest, WakeDuringTheCycleDoesNotShortenTheFirstInterval)
{
    const int interval = 100;
    FakeController controller(interval);
    ChannelWorker worker(&controller);
    // Each cycle wakes its own worker while still running. The wake-up has to be remembered, so
    // the next cycle comes without another one, but not before the full 100 ms.
    controller.onCycle = [&worker](int) { worker.Wake(); };
    worker.Start();
    ASSERT_TRUE(controller.WaitForCycles(3));
    worker.Stop();
    worker.Join();
    // Three cycles have two gaps between them, before index 1 and before index 2.
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE(controller.GapBefore(i), std::chrono::milliseconds(interval)) << "cycle " << i;
    EXPECT_EQ(controller.EndCalls(), 1);
}

TEST(ChannelWorkerTest, WithoutWakeTheWorkerWaitsAndAWakeStartsTheNextCycle)
{
    FakeController controller(10);
    ChannelWorker worker(&controller);
    worker.Start();
    ASSERT_TRUE(controller.WaitForCycles(1));
    WaitUntilSleeping(worker);
    // Many intervals pass without a wake-up: no new cycle.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(controller.Cycles(), 1u);
    EXPECT_TRUE(worker.IsSleeping());
    worker.Wake();
    ASSERT_TRUE(controller.WaitForCycles(2));
    worker.Stop();
    worker.Join();
    EXPECT_EQ(controller.EndCalls(), 1);
}

// A stop during the first interval used to leave the worker waiting one more
// full interval; with an hour-long interval Join would hang.
TEST(ChannelWorkerTest, StopEndsTheWorkerAtOnceInEveryPhase)
{
    enum class When { InCycle, FirstInterval, WaitingPhase };
    struct Case {
        const char* name;
        int interval;
        When when;
    };
    // An interval of 0 has no first wait, only the wait for the wake-up.
    const Case cases[] = {
        {"during the cycle", kHour, When::InCycle},
        {"during the first interval", kHour, When::FirstInterval},
        {"while waiting for the wake-up", 0, When::WaitingPhase},
    };
    for (const auto& c : cases) {
        FakeController controller(c.interval);
        ChannelWorker worker(&controller);
        // The callback runs inside the cycle, so it may only request the stop; joining from there
        // would make the thread wait for itself.
        if (c.when == When::InCycle)
            controller.onCycle = [&worker](int) { worker.Stop(); };
        worker.Start();
        ASSERT_TRUE(controller.WaitForCycles(1)) << c.name;
        if (c.when == When::WaitingPhase)
            WaitUntilSleeping(worker);
        // In the first row this is the second Stop, so repeating the call must do no harm.
        worker.Stop();
        worker.Join();
        EXPECT_EQ(controller.Cycles(), 1u) << c.name;
        EXPECT_EQ(controller.EndCalls(), 1) << c.name;
    }
}

TEST(ChannelWorkerTest, WorkerEndsByItselfAfterIsContinueFalseOrAFailedCycle)
{
    struct Case {
        const char* name;
        bool keepGoing;
        int throwAt;
    };
    // Cycles are numbered from 1, so a throwAt of 0 never matches and means that no cycle fails.
    const Case cases[] = {
        {"IsContinue false", false, 0},
        {"cycle throws", true, 1},
    };
    for (const auto& c : cases) {
        FakeController controller(10, c.keepGoing);
        controller.throwAt = c.throwAt;
        ChannelWorker worker(&controller);
        worker.Start();
        // The first row needs a wake-up to get past the wait and end. The throwing row records no
        // finished cycle, so waiting for one would run into the limit.
        if (c.throwAt == 0) {
            ASSERT_TRUE(controller.WaitForCycles(1)) << c.name;
            WaitUntilSleeping(worker);
            worker.Wake();
        }
        // No Stop comes before it, so Join returns only if the worker ended by itself.
        worker.Join();
        EXPECT_EQ(controller.Cycles(), 1u) << c.name;
        EXPECT_EQ(controller.EndCalls(), 1) << c.name;
    }
}

TEST(ChannelWorkerTest, DestroyingARunningWorkerStopsIt)
{
    // Declared outside the block, because the worker still calls the controller while it is being
    // destroyed.
    FakeController controller(kHour);
    {
        ChannelWorker worker(&controller);
        worker.Start();
        ASSERT_TRUE(controller.WaitForCycles(1));
    }
    // The count is final here only if the destructor waited for the thread to end.
    EXPECT_EQ(controller.EndCalls(), 1);
}

} // namespace
} // namespace tarn
