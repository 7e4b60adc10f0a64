#include "acquisition/measurement_value_manager.h"
#include "acquisition/summary_channel.h"
#include "acquisition/summary_device.h"
#include "acquisition/summary_manager.h"

#include "cloud/sender_test_support.h"
#include "database/database_test_support.h"
#include "summary_test_support.h"
#include "support/test_support.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/summary_database.h"

#include <gtest/gtest.h>

#include <Poco/Format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Clocked = ClockedSummaryManager;

// The rows of a device in the day file, read with the sqlite3 tool: one line
// "time|valueId|branchNo|value|scale|fs|deviceId|sent" each, by time and item.
std::string StoredRows(const std::string& physicalId, int day = 5)
{
    const std::string path = SummaryDatabase::GetInstance()->GetDatabaseFilePath(*Utc("00:00", day));
    return Sqlite(path, "SELECT substr(time, 12), valueId, branchNo, value, scale, fs, deviceId, sent, commonId = "
                        "physicalId || branchNo || valueId FROM measurement_log WHERE physicalId = '" +
                            physicalId + "' ORDER BY time, valueId, branchNo;");
}

struct Tree
{
    explicit Tree(const std::string& key) : device(std::make_shared<SummaryDevice>(key))
    {
        channel->AddSummaryDevice(device);
        manager.AddSummaryChannel(channel);
    }
    void Add(const std::string& clock, const std::string& itemCode, double value, const std::string& unit = "kW",
             int day = 5)
    {
        device->AddSummaryData(Utc(clock, day), "01", itemCode, 0, unit, nullptr, 9, value);
    }

    Clocked manager;
    std::shared_ptr<SummaryChannel> channel = std::make_shared<SummaryChannel>(9);
    std::shared_ptr<SummaryDevice> device;
};

TEST(SummaryTreeTest, RowsReachTheDayFileThroughTheStore)
{
    Tree tree("0901");
    tree.manager.TickAt(Utc("10:00"));
    tree.Add("10:01", "111202", 1);
    tree.Add("10:01", "114202", 100, "kWh");
    tree.Add("10:02", "111202", 3);
    tree.Add("10:02", "113202", 7, "kWh");
    tree.Add("10:03", "114202", 110, "kWh");
    tree.Add("10:03", "", 5);
    tree.manager.TickAt(Utc("10:05"));
    tree.Add("10:06", "114202", 130, "kWh");
    tree.Add("10:07", "111202", 6);
    tree.manager.TickAt(Utc("10:09:59.990"));
    tree.Add("10:12", "114202", 160, "kWh");
    tree.manager.StopAt(Utc("10:12:40"));
    EXPECT_EQ(StoredRows("0901"), "10:05:00|111202|01|2000.0|2|3|9|0|1\n"
                                  "10:05:00|113202|01|7.0|2|0|9|0|1\n"
                                  "10:05:00|114202|01|24000.0|2|3|9|0|1\n"
                                  "10:10:00|111202|01|6000.0|2|3|9|0|1\n"
                                  "10:10:00|114202|01|26000.0|2|3|9|0|1\n"
                                  "10:15:00|114202|01|0.0|2|0|9|0|1");
}

// A second tick on a boundary used to replace its rows by a partial period.
TEST(SummaryTreeTest, ABoundarySummarisedAgainKeepsItsRowsAndTheValuesGoOn)
{
    Tree tree("0902");
    tree.manager.TickAt(Utc("10:00"));
    tree.Add("10:06", "111202", 2);
    tree.manager.TickAt(Utc("10:09:59.990"));
    tree.Add("10:09:59.995", "111202", 4);
    tree.manager.TickAt(Utc("10:10:00"));
    tree.Add("10:11", "111202", 8);
    tree.manager.TickAt(Utc("10:15"));
    // The clock set back ten minutes: the values wait for a later boundary,
    // and the stop while they wait writes them after the last summary.
    tree.Add("10:16", "111202", 10);
    tree.manager.TickAt(Utc("10:05"));
    tree.Add("10:06", "111202", 20);
    tree.manager.TickAt(Utc("10:10"));
    tree.Add("10:11", "111202", 30);
    tree.manager.StopAt(Utc("10:12"));
    tree.manager.AddSummaryChannel(tree.channel);
    tree.manager.TickAt(Utc("10:20"));
    tree.manager.StopAt(Utc("10:21"));
    EXPECT_EQ(StoredRows("0902"), "10:10:00|111202|01|2000.0|2|3|9|0|1\n"
                                  "10:15:00|111202|01|6000.0|2|3|9|0|1\n"
                                  "10:20:00|111202|01|20000.0|2|3|9|0|1");
}

