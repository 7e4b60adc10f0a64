/*
 * Checks how a channel treats queued requests: in order on one worker, past null and failing ones,
 * and cancelled when the channel goes away before they run. The test requests signal through
 * promises, so a test waits on a future to learn whether a request ran or was cancelled. The index
 * log and its mutex belong to the test and are shared by reference, so they must outlive the
 * requests.
 */
#include "app/runtime/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using namespace std::chrono_literals;

// Records its index when run; its future tells whether it ran (true) or was
// cancelled (false).
class RecordingRequest : public Request
{
public:
    RecordingRequest(int index, std::vector<int>& log, std::mutex& mutex) : index_(index), log_(log), mutex_(mutex) {}

    void Execute() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(index_);
        }
        // Set after the index is stored, so whoever reads true also finds the index in the log. A
        // promise accepts one value, so a request that was both run and cancelled would throw here
        // or in Cancel.
        done_.set_value(true);
    }
    void Cancel() override { done_.set_value(false); }

    std::future<bool> Done() { return done_.get_future(); }

private:
    int index_;
    std::vector<int>& log_;
    std::mutex& mutex_;
    std::promise<bool> done_;
};

class ThrowingRequest : public Request
{
public:
    void Execute() override { throw std::runtime_error("job failed"); }
};

// Blocks in Execute until released.
class GateRequest : public Request
{
public:
    void Execute() override
    {
        // Tells the test that a worker has taken the job, which is then no longer merely queued.
        started_.set_value();
        // Releasing the gate before this wait begins also works, because the promise keeps its
        // value.
        gate_.get_future().wait();
        finished_.store(true);
    }
    void Cancel() override { cancelled_.store(true); }

    std::promise<void> started_;
    std::promise<void> gate_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
};

TEST(ChannelTest, JobsOfOneWorkerRunInQueueOrder)
{
    std::vector<int> log;
    std::mutex mutex;
    std::vector<std::future<bool>> done;
    // With a single worker the order of the log is the order of the queue; several workers could
    // interleave their entries.
    Channel channel(1);
    channel.Start();
    for (int i = 0; i < 200; ++i) {
        Poco::AutoPtr<RecordingRequest> request(new RecordingRequest(i, log, mutex));
        done.push_back(request->Done());
        channel.Enqueue(request);
    }
    for (auto& f : done)
        ASSERT_TRUE(f.get());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(log.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(log[i], i) << "position " << i;
}

TEST(ChannelTest, NullRequestIsIgnoredAndFailingJobDoesNotStopTheWorker)
{
    std::vector<int> log;
    std::mutex mutex;
    Channel channel(1);
    channel.Start();
    channel.Enqueue(nullptr);
    channel.Enqueue(Request::Ptr());
    channel.Enqueue(new ThrowingRequest());
    // Queued behind the failing job on the only worker, so it can run only if that worker survived
    // the exception.
    Poco::AutoPtr<RecordingRequest> after(new RecordingRequest(7, log, mutex));
    auto done = after->Done();
    channel.Enqueue(after);
    EXPECT_TRUE(done.get());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(log, std::vector<int>{7});
}

// Requests left in the queue of a closing channel used to be released
// silently, leaving their waiters blocked forever.
TEST(ChannelTest, ClosingWaitsForTheRunningJobAndCancelsTheQueuedOnes)
{
    std::vector<int> log;
    std::mutex mutex;
    auto channel = std::make_unique<Channel>(1);
    // The unique_ptr is modified by the closing thread, so the probes need their own pointer. It
    // stays usable because the destructor cannot finish while the gate job blocks.
    Channel* raw = channel.get();
    channel->Start();

    Poco::AutoPtr<GateRequest> running(new GateRequest());
    auto started = running->started_.get_future();
    channel->Enqueue(running);
    std::vector<std::future<bool>> queued;
    for (int i = 0; i < 5; ++i) {
        Poco::AutoPtr<RecordingRequest> request(new RecordingRequest(i, log, mutex));
        queued.push_back(request->Done());
        channel->Enqueue(request);
    }
    // Without this wait the close could begin while the gate job is still queued, and it would be
    // cancelled like the others.
    started.wait();

    // Closing blocks until the gate opens, so doing it on the test thread would deadlock.
    std::thread closer([&channel] { channel.reset(); });
    // A probe is cancelled on the spot once the channel is closing.
    for (;;) {
        Poco::AutoPtr<GateRequest> probe(new GateRequest());
        // Probes accepted before the close begins sit behind the gate job and do not run.
        raw->Enqueue(probe);
        if (probe->cancelled_.load())
            break;
        std::this_thread::sleep_for(1ms);
    }
    // Closing has begun but the running job is still held, which shows that the close waits for
    // it.
    EXPECT_FALSE(running->finished_.load());
    running->gate_.set_value();
    closer.join();

    EXPECT_TRUE(running->finished_.load());
    EXPECT_FALSE(running->cancelled_.load());
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_FALSE(queued[i].get()) << "queued request " << i;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(log.empty());
}

TEST(ChannelTest, ChannelNeverStartedCancelsEverything)
{
    std::vector<int> log;
    std::mutex mutex;
    std::vector<std::future<bool>> done;
    {
        // Start is not called, so no worker takes the requests and leaving this block has to
        // cancel all three. Otherwise the futures below would block or throw.
        Channel channel(1);
        for (int i = 0; i < 3; ++i) {
            Poco::AutoPtr<RecordingRequest> request(new RecordingRequest(i, log, mutex));
            done.push_back(request->Done());
            channel.Enqueue(request);
        }
    }
    for (auto& f : done)
        EXPECT_FALSE(f.get());
    EXPECT_TRUE(log.empty());
}

// A worker count above the pool's maximum used to make Start fail; below 1 no
// job would ever run.
TEST(ChannelTest, WorkerCountOutsideThePoolIsClamped)
{
    // Two counts lie below 1 and two above the pool's maximum; each must still leave a worker that
    // runs the job.
    const int counts[] = {0, -3, 17, 100};
    for (int n : counts) {
        std::vector<int> log;
        std::mutex mutex;
        Channel channel(n);
        channel.Start();
        Poco::AutoPtr<RecordingRequest> request(new RecordingRequest(1, log, mutex));
        auto done = request->Done();
        channel.Enqueue(request);
        EXPECT_TRUE(done.get()) << "worker count " << n;
    }
}

} // namespace
} // namespace tarn
