#pragma once

#include <Poco/Timestamp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TimeStamp;
using TimeStampPtr = std::shared_ptr<TimeStamp>;
using TimeStampList = std::vector<TimeStampPtr>;

// A point in time, microseconds since 1970-01-01 00:00:00 UTC. Texts are UTC
// unless the name says Local. Formats use the Poco date-time letters.
// A stamp is not changed after construction except by assignment, so shared
// stamps may be read from several threads.
class TimeStamp
{
public:
    static const std::string kCompactFormat;   // "%Y%m%d%H%M%S"
    static const std::string kDateTimeFormat;  // "%Y-%m-%d %H:%M:%S"
    static const std::string kDayStartFormat;  // "%Y-%m-%d 00:00:00"

    // The current time.
    TimeStamp();
    explicit TimeStamp(const Poco::Timestamp& timestamp);
    TimeStamp(const TimeStamp& other);
    TimeStamp& operator=(const TimeStamp& other);
    virtual ~TimeStamp();

    const Poco::Timestamp& GetTimestamp() const;

    bool operator>=(const TimeStamp& other) const;
    // This time minus the other, in microseconds.
    std::int64_t operator-(const TimeStamp& other) const;

    // Whole seconds since the epoch (truncated toward zero); 0 for an empty
    // pointer. 64-bit, so it does not wrap in 2038.
    static std::int64_t GetEpochTime(const TimeStampPtr& time);

    // True when at least `milliseconds` have passed since this stamp. A stamp
    // in the future has a negative elapsed time.
    bool IsElapsed(std::int64_t milliseconds) const;

    // True when both fall on the same UTC date.
    static bool IsSameDay(const TimeStamp& a, const TimeStamp& b);

    // "%Y%m%d%H%M%S" in UTC; ToString gives the same text.
    std::string ToCompactString() const;
    std::string ToString() const;
    // "%Y-%m-%d %H:%M:%S" in UTC.
    std::string ToDateTimeString() const;

    // The time in UTC with the given format; Format and FormatUtc are the same.
    std::string Format(const std::string& format) const;
    std::string FormatUtc(const std::string& format) const;
    // The time in the box's local time zone with the given format.
    std::string FormatLocal(const std::string& format) const;
    static std::string Format(const TimeStamp& stamp, const std::string& format);
    static std::string FormatUtc(const TimeStamp& stamp, const std::string& format);
    static std::string FormatLocal(const TimeStamp& stamp, const std::string& format);

    static TimeStampPtr Now();
    static TimeStampPtr NowPlusMilliseconds(int milliseconds);
    static TimeStampPtr NowPlusMilliseconds64(std::int64_t milliseconds);
    static TimeStampPtr AddMinutes(const TimeStamp& time, int minutes);

    // The nearest whole minute: seconds below 30 are dropped, 30 and above
    // round up. The sub-second part is kept.
    static TimeStampPtr NowRoundedToMinute();
    static TimeStampPtr RoundToMinute(const TimeStamp& time);

    // Read as UTC. A text that is not a valid date and time in the format
    // (including trailing or missing characters) throws Poco::SyntaxException;
    // never an empty pointer.
    static TimeStampPtr ParseCompactString(const std::string& text);
    static TimeStampPtr ParseDateTimeString(const std::string& text);
    // The same, but an empty pointer instead of the exception.
    static TimeStampPtr TryParseCompactString(const std::string& text);
    static TimeStampPtr TryParseDateTimeString(const std::string& text);

    // The next boundary strictly after `time` of a period of `periodMinutes`
    // minutes counted from the full hour, at second 0 and millisecond 0 (the
    // microsecond part is kept). A period below 1 is taken as 1 minute, with
    // an Error line.
    static TimeStampPtr GetNextIntervalTime(int periodMinutes, const TimeStamp& time);

    // UTC midnight that begins time's day, plus `days` days (may be negative).
    static TimeStampPtr GetDayStart(const TimeStamp& time, int days = 0);

    // The UTC midnights from from's day up to and including to's day, one day
    // apart; empty when to lies on an earlier day than from.
    static std::shared_ptr<TimeStampList> GetDayStartList(const TimeStamp& from, const TimeStamp& to);

private:
    Poco::Timestamp timestamp_;
};

} // namespace tarn
