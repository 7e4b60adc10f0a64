/*
 * Cuts a range into spans by walking from one UTC day start to the next until the day of `to` is
 * reached. Each refusal comes before the first append, so a false result leaves the list as it
 * was.
 */
#include "common/time_span.h"

#include "log/logger_log.h"

#include <utility>

namespace tarn {
namespace {

const std::string kTag = "TimeSpan";

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kLastSecondOfDay = 86399 * kMicrosPerSecond;

} // namespace

TimeSpan::TimeSpan(TimeStampPtr start, TimeStampPtr end) : start_(std::move(start)), end_(std::move(end)) {}

TimeSpan::~TimeSpan() = default;

const TimeStampPtr& TimeSpan::GetStart() const
{
    return start_;
}

const TimeStampPtr& TimeSpan::GetEnd() const
{
    return end_;
}

bool TimeSpan::SplitByDay(const TimeStampPtr& from, const TimeStampPtr& to, TimeSpanList& list)
{
    if (!from || !to)
        return false;
    // Compares the pointers, not the times: two objects with equal times still give one span.
    if (from == to)
        return true;
    TimeStampPtr cur = from;
    TimeStampPtr lastDay = TimeStamp::GetDayStart(*to);
    if (!(*lastDay >= *TimeStamp::GetDayStart(*cur))) {
        // The day walk would never reach to's date.
        LoggerLog::Warn(kTag, "SplitByDay from after to. from[" + from->ToDateTimeString() + "] to[" +
                                  to->ToDateTimeString() + "]");
        return false;
    }
    // From the 1st 22:00 to the 3rd 05:00 this runs twice, for the rest of the 1st and the whole
    // 2nd; the 3rd is added below.
    while (!TimeStamp::IsSameDay(*cur, *to)) {
        TimeStampPtr dayStart = TimeStamp::GetDayStart(*cur);
        list.push_back(std::make_shared<TimeSpan>(
            cur, std::make_shared<TimeStamp>(dayStart->GetTimestamp() + kLastSecondOfDay)));
        cur = TimeStamp::GetDayStart(*cur, 1);
    }
    list.push_back(std::make_shared<TimeSpan>(cur, to));
    return true;
}

} // namespace tarn
