#include "acquisition/logger_job_queue.h"

#include "log/logger_log.h"

#include <mutex>
#include <utility>

namespace tarn {
namespace {

std::mutex g_mutex;
LoggerJobQueue::Enqueuer g_enqueuer;

} // namespace

void LoggerJobQueue::SetEnqueuer(Enqueuer enqueuer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_enqueuer = std::move(enqueuer);
}

bool LoggerJobQueue::Enqueue(Request::Ptr request)
{
    if (!request)
        return false;
    Enqueuer enqueuer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        enqueuer = g_enqueuer;
    }
    if (!enqueuer) {
        LoggerLog::Debug("LoggerJobQueue", "No job queue, request dropped.");
        return false;
    }
    // Called without the lock: a queue being replaced must not wait on it.
    enqueuer(std::move(request));
    return true;
}

} // namespace tarn
