#include "cloud/send_summary_log_controller.h"

#include "app/runtime/channel.h"
#include "cloud/sender_test_support.h"
#include "cloud/server_send_manager.h"
#include "common/steady_wall_clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

// The jobs a controller queued, held back until the test runs them.
class HeldJobs
{
public:
    SendSummaryLogController::JobQueue Queue()
    {
        return [this](Request::Ptr job) {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(job);
        };
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_.size();
    }
    Request::Ptr Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Request::Ptr job = jobs_.front();
        jobs_.erase(jobs_.begin());
        return job;
    }
    void CancelAll()
    {
        while (Count() > 0)
            Take()->Cancel();
    }

private:
    std::mutex mutex_;
    std::vector<Request::Ptr> jobs_;
};

class SendSummaryLogControllerTest : public FakeCloudSuite
{
protected:
    void SetUp() override
    {
        cloud_->ClearRules();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        logger_ = LoggerSettingXmlManager::GetInstance();
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "0"));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingSummaryCloudSendInterval, "10"));
        EmptyStores();
        controller_.SetJobQueue(jobs_.Queue());
    }
    void TearDown() override
    {
        jobs_.CancelAll();
        logger_->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "120");
        cloud_->ClearRules();
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    std::size_t Requests() { return cloud_->GetRequests().size(); }

    // Three sends, each ending well, each of its window; the log of each in
    // logs, and the requests they made.
    std::vector<FakeCloud::Recorded> SendThreeTimes(std::vector<std::string>& logs)
    {
        const std::size_t before = Requests();
        for (int send = 0; send < 3; ++send) {
            LogCapture log;
            controller_.SetLastSendTime(MinutesFromNow(-30));
            controller_.SendSummaryLog();
            logs.push_back(log.Text());
            EXPECT_NE(std::string::npos, logs.back().find("Send summary data end.")) << "send " << send << "\n"
                                                                                     << logs.back();
        }
        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        return std::vector<FakeCloud::Recorded>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    LoggerSettingXmlManager* logger_ = nullptr;
    HeldJobs jobs_;
    TestController controller_;
};

// The clock set back after a send held every upload until it had caught up
// with the last send time: for the whole run after 200 days.
TEST_F(SendSummaryLogControllerTest, TheIntervalRunsOnTheMonotonicClockWhateverTheWallClockDoes)
{
    const std::int64_t interval = SendSummaryLogController::GetSendIntervalMs() * 1000;
    const std::int64_t day = 86400LL * 1000 * 1000;
    const struct {
        const char* name;
        std::int64_t wallStep;  // the wall clock's step since the send, microseconds
        std::int64_t monotonic; // time passed since the send, microseconds
        bool due;
    } cases[] = {
        {"set back 10 minutes, an interval less a millisecond later", -600LL * 1000 * 1000, interval - 1000, false},
        {"set back 10 minutes, an interval later", -600LL * 1000 * 1000, interval, true},
        {"set back 200 days, an interval later", -200 * day, interval, true},
        {"set ahead 3 days, a minute later", 3 * day, 60LL * 1000 * 1000, false},
    };
    std::int64_t monotonic = 0;
    std::int64_t wallStep = 0;
    SteadyWallClock::SetSource([&] {
        SteadyWallClock::Reading now;
        now.wall = TimeStamp(TimeStamp().GetTimestamp() + wallStep);
        now.monotonicMicros = monotonic;
        return now;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monotonic = 5000LL * 1000 * 1000;
        wallStep = 0;
        controller_.SetLastSendTime(TimeStamp());
        monotonic += c.monotonic;
        wallStep = c.wallStep;
        EXPECT_EQ(c.due, controller_.IsSendDue());
        controller_.RequestSend();
        EXPECT_EQ(c.due ? 1u : 0u, jobs_.Count());
        jobs_.CancelAll();
    }
    SteadyWallClock::SetSource(nullptr);
}

TEST_F(SendSummaryLogControllerTest, ASendIsQueuedOnlyWhenDueWithTheLinkUsableAndNonePending)
{
    const struct {
        const char* name;
        int minutesAgo; // last send time
        bool ids;       // logger and plant id present: the link is usable
        bool queued;
    } cases[] = {
        {"9 minutes after the last send", 9, true, false},
        {"10 minutes after the last send", 10, true, true},
        {"link unusable", 60, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl(), c.ids)));
        controller_.SetLastSendTime(MinutesFromNow(-c.minutesAgo));
        controller_.RequestSend();
        EXPECT_EQ(c.queued ? 1u : 0u, jobs_.Count());
        EXPECT_EQ(c.queued, controller_.IsBusy());
        // A second request while the first is pending queues nothing.
        controller_.RequestSend();
        EXPECT_EQ(c.queued ? 1u : 0u, jobs_.Count());
        jobs_.CancelAll();
        EXPECT_FALSE(controller_.IsBusy());
    }

    ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
    // The first send comes only an interval after the controller was made.
    TestController fresh;
    fresh.SetJobQueue(jobs_.Queue());
    EXPECT_FALSE(fresh.IsSendDue());
    fresh.RequestSend();
    EXPECT_EQ(0u, jobs_.Count());

    // Without a job channel nothing is queued and nothing stays pending.
    TestController unwired;
    unwired.SetLastSendTime(MinutesFromNow(-60));
    LogCapture log;
    unwired.RequestSend();
    EXPECT_FALSE(unwired.IsBusy());
    EXPECT_TRUE(log.Contains("[WARN] SendSummaryLogController No job channel for the summary send.")) << log.Text();
}

TEST_F(SendSummaryLogControllerTest, TheJobWaitsAfterSummaryCloudSendIntervalSecondsThenSends)
{
    const struct {
        const char* setting;
        int seconds;
    } cases[] = {{"0", 0}, {"300", 300}, {"301", 120}, {"-1", 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, c.setting));
        EXPECT_EQ(c.seconds, SendSummaryLogController::GetSendDelaySeconds());
        controller_.waits.clear();
        controller_.SetLastSendTime(MinutesFromNow(-10));
        const std::size_t before = Requests();
        controller_.RequestSend();
        ASSERT_EQ(1u, jobs_.Count());
        jobs_.Take()->Execute();
        EXPECT_EQ(std::vector<int>{c.seconds}, controller_.waits);
        EXPECT_EQ(before + 1, Requests());
        EXPECT_FALSE(controller_.IsBusy());
    }
}

TEST_F(SendSummaryLogControllerTest, AnEmptyUploadIsStillSentAndMovesTheWindow)
{
    const TimeStamp before;
    LogCapture log;
    controller_.SendSummaryLog();
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("[INFO] SendSummaryLogController Send summary data start.")) << text;
    EXPECT_NE(std::string::npos, text.find("[INFO] SendSummaryLogController Send summary data end.")) << text;

    const std::vector<FakeCloud::Recorded> recorded = cloud_->GetRequests();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ("ReceiveLog", recorded.back().command);
    const XmlNodePtr tree = XmlNode::ParseText(recorded.back().body);
    ASSERT_TRUE(tree);
    const XmlNode* d = tree->GetPath("requestData/sun_summary_data/d");
    ASSERT_NE(nullptr, d) << recorded.back().body;
    EXPECT_TRUE(d->children.empty());
    EXPECT_EQ("LG1", d->GetAttribute("lid"));
    TempDir dir;
    ASSERT_TRUE(WriteTextFile(dir / "request.xml", recorded.back().body));
    EXPECT_EQ("", XmllintErrors({dir / "request.xml"}));

    EXPECT_TRUE(controller_.GetLastSendTime() >= before);
}

