#include "app/process/logger_process.h"
#include "cloud/record_layout_guard.h"
#include "cloud/sender_test_support.h"
#include "common/process_runner.h"
#include "common/time_stamp.h"
#include "fake_cloud/fake_cloud.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <csignal>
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

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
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
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    settings = Replace(settings, "https://cloud.example.net/logger", cloud.GetUrl());
    // One-minute periods: the sender is asked every minute.
    settings = Replace(settings, "<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>1</summaryPeriod>");
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    // Requests of seven rows cut the days' blocks.
    ASSERT_TRUE(box.WriteLoggerSetting({{kLoggerSettingSummaryCloudSendInterval, "1"},
                                        {kLoggerSettingAfterSummaryCloudSendInterval, "0"},
                                        {kLoggerSettingUnsentDataMaxCount, "7"},
                                        {"EnableLogBufferedIO", "0"}}));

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

} // namespace
} // namespace test
} // namespace tarn
