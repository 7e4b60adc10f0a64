/*
 * Checks the resending of stored measurement rows over a range of days against a shared fake
 * cloud. A test writes rows with WriteDay, starts a TestResender, which sends in the background,
 * and waits for it to go idle. It then compares the number of records in the requests that the
 * cloud took, the log and the sent flags in the store with what is expected. The wait has to come
 * first, because requests and log lines are still being added until then.
 */
#include "cloud/summary_data_resending_manager.h"

#include "cloud/sender_test_support.h"
#include "support/test_support.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

// A resender that can hold its first portion and act after each one.
class TestResender : public SummaryDataResendingManager
{
public:
    std::atomic<bool> hold{false};
    Poco::Event entered{false};
    Poco::Event release{false};
    // Called from SendPortion before it returns, so a change made here is in force before the next
    // portion goes out. Set it before Start.
    std::function<void(int)> afterPortion;
    std::atomic<int> portions{0};

protected:
    SendRequestResultPtr SendPortion(const PVXMLElementList& records) override
    {
        if (hold) {
            entered.set();
            release.tryWait(30000);
        }
        SendRequestResultPtr result = SummaryDataResendingManager::SendPortion(records);
        const int done = ++portions;
        if (afterPortion)
            afterPortion(done);
        return result;
    }
};

// Writes count rows on the day that starts at day: one hundred items per
// five-minute period.
void WriteDay(const TimeStamp& day, int count)
{
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    for (int k = 0; k < count; ++k) {
        char item[8];
        // k = 205 gives item 900005 at 00:10:00: 205 % 100 is 5, and 205 / 100 is two periods of
        // 300 seconds. The 288 periods of a day hold 28800 rows; a larger count would run into the
        // next day.
        std::snprintf(item, sizeof(item), "9%05d", k % 100);
        const TimeStamp time(day.GetTimestamp() + static_cast<Poco::Timestamp::TimeDiff>(k / 100) * 300 *
                                                      Poco::Timestamp::resolution());
        ASSERT_TRUE(store->AddCacheLogData(time, "0101", "01", item, 2, 3, 1, k));
    }
    store->EndSummary(TimeStamp(), true);
}

// The day files of the folder (a -wal and -shm follow whichever file the
// store has open).
std::vector<std::string> DayFiles()
{
    std::vector<std::string> files;
    for (const std::string& name : ListFiles(FileUtil::GetInstance()->GetSummaryDirectory())) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0)
            files.push_back(name);
    }
    return files;
}

TimeStamp EndOfDay(const TimeStamp& day)
{
    // 86399 seconds after midnight is 23:59:59, the last second of a 24-hour day, so day must be
    // the start of a day.
    return TimeStamp(day.GetTimestamp() + 86399 * Poco::Timestamp::resolution());
}

