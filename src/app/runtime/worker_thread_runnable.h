#pragma once

#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>

#include <atomic>

namespace tarn {

// One worker of a channel: takes requests from the channel's queue in order
// and runs them until stopped.
class WorkerThreadRunnable : public Poco::Runnable
{
public:
    explicit WorkerThreadRunnable(Poco::NotificationQueue& queue);
    ~WorkerThreadRunnable() override = default;

    void run() override;
    void Stop();

private:
    Poco::NotificationQueue* queue_;
    std::atomic<bool> stop_{false};
};

} // namespace tarn
