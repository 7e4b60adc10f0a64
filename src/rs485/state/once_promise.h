#pragma once

#include <future>
#include <mutex>

namespace tarn {

// A promise that takes its first value and ignores every later one, so a
// channel mode that delivers again in a second cycle raises no error.
template <typename T>
class OncePromise
{
public:
    // True when this call delivered the value.
    bool Set(T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delivered_) {
            return false;
        }
        delivered_ = true;
        promise_.set_value(std::move(value));
        return true;
    }

    // The future of the value; only the first call gets a valid one.
    std::future<T> GetFuture()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (futureTaken_) {
            return std::future<T>();
        }
        futureTaken_ = true;
        return promise_.get_future();
    }

private:
    std::mutex mutex_;
    std::promise<T> promise_;
    bool delivered_ = false;
    bool futureTaken_ = false;
};

} // namespace tarn