TEST(SummaryTreeTest, AMissedBoundarySpreadsTheCounterAndKeepsThePeriodValues)
{
    Tree tree("0903");
    tree.manager.TickAt(Utc("10:05"));
    tree.Add("10:06", "114202", 100, "kWh");
    tree.Add("10:07", "111202", 4);
    tree.Add("10:12", "111202", 8);
    tree.manager.TickAt(Utc("10:15"));
    tree.Add("10:16", "114202", 200, "kWh");
    tree.manager.StopAt(Utc("10:17"));
    EXPECT_EQ(StoredRows("0903"), "10:10:00|114202|01|40000.0|2|3|9|0|1\n"
                                  "10:15:00|111202|01|6000.0|2|3|9|0|1\n"
                                  "10:15:00|114202|01|50000.0|2|3|9|0|1\n"
                                  "10:20:00|114202|01|0.0|2|0|9|0|1");
}

// The clock set ahead 26 hours was taken for 26 hours of missed periods:
// the counter spread the few minutes' rise over a day of rows, each claiming
// a measurement that was never made.
TEST(SummaryTreeTest, AClockSetAheadGivesTheJumpedPeriodsNoRowAndTheRiseToTheNext)
{
    LogCapture log;
    Tree tree("0905");
    tree.manager.TickAt(Utc("10:00"));
    // The counter rises two a minute.
    tree.manager.SetNow(Utc("10:01"));
    tree.Add("10:01", "114202", 100, "kWh");
    // Set ahead 26 hours; the tick comes when the monotonic clock reaches the
    // boundary, four minutes on: the period it closes has its row under the
    // new clock's label.
    tree.manager.TickAfterStep(Utc("12:05", 6), 4 * 60 * 1000000LL);
    tree.manager.SetNow(Utc("12:06", 6));
    tree.Add("12:06", "114202", 110, "kWh", 6);
    tree.manager.TickAt(Utc("12:10", 6));
    tree.manager.SetNow(Utc("12:11", 6));
    tree.Add("12:11", "114202", 120, "kWh", 6);
    tree.manager.StopAt(Utc("12:12", 6));
    const std::string text = log.Text();
    EXPECT_EQ(1U, Count(text, "[WARN] SummaryManager Clock set ahead [93600] seconds, summaries go on at the new "
                              "clock. No row for the periods [2024-01-05 10:05:00] to [2024-01-06 12:00:00] count "
                              "[312]\n"))
        << text;
    EXPECT_EQ(0U, Count(text, "missed")) << text;
    // No row in the jump; the first boundary after it has the rise of the
    // period the monotonic clock ran through, the next one its own.
    const std::string firstDay = SummaryDatabase::GetInstance()->GetDatabaseFilePath(*Utc("00:00"));
    if (FileUtil::Exists(firstDay) &&
        Sqlite(firstDay, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'measurement_log';") == "1") {
        EXPECT_EQ(0U, Count(StoredRows("0905"), "114202"));
    }
    EXPECT_EQ(StoredRows("0905", 6), "12:05:00|114202|01|8000.0|2|3|9|0|1\n"
                                     "12:10:00|114202|01|10000.0|2|3|9|0|1\n"
                                     "12:15:00|114202|01|0.0|2|0|9|0|1");
}

// The rows of one item of a device in the day files of the given days, as
// "HH:MM:SS|value|fs" lines by time, with the day's date before the time.
std::vector<std::string> ItemRows(const std::string& physicalId, const std::string& itemCode,
                                  const std::vector<TimeStampPtr>& days)
{
    std::vector<std::string> rows;
    std::vector<std::string> seen;
    for (const TimeStampPtr& day : days) {
        const std::string path = SummaryDatabase::GetInstance()->GetDatabaseFilePath(*day);
        if (std::find(seen.begin(), seen.end(), path) != seen.end())
            continue;
        seen.push_back(path);
        const std::string text = Sqlite(path, "SELECT time, value, fs FROM measurement_log WHERE physicalId = '" +
                                                  physicalId + "' AND valueId = '" + itemCode + "' ORDER BY time;");
        for (const std::string& line : StringUtil::Split(text, '\n')) {
            if (!line.empty())
                rows.push_back(line);
        }
    }
    return rows;
}

// The counter rose over the held minutes and the clock went back 600 s just
// after the 10:04 tick: the 10:04 row took the increase over a gap of about
// a second (+1,754,092.3) and the 10:05 row a negative rest (-1,744,092.3).
// Set back further, the summaries held for as long as the step.
TEST(SummaryTreeTest, AClockSetBackGivesARisingCounterNoNegativeRowAndSummariesGoOn)
{
    struct Case
    {
        std::string key;
        std::string name;
        int period;
        std::int64_t backSeconds;
        int stepMinute; // the step comes 50 ms after this minute's tick
    };
    const std::int64_t day = 86400;
    const std::vector<Case> cases = {
        {"0921", "one-minute periods, 600 s back just after the 10:04 tick", 1, 600, 4},
        {"0922", "10 minutes back", 5, 600, 10},
        {"0923", "2 hours back", 5, 7200, 10},
        {"0924", "2 days back", 5, 2 * day, 10},
        {"0925", "200 days back", 5, 200 * day, 10},
    };
    // The device is polled every ten seconds, a second after the full ten of
    // the monotonic clock; its counter rises 10 a minute; an hour runs.
    constexpr std::int64_t kMinuteMs = 60000;
    constexpr std::int64_t kPollMs = 10000;
    constexpr std::int64_t kRunMs = 60 * kMinuteMs;
    constexpr double kRise = 10;
    const TimeStampPtr base = Utc("10:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet(2);
        Tree tree(c.key);
        const std::int64_t stepAt = c.stepMinute * kMinuteMs + 50;
        const auto wall = [&](std::int64_t realMs) {
            const std::int64_t ms = realMs - (realMs >= stepAt ? c.backSeconds * 1000 : 0);
            return std::make_shared<TimeStamp>(base->GetTimestamp() + ms * 1000);
        };
        tree.manager.SetNow(wall(0));
        tree.manager.StartSummary(c.period);
        std::int64_t nextTick = SummaryManager::NextSummaryDelay(c.period, *wall(0));
        std::int64_t nextPoll = 1000;
        while (std::min(nextTick, nextPoll) < kRunMs) {
            if (nextTick <= nextPoll) {
                // The timer counts on the monotonic clock from each tick.
                const TimeStampPtr now = wall(nextTick);
                tree.manager.SetClock(now, nextTick * 1000);
                tree.manager.Tick();
                TimeStampPtr next = SummaryManager::NextBoundary(c.period, *now);
                if (!(*next - *SummaryManager::TickLabel(c.period, *now) > 0))
                    next = TimeStamp::AddMinutes(*next, c.period);
                nextTick += (*next - *now) / 1000;
            } else {
                const TimeStampPtr now = wall(nextPoll);
                tree.manager.SetClock(now, nextPoll * 1000);
                const double counter = 1000 + kRise * static_cast<double>(nextPoll) / kMinuteMs;
                tree.device->AddSummaryData(now, "01", "114202", 0, "kWh", nullptr, 9, counter);
                tree.device->AddSummaryData(now, "01", "111202", 0, "kW", nullptr, 9, 4);
                nextPoll += kPollMs;
            }
        }
        tree.manager.StopAt(wall(kRunMs));
        quiet.Text();

        const std::vector<TimeStampPtr> days = {base, wall(kRunMs)};
        // No counter row below 0 or above what the counter rose in all.
        const double total = kRise * static_cast<double>(kRunMs / kMinuteMs) * 1000;
        double sum = 0;
        for (const std::string& row : ItemRows(c.key, "114202", days)) {
            const std::vector<std::string> fields = StringUtil::Split(row, '|');
            ASSERT_EQ(3u, fields.size()) << row;
            const double value = std::atof(fields[1].c_str());
            EXPECT_GE(value, 0) << row;
            EXPECT_LE(value, total) << row;
            sum += value;
        }
        EXPECT_LE(sum, total + 1e-6);
        // The rows hold the whole rise but the open period at the stop (and
        // the second before the first sample): a step loses none of it.
        EXPECT_GE(sum, total - kRise * 1000 * (c.period + 1)) << sum;
        // Rows at the new clock within a few periods of the step, or of the
        // hold's end: the period values, and the counter's increase.
        const int bound = SummaryManager::HoldBoundMinutes(c.period);
        const int held = c.backSeconds <= bound * 60 ? static_cast<int>(c.backSeconds / 60) : 0;
        const std::string soon = TimeStamp::AddMinutes(*wall(stepAt), held + 4 * c.period)->ToDateTimeString();
        const std::string before = wall(stepAt)->ToDateTimeString();
        for (const std::string item : {"111202", "114202"}) {
            SCOPED_TRACE(item);
            bool found = false;
            for (const std::string& row : ItemRows(c.key, item, days)) {
                const std::string time = row.substr(0, 19);
                found = found || (time > before && time <= soon && row.substr(row.size() - 2) == "|3");
            }
            EXPECT_TRUE(found) << "no row after [" << before << "] up to [" << soon << "]";
        }
    }
}

// Values from several device workers while the summaries run: each value
// counts in exactly one period.
// A wall time, microseconds after 10:00 on 5 January.
TimeStampPtr AfterTen(std::int64_t micros)
{
    return std::make_shared<TimeStamp>(Utc("10:00")->GetTimestamp() + micros);
}

constexpr std::int64_t kMinute = 60LL * 1000000;
constexpr std::int64_t kSecondMicros = 1000000;

// The first tick after a step of 30 s or more, on or just after its
// boundary, returned early: +3600.5 s just after a tick left that period
// without a row and gave the next two periods' rise. -1799.5 s the same.
TEST(SummaryTreeTest, AStepJustAfterATickLeavesTheNextPeriodItsOwnRow)
{
    struct Case
    {
        std::int64_t stepMicros;
        // The counter's rows after the step, in kWh (2 a minute).
        std::vector<std::pair<std::string, double>> rows;
    };
    const std::vector<Case> cases = {
        {3600500000LL, {{"11:10:00", 10}, {"11:15:00", 10}, {"11:20:00", 10}}},
        {3599500000LL, {{"11:10:00", 10}, {"11:15:00", 10}, {"11:20:00", 10}}},
        {-1799500000LL, {{"09:40:00", 10}, {"09:45:00", 10}, {"09:50:00", 10}}},
        // Held at 10:08, its period stored under 10:10, which then also
        // takes the two minutes until the wall clock reaches it.
        {-119500000LL, {{"10:10:00", 14}, {"10:15:00", 10}, {"10:20:00", 10}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " step " + std::to_string(c.stepMicros));
        const std::string key = "091" + std::to_string(i);
        LogCapture log(2);
        Tree tree(key);
        // Monotonic microseconds after 10:00; the wall clock is offset from it.
        std::int64_t offset = 0;
        const auto wall = [&](std::int64_t mono) { return AfterTen(mono + offset); };
        const auto poll = [&](std::int64_t mono) {
            tree.manager.SetNow(wall(mono));
            const double value = 100 + 2.0 * static_cast<double>(mono) / kMinute;
            tree.device->AddSummaryData(wall(mono), "01", "114202", 0, "kWh", nullptr, 9, value);
            tree.device->AddSummaryData(wall(mono), "01", "111202", 0, "kW", nullptr, 9, 5);
        };
        std::int64_t nextTick = 0;
        const auto tick = [&](std::int64_t mono) {
            tree.manager.TickAt(wall(mono));
            // Re-armed as the timer is, for the next boundary of the wall clock.
            const TimeStampPtr now = wall(mono);
            TimeStampPtr next = SummaryManager::NextBoundary(5, *now);
            if (!(*next - *SummaryManager::TickLabel(5, *now) > 0))
                next = TimeStamp::AddMinutes(*next, 5);
            nextTick = mono + (*next - *now);
        };
        tick(0);
        for (std::int64_t mono = 10000000; mono < 26 * kMinute; mono += 30000000) {
            while (nextTick <= mono) {
                const bool stepAfter = nextTick == 5 * kMinute;
                tick(nextTick);
                if (stepAfter) {
                    offset = c.stepMicros;
                    tree.manager.StepTo(wall(5 * kMinute + 200000), 200000);
                }
            }
            poll(mono);
        }
        tree.manager.StopAt(wall(26 * kMinute));
        const std::string rows = StoredRows(key);
        for (const auto& expected : c.rows) {
            const size_t at = rows.find(expected.first + "|114202|01|");
            ASSERT_NE(std::string::npos, at) << expected.first << "\n" << rows;
            const std::vector<std::string> fields = StringUtil::Split(rows.substr(at, rows.find('\n', at) - at), '|');
            EXPECT_NEAR(expected.second * 1000, std::atof(fields[3].c_str()), 20) << expected.first << "\n" << rows;
            EXPECT_EQ("3", fields[5]) << expected.first << "\n" << rows;
            EXPECT_NE(std::string::npos, rows.find(expected.first + "|111202|01|5000.0|2|3|")) << rows;
        }
    }
}

// Set back 10 minutes, stopped in the hold: the held ticks gave the counter
// no boundary and the stop lost its whole rise since the step.
TEST(SummaryTreeTest, AStopWhileTicksAreHeldKeepsTheCountersRise)
{
    LogCapture log(2);
    Tree tree("0930");
    std::int64_t offset = 0;
    const auto wall = [&](std::int64_t mono) { return AfterTen(mono + offset); };
    const auto poll = [&](std::int64_t mono) {
        tree.manager.SetNow(wall(mono));
        // 2 a minute from 100 at 10:00.
        tree.device->AddSummaryData(wall(mono), "01", "114202", 0, "kWh", nullptr, 9,
                                    100 + 2.0 * static_cast<double>(mono) / kMinute);
    };
    tree.manager.TickAt(wall(0));
    std::int64_t mono = 10000000;
    for (; mono < 10 * kMinute; mono += 30000000) {
        if (mono % (5 * kMinute) < 30000000 && mono > 30000000)
            tree.manager.TickAt(wall(mono - mono % (5 * kMinute)));
        poll(mono);
    }
    tree.manager.TickAt(wall(10 * kMinute));
    offset = -10 * kMinute;
    tree.manager.StepTo(wall(10 * kMinute + 500000), 500000);
    // Ticks at 10:05 (held) and 10:10 (held) of the clock set back.
    for (mono = 10 * kMinute + 10000000; mono < 10 * kMinute + 890 * kSecondMicros; mono += 30000000) {
        if (mono % (5 * kMinute) < 30000000)
            tree.manager.TickAt(wall(mono - mono % (5 * kMinute)));
        poll(mono);
    }
    tree.manager.StopAt(wall(10 * kMinute + 890 * kSecondMicros));
    EXPECT_EQ(1u, Count(log.Text(), "not later than the last summary")) << log.Text();
    double sum = 0;
    for (const std::string& line : StringUtil::Split(StoredRows("0930"), '\n')) {
        const std::vector<std::string> fields = StringUtil::Split(line, '|');
        if (fields.size() > 5 && fields[1] == "114202" && fields[5] == "3")
            sum += std::atof(fields[3].c_str()) / 1000;
    }
    // Counted from the first sample to the last, 24 min 30 s on the monotonic
    // clock: 49 kWh, less at most a period's share since the last tick.
    const double rise = 2.0 * (24 * kMinute + 30 * kSecondMicros) / kMinute;
    EXPECT_LE(sum, rise + 1e-6);
    EXPECT_GE(sum, rise - 2.0 * 5 - 1e-6) << StoredRows("0930");
}

// LoggingStop then LoggingStart in the same period: the new run's tick on
// the stop's label was held, that period stayed a placeholder and the next
// row held two periods.
TEST(SummaryTreeTest, LoggingStoppedAndStartedInAPeriodWritesThatPeriodAgainAndTheNextHoldsOne)
{
    LogCapture log(2);
    Clocked manager;
    const auto run = [&](std::int64_t from, std::int64_t to, bool tickAtStart) {
        auto channel = std::make_shared<SummaryChannel>(9);
        auto device = std::make_shared<SummaryDevice>("0920");
        channel->AddSummaryDevice(device);
        manager.SetNow(AfterTen(from));
        manager.AddSummaryChannel(channel);
        manager.StartSummary(5);
        for (std::int64_t at = from + 10000000; at < to; at += 30000000) {
            if (tickAtStart && at % (5 * kMinute) < 30000000)
                manager.TickAt(AfterTen(at - at % (5 * kMinute)));
            manager.SetNow(AfterTen(at));
            // 2 a minute from 100 at 10:00.
            device->AddSummaryData(AfterTen(at), "01", "114202", 0, "kWh", nullptr, 9,
                                   100 + 2.0 * static_cast<double>(at) / kMinute);
        }
        manager.StopAt(AfterTen(to));
    };
    run(0, 7 * kMinute, true);
    run(7 * kMinute + 30000000, 16 * kMinute, true);
    const std::string rows = StoredRows("0920");
    EXPECT_EQ(std::string::npos, rows.find("10:10:00|114202|01|0.0|2|0|")) << rows;
    // The new run's first period, from its first value, and then whole ones.
    EXPECT_NE(std::string::npos, rows.find("10:10:00|114202|01|4666.666667|2|3|")) << rows;
    EXPECT_NE(std::string::npos, rows.find("10:15:00|114202|01|10000.0|2|3|")) << rows;
    EXPECT_EQ(0u, Count(log.Text(), "not later than the last summary")) << log.Text();
}

TEST(SummaryTreeTest, ValuesFromSeveralThreadsCountInExactlyOnePeriod)
{
    constexpr int kThreads = 4;
    constexpr int kValues = 1500;
    // Thousands of summaries: their Info lines are kept off the console.
    LogCapture quiet(2);
    const std::string key = "0904";
    Clocked manager;
    auto channel = std::make_shared<SummaryChannel>(9);
    auto device = std::make_shared<SummaryDevice>(key);
    auto catalogue = std::make_shared<MeasurementDevice>(key);
    for (int t = 0; t < kThreads; ++t)
        catalogue->AddMeasurementValue(std::make_shared<MeasurementValue>(key, "0" + std::to_string(t + 1), "111202", "kWh"));
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(catalogue);
    channel->AddSummaryDevice(device);
    manager.AddSummaryChannel(channel);

    std::atomic<int> running{kThreads};
    std::atomic<int> summaries{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            const std::string branch = "0" + std::to_string(t + 1);
            for (int i = 1; i <= kValues; ++i) {
                // Every hundred values wait for a whole summary (the one under
                // way may have begun before the last value), so that the
                // values spread over several periods however the threads run.
                if (i % 100 == 0) {
                    const int seen = summaries.load();
                    while (summaries.load() < seen + 2)
                        std::this_thread::yield();
                }
                const TimeStampPtr now = TimeStamp::Now();
                // The same sequence as an average and as a last value.
                device->AddSummaryData(now, branch, "111202", 0, "kWh", catalogue, 9, i);
                device->AddSummaryData(now, branch, "113202", 0, "kWh", catalogue, 9, i);
            }
            --running;
        });
    }
    std::thread page([&] {
        while (running.load() > 0) {
            MeasurementDevice::ValueList list;
            MeasurementValueManager::GetInstance()->GetDeviceMeasurementValues(key, "PCS", list);
            for (const auto& value : list)
                value->GetValue();
        }
    });
    // Labels a second apart keep every summary on the same day.
    TimeStampPtr label = Utc("00:00");
    while (running.load() > 0) {
        label = std::make_shared<TimeStamp>(label->GetTimestamp() + Poco::Timestamp::resolution());
        manager.DoSummary(label, false);
        ++summaries;
        std::this_thread::yield();
    }
    for (auto& worker : workers)
        worker.join();
    page.join();
    manager.DoSummary(TimeStamp::AddMinutes(*label, 5), true);
    quiet.Text();
    ASSERT_GE(summaries.load(), kValues / 100);

    const std::string path = SummaryDatabase::GetInstance()->GetDatabaseFilePath(*Utc("00:00"));
    auto values = [&](const std::string& branch, const std::string& itemCode) {
        std::vector<double> list;
        const std::string rows = Sqlite(path, "SELECT value FROM measurement_log WHERE physicalId = '" + key +
                                                  "' AND branchNo = '" + branch + "' AND valueId = '" + itemCode +
                                                  "' ORDER BY time;");
        for (const std::string& line : StringUtil::Split(rows, '\n'))
            list.push_back(std::atof(line.c_str()));
        return list;
    };
    for (int t = 0; t < kThreads; ++t) {
        const std::string branch = "0" + std::to_string(t + 1);
        SCOPED_TRACE("branch " + branch);
        // The averages: each period's values are the run after the previous
        // period's, so each mean gives the run's end; a value lost or counted
        // twice breaks the chain.
        double start = 1;
        double end = 0;
        for (double average : values(branch, "111202")) {
            end = 2 * average / 1000 - start;
            ASSERT_GE(end, start) << average;
            ASSERT_EQ(end, static_cast<double>(static_cast<long>(end))) << average;
            start = end + 1;
        }
        EXPECT_EQ(end, kValues);
        EXPECT_GE(values(branch, "111202").size(), static_cast<size_t>(kValues / 100));
        // The last values rise from period to period up to the last one.
        double previous = 0;
        for (double last : values(branch, "113202")) {
            EXPECT_GT(last, previous);
            previous = last;
        }
        EXPECT_EQ(previous, kValues);
    }
}

