#pragma once

#include "common/time_stamp.h"

#include <cstdint>

namespace tarn {

// One raw value of a counter item, the time it was read and where that time
// lies on the monotonic clock (microseconds).
struct SummarySample
{
    TimeStampPtr time;
    double value = 0.0;
    std::int64_t position = 0;
};

} // namespace tarn
