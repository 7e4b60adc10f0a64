#include "acquisition/latest_sample.h"

#include <thread>

namespace tarn {

void LatestSample::Store(const Poco::Timestamp* time, double value)
{
    const std::uint64_t at = sequence_.load(std::memory_order_relaxed);
    sequence_.store(at + 1, std::memory_order_relaxed);
    // The odd count is seen before any of the new fields.
    std::atomic_thread_fence(std::memory_order_release);
    stored_.store(time != nullptr, std::memory_order_relaxed);
    time_.store(time != nullptr ? time->epochMicroseconds() : 0, std::memory_order_relaxed);
    value_.store(value, std::memory_order_relaxed);
    sequence_.store(at + 2, std::memory_order_release);
}

bool LatestSample::Load(Poco::Timestamp& time, double& value) const
{
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            const bool stored = stored_.load(std::memory_order_relaxed);
            const Poco::Timestamp::TimeVal at = time_.load(std::memory_order_relaxed);
            const double number = value_.load(std::memory_order_relaxed);
            // The fields are read before the count is read again.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) {
                if (!stored)
                    return false;
                time = Poco::Timestamp(at);
                value = number;
                return true;
            }
        }
        // A write is under way: it is a few stores long.
        std::this_thread::yield();
    }
}

} // namespace tarn
