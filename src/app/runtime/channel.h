#pragma once

#include "app/runtime/request.h"
#include "app/runtime/worker_thread_runnable.h"

#include <Poco/NotificationQueue.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tarn {

// A job channel: n workers serving one first-in first-out queue. With one
// worker (as every owner uses it) the jobs of a channel run one at a time in
// queue order. Enqueue may be called from any thread.
class Channel
{
public:
    // The largest worker count; the pool cannot run more threads.
    static constexpr int kMaxWorkers = 16;

    explicit Channel(int n);
    // Stops the workers, waits for a job in progress, and cancels (Request::
    // Cancel) every request still queued.
    virtual ~Channel();

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Hands the workers to the pool; call once after construction.
    void Start();

    // Appends the request and takes over its reference; a null request is
    // ignored. A raw pointer from `new` passes its reference to the channel.
    void Enqueue(Request::Ptr request);

private:
    void CancelQueued();

    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::NotificationQueue> queue_;
    std::unique_ptr<std::vector<std::unique_ptr<WorkerThreadRunnable>>> workers_;
    std::atomic<bool> started_{false};
    std::atomic<bool> closing_{false};
};

} // namespace tarn
