#pragma once

#include "app/runtime/channel_worker_interface.h"

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarn {

// The controller thread of one channel controller. Each cycle: RunCycle, then
// wait one full cycle interval (a wake-up does not shorten it), then go on
// waiting, one interval at a time, until a wake-up comes (the reply to the
// cycle's exchange). Stop ends any wait at once.
class ChannelWorker : public Poco::Runnable
{
public:
    // target is borrowed and must outlive the thread.
    explicit ChannelWorker(ChannelWorkerInterface* target);
    // Stops and joins the thread when the owner has not done so.
    ~ChannelWorker() override;

    ChannelWorker(const ChannelWorker&) = delete;
    ChannelWorker& operator=(const ChannelWorker&) = delete;

    void Start();
    void Wake();
    void Stop();
    void Join();
    bool IsSleeping() const;

    void run() override;

private:
    void Loop();
    // Waits up to ms milliseconds (no deadline when ms < 1); ends early on a
    // stop, and on a wake-up when wakeable.
    void WaitFor(int ms, bool wakeable);

    std::atomic<bool> wake_{false};
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<Poco::Thread> thread_;
    ChannelWorkerInterface* target_;

    std::mutex mutex_;
    std::condition_variable signal_;
    std::mutex joinMutex_;
    bool joined_ = false;
};

} // namespace tarn