// The sender read from its own window and older mark: rows below the mark
// (older than midnight three days before start-up, or passed by the mark)
// and rows after a clock set back never left.
TEST_F(SendSummaryLogControllerTest, EveryUnsentRowGoesWhateverItsTimeAndTheSendWindow)
{
    const TimeStamp mark = *TimeStamp::GetDayStart(TimeStamp(), -3);
    const TimeStamp before(mark.GetTimestamp() - 5 * 60 * Poco::Timestamp::resolution());
    const TimeStamp weekAgo = *TimeStamp::GetDayStart(TimeStamp(), -7);
    const TimeStamp thirty = MinutesFromNow(-30);
    const TimeStamp ahead = MinutesFromNow(26 * 60);
    std::set<std::string> rows = WriteRows({weekAgo, before, mark, thirty, ahead});
    controller_.SetLastSendTime(MinutesFromNow(-20));
    const std::set<std::string> inWindow = WriteRows({MinutesFromNow(-15), MinutesFromNow(-10)});
    rows.insert(inWindow.begin(), inWindow.end());
    const std::vector<std::string> files = {DayFile(weekAgo), DayFile(before), DayFile(mark), DayFile(thirty),
                                            DayFile(ahead), DayFile(MinutesFromNow(-10))};

    controller_.SendSummaryLog();

    EXPECT_EQ(rows, StoredKeys(files, 1));
    const std::multiset<std::string> delivered = RecordedRowKeys({cloud_->GetRequests().back()}, "ReceiveLog");
    EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), delivered);
}

TEST_F(SendSummaryLogControllerTest, AFailedSendOrMarkKeepsTheWindowAndTheNextSendCoversItAgain)
{
    const TimeStamp start = MinutesFromNow(-30);
    controller_.SetLastSendTime(start);
    const TimeStamp first = MinutesFromNow(-25);
    const TimeStamp second = MinutesFromNow(-20);
    const std::set<std::string> rows = WriteRows({first, second});
    std::set<std::string> fileSet = {DayFile(first), DayFile(second)};
    const std::vector<std::string> files(fileSet.begin(), fileSet.end());

    // The cloud refuses, then the marking fails: the rows stay unsent and the
    // windows where they were.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* line;
    } failures[] = {
        {"refused", [&] { cloud_->SetRule("ReceiveLog", CloudRule(Action::Failure)); }, [&] { cloud_->ClearRules(); },
         "[WARN] SendSummaryLogController Send summary data failed."},
        {"mark fails",
         [&] {
             controller_.afterExchange = [&] {
                 for (const std::string& file : files)
                     Sqlite(file, "CREATE TRIGGER refuse BEFORE UPDATE ON measurement_log BEGIN SELECT "
                                  "RAISE(ABORT, 'refused'); END;");
             };
         },
         [&] {
             controller_.afterExchange = nullptr;
             for (const std::string& file : files)
                 Sqlite(file, "DROP TRIGGER refuse");
         },
         "[WARN] SendSummaryLogController Mark summary data sent failed."},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        failure.arrange();
        const std::size_t before = Requests();
        {
            LogCapture log;
            controller_.SendSummaryLog();
            EXPECT_TRUE(log.Contains(failure.line)) << log.Text();
        }
        failure.undo();
        EXPECT_EQ(before + 1, Requests());
        EXPECT_EQ(rows, StoredKeys(files, 0));
        EXPECT_EQ(start.ToDateTimeString(), controller_.GetLastSendTime().ToDateTimeString());
        EXPECT_FALSE(controller_.IsBusy());
    }

    controller_.SendSummaryLog();
    EXPECT_EQ(rows, StoredKeys(files, 1));
    const std::multiset<std::string> delivered = RecordedRowKeys({cloud_->GetRequests().back()}, "ReceiveLog");
    EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), delivered);
    EXPECT_TRUE(controller_.GetLastSendTime() >= MinutesFromNow(-1));
}

TEST_F(SendSummaryLogControllerTest, TheBatchIsUnsentDataMaxCountWhenItFitsTheRequestBound)
{
    const struct {
        const char* setting;
        std::size_t batch;
    } cases[] = {{"1", 1}, {"5000", 5000}, {"10000", 10000}, {"10001", 10000}, {"0", 10000}, {"-1", 5000},
                 {"x", 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, c.setting));
        EXPECT_EQ(c.batch, SendSummaryLogController::GetBatchSize());
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

TEST_F(SendSummaryLogControllerTest, TheSendIntervalIsTheSettingUnlessTheEnvironmentAsksForAShorterOne)
{
    const std::string& name = SendSummaryLogController::kSendIntervalEnv;
    const struct {
        const char* value; // nullptr: unset
        std::int64_t intervalMs;
        bool dueAtOnce; // for a controller made just now
        bool warned;
    } cases[] = {
        {nullptr, 600000, false, false}, {"", 600000, false, false},   {"0", 0, true, false},
        {"60000", 60000, false, false},  {"600000", 600000, false, false}, {"600001", 600000, false, true},
        {"-1", 600000, false, true},     {"soon", 600000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? std::string("[") + c.value + "]" : std::string("unset"));
        if (c.value != nullptr)
            ASSERT_EQ(0, ::setenv(name.c_str(), c.value, 1));
        else
            ASSERT_EQ(0, ::unsetenv(name.c_str()));
        LogCapture log;
        EXPECT_EQ(c.intervalMs, SendSummaryLogController::GetSendIntervalMs());
        TestController fresh;
        fresh.SetJobQueue(jobs_.Queue());
        EXPECT_EQ(c.dueAtOnce, fresh.IsSendDue());
        fresh.RequestSend();
        EXPECT_EQ(c.dueAtOnce ? 1u : 0u, jobs_.Count());
        jobs_.CancelAll();
        EXPECT_EQ(c.warned, log.Contains("[WARN] SendSummaryLogController Invalid " + name + " [")) << log.Text();
    }

    // The timer asks that often too, instead of every ten minutes.
    ASSERT_EQ(0, ::setenv(name.c_str(), "50", 1));
    controller_.SetLastSendTime(MinutesFromNow(-10));
    controller_.Start();
    EXPECT_TRUE(WaitFor([&] { return jobs_.Count() == 1; }));
    controller_.Stop();
    jobs_.CancelAll();
    ::unsetenv(name.c_str());
}

// After an outage one request carried every unsent row since the last
// success, growing with the outage.
TEST_F(SendSummaryLogControllerTest, ABacklogGoesOldestFirstInBoundedRequestsUntilNoneIsLeft)
{
    const struct {
        const char* setting;
        std::vector<std::size_t> requests; // records per request, in order
    } cases[] = {
        {"7", {7, 7, 6}},
        {"10", {10, 10}},
        {"20", {20}},
        {"0", {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("UnsentDataMaxCount ") + c.setting);
        EmptyStores();
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, c.setting));
        // Ten periods of two items, some before the send window; written
        // newest first.
        std::vector<TimeStamp> times;
        for (int minutes = -5; minutes >= -50; minutes -= 5)
            times.push_back(MinutesFromNow(minutes));
        std::set<std::string> rows = WriteRows(times, "111202");
        const std::set<std::string> more = WriteRows(times, "114202");
        rows.insert(more.begin(), more.end());
        std::set<std::string> fileSet;
        for (const TimeStamp& time : times)
            fileSet.insert(DayFile(time));
        const std::vector<std::string> files(fileSet.begin(), fileSet.end());
        controller_.SetLastSendTime(MinutesFromNow(-30));
        const std::size_t before = Requests();
        controller_.SendSummaryLog();

        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(c.requests, RecordCounts(sent, "ReceiveLog"));
        // Every row once, oldest first over the requests.
        const std::multiset<std::string> delivered = RecordedRowKeys(sent, "ReceiveLog");
        EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), delivered);
        ExpectOldestFirstOverRequests(sent, "ReceiveLog");
        EXPECT_EQ(rows, StoredKeys(files, 1));
        EXPECT_TRUE(controller_.GetLastSendTime() >= MinutesFromNow(-1));
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

