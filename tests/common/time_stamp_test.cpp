/*
 * Checks parsing, formatting, arithmetic and the day and interval boundaries of TimeStamp against
 * fixed UTC instants. At builds an instant from text plus microseconds, and Micros turns a result
 * back into an exact count, so comparisons catch sub-second differences that the date-time text
 * would hide. Several tests first set a local zone away from UTC, which makes a result worked out
 * in local time come out wrong. Because At goes through ParseDateTimeString, a fault in that
 * parser shows up in the other tests too.
 */
#include "common/time_stamp.h"

#include "support/test_support.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tarn {
namespace {

// A UTC time from "%Y-%m-%d %H:%M:%S" plus microseconds.
TimeStamp At(const std::string& text, std::int64_t micros = 0)
{
    // ParseDateTimeString throws on malformed text, as the Parsing test checks, so a mistyped
    // literal ends the test with an exception and not with a null dereference. The text form has
    // no fraction, which is why the microseconds are added afterwards.
    return TimeStamp(TimeStamp::ParseDateTimeString(text)->GetTimestamp() + micros);
}

std::int64_t Micros(const TimeStamp& t)
{
    return t.GetTimestamp().epochMicroseconds();
}

// Central Europe by rule, so no zone database is needed: summer time ends on
// 2019-10-27 at 01:00 UTC.
const char* const kZoneWithDst = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(TimeStampTest, TextsAreUtc)
{
    // POSIX zone strings count westward, so JST-9 is nine hours ahead of UTC: 23:04:05 on the 30th
    // is 08:04:05 on the 31st locally. The differing date tells the UTC formatters from
    // FormatLocal.
    test::ScopedTimeZone zone("JST-9");
    const TimeStamp t = At("2019-10-30 23:04:05", 678000);
    EXPECT_EQ(t.ToCompactString(), "20191030230405");
    EXPECT_EQ(t.ToString(), "20191030230405");
    EXPECT_EQ(t.ToDateTimeString(), "2019-10-30 23:04:05");
    EXPECT_EQ(t.Format("%Y%m%d"), "20191030");
    EXPECT_EQ(t.FormatUtc("%H:%M"), "23:04");
    EXPECT_EQ(TimeStamp::Format(t, "%Y%m%d"), "20191030");
    EXPECT_EQ(TimeStamp::FormatUtc(t, "%Y-%m-%d"), "2019-10-30");
    EXPECT_EQ(t.FormatLocal("%Y-%m-%d %H:%M:%S"), "2019-10-31 08:04:05");
    EXPECT_EQ(TimeStamp::FormatLocal(t, "%Y%m%d"), "20191031");
}

TEST(TimeStampTest, FormatLocalFollowsDaylightSaving)
{
    test::ScopedTimeZone zone(kZoneWithDst);
    // 00:30 UTC lies before the change at 01:00 UTC and 01:30 after it, so both read 02:30
    // locally, first at +02:00 and then at +01:00. The offset is what separates them.
    EXPECT_EQ(At("2019-10-27 00:30:00").FormatLocal("%Y-%m-%d %H:%M %z"), "2019-10-27 02:30 +02:00");
    EXPECT_EQ(At("2019-10-27 01:30:00").FormatLocal("%Y-%m-%d %H:%M %z"), "2019-10-27 02:30 +01:00");
}

// Impossible calendar values such as month 13, 30 February or hour 25 are refused like wrong
// lengths, while 29 February 2020 passes as a leap day. The compact form tolerates whitespace
// around the digits.
TEST(TimeStampTest, Parsing)
{
    struct Case
    {
        bool compact;
        std::string text;
        std::string expected;  // date-time text; empty: refused
    };
    // The date-time parser alone read "abc" as year 0 and ignored trailing text.
    const std::vector<Case> cases = {
        {true, "20191030230405", "2019-10-30 23:04:05"},
        {true, " 20191030230405\n", "2019-10-30 23:04:05"},
        {true, "20200229000000", "2020-02-29 00:00:00"},
        {true, "", ""},
        {true, "abc", ""},
        {true, "2019103023040", ""},
        {true, "201910302304051", ""},
        {true, "20191330230405", ""},
        {true, "20190230230405", ""},
        {true, "20191030250000", ""},
        {true, "2019-10-30 23:04:05", ""},
        {false, "2019-10-30 23:04:05", "2019-10-30 23:04:05"},
        {false, "1969-12-31 23:59:59", "1969-12-31 23:59:59"},
        {false, "2019-10-30 23:04", ""},
        {false, "2019-10-30T23:04:05", ""},
        {false, "2019-10-30 23:04:05x", ""},
        {false, "20191030230405", ""},
        {false, "2019-13-30 23:04:05", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The two parsers of a format must agree: where the Try form gives null the other throws,
        // and where it gives a time both give the same instant.
        TimeStampPtr tried = c.compact ? TimeStamp::TryParseCompactString(c.text)
                                       : TimeStamp::TryParseDateTimeString(c.text);
        if (c.expected.empty()) {
            EXPECT_EQ(tried, nullptr) << "row " << i << " [" << c.text << "]";
            if (c.compact)
                EXPECT_THROW(TimeStamp::ParseCompactString(c.text), Poco::SyntaxException) << "row " << i;
            else
                EXPECT_THROW(TimeStamp::ParseDateTimeString(c.text), Poco::SyntaxException) << "row " << i;
            // tried is null here, so going on would hit the ASSERT below and skip the remaining
            // rows.
            continue;
        }
        ASSERT_NE(tried, nullptr) << "row " << i << " [" << c.text << "]";
        EXPECT_EQ(tried->ToDateTimeString(), c.expected) << "row " << i;
        TimeStampPtr parsed = c.compact ? TimeStamp::ParseCompactString(c.text)
                                        : TimeStamp::ParseDateTimeString(c.text);
        ASSERT_NE(parsed, nullptr) << "row " << i;
        EXPECT_EQ(Micros(*parsed), Micros(*tried)) << "row " << i;
    }
}

TEST(TimeStampTest, ComparisonDifferenceAndEpochSeconds)
{
    const TimeStamp a = At("2019-10-30 12:00:00");
    const TimeStamp b = At("2019-10-30 12:00:01", 500);
    // Differences are signed microseconds: one second plus 500 is 1,000,500.
    EXPECT_EQ(b - a, 1000500);
    EXPECT_EQ(a - b, -1000500);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a >= b);

    TimeStamp copy(a);
    copy = b;
    EXPECT_EQ(copy - b, 0);
    EXPECT_EQ(a - At("2019-10-30 12:00:00"), 0);

    struct Case
    {
        std::string text;
        std::int64_t micros;
        // Whole seconds, cut toward zero: half a second before 1970 is -500,000 microseconds and
        // gives 0, where rounding down would give -1. The rows with 2147483648 and 4294967296 are
        // 2^31 and 2^32, the first values past signed and unsigned 32 bits.
        std::int64_t expected;
    };
    // Epoch seconds held in 32 bits wrapped in 2038.
    const std::vector<Case> cases = {
        {"1970-01-01 00:00:00", 0, 0},
        {"2019-10-30 12:00:00", 999999, 1572436800},
        {"2038-01-19 03:14:08", 0, 2147483648LL},
        {"2106-02-07 06:28:16", 0, 4294967296LL},
        {"1969-12-31 23:59:59", 500000, 0},
        {"1969-12-31 23:59:58", 0, -2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto t = std::make_shared<TimeStamp>(At(cases[i].text, cases[i].micros));
        EXPECT_EQ(TimeStamp::GetEpochTime(t), cases[i].expected) << "row " << i << " " << cases[i].text;
    }
    // Null gives 0, the same result as the epoch itself, so a caller cannot tell the two apart.
    EXPECT_EQ(TimeStamp::GetEpochTime(nullptr), 0);
}

TEST(TimeStampTest, IsElapsed)
{
    // Wide margins: only the direction of the clock matters.
    EXPECT_TRUE(TimeStamp::NowPlusMilliseconds(-60000)->IsElapsed(60000));
    // The LL suffix makes the whole product 64-bit: a hundred years is 3,153,600,000,000 ms, far
    // beyond a 32-bit int.
    EXPECT_TRUE(TimeStamp::NowPlusMilliseconds64(-3600000LL * 24 * 365 * 100)->IsElapsed(3600000LL * 24 * 365 * 99));
    EXPECT_FALSE(TimeStamp::NowPlusMilliseconds(-1000)->IsElapsed(3600000));
    EXPECT_FALSE(TimeStamp::NowPlusMilliseconds(3600000)->IsElapsed(0));
    // A start 3600 s ahead with an interval of -3700 s was due about 100 s ago.
    EXPECT_TRUE(TimeStamp::NowPlusMilliseconds(3600000)->IsElapsed(-3700000));
    // The two clock readings may be equal, so zero elapsed time has to count as elapsed.
    EXPECT_TRUE(TimeStamp::Now()->IsElapsed(0));
}

TEST(TimeStampTest, RoundToMinute)
{
    struct Case
    {
        std::string time;
        std::int64_t micros;
        std::string expected;
        std::int64_t expectedMicros;
    };
    // The whole seconds decide: 29 goes down and 30 goes up, so 29.999 s still goes down. The
    // microseconds are carried over unchanged, as in 12:00:59 plus 1, which becomes 12:01:00 plus
    // 1. Rounding up carries into the next day or year.
    const std::vector<Case> cases = {
        {"2019-10-30 12:00:29", 999000, "2019-10-30 12:00:00", 999000},
        {"2019-10-30 12:00:29", 700000, "2019-10-30 12:00:00", 700000},
        {"2019-10-30 12:00:30", 0, "2019-10-30 12:01:00", 0},
        {"2019-10-30 12:00:00", 123, "2019-10-30 12:00:00", 123},
        {"2019-10-30 12:00:59", 1, "2019-10-30 12:01:00", 1},
        {"2019-10-30 23:59:45", 0, "2019-10-31 00:00:00", 0},
        {"2019-12-31 23:59:30", 0, "2020-01-01 00:00:00", 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TimeStampPtr rounded = TimeStamp::RoundToMinute(At(c.time, c.micros));
        EXPECT_EQ(Micros(*rounded), Micros(At(c.expected, c.expectedMicros)))
            << "row " << i << " " << c.time << " +" << c.micros << "us gave " << rounded->ToDateTimeString();
    }
    EXPECT_EQ(Poco::DateTime(TimeStamp::NowRoundedToMinute()->GetTimestamp()).second(), 0);
}

TEST(TimeStampTest, NextIntervalTime)
{
    struct Case
    {
        int period;
        std::string time;
        std::int64_t micros;
        std::string expected;
        std::int64_t expectedMicros;
    };
    // The result is strictly later than the input, so 12:05:00 with a period of 5 moves on to
    // 12:10:00. For 12:03:20.250 the minute is 3 past a multiple of 5, so 2 minutes are added and
    // the seconds and milliseconds dropped, giving 12:05:00. Microseconds below one millisecond
    // stay: 999,999 leaves 999.
    const std::vector<Case> cases = {
        {5, "2019-10-30 12:03:20", 250000, "2019-10-30 12:05:00", 0},
        {5, "2019-10-30 12:05:00", 0, "2019-10-30 12:10:00", 0},
        {60, "2019-10-30 12:59:59", 0, "2019-10-30 13:00:00", 0},
        {60, "2019-10-30 12:00:00", 0, "2019-10-30 13:00:00", 0},
        {1, "2019-10-30 12:00:00", 0, "2019-10-30 12:01:00", 0},
        {10, "2019-10-30 23:55:10", 0, "2019-10-31 00:00:00", 0},
        {30, "2019-12-31 23:45:00", 0, "2020-01-01 00:00:00", 0},
        {30, "2019-10-30 12:29:59", 999999, "2019-10-30 12:30:00", 999},
        // A period of 0 divided by zero; it is taken as one minute.
        {0, "2019-10-30 12:03:20", 0, "2019-10-30 12:04:00", 0},
        {-5, "2019-10-30 12:03:20", 0, "2019-10-30 12:04:00", 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TimeStampPtr next = TimeStamp::GetNextIntervalTime(c.period, At(c.time, c.micros));
        EXPECT_EQ(Micros(*next), Micros(At(c.expected, c.expectedMicros)))
            << "row " << i << " P=" << c.period << " " << c.time << " gave " << next->ToDateTimeString();
    }

    // UTC boundaries are unaffected by a local summer-time change.
    test::ScopedTimeZone zone(kZoneWithDst);
    // The expected 01:00 UTC is the very moment local clocks go from 03:00 back to 02:00.
    TimeStampPtr next = TimeStamp::GetNextIntervalTime(60, At("2019-10-27 00:59:00"));
    EXPECT_EQ(next->ToDateTimeString(), "2019-10-27 01:00:00");
}

TEST(TimeStampTest, AddMinutesAndNowPlus)
{
    const TimeStamp t = At("2019-10-30 23:30:00", 5);
    EXPECT_EQ(Micros(*TimeStamp::AddMinutes(t, 45)), Micros(At("2019-10-31 00:15:00", 5)));
    EXPECT_EQ(Micros(*TimeStamp::AddMinutes(t, -1440)), Micros(At("2019-10-29 23:30:00", 5)));
    // The largest int as minutes: multiplying it by 60 in 32 bits would overflow, so the
    // conversion to microseconds has to be 64-bit.
    EXPECT_EQ(*TimeStamp::AddMinutes(t, 2147483647) - t, 2147483647LL * 60 * 1000000);

    // Taken before the call under test, so time passing between the two can only enlarge the
    // difference; hence the check for at least ten years and not for equality.
    const TimeStamp before;
    TimeStampPtr later = TimeStamp::NowPlusMilliseconds64(10LL * 365 * 24 * 3600 * 1000);
    EXPECT_GE(*later - before, 10LL * 365 * 24 * 3600 * 1000000);
}

TEST(TimeStampTest, DayStartAndSameDay)
{
    // At UTC+9 the local date changes at 15:00 UTC, so 23:00 UTC on the 30th is already the 31st
    // locally. A day start taken in local time would fail the first row.
    test::ScopedTimeZone zone("JST-9");
    struct Case
    {
        std::string time;
        int days;
        std::string expected;
    };
    // The offset counts calendar days: -90 from 30 October passes 30 September and 31 August and
    // reaches 1 August. The 1969 row lies before the epoch, where dividing toward zero would land
    // on 1970-01-01.
    const std::vector<Case> cases = {
        {"2019-10-30 23:00:00", 0, "2019-10-30 00:00:00"},
        {"2019-10-30 00:00:00", 0, "2019-10-30 00:00:00"},
        {"2019-10-30 23:59:59", 1, "2019-10-31 00:00:00"},
        {"2019-10-30 12:00:00", -90, "2019-08-01 00:00:00"},
        {"2020-03-01 01:00:00", -1, "2020-02-29 00:00:00"},
        {"1969-12-31 12:00:00", 0, "1969-12-31 00:00:00"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The input gets 999,999 microseconds and the expected value none, so a fraction left in
        // the result fails the row.
        TimeStampPtr start = TimeStamp::GetDayStart(At(cases[i].time, 999999), cases[i].days);
        EXPECT_EQ(Micros(*start), Micros(At(cases[i].expected))) << "row " << i << " " << cases[i].time;
    }

    EXPECT_TRUE(TimeStamp::IsSameDay(At("2019-10-30 00:00:00"), At("2019-10-30 23:59:59", 999999)));
    EXPECT_FALSE(TimeStamp::IsSameDay(At("2019-10-30 23:59:59", 999999), At("2019-10-31 00:00:00")));
    // 14:59 UTC is already the next day in Japan; the day is the UTC one.
    EXPECT_TRUE(TimeStamp::IsSameDay(At("2019-10-30 14:59:00"), At("2019-10-30 15:01:00")));
}

TEST(TimeStampTest, DayStartList)
{
    struct Case
    {
        const char* zone;
        std::string from;
        std::string to;
        std::vector<std::string> expected;
    };
    // Both end days are included and the time of day is ignored: 11:00 to 10:00 on one day still
    // gives that day. If the first day is after the last, the list is empty. In the summer-time
    // zone 27 October 2019 lasts 25 hours, yet the UTC day starts stay 24 hours apart.
    const std::vector<Case> cases = {
        {"UTC0", "2019-10-30 23:00:00", "2019-11-01 01:00:00",
         {"2019-10-30 00:00:00", "2019-10-31 00:00:00", "2019-11-01 00:00:00"}},
        {"UTC0", "2019-10-30 10:00:00", "2019-10-30 11:00:00", {"2019-10-30 00:00:00"}},
        {"UTC0", "2019-10-30 11:00:00", "2019-10-30 10:00:00", {"2019-10-30 00:00:00"}},
        {"UTC0", "2019-11-01 01:00:00", "2019-10-30 23:00:00", {}},
        {"UTC0", "2020-02-28 12:00:00", "2020-03-01 00:00:00",
         {"2020-02-28 00:00:00", "2020-02-29 00:00:00", "2020-03-01 00:00:00"}},
        {"UTC0", "2019-12-31 23:59:59", "2020-01-01 00:00:00", {"2019-12-31 00:00:00", "2020-01-01 00:00:00"}},
        {kZoneWithDst, "2019-10-26 12:00:00", "2019-10-28 12:00:00",
         {"2019-10-26 00:00:00", "2019-10-27 00:00:00", "2019-10-28 00:00:00"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        test::ScopedTimeZone zone(c.zone);
        std::shared_ptr<TimeStampList> list = TimeStamp::GetDayStartList(At(c.from), At(c.to));
        // Even the empty range must give a list and not null; the check also guards the
        // dereference below.
        ASSERT_NE(list, nullptr);
        std::vector<std::string> got;
        for (const auto& day : *list)
            got.push_back(day->ToDateTimeString());
        EXPECT_EQ(got, c.expected) << "row " << i << " " << c.from << " .. " << c.to;
    }
}

} // namespace
} // namespace tarn
