/*
 * Keeps an instant as a Poco::Timestamp in microseconds and does its calendar work in UTC; only
 * FormatLocal applies the local zone. Text is read through Parse, which checks the exact shape
 * before Poco sees it and throws on a mismatch, while the TryParse functions turn that exception
 * into a null pointer. The functions that move a time leave their input alone and return a new
 * object, with the offset worked out in 64-bit microseconds.
 */
#include "common/time_stamp.h"

#include "log/logger_log.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/LocalDateTime.h>
#include <Poco/String.h>

#include <cctype>

namespace tarn {
namespace {

const std::string kTag = "TimeStamp";

constexpr std::int64_t kMicrosPerMilli = 1000;
constexpr std::int64_t kMicrosPerSecond = 1000 * kMicrosPerMilli;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// 'D' stands for a digit, anything else for itself.
const std::string kCompactShape = "DDDDDDDDDDDDDD";
const std::string kDateTimeShape = "DDDD-DD-DD DD:DD:DD";

TimeStampPtr Shifted(const Poco::Timestamp& base, std::int64_t micros)
{
    return std::make_shared<TimeStamp>(base + static_cast<Poco::Timestamp::TimeDiff>(micros));
}

// The date-time parser reads what it can and fills in the rest ("abc" would
// be year 0), so the text must have the format's exact shape first.
bool HasShape(const std::string& text, const std::string& shape)
{
    // "2024-1-05 10:00:00" fails here with 18 characters against 19: a missing leading zero is not
    // accepted.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char above 127 can be, hence the
        // unsigned type.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (shape[i] == 'D' ? !std::isdigit(c) : c != static_cast<unsigned char>(shape[i]))
            return false;
    }
    return true;
}

TimeStampPtr Parse(const std::string& format, const std::string& shape, const std::string& text)
{
    const std::string trimmed = Poco::trim(text);
    if (!HasShape(trimmed, shape))
        throw Poco::SyntaxException("Time text does not match the format", text);
    // The parser requires this argument. Neither format has a zone field, so the text is taken as
    // UTC.
    int tzd = 0;
    const Poco::DateTime parsed = Poco::DateTimeParser::parse(format, trimmed, tzd);
    return std::make_shared<TimeStamp>(parsed.timestamp());
}

// Only Poco exceptions mean unusable text; others, such as a failed allocation, still reach the
// caller.
TimeStampPtr TryParse(const std::string& format, const std::string& shape, const std::string& text)
{
    try {
        return Parse(format, shape, text);
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}

// Rebuilds the date from year, month and day alone, so the hour and all smaller fields fall to
// zero.
Poco::Timestamp DayStartOf(const Poco::Timestamp& time)
{
    const Poco::DateTime utc(time);
    return Poco::DateTime(utc.year(), utc.month(), utc.day()).timestamp();
}

} // namespace

const std::string TimeStamp::kCompactFormat = "%Y%m%d%H%M%S";
const std::string TimeStamp::kDateTimeFormat = "%Y-%m-%d %H:%M:%S";
// Midnight is literal text here, so formatting gives the start of the day without shifting the
// time.
const std::string TimeStamp::kDayStartFormat = "%Y-%m-%d 00:00:00";

// A default Poco::Timestamp holds the current time, so a TimeStamp made without arguments means
// now; Now and NowRoundedToMinute rely on this.
TimeStamp::TimeStamp() = default;

TimeStamp::TimeStamp(const Poco::Timestamp& timestamp) : timestamp_(timestamp) {}

TimeStamp::TimeStamp(const TimeStamp& other) = default;

TimeStamp& TimeStamp::operator=(const TimeStamp& other) = default;

TimeStamp::~TimeStamp() = default;

const Poco::Timestamp& TimeStamp::GetTimestamp() const
{
    return timestamp_;
}

bool TimeStamp::operator>=(const TimeStamp& other) const
{
    return timestamp_.epochMicroseconds() >= other.timestamp_.epochMicroseconds();
}

// The difference is in microseconds, negative when other is the later time.
std::int64_t TimeStamp::operator-(const TimeStamp& other) const
{
    return timestamp_.epochMicroseconds() - other.timestamp_.epochMicroseconds();
}

// An empty pointer gives 0, the same as the epoch itself. The fraction of a second is cut off, not
// rounded: 1.9 seconds gives 1.
std::int64_t TimeStamp::GetEpochTime(const TimeStampPtr& time)
{
    if (!time)
        return 0;
    return time->timestamp_.epochMicroseconds() / kMicrosPerSecond;
}

// Counts whole milliseconds, so 1999 microseconds are 1. The measure is the wall clock, which can
// be set; SteadyWallClock::HasLasted works on monotonic counts instead.
bool TimeStamp::IsElapsed(std::int64_t milliseconds) const
{
    const std::int64_t elapsedMicros = Poco::Timestamp().epochMicroseconds() - timestamp_.epochMicroseconds();
    return elapsedMicros / kMicrosPerMilli >= milliseconds;
}

// Comparing day starts takes year and month into account, not just the day number.
bool TimeStamp::IsSameDay(const TimeStamp& a, const TimeStamp& b)
{
    return DayStartOf(a.timestamp_) == DayStartOf(b.timestamp_);
}

std::string TimeStamp::ToCompactString() const
{
    return Format(kCompactFormat);
}

std::string TimeStamp::ToString() const
{
    return ToCompactString();
}

std::string TimeStamp::ToDateTimeString() const
{
    return Format(kDateTimeFormat);
}

std::string TimeStamp::Format(const std::string& format) const
{
    return Poco::DateTimeFormatter::format(timestamp_, format);
}

std::string TimeStamp::FormatUtc(const std::string& format) const
{
    return Format(format);
}

std::string TimeStamp::FormatLocal(const std::string& format) const
{
    // The zone differential is taken for this instant, so DST applies.
    const Poco::LocalDateTime local{Poco::DateTime(timestamp_)};
    return Poco::DateTimeFormatter::format(local, format);
}

std::string TimeStamp::Format(const TimeStamp& stamp, const std::string& format)
{
    return stamp.Format(format);
}

std::string TimeStamp::FormatUtc(const TimeStamp& stamp, const std::string& format)
{
    return stamp.FormatUtc(format);
}

std::string TimeStamp::FormatLocal(const TimeStamp& stamp, const std::string& format)
{
    return stamp.FormatLocal(format);
}

TimeStampPtr TimeStamp::Now()
{
    return std::make_shared<TimeStamp>();
}

TimeStampPtr TimeStamp::NowPlusMilliseconds(int milliseconds)
{
    return NowPlusMilliseconds64(milliseconds);
}

TimeStampPtr TimeStamp::NowPlusMilliseconds64(std::int64_t milliseconds)
{
    return Shifted(Poco::Timestamp(), milliseconds * kMicrosPerMilli);
}

TimeStampPtr TimeStamp::AddMinutes(const TimeStamp& time, int minutes)
{
    // The product needs 64 bits: 36 minutes are already 2160000000 microseconds, past the 32-bit
    // range.
    return Shifted(time.timestamp_, static_cast<std::int64_t>(minutes) * kMicrosPerMinute);
}

TimeStampPtr TimeStamp::NowRoundedToMinute()
{
    return RoundToMinute(TimeStamp());
}

TimeStampPtr TimeStamp::RoundToMinute(const TimeStamp& time)
{
    const std::int64_t second = Poco::DateTime(time.timestamp_).second();
    // 10:15:29 goes back 29 seconds to 10:15:00, and 10:15:30 goes forward 30 to 10:16:00. Only
    // whole seconds are shifted; a fraction of a second is carried over.
    const std::int64_t shift = second < 30 ? -second : 60 - second;
    return Shifted(time.timestamp_, shift * kMicrosPerSecond);
}

TimeStampPtr TimeStamp::ParseCompactString(const std::string& text)
{
    return Parse(kCompactFormat, kCompactShape, text);
}

TimeStampPtr TimeStamp::ParseDateTimeString(const std::string& text)
{
    return Parse(kDateTimeFormat, kDateTimeShape, text);
}

TimeStampPtr TimeStamp::TryParseCompactString(const std::string& text)
{
    return TryParse(kCompactFormat, kCompactShape, text);
}

TimeStampPtr TimeStamp::TryParseDateTimeString(const std::string& text)
{
    return TryParse(kDateTimeFormat, kDateTimeShape, text);
}

TimeStampPtr TimeStamp::GetNextIntervalTime(int periodMinutes, const TimeStamp& time)
{
    std::int64_t period = periodMinutes;
    // A period of 0 would divide by zero in the remainder below, so anything under 1 is logged and
    // treated as one minute.
    if (period < 1) {
        LoggerLog::Error(kTag, "GetNextIntervalTime invalid period [" + std::to_string(periodMinutes) + "]");
        period = 1;
    }
    const Poco::DateTime utc(time.timestamp_);
    const std::int64_t minute = utc.minute();
    const std::int64_t second = utc.second();
    const std::int64_t milli = utc.millisecond();
    // With period 15 at 10:07:20.500 this is 60000 * (15 - 7) - 20000 - 500 = 459500, which leads
    // to 10:15:00. Exactly on a boundary the remainder is 0 and a full period is added, so
    // 10:15:00 leads to 10:30:00, never to itself. Periods are counted from the start of the
    // current hour, not from midnight.
    const std::int64_t shiftMillis = 60000 * (period - minute % period) - 1000 * second - milli;
    return Shifted(time.timestamp_, shiftMillis * kMicrosPerMilli);
}

TimeStampPtr TimeStamp::GetDayStart(const TimeStamp& time, int days)
{
    // Fixed steps of 86400 seconds land on midnight because UTC has no daylight saving changes. A
    // negative count goes back.
    return Shifted(DayStartOf(time.timestamp_), static_cast<std::int64_t>(days) * kMicrosPerDay);
}

std::shared_ptr<TimeStampList> TimeStamp::GetDayStartList(const TimeStamp& from, const TimeStamp& to)
{
    auto list = std::make_shared<TimeStampList>();
    const Poco::Timestamp last = DayStartOf(to.timestamp_);
    // Both end days are included: two times on one day give one entry, and a from on a later day
    // than to gives an empty list.
    for (Poco::Timestamp day = DayStartOf(from.timestamp_); day <= last; day += kMicrosPerDay)
        list->push_back(std::make_shared<TimeStamp>(day));
    return list;
}

} // namespace tarn