// "commonid|time|fs" of every record of the requests.
std::multiset<std::string> DeliveredWithFs(const std::vector<FakeCloud::Recorded>& requests)
{
    std::multiset<std::string> keys;
    for (const FakeCloud::Recorded& request : requests) {
        const XmlNodePtr tree = request.command == "ReceiveLog" ? XmlNode::ParseText(request.body) : nullptr;
        if (!tree)
            continue;
        for (const XmlNode* p : Records(*tree))
            keys.insert(RowKey(p->GetAttribute("commonid"),
                               TimeStamp::ParseCompactString(p->GetAttribute("t"))->ToDateTimeString()) +
                        "|" + p->GetAttribute("fs"));
    }
    return keys;
}

// After the clock stepped forward, the counter's placeholder rows (0, fs 0)
// of the skipped periods went out below the send window and moved the older
// mark past them; the rows that replace them came back unsent beneath the
// mark and never left, so the cloud kept zeros for the gap.
TEST_F(SendSummaryLogControllerTest, ReplacementsOfRowsSentBelowTheOlderMarkAreSentOnceOldestFirst)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "4"));
    const Poco::Timestamp::TimeDiff minute = 60 * Poco::Timestamp::resolution();
    const TimeStamp now;
    // The last midnight at least 25 minutes back.
    const TimeStamp midnight = *TimeStamp::GetDayStart(TimeStamp(now.GetTimestamp() - 25 * minute), 0);
    const struct {
        const char* name;
        TimeStamp first; // of the gap, one row every five minutes
        int periods;
    } cases[] = {
        {"an hour's gap", MinutesFromNow(-70), 12},
        {"a gap across midnight", TimeStamp(midnight.GetTimestamp() - 20 * minute), 9},
    };
    const std::string counter = "010101114202";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStores();
        SummaryDatabase* store = SummaryDatabase::GetInstance();
        std::vector<TimeStamp> gap;
        std::set<std::string> fileSet;
        for (int i = 0; i < c.periods; ++i) {
            gap.push_back(TimeStamp(c.first.GetTimestamp() + 5LL * i * minute));
            fileSet.insert(DayFile(gap.back()));
            ASSERT_TRUE(store->AddCacheLogData(gap.back(), "0101", "01", "114202", 2, 0, 1, 0.0));
        }
        const TimeStamp after = MinutesFromNow(-2);
        fileSet.insert(DayFile(after));
        const std::vector<std::string> files(fileSet.begin(), fileSet.end());
        std::set<std::string> rows = WriteRows({after}, "114202");
        const std::set<std::string> average = WriteRows({after}, "111202");
        rows.insert(average.begin(), average.end());
        // The last send before the step: the gap lies in the older window.
        controller_.SetLastSendTime(TimeStamp(gap.back().GetTimestamp() + minute));
        const std::size_t before = Requests();
        controller_.SendSummaryLog();
        ASSERT_TRUE(StoredKeys(files, 0).empty());

        // The counter's next value: its rows replace the placeholders, unsent.
        std::set<std::string> replaced;
        for (const TimeStamp& time : gap) {
            ASSERT_TRUE(store->AddCacheLogData(time, "0101", "01", "114202", 2, 3, 1, 1500.0));
            replaced.insert(RowKey(counter, time.ToDateTimeString()));
        }
        store->EndSummary(TimeStamp(), true);
        ASSERT_EQ(replaced, StoredKeys(files, 0));
        const std::size_t resent = Requests();
        controller_.SendSummaryLog();
        EXPECT_TRUE(StoredKeys(files, 0).empty());
        // A further send finds nothing left.
        controller_.SendSummaryLog();

        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> second(all.begin() + static_cast<std::ptrdiff_t>(resent),
                                                      all.end() - 1);
        std::multiset<std::string> replacements;
        for (const std::string& key : replaced)
            replacements.insert(key + "|3");
        EXPECT_EQ(replacements, DeliveredWithFs(second));
        ExpectOldestFirstOverRequests(second, "ReceiveLog");
        EXPECT_EQ(0u, Records(*XmlNode::ParseText(all.back().body)).size());
        // Over the three sends every row once: each placeholder and its
        // replacement, and the rows after the gap.
        std::multiset<std::string> expected = replacements;
        for (const std::string& key : replaced)
            expected.insert(key + "|0");
        for (const std::string& key : rows)
            expected.insert(key + "|3");
        EXPECT_EQ(expected,
                  DeliveredWithFs(std::vector<FakeCloud::Recorded>(
                      all.begin() + static_cast<std::ptrdiff_t>(before), all.end())));
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

TEST_F(SendSummaryLogControllerTest, ARequestThatFailsMidwayKeepsWhatWentBeforeAndTheNextSendGoesOn)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "3"));
    const TimeStamp start = MinutesFromNow(-60);
    controller_.SetLastSendTime(start);
    std::vector<TimeStamp> times;
    for (int minutes = -50; minutes <= -5; minutes += 5)
        times.push_back(MinutesFromNow(minutes));
    const std::set<std::string> rows = WriteRows(times);
    std::set<std::string> fileSet;
    for (const TimeStamp& time : times)
        fileSet.insert(DayFile(time));
    const std::vector<std::string> files(fileSet.begin(), fileSet.end());

    // The cloud refuses from the second request on.
    controller_.afterExchange = [&] { cloud_->SetRule("ReceiveLog", CloudRule(Action::Failure)); };
    const std::size_t before = Requests();
    {
        LogCapture log;
        controller_.SendSummaryLog();
        EXPECT_TRUE(log.Contains("[WARN] SendSummaryLogController Send summary data failed.")) << log.Text();
    }
    controller_.afterExchange = nullptr;
    cloud_->ClearRules();
    EXPECT_EQ(before + 2, Requests());
    std::set<std::string> first;
    for (std::size_t i = 0; i < 3; ++i)
        first.insert(RowKey("010101111202", times[i].ToDateTimeString()));
    EXPECT_EQ(first, StoredKeys(files, 1));
    EXPECT_EQ(start.ToDateTimeString(), controller_.GetLastSendTime().ToDateTimeString());

    // The next send takes the rest, and nothing twice.
    const std::size_t resumed = Requests();
    controller_.SendSummaryLog();
    EXPECT_EQ(rows, StoredKeys(files, 1));
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(resumed), all.end());
    EXPECT_EQ((std::vector<std::size_t>{3, 3, 1}), RecordCounts(sent, "ReceiveLog"));
    EXPECT_EQ(0u, RecordedRowKeys(sent, "ReceiveLog").count(*first.begin()));
    EXPECT_TRUE(controller_.GetLastSendTime() >= MinutesFromNow(-1));
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

