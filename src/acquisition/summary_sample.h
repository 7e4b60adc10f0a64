#pragma once

#include "common/time_stamp.h"

namespace tarn {

// One raw value of a counter item and the time it was read.
struct SummarySample
{
    TimeStampPtr time;
    double value = 0.0;
};

} // namespace tarn
