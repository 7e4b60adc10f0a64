#include "acquisition/measurement_value_manager.h"
#include "acquisition/summary_channel.h"
#include "acquisition/summary_device.h"
#include "acquisition/summary_manager.h"

#include "cloud/sender_test_support.h"
#include "database/database_test_support.h"
#include "summary_test_support.h"
#include "support/test_support.h"
#include "common/string_util.h"
#include "database/summary_database.h"

#include <gtest/gtest.h>

#include <Poco/Format.h>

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
    // The clock set back: the hour's values wait for a later boundary.
    tree.Add("10:16", "111202", 10);
    tree.manager.TickAt(Utc("09:20"));
    tree.Add("09:21", "111202", 20);
    tree.manager.TickAt(Utc("09:25"));
    tree.Add("09:26", "111202", 30);
    tree.manager.StopAt(Utc("09:27"));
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

// The clock stepped forward 26 hours: the counter keeps a day of the missed
// boundaries, and the log names the older ones, which get no row at all.
TEST(SummaryTreeTest, AStepOfMoreThanADayNamesThePeriodsLeftWithoutARow)
{
    LogCapture log;
    Tree tree("0905");
    tree.manager.TickAt(Utc("10:00"));
    tree.Add("10:01", "114202", 100, "kWh");
    tree.manager.TickAt(Utc("12:00", 6));
    tree.Add("12:01", "114202", 100 + 26 * 60 * 2, "kWh", 6);
    tree.manager.StopAt(Utc("12:02", 6));
    const std::string text = log.Text();
    EXPECT_EQ(1U, Count(text, "SummaryManager Summary boundaries missed [2024-01-05 10:05:00] to "
                              "[2024-01-06 11:55:00] count [311]"))
        << text;
    EXPECT_EQ(1U, Count(text, "SummaryManager Summary boundaries more than a day back get no row "
                              "[2024-01-05 10:05:00] to [2024-01-05 12:00:00] count [24]"))
        << text;
    // Exactly the named periods lack a row: the first day's rows start at
    // the period after the span, one a period, each with the counter's
    // increase of two a minute.
    const std::vector<std::string> rows = StringUtil::Split(StoredRows("0905"), '\n');
    ASSERT_EQ(143U, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const int minutes = 12 * 60 + 5 + 5 * static_cast<int>(i);
        const std::string clock = Poco::format("%02d:%02d:00", minutes / 60, minutes % 60);
        EXPECT_EQ(clock + "|114202|01|10000.0|2|3|9|0|1", rows[i]);
    }
    const std::string nextDay = StoredRows("0905", 6);
    EXPECT_EQ(1U, Count(nextDay, "12:00:00|114202|01|10000.0|2|3|9|0|1")) << nextDay;
}

// Values from several device workers while the summaries run: each value
// counts in exactly one period.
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

// The clock stepped forward an hour: the counter's placeholders of the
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
    // An hour later: the boundaries between are named as missed.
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