// Rows the marking does not take would be read again and again: the send
// ends instead of going round.
TEST_F(SendSummaryLogControllerTest, RowsThatStayUnsentAfterMarkingEndTheSend)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "2"));
    const TimeStamp start = MinutesFromNow(-30);
    controller_.SetLastSendTime(start);
    const TimeStamp first = MinutesFromNow(-25);
    const TimeStamp second = MinutesFromNow(-20);
    const std::set<std::string> rows = WriteRows({first, second, MinutesFromNow(-15)});
    std::set<std::string> fileSet = {DayFile(first), DayFile(second)};
    const std::vector<std::string> files(fileSet.begin(), fileSet.end());
    for (const std::string& file : files)
        Sqlite(file, "CREATE TRIGGER unsend AFTER UPDATE ON measurement_log BEGIN UPDATE measurement_log SET sent = 0 "
                     "WHERE rowid = NEW.rowid; END;");
    const std::size_t before = Requests();
    {
        LogCapture log;
        controller_.SendSummaryLog();
        EXPECT_TRUE(log.Contains("[WARN] SendSummaryLogController Summary data stays unsent after marking."))
            << log.Text();
    }
    for (const std::string& file : files)
        Sqlite(file, "DROP TRIGGER unsend");
    EXPECT_EQ(before + 1, Requests());
    EXPECT_EQ(rows, StoredKeys(files, 0));
    EXPECT_EQ(start.ToDateTimeString(), controller_.GetLastSendTime().ToDateTimeString());
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

// One day file that did not open failed the whole read: every pass logged
// "Read summary data failed." and nothing was uploaded, the other days
// included.
TEST_F(SendSummaryLogControllerTest, ADayFileThatDoesNotOpenIsLeftOutAndTheOtherDaysGo)
{
    const std::vector<BadFile> bad = BadFiles();
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + bad[i].what);
        // Days of each case's own.
        const TimeStamp first = *TimeStamp::GetDayStart(At("2024-03-01 00:00:00"), static_cast<int>(3 * i));
        std::vector<TimeStamp> days;
        for (int d = 0; d < 3; ++d)
            days.push_back(TimeStamp(TimeStamp::GetDayStart(first, d)->GetTimestamp() +
                                     10LL * 3600 * Poco::Timestamp::resolution()));
        // The bad day first: the store's connection then lies on another.
        const std::set<std::string> badRows = WriteRows({days[1]});
        const std::set<std::string> good = WriteRows({days[0], days[2]});
        const std::string badFile = DayFile(days[1]);
        bad[i].make(badFile);
        controller_.SetLastSendTime(MinutesFromNow(-1));
        const std::size_t before = Requests();
        std::string text;
        {
            DbReports reports;
            LogCapture log;
            ScopedPermissionChecks checks;
            controller_.SendSummaryLog();
            text = log.Text();
        }
        ASSERT_EQ(before + 1, Requests()) << text;
        const std::multiset<std::string> delivered = RecordedRowKeys({cloud_->GetRequests().back()}, "ReceiveLog");
        EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), delivered);
        EXPECT_EQ(good, StoredKeys({DayFile(days[0]), DayFile(days[2])}, 1));
        // One line names the file; the read as a whole did not fail.
        EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
        EXPECT_NE(std::string::npos, text.find("[" + badFile + "]")) << text;
        EXPECT_EQ(std::string::npos, text.find("Read summary data failed.")) << text;
        if (i == 2) {
            ASSERT_EQ(0, ::chmod(badFile.c_str(), 0600));
            EXPECT_EQ(badRows, StoredKeys(badFile, 0));
        }
        RemoveBadFile(badFile);
    }
}

// A send that ended in an exception left busy set, and no upload followed.
TEST_F(SendSummaryLogControllerTest, BusyIsClearedWhenTheSendEndsInAnException)
{
    controller_.SetLastSendTime(MinutesFromNow(-10));
    controller_.throwInExchange = true;
    controller_.RequestSend();
    ASSERT_EQ(1u, jobs_.Count());
    {
        LogCapture log;
        jobs_.Take()->Execute();
        EXPECT_TRUE(log.Contains("[ERROR] SendSummaryLogController Send summary data failed. [exchange broke]"))
            << log.Text();
    }
    EXPECT_FALSE(controller_.IsBusy());
    controller_.RequestSend();
    EXPECT_EQ(1u, jobs_.Count());
}

TEST_F(SendSummaryLogControllerTest, TheTimerAsksForASendAndTheSummaryTriggerGoesThroughTheManager)
{
    SendSummaryLogController::SetTimerIntervalForTest(50);
    controller_.SetLastSendTime(MinutesFromNow(-10));
    controller_.Start();
    controller_.Start();
    EXPECT_TRUE(controller_.IsTimerRunning());
    EXPECT_TRUE(WaitFor([&] { return jobs_.Count() == 1; }));
    controller_.Stop();
    EXPECT_FALSE(controller_.IsTimerRunning());
    // Pending: later ticks queued nothing more.
    EXPECT_EQ(1u, jobs_.Count());
    SendSummaryLogController::SetTimerIntervalForTest(0);
    jobs_.CancelAll();

    // The manager's sender queues on the channel the application installs.
    ServerSendManager* manager = ServerSendManager::GetInstance();
    Channel channel(1);
    channel.Start();
    manager->SetJobQueue([&](Request::Ptr job) { channel.Enqueue(std::move(job)); });
    manager->GetSummaryLogSender().SetLastSendTime(MinutesFromNow(-10));
    const std::size_t before = Requests();
    manager->RequestSummaryLogSend();
    EXPECT_TRUE(WaitFor([&] { return Requests() == before + 1 && !manager->GetSummaryLogSender().IsBusy(); }));
    manager->SetJobQueue(nullptr);
}

const char* const kTableSql =
    "CREATE TABLE IF NOT EXISTS measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
    "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
    "DEFAULT 0, PRIMARY KEY( commonId, time) )";

// One row of device 0101 as the store lays it out; value "NULL" for a row
// without a value.
std::string RowSql(const std::string& item, const TimeStamp& time, const std::string& value, int fs, int sent)
{
    return "INSERT OR REPLACE INTO measurement_log VALUES ('010101" + item + "', '" + time.ToDateTimeString() +
           "', '0101', '01', '" + item + "', " + value + ", 2, " + std::to_string(fs) + ", 1, " +
           std::to_string(sent) + ")";
}

TimeStamp AfterMinutes(const TimeStamp& day, int minutes)
{
    return TimeStamp(day.GetTimestamp() + minutes * 60LL * Poco::Timestamp::resolution());
}

