#pragma once

#include "common/time_stamp.h"

#include <cstdint>
#include <functional>

namespace tarn {

// The wall clock and the monotonic clock read together. Waiting times are
// measured on the monotonic count, so a wall clock set back or forward (a
// time sync, "SetDateForLogger") neither holds a wait back for the size of
// the jump nor ends it early; the wall-clock stamp is what gets reported.
class SteadyWallClock
{
public:
    struct Reading
    {
        TimeStamp wall;
        std::int64_t monotonicMicros = 0;
    };
    using Source = std::function<Reading()>;

    static Reading Now();
    static std::int64_t MonotonicMicros();
    // Test seam: where the readings come from; null restores the clocks.
    static void SetSource(Source source);

    // True when at least milliseconds have passed from since to now (both
    // monotonic counts).
    static bool HasLasted(std::int64_t since, std::int64_t now, std::int64_t milliseconds)
    {
        return (now - since) / 1000 >= milliseconds;
    }
};

} // namespace tarn
