/*
 * Runs sends one after another on a single background thread. StartSend hands a runnable over in
 * current_ and starts the thread, or parks it in waiting_ while a send is under way; RunSends
 * works through both and then ends. This state is guarded by mutex_, which is not held while a
 * send runs.
 */
#include "cloud/history_send_manager.h"

#include <Poco/Thread.h>

#include <chrono>
#include <utility>

namespace tarn {

HistorySendManager::HistorySendManager() : loop_(*this, &HistorySendManager::RunSends) {}

HistorySendManager::~HistorySendManager()
{
    JoinSendThread();
}

bool HistorySendManager::IsSending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sending_;
}

bool HistorySendManager::WaitForIdle(long milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !sending_; });
}

void HistorySendManager::StartSend(std::unique_ptr<Poco::Runnable> runnable)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (sending_) {
        waiting_ = std::move(runnable);
        return;
    }
    // The previous send has ended (sending_ is cleared as its thread's last
    // step): reap its thread before starting the next.
    if (thread_) {
        // Joining under the lock cannot deadlock: sending_ is seen false only after the old thread
        // has released mutex_ for the last time.
        thread_->join();
        thread_.reset();
    }
    auto thread = std::make_unique<Poco::Thread>();
    current_ = std::move(runnable);
    sending_ = true;
    try {
        thread->start(loop_);
    } catch (...) {
        sending_ = false;
        current_.reset();
        idle_.notify_all();
        throw;
    }
    thread_ = std::move(thread);
}

void HistorySendManager::JoinSendThread()
{
    std::unique_ptr<Poco::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.reset();
        thread = std::move(thread_);
    }
    // Joined outside the lock, because RunSends needs mutex_ to finish.
    if (thread)
        thread->join();
}

void HistorySendManager::RunSends()
{
    for (;;) {
        std::unique_ptr<Poco::Runnable> send;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            send = std::move(current_);
        }
        if (send) {
            // The runnables guard their sends; this only keeps the thread
            // from ending with sending_ set.
            try {
                send->run();
            } catch (...) {
            }
        }
        // Looking for a waiting send and clearing sending_ share one lock, so a new trigger is
        // either picked up here or starts a new thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_) {
            sending_ = false;
            idle_.notify_all();
            return;
        }
        current_ = std::move(waiting_);
    }
}

} // namespace tarn