using SummaryTreeToCloudTest = SummarySendSuite;

// A tick an hour late (the monotonic clock passed the hour too): the
// counter's placeholders of the
// skipped periods went to the cloud below the send window and moved the
// older mark past them, so the rows its next value made for them stayed
// unsent and the cloud kept zeros for the whole gap.
TEST_F(SummaryTreeToCloudTest, ACounterGapAfterAClockStepForwardReachesTheCloudWithItsValues)
{
    const Poco::Timestamp::TimeDiff minute = 60 * Poco::Timestamp::resolution();
    const TimeStampPtr start = SummaryManager::TickLabel(5, TimeStamp(TimeStamp().GetTimestamp() - 120 * minute));
    const auto at = [&](int minutes) {
        return std::make_shared<TimeStamp>(start->GetTimestamp() + minutes * minute);
    };
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    Tree tree("0904");
    const auto add = [&](int minutes, double value) {
        tree.device->AddSummaryData(at(minutes), "01", "114202", 0, "kWh", nullptr, 9, value);
    };
    tree.manager.TickAt(at(0));
    add(1, 100);
    tree.manager.TickAt(at(5));
    // An hour later on both clocks: the boundaries between are named as
    // missed.
    tree.manager.TickAt(at(70));
    store->EndSummary(*at(70), true);

    TestController sender;
    sender.SetLastSendTime(TimeStamp(at(70)->GetTimestamp() + 30 * Poco::Timestamp::resolution()));
    const std::size_t before = cloud_->GetRequests().size();
    sender.SendSummaryLog();

    add(71, 240);
    store->EndSummary(*at(71), true);
    sender.SendSummaryLog();
    sender.SendSummaryLog();

    // The last value the cloud took for each boundary, and how often each
    // record came.
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    std::map<std::string, std::string> last;
    std::map<std::string, int> times;
    for (auto request = all.begin() + static_cast<std::ptrdiff_t>(before); request != all.end(); ++request) {
        const XmlNodePtr tree = XmlNode::ParseText(request->body);
        ASSERT_TRUE(tree);
        for (const XmlNode* p : Records(*tree)) {
            ASSERT_EQ("090401114202", p->GetAttribute("commonid"));
            const std::string t = TimeStamp::ParseCompactString(p->GetAttribute("t"))->ToDateTimeString();
            last[t] = p->value + "|" + p->GetAttribute("fs");
            ++times[t + "|" + p->GetAttribute("fs")];
        }
    }
    // 140 over 70 minutes: 2 a minute, 8 for the first period's four.
    std::map<std::string, std::string> expected;
    expected[at(5)->ToDateTimeString()] = "8000|3";
    for (int minutes = 10; minutes <= 70; minutes += 5)
        expected[at(minutes)->ToDateTimeString()] = "10000|3";
    EXPECT_EQ(expected, last);
    for (const auto& record : times)
        EXPECT_EQ(1, record.second) << record.first;
    EXPECT_TRUE(StoredKeys({DayFile(*at(5)), DayFile(*at(70))}, 0).empty());
}

} // namespace
} // namespace test
} // namespace tarn
