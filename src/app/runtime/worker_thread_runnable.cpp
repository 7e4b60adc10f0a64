#include "app/runtime/worker_thread_runnable.h"

#include "app/runtime/request.h"
#include "log/logger_log.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>

#include <exception>
#include <string>

namespace tarn {
namespace {

const std::string kTag = "WorkerThreadRunnable";
// An idle worker looks at its stop flag this often.
const long kDequeueWaitMs = 500;

void ExecuteGuarded(Request& request)
{
    // A failing job must not end the worker: log it and go on with the next.
    try {
        request.Execute();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Request failed [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Request failed [" + std::string(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Request failed [unknown exception]");
    }
}

} // namespace

WorkerThreadRunnable::WorkerThreadRunnable(Poco::NotificationQueue& queue) : queue_(&queue) {}

void WorkerThreadRunnable::run()
{
    while (!stop_.load()) {
        Poco::AutoPtr<Poco::Notification> notification(queue_->waitDequeueNotification(kDequeueWaitMs));
        if (notification.isNull())
            continue;
        auto* request = dynamic_cast<Request*>(notification.get());
        if (request == nullptr)
            continue;
        ExecuteGuarded(*request);
    }
}

void WorkerThreadRunnable::Stop()
{
    stop_.store(true);
}

} // namespace tarn
