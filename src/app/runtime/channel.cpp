/*
 * Runs queued requests on pool threads that share one notification queue, and cancels those left
 * over at shutdown. The constructor only builds the workers; requests enqueued before Start wait
 * in the queue. The destructor raises closing_ first, so that a later Enqueue cancels its request
 * on the calling thread instead of queuing it.
 */
#include "app/runtime/channel.h"

#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <string>

namespace tarn {
namespace {

const std::string kTag = "Channel";
const int kPoolIdleSeconds = 60;

// Keeps the count within the pool's capacity: 0 becomes 1 and 40 becomes 16, each with a warning,
// while 4 passes unchanged.
int ClampWorkers(int n)
{
    int clamped = std::clamp(n, 1, Channel::kMaxWorkers);
    if (clamped != n)
        LoggerLog::Warn(kTag, "Worker count out of range [" + std::to_string(n) + "] using [" +
                                  std::to_string(clamped) + "]");
    return clamped;
}

// Lets nothing escape: the destructor gets here through CancelQueued, and one failing cancel must
// not keep the remaining requests from theirs.
void CancelGuarded(Request& request)
{
    try {
        request.Cancel();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Request cancel failed [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Request cancel failed [" + std::string(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Request cancel failed [unknown exception]");
    }
}

} // namespace

Channel::Channel(int n)
{
    int count = ClampWorkers(n);
    pool_ = std::make_unique<Poco::ThreadPool>(count, kMaxWorkers, kPoolIdleSeconds, 0);
    queue_ = std::make_unique<Poco::NotificationQueue>();
    workers_ = std::make_unique<std::vector<std::unique_ptr<WorkerThreadRunnable>>>();
    for (int i = 0; i < count; ++i)
        workers_->push_back(std::make_unique<WorkerThreadRunnable>(*queue_));
}

Channel::~Channel()
{
    closing_.store(true);
    for (auto& worker : *workers_)
        worker->Stop();
    queue_->wakeUpAll();
    // The workers were given a reference to the queue, so both stay alive until their threads have
    // ended.
    pool_->joinAll();
    CancelQueued();
    workers_.reset();
    queue_.reset();
    pool_.reset();
    LoggerLog::Debug(kTag, "Channel closed.");
}

void Channel::Start()
{
    if (started_.exchange(true))
        return;
    for (auto& worker : *workers_) {
        try {
            pool_->start(*worker);
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, "Start worker failed [" + e.displayText() + "]");
        }
    }
}

void Channel::Enqueue(Request::Ptr request)
{
    if (request.isNull())
        return;
    if (closing_.load()) {
        CancelGuarded(*request);
        return;
    }
    queue_->enqueueNotification(request);
}

void Channel::CancelQueued()
{
    for (;;) {
        // This dequeue does not block: null means the queue is empty and ends the loop.
        Poco::AutoPtr<Poco::Notification> notification(queue_->dequeueNotification());
        if (notification.isNull())
            return;
        if (auto* request = dynamic_cast<Request*>(notification.get()))
            CancelGuarded(*request);
    }
}

} // namespace tarn