// A day file whose table the unsent read could not run on (one lacking a
// column, another table in the store's place) failed every read: "Read
// summary data failed." at every send and no upload at all, the other days'
// rows included; a file of the logger's columns and key WITHOUT ROWID failed
// the same way.
TEST_F(SendSummaryLogControllerTest, ADayFileWhoseTableTheReadCannotRunOnCostsOnlyItself)
{
    const std::string layout = "commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), branchNo VARCHAR(2), "
                               "valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent "
                               "BOOLEAN DEFAULT 0";
    const struct {
        const char* name;
        // Makes the table of the file from the store's one, renamed "kept".
        std::string table;
        // The read runs on it after all: its rows go.
        bool read;
    } cases[] = {
        {"a column lacking",
         "CREATE TABLE measurement_log AS SELECT commonId, time, physicalId, branchNo, valueId, value, fs, deviceId, "
         "sent FROM kept",
         false},
        {"another table in the store's place", "CREATE TABLE measurement_log (other INTEGER)", false},
        {"the logger's columns and key without rowid",
         "CREATE TABLE measurement_log (" + layout + ", PRIMARY KEY( commonId, time) ) WITHOUT ROWID; INSERT INTO "
         "measurement_log SELECT * FROM kept",
         true},
    };
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const TimeStamp next = *TimeStamp::GetDayStart(TimeStamp(), -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStores();
        std::vector<TimeStamp> badTimes;
        std::vector<TimeStamp> goodTimes;
        for (int i = 0; i < 10; ++i)
            badTimes.push_back(AfterMinutes(older, 5 * i));
        for (int i = 0; i < 20; ++i)
            goodTimes.push_back(AfterMinutes(next, 5 * i));
        const std::set<std::string> badRows = WriteRows(badTimes);
        const std::set<std::string> good = WriteRows(goodTimes);
        const std::string bad = DayFile(older);
        Sqlite(bad, "ALTER TABLE measurement_log RENAME TO kept; " + c.table);

        const std::size_t before = Requests();
        std::vector<std::string> logs;
        std::size_t errors = 0;
        for (int send = 0; send < 3; ++send) {
            LogCapture log;
            controller_.SendSummaryLog();
            logs.push_back(log.Text());
            EXPECT_EQ(std::string::npos, logs.back().find("Read summary data failed.")) << logs.back();
            EXPECT_NE(std::string::npos, logs.back().find("Send summary data end.")) << logs.back();
            errors += Count(logs.back(), "[ERROR]");
        }
        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::set<std::string> expected = good;
        if (c.read)
            expected.insert(badRows.begin(), badRows.end());
        EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), RecordedRowKeys(sent, "ReceiveLog"));
        EXPECT_EQ(good, StoredKeys(DayFile(next), 1));
        if (c.read) {
            EXPECT_EQ(0u, errors) << logs.front();
            continue;
        }
        // One line names the file, over the three sends.
        EXPECT_EQ(1u, errors) << logs.front();
        EXPECT_EQ(1u, Count(logs.front(), "[ERROR] SummaryDatabase GetOldestSummaryDataNotSent read database error. ["))
            << logs.front();
        EXPECT_NE(std::string::npos, logs.front().find("[" + bad + "]")) << logs.front();

        // Mended, the file's rows go once, and it is said.
        Sqlite(bad, "DROP TABLE measurement_log; ALTER TABLE kept RENAME TO measurement_log");
        LogCapture log;
        controller_.SendSummaryLog();
        const std::vector<FakeCloud::Recorded> after = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> mended(after.begin() + static_cast<std::ptrdiff_t>(all.size()),
                                                      after.end());
        EXPECT_EQ(std::multiset<std::string>(badRows.begin(), badRows.end()), RecordedRowKeys(mended, "ReceiveLog"));
        EXPECT_EQ(badRows, StoredKeys(bad, 1));
        EXPECT_TRUE(log.Contains("[INFO] SummaryDatabase GetOldestSummaryDataNotSent reads the file again. [" + bad +
                                 "]"))
            << log.Text();
    }
}

// A run of rows without a value cut an older day short and its rest never
// went; a row kept in the next day's file went with every upload and was
// never marked; the rows of a day file replaced while open never went.
TEST_F(SendSummaryLogControllerTest, EveryGoodRowOfAnOlderDayGoesOnceWhateverRowsHaveNoValueAndWhereverItIsKept)
{
    enum class Extra { None, NextDayFile, ReplacedCopy, ReplacedWhileOpen };
    const auto run = [](int from, int count, int step = 1) {
        std::vector<int> at;
        for (int i = 0; i < count; ++i)
            at.push_back(from + i * step);
        return at;
    };
    // Rows of the day two days back, by time then item: 30 periods of two
    // items; the batch is 10 rows.
    const struct {
        const char* name;
        std::vector<int> valueless; // rows of that day without a value
        Extra extra;
    } cases[] = {
        {"a block below the batch size at the start of the day", run(0, 4), Extra::None},
        {"a block of the batch size in the middle", run(24, 10), Extra::None},
        {"a block above the batch size at the end", run(35, 25), Extra::None},
        {"a block above the batch size at the start", run(0, 25), Extra::None},
        // One item's last ten periods; the other item goes on beside it.
        {"a block of the batch size at the end", run(40, 10, 2), Extra::None},
        {"five scattered", {3, 17, 29, 41, 55}, Extra::None},
        {"a row kept in the next day's file", {}, Extra::NextDayFile},
        {"the copy of a replaced day file", {}, Extra::ReplacedCopy},
        {"a day file replaced while open", {}, Extra::ReplacedWhileOpen},
    };
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "10"));
    // Every day from one reading. The newest rows are today's, of the last
    // minutes, or of today's first ones right after midnight: on yesterday
    // they would go into the file a case replaces.
    const TimeStamp now = MinutesFromNow(0);
    const TimeStamp today = *TimeStamp::GetDayStart(now);
    const TimeStamp older = *TimeStamp::GetDayStart(now, -2);
    const TimeStamp yesterday = *TimeStamp::GetDayStart(now, -1);
    const TimeStamp recent = AfterMinutes(now, -3) >= today ? AfterMinutes(now, -3) : today;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStores();
        std::set<std::string> good;
        std::vector<std::string> sql = {kTableSql};
        int index = 0;
        for (int period = 0; period < 30; ++period) {
            for (const char* item : {"111202", "114202"}) {
                const TimeStamp time = AfterMinutes(older, 5 * period);
                const bool none = std::count(c.valueless.begin(), c.valueless.end(), index++) != 0;
                sql.push_back(RowSql(item, time, none ? "NULL" : std::to_string(100 + period), 3, 0));
                if (!none)
                    good.insert(RowKey("010101" + std::string(item), time.ToDateTimeString()));
            }
        }
        std::vector<std::string> files = {DayFile(older), DayFile(yesterday)};
        SqlInProcess(files[0], sql);
        // The newest rows, of the last minutes.
        const std::set<std::string> newest = WriteRows({recent, AfterMinutes(recent, 1)});
        good.insert(newest.begin(), newest.end());
        files.push_back(DayFile(today));

        std::vector<TimeStamp> kept;
        for (int minutes = 600; minutes < 630; minutes += 5)
            kept.push_back(AfterMinutes(yesterday, minutes));
        const std::string copy = files[1] + ".replaced-" + TimeStamp().ToCompactString();
        DbReports reports;
        if (c.extra == Extra::NextDayFile) {
            // The last period of the older day, unsent in the next day's
            // file; its key a sent placeholder in its own.
            const TimeStamp last = AfterMinutes(older, 23 * 60 + 55);
            SqlInProcess(files[0], {RowSql("114202", last, "0", 0, 1)});
            SqlInProcess(files[1], {kTableSql, RowSql("114202", last, "1500", 3, 0)});
            good.insert(RowKey("010101114202", last.ToDateTimeString()));
        } else if (c.extra == Extra::ReplacedCopy) {
            std::vector<std::string> rows = {kTableSql};
            for (const TimeStamp& time : kept) {
                rows.push_back(RowSql("111202", time, "7", 3, 0));
                good.insert(RowKey("010101111202", time.ToDateTimeString()));
            }
            SqlInProcess(copy, rows);
            files.push_back(copy);
        } else if (c.extra == Extra::ReplacedWhileOpen) {
            // Written through the store, which keeps the file open; a restore
            // then puts another file in its place.
            const std::set<std::string> rows = WriteRows(kept);
            good.insert(rows.begin(), rows.end());
            const TimeStamp restored = AfterMinutes(yesterday, 720);
            const std::string restore = files[1] + ".restore";
            SqlInProcess(restore, {kTableSql, RowSql("111202", restored, "9", 3, 0)});
            ASSERT_EQ(0, ::rename(restore.c_str(), files[1].c_str()));
            good.insert(RowKey("010101111202", restored.ToDateTimeString()));
        }

        // A sender as at start-up, for each case.
        TestController sender;
        const std::size_t before = Requests();
        const std::size_t violations = cloud_->GetLayoutViolations().size();
        sender.SendSummaryLog();
        const std::size_t firstSend = Requests();
        // A later send finds nothing more.
        sender.SendSummaryLog();

        const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
        const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), RecordedRowKeys(sent, "ReceiveLog"));
        for (std::size_t count : RecordCounts(sent, "ReceiveLog"))
            EXPECT_GE(10u, count);
        ExpectOldestFirstOverRequests(
            std::vector<FakeCloud::Recorded>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                             all.begin() + static_cast<std::ptrdiff_t>(firstSend)),
            "ReceiveLog");
        EXPECT_EQ(violations, cloud_->GetLayoutViolations().size());
        // Every row marked, in every file the folder holds.
        std::size_t copies = 0;
        for (const std::string& name : ListFiles(FileUtil::GetInstance()->GetSummaryDirectory())) {
            if (name.find("-journal") == std::string::npos)
                files.push_back(FileUtil::GetInstance()->GetSummaryDirectory() + "/" + name);
            copies += name.find(".replaced-") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(std::set<std::string>(), StoredKeys(files, 0));
        EXPECT_EQ(c.extra == Extra::ReplacedCopy || c.extra == Extra::ReplacedWhileOpen ? 1u : 0u, copies);
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}


