#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace tarn {

// A process-wide clock that a test can replace: Read gives the replacement's
// reading, or the fallback's while none is set. Safe from any thread.
template <typename Reading>
class ReplaceableClock
{
public:
    using Source = std::function<Reading()>;

    // A null source restores the fallback.
    void Set(Source source)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_ = std::move(source);
    }

    template <typename Fallback>
    Reading Read(Fallback fallback) const
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (source_)
                return source_();
        }
        return fallback();
    }

private:
    mutable std::mutex mutex_;
    Source source_;
};

} // namespace tarn