class SummaryDataResendingManagerTest : public FakeCloudSuite
{
protected:
    void SetUp() override
    {
        cloud_->ClearRules();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        EmptyStores();
        // Five days back leaves room for tests that also write the following two days.
        day_ = *TimeStamp::GetDayStart(TimeStamp(), -5);
    }
    void TearDown() override
    {
        cloud_->ClearRules();
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    // Skips the requests recorded before the resend under test and gives one count per request, 0
    // for an empty one.
    std::vector<std::size_t> Portions(std::size_t before)
    {
        std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        return RecordCounts({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, "ReceiveMeasurementData");
    }

    // Runs one resend to its end; its log.
    std::string Resend(TestResender& resender, const TimeStamp& from, const TimeStamp& to,
                       const std::string& commonId = std::string())
    {
        LogCapture log;
        EXPECT_TRUE(resender.Start(std::make_shared<TimeStamp>(from), std::make_shared<TimeStamp>(to), commonId));
        EXPECT_TRUE(resender.WaitForIdle(60000));
        return log.Text();
    }

    TimeStamp day_;
};

const std::string kStart = "[DEBUG] SummaryDataResendingManager Send measurement data start ";
const std::string kSuccess = "[DEBUG] SummaryDataResendingManager Send data success.";

TEST_F(SummaryDataResendingManagerTest, ADayIsSentInPortionsOfTenThousandRecords)
{
    // After exactly 10000 rows an empty portion follows as the end of the day, while 10001 rows
    // give portions of 10000 and 1. A day without rows sends no request.
    const struct {
        int rows;
        std::vector<std::size_t> portions;
    } cases[] = {{0, {}}, {10000, {10000, 0}}, {10001, {10000, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        EmptyStores();
        WriteDay(day_, c.rows);
        const std::size_t before = cloud_->GetRequests().size();
        TestResender resender;
        const std::string log = Resend(resender, day_, EndOfDay(day_));
        EXPECT_EQ(c.portions, Portions(before));
        EXPECT_EQ(1u, Count(log, kStart)) << log;
        // Success is logged once for the day, not once per portion.
        EXPECT_EQ(c.rows > 0 ? 1u : 0u, Count(log, kSuccess)) << log;
        // The sent flags stay as they were.
        if (c.rows > 0) {
            EXPECT_EQ("0", Sqlite(DayFile(day_), "SELECT COUNT(*) FROM measurement_log WHERE sent = 1"));
        }
    }
}

TEST_F(SummaryDataResendingManagerTest, AFailureOnTheSecondDayEndsTheResend)
{
    const TimeStamp second = *TimeStamp::GetDayStart(day_, 1);
    const TimeStamp third = *TimeStamp::GetDayStart(day_, 2);
    WriteDay(day_, 3);
    WriteDay(second, 4);
    WriteDay(third, 5);
    TestResender resender;
    // The first day's 3 rows fit in one portion, so the rule takes effect from the second day's
    // portion.
    resender.afterPortion = [&](int done) {
        if (done == 1)
            cloud_->SetRule("ReceiveMeasurementData", CloudRule(Action::Failure));
    };
    const std::size_t before = cloud_->GetRequests().size();
    const std::string log = Resend(resender, day_, EndOfDay(third));
    // The failed portion of 4 still reached the cloud and is recorded; the third day's 5 rows are
    // not sent.
    EXPECT_EQ((std::vector<std::size_t>{3, 4}), Portions(before));
    EXPECT_EQ(1u, Count(log, kSuccess)) << log;
    EXPECT_EQ(1u, Count(log, "[WARN] SummaryDataResendingManager Send ReceiveMeasurementData failed.")) << log;
}

TEST_F(SummaryDataResendingManagerTest, ASecondStartIsRefusedWhileAResendRunsAndTakenAfter)
{
    WriteDay(day_, 2);
    TestResender resender;
    resender.hold = true;
    const auto from = std::make_shared<TimeStamp>(day_);
    const auto to = std::make_shared<TimeStamp>(EndOfDay(day_));
    ASSERT_TRUE(resender.Start(from, to, ""));
    // Makes sure the resend is inside its portion, so the second Start meets a running one instead
    // of racing with it.
    ASSERT_TRUE(resender.entered.tryWait(30000));
    EXPECT_TRUE(resender.IsRunning());
    EXPECT_FALSE(resender.Start(from, to, ""));
    // Cleared before the release so that the later resend is not held.
    resender.hold = false;
    resender.release.set();
    ASSERT_TRUE(resender.WaitForIdle(30000));
    EXPECT_EQ(1, resender.portions.load());

    EXPECT_TRUE(resender.Start(from, to, "010101900001"));
    ASSERT_TRUE(resender.WaitForIdle(30000));
    EXPECT_EQ(2, resender.portions.load());
}

TEST_F(SummaryDataResendingManagerTest, APeriodOfDecadesReadsOnlyTheDaysThatHaveAFileAndMakesNone)
{
    const TimeStamp later = *TimeStamp::GetDayStart(day_, 2);
    WriteDay(day_, 3);
    WriteDay(later, 2);
    // A row already sent stays sent; one of another item is left out.
    Sqlite(DayFile(later), "UPDATE measurement_log SET sent = 1 WHERE valueId = '900000'");
    const std::vector<std::string> files = DayFiles();
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    const std::string log =
        Resend(resender, *TimeStamp::ParseDateTimeString("1990-01-01 00:00:00"),
               *TimeStamp::ParseDateTimeString("2060-12-31 23:59:59"), "010101900000");
    // Item 900000 occurs once on each of the two days, so each sends one record; the row already
    // marked as sent goes too.
    EXPECT_EQ((std::vector<std::size_t>{1, 1}), Portions(before));
    EXPECT_EQ(2u, Count(log, kSuccess)) << log;
    EXPECT_EQ(files, DayFiles());
    EXPECT_EQ("1", Sqlite(DayFile(later), "SELECT COUNT(*) FROM measurement_log WHERE sent = 1"));
    std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    const std::multiset<std::string> keys =
        RecordedRowKeys({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, "ReceiveMeasurementData");
    // Both rows are k = 0 of their day, so their time is midnight.
    const std::multiset<std::string> expected = {RowKey("010101900000", day_.ToDateTimeString()),
                                                 RowKey("010101900000", later.ToDateTimeString())};
    EXPECT_EQ(expected, keys);
}

} // namespace
} // namespace test
} // namespace tarn