// The ways a day file is replaced by a copy of itself: a copy tool's byte
// copy renamed over it, a VACUUM INTO copy, a restore that inserts the rows
// in another order (other rowids).
void ReplaceByCopyOfItself(const std::string& path, int how)
{
    const std::string copy = path + ".tmp";
    if (how == 0) {
        Poco::File(path).copyTo(copy);
    } else {
        Poco::Data::Session session("SQLite", path, 30);
        if (how == 1) {
            session << "VACUUM INTO '" + copy + "'", Poco::Data::Keywords::now;
        } else {
            session << "ATTACH '" + copy + "' AS copy", Poco::Data::Keywords::now;
            session << std::string(kTableSql).replace(std::string(kTableSql).find("measurement_log"), 15,
                                                      "copy.measurement_log"),
                Poco::Data::Keywords::now;
            session << "INSERT INTO copy.measurement_log SELECT * FROM measurement_log ORDER BY commonId DESC, time "
                       "DESC",
                Poco::Data::Keywords::now;
            session << "DETACH copy", Poco::Data::Keywords::now;
        }
    }
    ASSERT_EQ(0, ::rename(copy.c_str(), path.c_str()));
}

// A day file replaced by a copy of itself while the store held it open sent
// its unsent rows twice: once from the copy of its rows set aside, once from
// the file that replaced it (300 of 300 between sends, the 100 in flight
// when it happened during an exchange).
TEST_F(SendSummaryLogControllerTest, ADayFileReplacedByACopyOfItselfSendsEachRowOnce)
{
    const char* const hows[] = {"a byte copy", "a VACUUM INTO copy", "a restore with other rowids"};
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "100"));
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    for (int how = 0; how < 3; ++how) {
        for (const bool inFlight : {false, true}) {
            SCOPED_TRACE(std::string(hows[how]) + (inFlight ? ", during an exchange" : ", between sends"));
            EmptyStores();
            const std::string file = DayFile(older);
            std::set<std::string> rows;
            for (const char* item : {"111202", "114202", "401006"}) {
                std::vector<TimeStamp> times;
                for (int i = 0; i < 100; ++i)
                    times.push_back(AfterMinutes(older, 5 * i));
                const std::set<std::string> written = WriteRows(times, item);
                rows.insert(written.begin(), written.end());
            }
            // The store holds the file open since its write.
            bool replaced = false;
            if (inFlight) {
                controller_.afterExchange = [&] {
                    if (!replaced)
                        ReplaceByCopyOfItself(file, how);
                    replaced = true;
                };
            } else {
                ReplaceByCopyOfItself(file, how);
            }
            const std::size_t before = Requests();
            std::string text;
            {
                LogCapture log;
                controller_.SendSummaryLog();
                controller_.SendSummaryLog();
                text = log.Text();
            }
            controller_.afterExchange = nullptr;
            const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
            const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            EXPECT_EQ(std::multiset<std::string>(rows.begin(), rows.end()), RecordedRowKeys(sent, "ReceiveLog"))
                << text;
            // The rows were copied aside, and every copy is marked too.
            std::vector<std::string> files;
            for (const std::string& name : ListFiles(FileUtil::GetInstance()->GetSummaryDirectory())) {
                if (name.find(".replaced-") != std::string::npos)
                    files.push_back(FileUtil::GetInstance()->GetSummaryDirectory() + "/" + name);
            }
            EXPECT_EQ(1u, files.size()) << text;
            EXPECT_EQ(rows, StoredKeys(files, 1));
            EXPECT_EQ(rows, StoredKeys(file, 1));
            EXPECT_EQ(1u, Count(text, "Database file changed under the open connection")) << text;
            EXPECT_EQ(std::string::npos, text.find("Summary data stays unsent after marking.")) << text;
        }
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}


