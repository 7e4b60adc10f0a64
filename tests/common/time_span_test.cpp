/*
 * Checks how TimeSpan::SplitByDay cuts a period into one span per calendar day. Start and end are
 * parsed from text, split, and turned back into text pairs, so that a mismatch is readable. The
 * function appends to the caller's list and returns false for a null or reversed period.
 */
#include "common/time_span.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

TimeStampPtr At(const std::string& text)
{
    return TimeStamp::ParseDateTimeString(text);
}

using Pair = std::pair<std::string, std::string>;

// Turns the spans into start and end texts in list order, because comparing the list itself would
// not compare the times in it.
std::vector<Pair> Texts(const TimeSpanList& list)
{
    std::vector<Pair> texts;
    for (const auto& span : list)
        texts.emplace_back(span->GetStart()->ToDateTimeString(), span->GetEnd()->ToDateTimeString());
    return texts;
}

TEST(TimeSpanTest, SplitByDay)
{
    struct Case
    {
        std::string from;
        std::string to;
        std::vector<Pair> expected;
    };
    // Both ends of a span are inclusive: a day closes at 23:59:59 and the next opens at 00:00:00,
    // one second later. A period that ends exactly at midnight therefore still gets a last span of
    // zero length.
    const std::vector<Case> cases = {
        {"2019-10-30 10:00:00", "2019-10-30 11:00:00", {{"2019-10-30 10:00:00", "2019-10-30 11:00:00"}}},
        {"2019-10-30 22:00:00", "2019-10-31 01:00:00",
         {{"2019-10-30 22:00:00", "2019-10-30 23:59:59"}, {"2019-10-31 00:00:00", "2019-10-31 01:00:00"}}},
        {"2019-10-30 22:00:00", "2019-11-01 01:00:00",
         {{"2019-10-30 22:00:00", "2019-10-30 23:59:59"},
          {"2019-10-31 00:00:00", "2019-10-31 23:59:59"},
          {"2019-11-01 00:00:00", "2019-11-01 01:00:00"}}},
        {"2019-10-30 00:00:00", "2019-10-31 00:00:00",
         {{"2019-10-30 00:00:00", "2019-10-30 23:59:59"}, {"2019-10-31 00:00:00", "2019-10-31 00:00:00"}}},
        {"2019-12-31 23:00:00", "2020-01-01 00:30:00",
         {{"2019-12-31 23:00:00", "2019-12-31 23:59:59"}, {"2020-01-01 00:00:00", "2020-01-01 00:30:00"}}},
    };
    const char* oldZone = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. Later oldZone is
    // only compared with null, to tell an unset TZ from an empty one.
    const std::string savedZone = oldZone != nullptr ? oldZone : "";
    // Summer time ends on 2019-10-27 locally; the days stay UTC days.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            TimeStampPtr from = At(c.from);
            TimeStampPtr to = At(c.to);
            TimeSpanList list;
            EXPECT_TRUE(TimeSpan::SplitByDay(from, to, list)) << "row " << i;
            EXPECT_EQ(Texts(list), c.expected) << "row " << i << " " << c.from << " .. " << c.to << " " << zone;
            ASSERT_FALSE(list.empty()) << "row " << i;
            // Compares the pointers, not the times: the outer ends must be the caller's own
            // objects, while the cuts between days are new ones.
            EXPECT_EQ(list.front()->GetStart(), from) << "row " << i;
            EXPECT_EQ(list.back()->GetEnd(), to) << "row " << i;
        }
    }
    if (oldZone != nullptr)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(TimeSpanTest, SplitByDayAppendsToTheList)
{
    TimeSpanList list;
    // The span already in the list must stay: one old span plus two days make 3.
    list.push_back(std::make_shared<TimeSpan>(At("2000-01-01 00:00:00"), At("2000-01-01 00:00:01")));
    EXPECT_TRUE(TimeSpan::SplitByDay(At("2019-10-30 22:00:00"), At("2019-10-31 01:00:00"), list));
    EXPECT_EQ(list.size(), 3u);
}

// A from on a later date than to walked the days forever.
TEST(TimeSpanTest, SplitByDayRefusesWhatItCannotSplit)
{
    TimeStampPtr t = At("2019-10-30 10:00:00");
    struct Case
    {
        TimeStampPtr from;
        TimeStampPtr to;
        bool accepted;
    };
    // Equal ends are accepted but add no span, unlike the zero-length last day of a longer period.
    // The fifth row is reversed by one second across midnight, the smallest step back to an
    // earlier date.
    const std::vector<Case> cases = {
        {t, t, true},
        {nullptr, t, false},
        {t, nullptr, false},
        {nullptr, nullptr, false},
        {At("2019-10-31 00:00:00"), At("2019-10-30 23:59:59"), false},
        {At("2020-01-01 10:00:00"), At("2019-10-30 10:00:00"), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TimeSpanList list;
        EXPECT_EQ(TimeSpan::SplitByDay(cases[i].from, cases[i].to, list), cases[i].accepted) << "row " << i;
        // A refused period must leave the list as it was, with no partial result.
        EXPECT_TRUE(list.empty()) << "row " << i;
    }
}

} // namespace
} // namespace tarn
