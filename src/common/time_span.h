#pragma once

#include "common/time_stamp.h"

#include <memory>
#include <vector>

namespace tarn {

class TimeSpan;
using TimeSpanPtr = std::shared_ptr<TimeSpan>;
using TimeSpanList = std::vector<TimeSpanPtr>;

// A span between two time stamps (start and end are shared, not copied).
class TimeSpan
{
public:
    TimeSpan(TimeStampPtr start, TimeStampPtr end);
    virtual ~TimeSpan();

    const TimeStampPtr& GetStart() const;
    const TimeStampPtr& GetEnd() const;

    // Cuts [from, to] into per-UTC-day spans and appends them to `list`:
    // [from, 23:59:59 of from's day], each whole day between as
    // [00:00:00, 23:59:59], then [00:00:00 of to's day, to] (the end is the
    // very `to` given). A range inside one day gives one span [from, to].
    // Appends nothing when from and to are the same object (true). An empty
    // pointer, or a from on a later UTC date than to, is refused: nothing is
    // appended and the result is false (the latter with a Warn line).
    static bool SplitByDay(const TimeStampPtr& from, const TimeStampPtr& to, TimeSpanList& list);

private:
    TimeStampPtr start_;
    TimeStampPtr end_;
};

} // namespace tarn
