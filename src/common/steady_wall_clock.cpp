/*
 * Both clocks are read through one process-wide replaceable source, so a source given to SetSource
 * changes Now and MonotonicMicros alike.
 */
#include "common/steady_wall_clock.h"

#include "common/replaceable_clock.h"

#include <Poco/Clock.h>

#include <utility>

namespace tarn {

namespace {

ReplaceableClock<SteadyWallClock::Reading>& Replacement()
{
    static ReplaceableClock<SteadyWallClock::Reading> clock;
    return clock;
}

} // namespace

SteadyWallClock::Reading SteadyWallClock::Now()
{
    return Replacement().Read([] {
        // Default construction already stamps wall with the current time; only the monotonic count
        // is filled in.
        Reading now;
        now.monotonicMicros = Poco::Clock().microseconds();
        return now;
    });
}

std::int64_t SteadyWallClock::MonotonicMicros()
{
    return Now().monotonicMicros;
}

void SteadyWallClock::SetSource(Source source)
{
    Replacement().Set(std::move(source));
}

} // namespace tarn