// A row whose stored time was not exactly in the stored form went with every
// send and was never marked (the mark looked for the normalised text); with a
// blank in front its day's records were split into two blocks; a time that
// did not parse was told twice at every send, for ever, and the send never
// ended.
TEST_F(SendSummaryLogControllerTest, EachStoredTimeTextIsSentOnceAndMarkedOrNeverSentAndToldOnce)
{
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const std::string day = older.ToDateTimeString().substr(0, 10);
    const std::string month = day.substr(0, 7);
    const struct {
        const char* name;
        std::string time;
        bool sent; // sent once and marked; otherwise never sent
    } rows[] = {
        {"canonical", day + " 10:00:00", true},
        {"canonical, its key also stored with a trailing blank", day + " 10:05:00", true},
        {"trailing blank", day + " 10:05:00 ", false},
        {"leading blank", " " + day + " 10:10:00", false},
        {"too short", day + " 10:15", false},
        {"hour out of range", day + " 24:00:00", false},
        {"day out of range", month + "-32 10:20:00", false},
        {"not a time", "yesterday", false},
        {"empty", "", false},
    };
    const std::string file = DayFile(older);
    std::vector<std::string> sql = {kTableSql};
    std::set<std::string> good;
    for (const auto& row : rows) {
        sql.push_back("INSERT INTO measurement_log VALUES ('010101111202', '" + row.time +
                      "', '0101', '01', '111202', 5, 2, 3, 1, 0)");
        if (row.sent)
            good.insert(RowKey("010101111202", row.time));
    }
    SqlInProcess(file, sql);
    // A row of the same item on another day, sent in the same request.
    const std::set<std::string> newer = WriteRows({MinutesFromNow(-3)});
    good.insert(newer.begin(), newer.end());

    const std::size_t violations = cloud_->GetLayoutViolations().size();
    std::vector<std::string> logs;
    const std::vector<FakeCloud::Recorded> sent = SendThreeTimes(logs);
    const std::multiset<std::string> delivered = RecordedRowKeys(sent, "ReceiveLog");
    EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), delivered);
    EXPECT_EQ(violations, cloud_->GetLayoutViolations().size());
    // One block a UTC day in every request.
    for (const FakeCloud::Recorded& request : sent) {
        const XmlNodePtr tree = XmlNode::ParseText(request.body);
        ASSERT_TRUE(tree);
        std::set<std::string> days;
        std::string previous;
        for (const XmlNode* p : Records(*tree)) {
            const std::string recordDay = p->GetAttribute("t").substr(0, 8);
            if (recordDay != previous) {
                EXPECT_TRUE(days.insert(recordDay).second) << "request " << request.number << " day " << recordDay;
            }
            previous = recordDay;
        }
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sent and marked, or marked when read and never sent (the delivered
        // keys above are exactly the good ones, each once).
        EXPECT_EQ("1", Sqlite(file, "SELECT sent FROM measurement_log WHERE time = '" + row.time + "'"));
    }
    // Told once over the three sends, in one line with their count.
    std::size_t told = 0;
    for (const std::string& text : logs)
        told += Count(text, "Rows not in stored form are not sent, marked sent. count[7] first "
                            "commonId[010101111202] time[]");
    EXPECT_EQ(1u, told) << logs.front();
    // Nothing left to tell after the first send.
    for (std::size_t send = 1; send < logs.size(); ++send)
        EXPECT_EQ(0u, Count(logs[send], "[WARN]")) << "send " << send << "\n" << logs[send];
    EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
}

// A row whose stored fields were not in the stored form (a BLOB or a NUL in
// its time or commonId, an fs that is NULL, text or real, a NULL scale) went
// with every send and was never marked, and enough of them ahead of the good
// rows held those back for ever; a NULL scale went once as "00". An fs beyond
// 32 bits went cut (1099511627779 as "3", 2147483648 as "-2147483648") and was
// never marked; a scale outside the period codes went as sc="-2", "00", or
// (4294967298) as "02"; each of them was told in a line of its own.
TEST_F(SendSummaryLogControllerTest, EachStoredFormOfARecordsFieldsIsSentOnceAndMarkedOrNeverSentAndToldOnce)
{
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const std::string day = older.ToDateTimeString().substr(0, 10);
    // The row's time as SQL, minutes after 10:00 of that day.
    const auto at = [&](int minutes) {
        return "'" + AfterMinutes(older, 600 + minutes).ToDateTimeString() + "'";
    };
    const struct {
        const char* name;
        // commonId, time, value, scale and fs as SQL.
        std::string commonId, time, value, scale, fs;
        bool sent; // sent once and marked; otherwise never sent
    } rows[] = {
        {"as stored", "'010101111202'", at(0), "5", "2", "3", true},
        {"fs as the text of a number, stored as its number", "'010101111202'", at(5), "5", "2", "'3'", true},
        {"fs as a whole real, stored as its number", "'010101111202'", at(10), "5", "2", "3.0", true},
        {"time as a BLOB", "'010101111202'", "CAST('" + day + " 10:15:00' AS BLOB)", "5", "2", "3", false},
        {"time carrying a NUL", "'010101111202'", "'" + day + " 10:20:00' || char(0)", "5", "2", "3", false},
        {"time with a NUL inside", "'010101111202'", "'" + day + " 10:2' || char(0) || '5:00'", "5", "2", "3", false},
        {"commonId as a BLOB", "CAST('010101111203' AS BLOB)", at(30), "5", "2", "3", false},
        {"commonId carrying a NUL", "'010101111204' || char(0)", at(35), "5", "2", "3", false},
        {"fs NULL", "'010101111202'", at(40), "5", "2", "NULL", false},
        {"fs a text", "'010101111202'", at(45), "5", "2", "'x'", false},
        {"fs a real", "'010101111202'", at(50), "5", "2", "3.5", false},
        {"scale NULL", "'010101111202'", at(55), "5", "NULL", "3", false},
        {"scale a text", "'010101111202'", at(60), "5", "'two'", "3", false},
        {"fs the largest of 32 bits", "'010101111202'", at(65), "5", "2", "2147483647", true},
        {"fs the smallest of 32 bits", "'010101111202'", at(70), "5", "2", "-2147483648", true},
        {"fs one above 32 bits", "'010101111202'", at(75), "5", "2", "2147483648", false},
        {"fs one below 32 bits", "'010101111202'", at(80), "5", "2", "-2147483649", false},
        {"fs 3 plus 2 to the 40th", "'010101111202'", at(85), "5", "2", "1099511627779", false},
        {"scale the first period code", "'010101111202'", at(90), "5", "1", "3", true},
        {"scale the last period code", "'010101111202'", at(95), "5", "5", "3", true},
        {"scale 0", "'010101111202'", at(100), "5", "0", "3", false},
        {"scale negative", "'010101111202'", at(105), "5", "-2", "3", false},
        {"scale above the codes", "'010101111202'", at(110), "5", "6", "3", false},
        {"scale 2 plus 2 to the 32nd", "'010101111202'", at(115), "5", "4294967298", "3", false},
        {"scale beyond 64 bits, stored as a real", "'010101111202'", at(120), "5", "1e20", "3", false},
        {"value infinite", "'010101111202'", at(125), "9e999", "2", "3", false},
        {"value minus infinite", "'010101111202'", at(130), "-9e999", "2", "3", false},
        {"value a text", "'010101111202'", at(135), "'x'", "2", "3", false},
        {"value a whole number", "'010101111202'", at(140), "7", "2", "3", true},
    };
    const std::string file = DayFile(older);
    std::vector<std::string> sql = {kTableSql};
    std::set<std::string> good;
    std::size_t odd = 0;
    for (const auto& row : rows) {
        sql.push_back("INSERT INTO measurement_log VALUES (" + row.commonId + ", " + row.time + ", '0101', '01', "
                      "'111202', " + row.value + ", " + row.scale + ", " + row.fs + ", 1, 0)");
        // The time between its quotes.
        if (row.sent)
            good.insert(RowKey("010101111202", row.time.substr(1, 19)));
        odd += row.sent ? 0 : 1;
    }
    SqlInProcess(file, sql);

    const std::size_t violations = cloud_->GetLayoutViolations().size();
    std::vector<std::string> logs;
    const std::vector<FakeCloud::Recorded> sent = SendThreeTimes(logs);
    EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), RecordedRowKeys(sent, "ReceiveLog"));
    // Each record in its form (the stand-in checks sc, fs and the value).
    EXPECT_EQ(violations, cloud_->GetLayoutViolations().size());
    for (std::size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const std::string rowId = std::to_string(i + 1);
        SCOPED_TRACE("row " + rowId + ": " + rows[i].name);
        EXPECT_EQ("1", Sqlite(file, "SELECT sent FROM measurement_log WHERE rowid = " + rowId));
    }
    // Told once, in one line with their count.
    std::size_t told = 0;
    for (const std::string& text : logs)
        told += Count(text, "Rows not in stored form are not sent, marked sent. count[" + std::to_string(odd) + "]");
    EXPECT_EQ(1u, told) << logs.front();
    EXPECT_EQ(std::string::npos, logs.front().find("Summary data stays unsent after marking.")) << logs.front();
    for (std::size_t send = 1; send < logs.size(); ++send)
        EXPECT_EQ(0u, Count(logs[send], "[WARN]")) << "send " << send << "\n" << logs[send];
}

