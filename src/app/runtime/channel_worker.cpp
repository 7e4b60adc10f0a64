/*
 * Drives a target's cycles on its own thread, paced by time and by wake-ups. Start launches run,
 * whose Loop follows each RunCycle with a fixed interval that only Stop cuts short, then with an
 * open-ended wait that Wake also ends. Stop merely asks for the end; Join waits for it.
 * OnWorkerEnd follows however the loop ends, even after an exception.
 */
#include "app/runtime/channel_worker.h"

#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <chrono>
#include <exception>
#include <string>

namespace tarn {
namespace {

const std::string kTag = "ChannelWorker";

} // namespace

ChannelWorker::ChannelWorker(ChannelWorkerInterface* target) : target_(target) {}

ChannelWorker::~ChannelWorker()
{
    // Stop must precede Join, or a loop waiting for a wake-up would keep the join from returning.
    if (thread_) {
        Stop();
        Join();
    }
}

void ChannelWorker::Start()
{
    if (target_ == nullptr) {
        LoggerLog::Error(kTag, "Start without a controller.");
        return;
    }
    // thread_ stays set after a stop or a failed start, so an object launches its thread at most
    // once.
    if (thread_) {
        LoggerLog::Warn(kTag, "Already started.");
        return;
    }
    thread_ = std::make_unique<Poco::Thread>();
    try {
        thread_->start(*this);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Start failed [" + e.displayText() + "]");
    }
}

void ChannelWorker::Wake()
{
    // The flag changes under the lock so that a waiter cannot miss it between
    // its test and its wait.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.store(true);
    }
    // Only the waiting phase after the first interval listens for it.
    signal_.notify_all();
}

void ChannelWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    signal_.notify_all();
}

void ChannelWorker::Join()
{
    // A separate lock from mutex_, which the ending thread needs to leave WaitFor; a second caller
    // blocks here, then returns on joined_.
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (!thread_ || joined_)
        return;
    try {
        thread_->join();
        joined_ = true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Join failed [" + e.displayText() + "]");
    }
}

bool ChannelWorker::IsSleeping() const
{
    return sleeping_.load();
}

void ChannelWorker::run()
{
    try {
        Loop();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Cycle failed, worker ends [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Cycle failed, worker ends [" + std::string(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Cycle failed, worker ends [unknown exception]");
    }
    try {
        target_->OnWorkerEnd();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "OnWorkerEnd failed [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "OnWorkerEnd failed [" + std::string(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "OnWorkerEnd failed [unknown exception]");
    }
}

void ChannelWorker::Loop()
{
    while (!stop_.load()) {
        // Cleared before RunCycle, so a reply that arrives during the cycle or the first interval
        // still counts. With an interval of 1000 ms, a Wake 200 ms into the first wait starts the
        // next cycle at 1000 ms, and one at 2500 ms starts it right then.
        wake_.store(false);
        sleeping_.store(false);
        target_->RunCycle();
        if (stop_.load())
            return;
        int interval = target_->GetCycleInterval();
        // A zero interval has no first wait and waits for the wake-up alone.
        if (interval > 0)
            WaitFor(interval, false);
        sleeping_.store(true);
        // An elapsed interval alone does not start a cycle; the flags are tested again and the
        // wait resumes.
        while (!wake_.load() && !stop_.load())
            WaitFor(interval, true);
        if (stop_.load())
            return;
        if (!target_->IsContinue())
            return;
    }
}

void ChannelWorker::WaitFor(int ms, bool wakeable)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested under the lock before and after each sleep, so an earlier signal is not lost and a
    // spurious wake-up is ignored.
    auto done = [this, wakeable] { return stop_.load() || (wakeable && wake_.load()); };
    if (ms < 1) {
        signal_.wait(lock, done);
        return;
    }
    signal_.wait_for(lock, std::chrono::milliseconds(ms), done);
}

} // namespace tarn
