#include "acquisition/summary_manager.h"

#include "summary_test_support.h"
#include "support/c_library_allocator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using test::Utc;
using Clocked = test::ClockedSummaryManager;

// Each line is in the text, after the one before.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, from);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        if (found != std::string::npos)
            from = found + line.size();
    }
}

TEST(SummaryManagerTest, DelaysToTheNextBoundary)
{
    struct Case
    {
        int period;
        TimeStampPtr now;
        long delay;
    };
    const std::vector<Case> cases = {
        {5, Utc("10:07:23.456"), 156544},  {60, Utc("10:00:00"), 3600000},   {5, Utc("10:10:00"), 300000},
        {1, Utc("10:10:59.999"), 1},       {10, Utc("10:07:23.456"), 156544}, {30, Utc("10:59:59.990"), 10},
        {5, Utc("10:09:59.990"), 10},      {60, Utc("10:30:00"), 1800000},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SummaryManager::NextSummaryDelay(cases[i].period, *cases[i].now), cases[i].delay)
            << i << " period " << cases[i].period << " [" << cases[i].now->Format("%H:%M:%S.%i") << "]";
}

TEST(SummaryManagerTest, LabelsOfTicksAndOfTheFinalSummary)
{
    struct Case
    {
        int period;
        TimeStampPtr time;
        std::string tick;  // TickLabel
        std::string final; // NextBoundary
    };
    const std::vector<Case> cases = {
        {5, Utc("10:10:00"), "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
        {5, Utc("10:09:59.990"), "2024-01-05 10:10:00", "2024-01-05 10:10:00"},
        {5, Utc("10:10:29.999"), "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
        // A late tick keeps the boundary at or before it.
        {5, Utc("10:12:40"), "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
        {5, Utc("10:14:30"), "2024-01-05 10:15:00", "2024-01-05 10:15:00"},
        {60, Utc("10:59:31"), "2024-01-05 11:00:00", "2024-01-05 11:00:00"},
        {60, Utc("10:30:00"), "2024-01-05 10:00:00", "2024-01-05 11:00:00"},
        {1, Utc("23:59:59.999"), "2024-01-06 00:00:00", "2024-01-06 00:00:00"},
        {10, Utc("00:04:59"), "2024-01-05 00:00:00", "2024-01-05 00:10:00"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " period " + std::to_string(c.period) + " [" +
                     c.time->Format("%H:%M:%S.%i") + "]");
        const TimeStampPtr tick = SummaryManager::TickLabel(c.period, *c.time);
        EXPECT_EQ(tick->ToDateTimeString(), c.tick);
        EXPECT_EQ(tick->GetTimestamp().epochMicroseconds() % 60000000, 0);
        const TimeStampPtr final = SummaryManager::NextBoundary(c.period, *c.time);
        EXPECT_EQ(final->ToDateTimeString(), c.final);
        EXPECT_EQ(final->GetTimestamp().epochMicroseconds() % 60000000, 0);
    }
}

TEST(SummaryManagerTest, TicksSummariseEachBoundaryOnce)
{
    struct Case
    {
        std::string name;
        std::vector<TimeStampPtr> ticks;
        std::vector<std::string> summarised;
        std::vector<std::string> logged;    // in this order
        std::vector<std::string> notLogged;
        std::vector<size_t> steps; // ticks after a step: the monotonic clock moved a period only
    };
    const std::string notLater = ", its values stay for the next period.";
    const std::string noRow = "more than a day back";
    const std::string ahead = "[WARN] SummaryManager Clock set ahead [";
    const std::string goOn = "] seconds, summaries go on at the new clock.";
    const std::vector<Case> cases = {
        {"on time",
         {Utc("10:05:00"), Utc("10:10:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00"},
         {"SummaryManager Start Summary [2024-01-05 10:10:00]", "ServerSendManager RequestSummaryLogSend",
          "SummaryManager End Summary", "SummaryManager Set next time [300000]"},
         {"missed", notLater, "Clock set ahead"},
         {}},
        // A tick a second early re-armed for the boundary it had summarised:
        // the next tick, on that boundary, was held with a Warn line.
        {"an early tick waits for the boundary after the one it summarised",
         {Utc("10:05:00"), Utc("10:09:59.990"), Utc("10:15:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
         {"SummaryManager Start Summary [2024-01-05 10:10:00]", "SummaryManager Set next time [300010]",
          "SummaryManager Start Summary [2024-01-05 10:15:00]", "SummaryManager Set next time [300000]"},
         {"missed", notLater, "Set next time [10]"},
         {}},
        {"late tick",
         {Utc("10:05:00"), Utc("10:12:40")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00"},
         {"SummaryManager Start Summary [2024-01-05 10:10:00]", "SummaryManager Set next time [140000]"},
         {"missed", notLater},
         {}},
        {"a missed boundary the monotonic clock passed",
         {Utc("10:05:00"), Utc("10:15:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:15:00"},
         {"SummaryManager Summary boundary missed [2024-01-05 10:10:00]",
          "SummaryManager Start Summary [2024-01-05 10:15:00]"},
         {notLater, noRow, "Clock set ahead"},
         {}},
        {"clock set back a quarter of an hour",
         {Utc("10:05:00"), Utc("10:10:00"), Utc("09:55:00"), Utc("10:00:00"), Utc("10:10:00"), Utc("10:15:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
         {"SummaryManager Summary [2024-01-05 09:55:00] not later than the last summary [2024-01-05 10:10:00]",
          "SummaryManager Summaries resume [2024-01-05 10:15:00] after the last summary [2024-01-05 10:10:00], [3] "
          "periods held.",
          "SummaryManager Start Summary [2024-01-05 10:15:00]"},
         {"missed", "Summary [2024-01-05 10:00:00] not later", "Summary [2024-01-05 10:10:00] not later",
          "start again"},
         {}},
        // A forward step was taken for missed periods, each given a row of a
        // few seconds' increase spread over the whole jump. Then the first
        // tick after a step of 30 s or more got no row at all.
        {"clock set ahead a day to the minute: the tick's period gets its row under the new clock's label",
         {Utc("10:05:00"), Utc("10:05:00", 6), Utc("10:10:00", 6)},
         {"2024-01-05 10:05:00", "2024-01-06 10:05:00", "2024-01-06 10:10:00"},
         {ahead + "86100" + goOn + " No row for the periods [2024-01-05 10:10:00] to [2024-01-06 10:00:00] count "
                               "[287]\n",
          "SummaryManager Start Summary [2024-01-06 10:05:00]", "SummaryManager Set next time [300000]",
          "SummaryManager Start Summary [2024-01-06 10:10:00]"},
         {notLater, noRow, "missed"},
         {1}},
        {"clock set ahead a day and a period",
         {Utc("10:05:00"), Utc("10:10:00", 6), Utc("10:15:00", 6)},
         {"2024-01-05 10:05:00", "2024-01-06 10:10:00", "2024-01-06 10:15:00"},
         {ahead + "86400" + goOn + " No row for the periods [2024-01-05 10:10:00] to [2024-01-06 10:05:00] count "
                               "[288]\n"},
         {notLater, noRow, "missed"},
         {1}},
        {"clock set ahead 26 hours",
         {Utc("10:00:00"), Utc("12:00:00", 6), Utc("12:05:00", 6)},
         {"2024-01-05 10:00:00", "2024-01-06 12:00:00", "2024-01-06 12:05:00"},
         {ahead + "93300" + goOn + " No row for the periods [2024-01-05 10:05:00] to [2024-01-06 11:55:00] count "
                               "[311]\n",
          "SummaryManager Start Summary [2024-01-06 12:00:00]", "SummaryManager Start Summary [2024-01-06 12:05:00]"},
         {notLater, noRow, "missed"},
         {1}},
        {"clock set ahead, the tick early for a boundary of the new clock: summarised",
         {Utc("10:05:00"), Utc("10:19:59.990"), Utc("10:25:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:20:00", "2024-01-05 10:25:00"},
         {ahead + "599" + goOn + " No row for the periods [2024-01-05 10:10:00] to [2024-01-05 10:15:00] count "
                             "[2]\n",
          "SummaryManager Start Summary [2024-01-05 10:20:00]", "SummaryManager Set next time [300010]"},
         {notLater, "missed"},
         {1}},
        {"clock set ahead less than a period: the period the monotonic clock ran through has its row",
         {Utc("10:05:00"), Utc("10:13:00"), Utc("10:15:00")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00", "2024-01-05 10:15:00"},
         {ahead + "180" + goOn + "\n", "SummaryManager Start Summary [2024-01-05 10:10:00]",
          "SummaryManager Set next time [120000]", "SummaryManager Start Summary [2024-01-05 10:15:00]"},
         {notLater, "missed", "No row"},
         {1}},
        {"clock set ahead less than the step bound: boundaries are missed ones",
         {Utc("10:05:00"), Utc("10:10:20"), Utc("10:15:20"), Utc("10:25:20")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00", "2024-01-05 10:15:00", "2024-01-05 10:25:00"},
         {"SummaryManager Summary boundary missed [2024-01-05 10:20:00]"},
         {notLater, "Clock set ahead"},
         {1}},
        {"a tick two days late, the monotonic clock passing them too",
         {Utc("10:05:00"), Utc("10:05:00", 7)},
         {"2024-01-05 10:05:00", "2024-01-07 10:05:00"},
         {"SummaryManager Summary boundaries missed [2024-01-05 10:10:00] to [2024-01-07 10:00:00] count [575]",
          "SummaryManager Summary boundaries more than a day back get no row [2024-01-05 10:10:00] to "
          "[2024-01-06 10:05:00] count [288]"},
         {notLater, "Clock set ahead"},
         {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        test::LogCapture log;
        {
            Clocked manager;
            for (size_t t = 0; t < c.ticks.size(); ++t) {
                if (std::find(c.steps.begin(), c.steps.end(), t) != c.steps.end())
                    manager.TickAfterStep(c.ticks[t], 5 * 60 * 1000000LL);
                else
                    manager.TickAt(c.ticks[t]);
            }
            EXPECT_EQ(manager.Summarised(), c.summarised);
        }
        const std::string text = log.Text();
        ExpectInOrder(text, c.logged);
        for (const std::string& line : c.notLogged)
            EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// A clock set back held the summaries until it caught up, and every held
// tick logged its own line: one a period for as long as the step.
TEST(SummaryManagerTest, AClockSetBackIsLoggedOnceWhenSeenAndOnceWhenSummariesResume)
{
    struct Case
    {
        std::string name;
        int period;
        std::vector<TimeStampPtr> ticks;
        std::vector<std::string> summarised;
        std::vector<std::string> logged; // in this order, one step back each pair
    };
    // One-minute ticks at 10:10 to 10:12, ten minutes back to 10:03, on to
    // 10:12 held, and 10:13.
    std::vector<TimeStampPtr> tenMinutesBack = {Utc("10:10"), Utc("10:11"), Utc("10:12")};
    for (int minute = 3; minute <= 13; ++minute)
        tenMinutesBack.push_back(Utc("10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute)));
    const std::string held = "[WARN] SummaryManager Summary [";
    const std::string resumed = "[INFO] SummaryManager Summaries resume [";
    const std::vector<Case> cases = {
        {"one-minute periods, ten minutes back",
         1,
         tenMinutesBack,
         {"2024-01-05 10:10:00", "2024-01-05 10:11:00", "2024-01-05 10:12:00", "2024-01-05 10:13:00"},
         {held + "2024-01-05 10:03:00] not later than the last summary [2024-01-05 10:12:00], its values stay for "
                 "the next period.",
          resumed + "2024-01-05 10:13:00] after the last summary [2024-01-05 10:12:00], [10] periods held."}},
        {"five-minute periods, set back twice",
         5,
         {Utc("10:05"), Utc("10:10"), Utc("09:55"), Utc("10:00"), Utc("10:05"), Utc("10:10"), Utc("10:15"),
          Utc("10:20"), Utc("10:05"), Utc("10:10"), Utc("10:15"), Utc("10:20"), Utc("10:25")},
         {"2024-01-05 10:05:00", "2024-01-05 10:10:00", "2024-01-05 10:15:00", "2024-01-05 10:20:00",
          "2024-01-05 10:25:00"},
         {held + "2024-01-05 09:55:00] not later than the last summary [2024-01-05 10:10:00]",
          resumed + "2024-01-05 10:15:00] after the last summary [2024-01-05 10:10:00], [4] periods held.",
          held + "2024-01-05 10:05:00] not later than the last summary [2024-01-05 10:20:00]",
          resumed + "2024-01-05 10:25:00] after the last summary [2024-01-05 10:20:00], [4] periods held."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        {
            Clocked manager;
            manager.SetNow(c.ticks.front());
            manager.StartSummary(c.period);
            for (const TimeStampPtr& tick : c.ticks)
                manager.TickAt(tick);
            EXPECT_EQ(manager.Summarised(), c.summarised);
        }
        const std::string text = log.Text();
        const size_t steps = c.logged.size() / 2;
        EXPECT_EQ(steps, test::Count(text, "not later than the last summary")) << text;
        EXPECT_EQ(steps, test::Count(text, "Summaries resume")) << text;
        ExpectInOrder(text, c.logged);
    }
}

// Set back 200 days (or 2), the summaries held until the clock caught up:
// no summary, row or day file for as long, and the stop dropped the held
// values.
TEST(SummaryManagerTest, AClockSetBackFarStartsTheSummariesAgainAtTheNewClock)
{
    struct Case
    {
        std::string name;
        std::int64_t backMinutes;
        int ticksAfter;   // ticks of the timer after the step, one a period
        int stopMinutes;  // the stop, in minutes of the timer after the step's tick
        std::vector<std::int64_t> labels; // after 10:00, 10:05 and 10:10, in minutes from 10:00
        size_t held;      // "not later than the last summary" lines
        std::string resumed; // the resume line's count, empty: none
        size_t restarted; // "start again" lines
    };
    const std::int64_t day = 24 * 60;
    const std::vector<Case> cases = {
        {"10 minutes back: held, then resumed", 10, 4, 22, {15, 20, 25}, 1, "[2]", 0},
        {"10 minutes back, stopped while held: the held values go after the last summary",
         10, 1, 7, {15}, 1, "[1]", 0},
        // The first tick after the step, on its boundary, got no row.
        {"2 hours back: again at the new clock", 120, 3, 17, {-105, -100, -95, -90}, 0, "", 1},
        {"2 hours back, stopped before a tick", 120, 0, 1, {-105}, 0, "", 1},
        {"2 days back", 2 * day, 3, 17, {15 - 2 * day, 20 - 2 * day, 25 - 2 * day, 30 - 2 * day}, 0, "", 1},
        {"200 days back", 200 * day, 3, 17, {15 - 200 * day, 20 - 200 * day, 25 - 200 * day, 30 - 200 * day}, 0, "",
         1},
    };
    const TimeStampPtr base = Utc("10:00");
    const auto at = [&](std::int64_t minutes, int seconds = 0) {
        return std::make_shared<TimeStamp>(base->GetTimestamp() +
                                           (minutes * 60 + seconds) * Poco::Timestamp::resolution());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::vector<std::string> expected = {"2024-01-05 10:00:00", "2024-01-05 10:05:00", "2024-01-05 10:10:00"};
        for (std::int64_t minutes : c.labels)
            expected.push_back(at(minutes)->ToDateTimeString());
        {
            Clocked manager;
            manager.AddSummaryChannel(std::make_shared<SummaryChannel>(1));
            manager.SetNow(at(0));
            manager.StartSummary(5);
            for (int minutes = 0; minutes <= 10; minutes += 5)
                manager.TickAt(at(minutes));
            // Set back just after the 10:10 tick; the timer goes on a period
            // a tick, as it counts on the monotonic clock.
            for (int tick = 1; tick <= c.ticksAfter; ++tick)
                manager.TickAt(at(10 + 5 * tick - c.backMinutes));
            manager.StopAt(at(10 + c.stopMinutes - c.backMinutes, 30));
            EXPECT_EQ(manager.Summarised(), expected);
        }
        const std::string text = log.Text();
        EXPECT_EQ(c.held, test::Count(text, "not later than the last summary")) << text;
        EXPECT_EQ(c.resumed.empty() ? 0u : 1u, test::Count(text, "Summaries resume [")) << text;
        if (!c.resumed.empty()) {
            EXPECT_EQ(1u, test::Count(text, "after the last summary [2024-01-05 10:10:00], " + c.resumed +
                                                " periods held."))
                << text;
        }
        EXPECT_EQ(c.restarted, test::Count(text, "summaries start again at the new clock.")) << text;
        const std::string warned = c.ticksAfter > 0 ? at(15 - c.backMinutes)->ToDateTimeString() : expected[3];
        if (c.restarted > 0) {
            EXPECT_EQ(1u, test::Count(text, "[WARN] SummaryManager Summary [" + warned +
                                                "] more than [15] minutes before the last summary "
                                                "[2024-01-05 10:10:00], summaries start again at the new clock."))
                << text;
        }
    }
}

TEST(SummaryManagerTest, StopRunsTheFinalSummaryOnlyWithChannels)
{
    test::LogCapture log(1);
    Clocked manager;
    manager.SetNow(Utc("10:12:40"));
    manager.StopSummary();
    EXPECT_TRUE(manager.Summarised().empty());

    manager.AddSummaryChannel(nullptr);
    manager.StopSummary();
    EXPECT_TRUE(manager.Summarised().empty());

    manager.AddSummaryChannel(std::make_shared<SummaryChannel>(1));
    manager.StopSummary();
    EXPECT_EQ(manager.Summarised(), std::vector<std::string>{"2024-01-05 10:15:00"});
    // The channels are dropped after the final summary.
    manager.StopSummary();
    EXPECT_EQ(manager.Summarised().size(), 1u);
    const std::string text = log.Text();
    const size_t stop = text.find("SummaryManager Stop summary.\n");
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_EQ(text.find("SummaryManager Stop summary.", stop + 1), std::string::npos) << text;
    EXPECT_NE(text.find("SummaryManager Start Summary [2024-01-05 10:15:00]", stop), std::string::npos) << text;
}

TEST(SummaryManagerTest, LoggingRestartedInsideAPeriodDoesNotSummariseItsBoundaryAgain)
{
    test::LogCapture log(1);
    Clocked manager;
    manager.AddSummaryChannel(std::make_shared<SummaryChannel>(1));
    manager.SetNow(Utc("10:12:40"));
    manager.StopSummary();
    manager.AddSummaryChannel(std::make_shared<SummaryChannel>(1));
    manager.TickAt(Utc("10:15:00"));
    manager.TickAt(Utc("10:20:00"));
    EXPECT_EQ(manager.Summarised(), (std::vector<std::string>{"2024-01-05 10:15:00", "2024-01-05 10:20:00"}));
    EXPECT_TRUE(log.Contains("Summary [2024-01-05 10:15:00] not later than the last summary [2024-01-05 10:15:00]"))
        << log.Text();
}

// The real timer: armed from the clock, it ticks on its own thread, re-arms
// for the next boundary, and a stop waits for a running tick.
TEST(SummaryManagerTest, TimerTicksOnItsOwnThreadUntilStopped)
{
    test::LogCapture log;
    Clocked manager;
    manager.AddSummaryChannel(std::make_shared<SummaryChannel>(1));
    // 10 ms before a boundary: the first tick comes 10 ms after the start.
    // Every summary moves the clock on a period, to 10 ms before the next
    // boundary, so every later tick comes 10 ms after the one before.
    manager.SetNow(Utc("10:09:59.990"));
    std::mutex mutex;
    std::vector<std::string> summarised;
    manager.SetErrorRateWriter([&](const TimeStampPtr& time) {
        std::lock_guard<std::mutex> lock(mutex);
        summarised.push_back(time->ToDateTimeString());
        manager.SetNow(TimeStamp::AddMinutes(*Utc("10:09:59.990"), 5 * static_cast<int>(summarised.size())));
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return summarised.size();
    };
    manager.StartSummary(5);
    // Waits for a second tick, which proves the first one re-armed the timer;
    // the stop then races a later tick's own re-arm.
    const Poco::Timestamp started;
    while (count() < 2 && !started.isElapsed(30 * Poco::Timestamp::resolution()))
        std::this_thread::yield();
    EXPECT_GE(count(), 2u);
    manager.StopSummary();
    const size_t ticks = count();
    manager.SetErrorRateWriter(nullptr);
    // Each boundary once, one period apart, the final summary last.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(summarised.size(), 3u);
    EXPECT_EQ(ticks, summarised.size());
    for (size_t i = 0; i < summarised.size(); ++i)
        EXPECT_EQ(summarised[i], TimeStamp::AddMinutes(*Utc("10:10"), 5 * static_cast<int>(i))->ToDateTimeString())
            << i;
    const std::string text = log.Text();
    EXPECT_NE(text.find("SummaryManager Set next time [10]"), std::string::npos) << text;
    EXPECT_EQ(1u, test::Count(text, "SummaryManager Stop summary.")) << text;
    EXPECT_EQ(text.find("Clock set ahead"), std::string::npos) << text;
}

// Of the whole pages inside these blocks, how many are resident.
size_t ResidentInsidePages(const std::vector<std::uintptr_t>& blocks, size_t blockSize, size_t& pages)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    size_t resident = 0;
    pages = 0;
    for (const std::uintptr_t block : blocks) {
        // The allocator's own words at the start of a free block stay.
        const std::uintptr_t from = (block + 64 + page - 1) / page * page;
        const std::uintptr_t to = (block + blockSize) / page * page;
        std::vector<unsigned char> in((to - from) / page);
        if (in.empty() || ::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0)
            continue;
        pages += in.size();
        for (const unsigned char bit : in)
            resident += bit & 1;
    }
    return resident;
}

// A box that only polls neither restarts its logging nor takes a large
// request: the holes its threads left in the arenas stayed resident all day.
TEST(SummaryManagerTest, ATickGivesTheFreePagesInsideTheArenasBack)
{
    if (!test::kCLibraryAllocator)
        GTEST_SKIP() << "not the C library's allocator";
    // Below the size that gets a mapping of its own: these come from an arena.
    const size_t size = 64 * 1024;
    std::vector<void*> kept;
    std::vector<std::uintptr_t> freed;
    for (int i = 0; i < 32; ++i) {
        // Every other block stays, so the freed ones are holes between
        // blocks in use, not the arena's free end.
        void* stays = std::malloc(size);
        void* goes = std::malloc(size);
        ASSERT_TRUE(stays != nullptr && goes != nullptr);
        std::fill_n(static_cast<char*>(stays), size, 1);
        std::fill_n(static_cast<char*>(goes), size, 1);
        kept.push_back(stays);
        freed.push_back(reinterpret_cast<std::uintptr_t>(goes));
    }
    Clocked manager;
    manager.TickAt(Utc("10:05:00"));
    for (const std::uintptr_t block : freed)
        std::free(reinterpret_cast<void*>(block));
    size_t pages = 0;
    const size_t before = ResidentInsidePages(freed, size, pages);
    ASSERT_GT(pages, 0u);
    ASSERT_GE(before * 10, pages * 9) << before << " of " << pages << " resident once freed";
    manager.TickAt(Utc("10:10:00"));
    const size_t after = ResidentInsidePages(freed, size, pages);
    EXPECT_LE(after * 4, pages) << after << " of " << pages << " still resident after the tick";
    for (void* block : kept)
        std::free(block);
}

TEST(SummaryManagerTest, StartTakesAPeriodOfAtLeastOneMinute)
{
    struct Case
    {
        int given;
        int period;
        bool error;
    };
    const std::vector<Case> cases = {{0, 5, true}, {-3, 5, true}, {1, 1, false}, {60, 60, false}, {10, 10, false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " period " + std::to_string(cases[i].given));
        test::LogCapture log(1);
        Clocked manager;
        EXPECT_EQ(manager.GetPeriod(), SummaryManager::kDefaultPeriod);
        manager.StartSummary(cases[i].given);
        EXPECT_EQ(manager.GetPeriod(), cases[i].period);
        // A second start keeps the running timer and only changes the period.
        manager.StartSummary(30);
        EXPECT_EQ(manager.GetPeriod(), 30);
        manager.StopSummary();
        EXPECT_EQ(log.Contains("SummaryManager StartSummary invalid period [" + std::to_string(cases[i].given) + "]"),
                  cases[i].error)
            << log.Text();
    }
}

} // namespace
} // namespace tarn