// One Warn line per row not in stored form: a day file of 46,080 rows whose
// time was a BLOB gave 46,080 lines, and the logs rolled over every
// generation they keep.
TEST_F(SendSummaryLogControllerTest, FiveThousandRowsNotInStoredFormInOneFileAreToldInOneLine)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "100"));
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const std::string start = older.ToDateTimeString();
    // Six rows every minute: one good, then five of as many forms, in the
    // order of their times.
    const std::string time = "datetime('" + start + "', '+' || (i * 10) || ' seconds')";
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) INSERT INTO measurement_log "
        "SELECT CASE i % 6 WHEN 4 THEN CAST('010101111202' AS BLOB) ELSE '010101111202' END, " +
        time + " || CASE i % 6 WHEN 5 THEN ' ' ELSE '' END, '0101', '01', '111202', CASE i % 6 WHEN 3 THEN 9e999 "
        "ELSE i END, CASE i % 6 WHEN 1 THEN 0 ELSE 2 END, CASE i % 6 WHEN 2 THEN 1099511627779 ELSE 3 END, 1, 0 "
        "FROM n";
    const std::string file = DayFile(older);
    SqlInProcess(file, {kTableSql, sql});
    ASSERT_EQ("6000", Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));

    const std::size_t before = Requests();
    std::string text;
    {
        LogCapture log;
        controller_.SendSummaryLog();
        text = log.Text();
    }
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(1000u, RecordedRowKeys(sent, "ReceiveLog").size());
    EXPECT_EQ(10u, sent.size());
    EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
    // Said in one line, with the count, over the ten requests.
    EXPECT_EQ(1u, Count(text, "[WARN]")) << text.substr(0, 4000);
    EXPECT_EQ(1u, Count(text, "Rows not in stored form are not sent, marked sent. count[5000] first commonId["))
        << text.substr(0, 4000);
    EXPECT_EQ(0u, Count(text, "[ERROR]")) << text.substr(0, 4000);
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

// A value beyond the record's 32 bits goes clamped, and was told in a line of
// its own: a file of them flooded the log as rows not in stored form did.
TEST_F(SendSummaryLogControllerTest, ValuesClampedToTheRecordAreToldInOneLineARequest)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "500"));
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const std::string time = "datetime('" + older.ToDateTimeString() + "', '+' || (i * 60) || ' seconds')";
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) INSERT INTO measurement_log "
        "SELECT '010101111202', " +
        time + ", '0101', '01', '111202', CASE i % 2 WHEN 0 THEN 3e12 ELSE -3e12 END, 2, 3, 1, 0 FROM n";
    const std::string file = DayFile(older);
    SqlInProcess(file, {kTableSql, sql});

    const std::size_t before = Requests();
    std::string text;
    {
        LogCapture log;
        controller_.SendSummaryLog();
        text = log.Text();
    }
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(1000u, RecordedRowKeys(sent, "ReceiveLog").size());
    EXPECT_EQ(2u, sent.size());
    EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
    EXPECT_EQ(2u, Count(text, "[WARN]")) << text.substr(0, 4000);
    EXPECT_EQ(2u, Count(text, "Value out of the record's range, clamped. commonId[010101111202] time[")) << text.substr(0, 4000);
    EXPECT_EQ(2u, Count(text, "and [499] more rows")) << text.substr(0, 4000);
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

// Six rows not in the stored form at the oldest times, with UnsentDataMaxCount
// 5, made every request carry the same five, and the good rows of the next
// day's file never went: also six rows of fs 1099511627779 (sent as fs="3"
// and never marked, every send ending "Summary data stays unsent after
// marking.").
TEST_F(SendSummaryLogControllerTest, RowsNotInTheStoredFormNeverHoldBackTheGoodRowsBehindThem)
{
    ASSERT_TRUE(logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5"));
    const TimeStamp older = *TimeStamp::GetDayStart(TimeStamp(), -2);
    const TimeStamp next = *TimeStamp::GetDayStart(TimeStamp(), -1);
    const std::string day = older.ToDateTimeString().substr(0, 10);
    const auto at = [&](int i) { return "'" + AfterMinutes(older, 5 * i).ToDateTimeString() + "'"; };
    // Six rows each: time, scale and fs as SQL.
    using Forms = std::vector<std::array<std::string, 3>>;
    const auto six = [&](const std::string& scale, const std::string& fs) {
        Forms forms;
        for (int i = 0; i < 6; ++i)
            forms.push_back({at(i), scale, fs});
        return forms;
    };
    const struct {
        const char* name;
        Forms forms;
    } cases[] = {
        {"fields of other types",
         {{"CAST('" + day + " 00:00:00' AS BLOB)", "2", "3"},
          {"'" + day + " 00:05:00' || char(0)", "2", "3"},
          {at(2), "2", "NULL"},
          {at(3), "2", "'x'"},
          {at(4), "2", "3.5"},
          {"CAST('" + day + " 00:25:00' AS BLOB)", "2", "NULL"}}},
        {"fs 3 plus 2 to the 40th", six("2", "1099511627779")},
        {"fs 2 to the 31st", six("2", "2147483648")},
        {"scale negative", six("-2", "3")},
        {"scale 0", six("0", "3")},
        {"scale 2 plus 2 to the 32nd", six("4294967298", "3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStores();
        std::vector<std::string> sql = {kTableSql};
        for (const auto& form : c.forms)
            sql.push_back("INSERT INTO measurement_log VALUES ('010101111202', " + form[0] + ", '0101', '01', "
                          "'111202', 5, " + form[1] + ", " + form[2] + ", 1, 0)");
        SqlInProcess(DayFile(older), sql);
        std::vector<TimeStamp> times;
        for (int i = 0; i < 20; ++i)
            times.push_back(AfterMinutes(next, 5 * i));
        const std::set<std::string> good = WriteRows(times);

        const std::size_t violations = cloud_->GetLayoutViolations().size();
        std::vector<std::string> logs;
        const std::vector<FakeCloud::Recorded> sent = SendThreeTimes(logs);
        EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), RecordedRowKeys(sent, "ReceiveLog"));
        EXPECT_EQ(violations, cloud_->GetLayoutViolations().size());
        EXPECT_EQ("0", Sqlite(DayFile(older), "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
        EXPECT_EQ("0", Sqlite(DayFile(next), "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
        // The first send took them all, in requests of five.
        EXPECT_EQ(0u, Count(logs[0], "Summary data stays unsent after marking.")) << logs[0];
        EXPECT_EQ(1u, Count(logs[0], "Rows not in stored form are not sent, marked sent. count[6]")) << logs[0];
        for (std::size_t send = 1; send < logs.size(); ++send)
            EXPECT_EQ(0u, Count(logs[send], "[WARN]")) << "send " << send << "\n" << logs[send];
    }
    logger_->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

} // namespace
} // namespace test
} // namespace tarn
