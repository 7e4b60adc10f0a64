#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "cloud/record_layout_guard.h"
#include "cloud/sender_test_support.h"
#include "common/process_runner.h"
#include "common/time_stamp.h"
#include "fake_cloud/fake_cloud.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Every "ReceiveLog" that a cloud stand-in of the end-to-end tests takes
// has its record layout checked; a violation fails the running test.
const bool kGuarded = InstallRecordLayoutGuard();

// The demo plant towards the cloud stand-in with the summary period code
// given; an upload every minute, at once, in requests of batch rows.
bool WriteSettings(LoggerBox& box, const FakeCloud& cloud, const std::string& period, const std::string& batch)
{
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    settings = Replace(settings, "https://cloud.example.net/logger", cloud.GetUrl());
    settings = Replace(settings, "<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>" + period + "</summaryPeriod>");
    return WriteTextFile(box.SystemSettingPath(), settings) &&
           box.WriteLoggerSetting({{kLoggerSettingSummaryCloudSendInterval, "1"},
                                   {kLoggerSettingAfterSummaryCloudSendInterval, "0"},
                                   {kLoggerSettingUnsentDataMaxCount, batch},
                                   {"EnableLogBufferedIO", "0"}});
}

// Since the bounded catch-up every upload ordered its records by time and
// numbered x over the request, and the cloud reads each day file's records
// as one block by commonid with x restarting per commonid.
TEST(SummaryBacklogEndToEnd, ABacklogOfSeveralItemsInSeveralDayFilesArrivesOnceInTheRecordLayout)
{
    ASSERT_TRUE(kGuarded);
    LoggerBox box;
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    // One-minute periods: the sender is asked every minute. Requests of seven
    // rows cut the days' blocks.
    ASSERT_TRUE(WriteSettings(box, cloud, "1", "7"));

    // Four items at three hours of each of the last three days (today's
    // before now), unsent, written with the sqlite3 tool as the store lays
    // them out.
    const std::string folder = box.HomeDirectory() + "/Database/Summary";
    Poco::File(folder).createDirectories();
    std::set<std::string> rows;
    std::vector<std::string> files;
    const TimeStamp now;
    for (int back = 2; back >= 0; --back) {
        const TimeStampPtr day = TimeStamp::GetDayStart(now, -back);
        const std::string file = folder + "/measurement_log_" + day->Format("%Y%m%d") + ".db";
        files.push_back(file);
        std::string sql = "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId "
                          "VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs "
                          "INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );";
        for (const char* item : {"101100", "111202", "114202", "401006"}) {
            for (int hour = 0; hour < 3; ++hour) {
                const TimeStamp time(day->GetTimestamp() + (back == 0 ? -3LL * 3600 : 3600LL * hour) *
                                                               Poco::Timestamp::resolution());
                if (back == 0 && !(time.GetTimestamp() < now.GetTimestamp()))
                    continue;
                const TimeStamp at(back == 0 ? TimeStamp(now.GetTimestamp() -
                                                         (10LL + hour) * 60 * Poco::Timestamp::resolution())
                                             : time);
                const std::string text = at.Format("%Y-%m-%d %H:%M:00");
                if (at.Format("%Y%m%d") != day->Format("%Y%m%d"))
                    continue;
                const std::string commonId = std::string("010301") + item;
                sql += "INSERT INTO measurement_log VALUES ('" + commonId + "', '" + text + "', '0103', '01', '" +
                       item + "', " + std::to_string(100 + hour) + ", 2, 0, 1, 0);";
                rows.insert(RowKey(commonId, text));
            }
        }
        ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {file, sql}));
    }
    ASSERT_GE(rows.size(), 24u);

    LoggerProcess logger(box);
    logger.SetEnvironment("TARN_HTTP_PORT", FreePort());
    // Uploads every second, asked for by the send timer: the first send
    // comes a second after the start, not with the first summary that closes
    // a whole interval after it.
    logger.SetEnvironment("TARN_SUMMARY_SEND_INTERVAL_MS", "1000");
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval [1]")) << logger.ConsoleOutput();
    // The first send goes on until no row is left.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::size_t sent = 0;
            for (const std::string& file : files) {
                // The logger may hold the file a moment: a busy read counts
                // nothing and is asked again.
                std::string output;
                if (ProcessRunner::Run("/usr/bin/sqlite3",
                                       {"-batch", "-cmd", ".timeout 5000", file,
                                        "SELECT COUNT(*) FROM measurement_log WHERE sent = 1 AND physicalId = '0103'"},
                                       output) != 0)
                    return false;
                sent += static_cast<std::size_t>(std::atoi(output.c_str()));
            }
            return sent == rows.size();
        },
        300))
        << box.ReadLog();
    logger.Signal(SIGTERM);
    int exitCode = -1;
    EXPECT_TRUE(logger.WaitForExit(&exitCode));
    std::set<std::string> seededSent;
    for (const std::string& key : StoredKeys(files, 1)) {
        if (rows.count(key) != 0)
            seededSent.insert(key);
    }
    EXPECT_EQ(rows, seededSent);

    // Each seeded row once (the logger's own rows of today may come too);
    // the layout was checked as each request came.
    const std::vector<FakeCloud::Recorded> recorded = cloud.GetRequests();
    std::multiset<std::string> delivered;
    for (const std::string& key : RecordedRowKeys(recorded, "ReceiveLog")) {
        if (rows.count(key) != 0)
            delivered.insert(key);
    }
    EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), delivered);
    const std::vector<std::size_t> counts = RecordCounts(recorded, "ReceiveLog");
    EXPECT_LT(2u, counts.size());
    // Requests of at most seven rows, more than two of them with rows: the
    // sends after the backlog upload nothing.
    std::size_t filled = 0;
    for (std::size_t count : counts) {
        EXPECT_GE(7u, count);
        filled += count > 0 ? 1 : 0;
    }
    EXPECT_LT(2u, filled);
    EXPECT_TRUE(cloud.GetLayoutViolations().empty());
    cloud.Stop();
}

