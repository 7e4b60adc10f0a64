/*
 * Limits how many jobs are in the hands of an installed queue function. Enqueue takes a slot under
 * g_mutex, then passes the job on inside a CountedRequest with the lock released. The wrapper's
 * destructor gives the slot back, and the one that brings the count to zero also reports and
 * clears the drops counted meanwhile.
 */
#include "acquisition/logger_job_queue.h"

#include "log/logger_log.h"

#include <mutex>
#include <string>
#include <utility>

namespace tarn {
namespace {

const std::string kTag = "LoggerJobQueue";

std::mutex g_mutex;
LoggerJobQueue::Enqueuer g_enqueuer;
// Guarded by g_mutex.
std::size_t g_queued = 0;
std::size_t g_dropped = 0;

// A queued job counted until the channel lets it go.
class CountedRequest : public Request
{
public:
    explicit CountedRequest(Request::Ptr job) : job_(std::move(job)) {}

    void Execute() override { job_->Execute(); }
    void Cancel() override { job_->Cancel(); }

protected:
    ~CountedRequest() override
    {
        std::size_t dropped = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Counted down on destruction rather than in Execute or Cancel, so a job released
            // without either call still frees its slot, and just once.
            --g_queued;
            if (g_queued == 0)
                std::swap(dropped, g_dropped);
        }
        if (dropped > 0)
            LoggerLog::Info(kTag, "Job queue drained; sends dropped while full [" + std::to_string(dropped) + "]");
    }

private:
    Request::Ptr job_;
};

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
    bool accepted = false;
    bool firstDrop = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        enqueuer = g_enqueuer;
        if (enqueuer && g_queued < kMaxQueuedJobs) {
            ++g_queued;
            accepted = true;
        } else if (enqueuer) {
            // Only the drop that finds g_dropped at 0 sets firstDrop: with 32 jobs held, the 33rd
            // request logs the warning and the 34th is just counted.
            firstDrop = g_dropped++ == 0;
        }
    }
    if (!enqueuer) {
        LoggerLog::Debug(kTag, "No job queue, request dropped.");
        return false;
    }
    if (!accepted) {
        if (firstDrop)
            LoggerLog::Warn(kTag, "Job queue full, sends left to the error resender. [" +
                                      std::to_string(kMaxQueuedJobs) + "]");
        return false;
    }
    // Called without the lock: a queue being replaced must not wait on it.
    enqueuer(new CountedRequest(std::move(request)));
    return true;
}

std::size_t LoggerJobQueue::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_queued;
}

} // namespace tarn