// The figure of the catch-up, not a regular test (it runs a minute or more;
// run it with --gtest_also_run_disabled_tests): five day files of 16 items
// at five-minute periods, the running logger uploading their unsent rows to
// the cloud stand-in in requests of 500. Among the unsent rows: replacements
// (fs 3) of rows sent already, five rows without a value scattered over a
// day and a block of 1,008 at the start of another. It prints the rows, the
// requests and the time from the first request with seeded rows to the last.
TEST(SummaryBacklogFigure, DISABLED_TheSeededBacklogArrivesOnceAndHowLongItTakes)
{
    ASSERT_TRUE(kGuarded);
    LoggerBox box;
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    ASSERT_TRUE(WriteSettings(box, cloud, "2", "500"));

    const std::string folder = box.HomeDirectory() + "/Database/Summary";
    Poco::File(folder).createDirectories();
    std::vector<std::string> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(std::to_string(111201 + i));
    std::set<std::string> good;
    std::set<std::string> valueless;
    std::vector<std::string> files;
    std::size_t unsent = 0;
    const TimeStamp now;
    const std::int64_t minute = 60LL * Poco::Timestamp::resolution();
    // Rows of the unsent evening of three days back (from row 3,456 on).
    const std::set<int> scattered = {3473, 3659, 3866, 4233, 4556};
    for (int back = 4; back >= 0; --back) {
        const TimeStampPtr day = TimeStamp::GetDayStart(now, -back);
        const std::string file = folder + "/measurement_log_" + day->Format("%Y%m%d") + ".db";
        files.push_back(file);
        std::string sql = "BEGIN; CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId "
                          "VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs "
                          "INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );";
        int index = 0;
        for (int period = 0; period < 288; ++period) {
            const TimeStamp time(day->GetTimestamp() + period * 5 * minute);
            if (back == 0 && (time.GetTimestamp() >= now.GetTimestamp() - 10 * minute ||
                              time.GetTimestamp() < now.GetTimestamp() - 200 * minute))
                continue;
            for (const std::string& item : items) {
                // Four days back: sent, but for replacements of 10:00-10:45.
                // Three back: sent up to 18:00, with five rows without a value
                // after. Two back: unsent, its first 1,008 rows without a
                // value. Yesterday: sent up to noon. Today: unsent.
                bool sent = false;
                bool none = false;
                int fs = 3;
                if (back == 4) {
                    sent = !(period >= 120 && period < 130);
                    // Placeholders around the replacements.
                    if (sent && period >= 110 && period < 140)
                        fs = 0;
                } else if (back == 3) {
                    sent = period < 216;
                    none = !sent && scattered.count(index) != 0;
                } else if (back == 2) {
                    none = index < 1008;
                } else if (back == 1) {
                    sent = period < 144;
                }
                ++index;
                const std::string commonId = "090301" + item;
                const std::string text = time.ToDateTimeString();
                sql += "INSERT INTO measurement_log VALUES ('" + commonId + "', '" + text + "', '0903', '01', '" +
                       item + "', " + (none ? std::string("NULL") : std::to_string(1000 + period)) + ", 2, " +
                       std::to_string(fs) + ", 1, " + (sent ? "1" : "0") + ");";
                if (sent)
                    continue;
                ++unsent;
                (none ? valueless : good).insert(RowKey(commonId, text));
            }
        }
        sql += "COMMIT;";
        const std::string script = file + ".sql";
        ASSERT_TRUE(WriteTextFile(script, sql));
        ASSERT_EQ(0, ProcessRunner::Run("/bin/sh", {"-c", "/usr/bin/sqlite3 '" + file + "' < '" + script + "'"}));
        Poco::File(script).remove();
    }

    LoggerProcess logger(box);
    logger.SetEnvironment("TARN_HTTP_PORT", FreePort());
    logger.SetEnvironment("TARN_SUMMARY_SEND_INTERVAL_MS", "1000");
    ASSERT_TRUE(logger.Start());
    // The time each request with seeded rows came, polled.
    using Clock = std::chrono::steady_clock;
    Clock::time_point first;
    Clock::time_point last;
    std::size_t seen = 0;
    std::size_t delivered = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<FakeCloud::Recorded> recorded = cloud.GetRequests();
            for (; seen < recorded.size(); ++seen) {
                std::size_t seeded = 0;
                for (const std::string& key : RecordedRowKeys({recorded[seen]}, "ReceiveLog"))
                    seeded += good.count(key) + valueless.count(key);
                if (seeded == 0)
                    continue;
                if (delivered == 0)
                    first = Clock::now();
                last = Clock::now();
                delivered += seeded;
            }
            return delivered >= good.size();
        },
        600))
        << box.ReadLog();
    // One more send interval, to see that nothing comes again.
    Poco::Thread::sleep(2500);
    logger.Signal(SIGTERM);
    int exitCode = -1;
    EXPECT_TRUE(logger.WaitForExit(&exitCode));

    const std::vector<FakeCloud::Recorded> recorded = cloud.GetRequests();
    std::multiset<std::string> seeded;
    std::size_t requests = 0;
    std::size_t largest = 0;
    for (const FakeCloud::Recorded& request : recorded) {
        std::size_t count = 0;
        for (const std::string& key : RecordedRowKeys({request}, "ReceiveLog")) {
            if (good.count(key) + valueless.count(key) != 0) {
                seeded.insert(key);
                ++count;
            }
        }
        requests += count > 0 ? 1 : 0;
        largest = std::max(largest, RecordCounts({request}, "ReceiveLog").empty()
                                        ? 0
                                        : RecordCounts({request}, "ReceiveLog").front());
    }
    EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), seeded);
    EXPECT_GE(500u, largest);
    EXPECT_TRUE(cloud.GetLayoutViolations().empty());
    std::size_t left = 0;
    for (const std::string& file : files) {
        std::string output;
        ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {"-batch", "-cmd", ".timeout 5000", file,
                                                             "SELECT COUNT(*) FROM measurement_log WHERE sent = 0 "
                                                             "AND physicalId = '0903'"},
                                        output));
        left += static_cast<std::size_t>(std::atoi(output.c_str()));
    }
    EXPECT_EQ(0u, left);
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::printf("seeded unsent rows %zu (good %zu, without a value %zu); requests with seeded rows %zu, largest "
                "%zu records; seeded rows at the cloud %zu (distinct %zu); unsent left %zu; first to last request "
                "%.2f s\n",
                unsent, good.size(), valueless.size(), requests, largest, seeded.size(),
                std::set<std::string>(seeded.begin(), seeded.end()).size(), left, seconds);
    cloud.Stop();
}

} // namespace
} // namespace test
} // namespace tarn
