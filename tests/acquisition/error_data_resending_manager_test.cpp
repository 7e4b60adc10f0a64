/*
 * Runs the resender of unsent status-log rows against real day files and a fake cloud. Most cases
 * insert rows at fixed times, call SendUnsentErrorData with a chosen "now", and then compare the
 * request bodies with the sent flags read straight from SQLite. TestResender counts the requests
 * and can run a step between the reading of the rows and their sending, which is how rows are
 * slipped in and a pass is held open. The later cases go through the timer, which uses the real
 * clock, so their rows are dated relative to today.
 */
#include "acquisition/error_data_resending_manager.h"

#include "acquisition/error_report_test_support.h"
#include "cloud/sender_test_support.h"
#include "database/status_log_data_base.h"
#include "support/test_support.h"

#include <Poco/Event.h>
#include <Poco/Timer.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

// A resender of the test's own; its requests go to the cloud stand-in, with
// a step of the test's own run first.
class TestResender : public ErrorDataResendingManager
{
public:
    using Step = std::function<void(std::size_t records)>;

    // Atomic, because a pass started by the timer counts on another thread than the one that
    // reads.
    std::atomic<int> errorRequests{0};
    std::atomic<int> contactRequests{0};
    // Runs after the pass has read its rows and before the request leaves. An empty function is
    // skipped.
    Step beforeErrorRequest;

    using ErrorDataResendingManager::IsStopRequested;

protected:
    SendRequestResultPtr SendErrorRecords(const PVXMLElementList& records) override
    {
        // Counted before the real send, so a request that the cloud refuses counts too.
        ++errorRequests;
        if (beforeErrorRequest)
            beforeErrorRequest(records.size());
        return ErrorDataResendingManager::SendErrorRecords(records);
    }
    SendRequestResultPtr SendContactChanges(const PVXMLElementList& records) override
    {
        ++contactRequests;
        return ErrorDataResendingManager::SendContactChanges(records);
    }
};

class ErrorDataResendingManagerTest : public ErrorReportSuite
{
protected:
    static void Insert(const std::string& time, const std::string& level, const std::string& id,
                       const std::string& code, const std::string& detail = "", const std::string& name = "",
                       const std::string& number = "")
    {
        const TimeStamp stamp = At(time);
        ASSERT_TRUE(StatusLogDataBase::GetInstance()->InsertStatusLogData(&stamp, level, id, code, detail, name,
                                                                          number));
    }
    // The sent flags of the rows of that second, one per line.
    static std::string SentAt(const std::string& time)
    {
        // Turns "2022-04-08 00:00:00" into "20220408", the form in which DayFile takes a day.
        const std::string day = time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2);
        return Sqlite(DayFile(day), "SELECT sent FROM status_log WHERE time = '" + time + "' ORDER BY rowid");
    }
    // count rows of level 2, one a second from the day's midnight, after the
    // first one made through the store.
    static void Fill(const std::string& day, int count)
    {
        // The first row goes through the store so that the file and its table exist when the SQL
        // below inserts into them.
        Insert(day + " 00:00:00", "2", "0101", "E0");
        const std::string file = DayFile(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2));
        // The recursion yields 1 to count - 1, used both as the offset in seconds and as the code.
        // Fill with 4000 gives E0 at 00:00:00 up to E3999 at 01:06:39. The count must be at least
        // 2, since the recursion's first row is made in any case.
        Sqlite(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(count - 1) +
                         ") INSERT INTO status_log (time, errorLevel, physicalId, errorCode, sent) SELECT "
                         "strftime('%Y-%m-%d %H:%M:%S', '" + day + " 00:00:00', '+' || i || ' seconds'), '2', "
                         "'0101', 'E' || i, 0 FROM n");
    }
    static int Unsent(const std::string& day)
    {
        return std::stoi(Sqlite(DayFile(day), "SELECT COUNT(*) FROM status_log WHERE sent = 0"));
    }
};

// Both ends of the window belong to it. At 00:03 on the 10th it runs from 00:00:00 on the 8th to
// 23:58:00 on the 9th, so its end lies on the day before the pass. The rows one second outside
// either end must stay unsent.
TEST_F(ErrorDataResendingManagerTest, AtThreeMinutesPastMidnightThePassTakesTwoDaysBackToFiveMinutesAgo)
{
    Insert("2022-04-07 23:59:59", "2", "0101", "E1");
    Insert("2022-04-08 00:00:00", "2", "0101", "E2", "", "PCS", "1");
    Insert("2022-04-09 23:58:00", "S", "0102", "0001");
    Insert("2022-04-09 23:58:01", "2", "0101", "E3");
    Insert("2022-04-10 00:01:00", "R", "0101", "E2");
    // The number of requests so far; Bodies is given it to look at this pass's requests alone.
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    {
        LogCapture log;
        resender.SendUnsentErrorData(At("2022-04-10 00:03:00"));
        EXPECT_TRUE(log.Contains("[INFO] ErrorDataResendingManager Send unsent error data start.")) << log.Text();
    }
    EXPECT_EQ("0", SentAt("2022-04-07 23:59:59"));
    EXPECT_EQ("1", SentAt("2022-04-08 00:00:00"));
    EXPECT_EQ("1", SentAt("2022-04-09 23:58:00"));
    EXPECT_EQ("0", SentAt("2022-04-09 23:58:01"));
    EXPECT_EQ("0", SentAt("2022-04-10 00:01:00"));

    const std::vector<std::string> sent = Bodies("ReceiveError", before);
    ASSERT_EQ(1U, sent.size());
    // Two records in one request: rows of different days are put together.
    EXPECT_EQ(2U, Count(sent[0], "<e "));
    // Resent records are numbered 0.
    EXPECT_NE(std::string::npos,
              sent[0].find(R"(<e devicename="PCS" devicenumber="1" level="2" physicalid="0101" t="20220408000000" )"
                           R"(x="0">E2</e>)"))
        << sent[0];
    EXPECT_NE(std::string::npos,
              sent[0].find(R"(<e devicename="" devicenumber="" level="S" physicalid="0102" t="20220409235800" )"
                           R"(x="0">0001</e>)"))
        << sent[0];
    EXPECT_TRUE(Bodies("OutputContactChanged", before).empty());
    // No contact row lies in the window, so the contact request is not even tried, rather than
    // sent empty.
    EXPECT_EQ(0, resender.contactRequests.load());
}

// Level 3 marks a contact row. Its index is the number the id starts with, so "7a" gives 7 and
// "DI" gives 0. The value is 1 for exactly "ON"; "OFF" and the lower-case "on" both give 0.
TEST_F(ErrorDataResendingManagerTest, ContactRowsOnlyGoAsContactChangesAndAnIdWithoutDigitsIsContactZero)
{
    Insert("2022-05-02 10:00:00", "3", "1", "", "ON");
    Insert("2022-05-02 10:00:01", "3", "12", "", "OFF");
    Insert("2022-05-02 10:00:02", "3", "DI", "", "ON");
    Insert("2022-05-02 10:00:03", "3", "7a", "", "on");
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    resender.SendUnsentErrorData(At("2022-05-02 12:00:00"));

    EXPECT_TRUE(Bodies("ReceiveError", before).empty());
    EXPECT_EQ(0, resender.errorRequests.load());
    const std::vector<std::string> sent = Bodies("OutputContactChanged", before);
    ASSERT_EQ(1U, sent.size());
    for (const char* record : {R"(<c index="1" t="20220502100000">1</c>)", R"(<c index="12" t="20220502100001">0</c>)",
                               R"(<c index="0" t="20220502100002">1</c>)", R"(<c index="7" t="20220502100003">0</c>)"})
        EXPECT_NE(std::string::npos, sent[0].find(record)) << record << "\n" << sent[0];
    // The rows with an odd id or detail are marked as well, so they do not come back with the next
    // pass.
    for (const char* time : {"2022-05-02 10:00:00", "2022-05-02 10:00:01", "2022-05-02 10:00:02", "2022-05-02 10:00:03"})
        EXPECT_EQ("1", SentAt(time)) << time;
}

// The two requests depend on each other in one direction: a refused error request holds the
// contact request back, while a refused contact request leaves the error rows marked.
TEST_F(ErrorDataResendingManagerTest, TheContactRequestGoesOnlyAfterTheErrorRequestAndEachMarksOnlyOnSuccess)
{
    const struct {
        const char* name;
        const char* refused; // the command the cloud refuses, or none
        // The days lie four apart, further than the two days a pass looks back, so rows left
        // unsent by one case stay out of the next.
        const char* day;
        int errorRequests;
        int contactRequests;
        const char* errorSent;
        const char* contactSent;
        const char* line; // logged, or none
    } cases[] = {
        {"both accepted", nullptr, "2022-06-01", 1, 1, "1", "1", nullptr},
        {"error request refused", "ReceiveError", "2022-06-05", 1, 0, "0", "0",
         "[INFO] ErrorDataResendingManager Failed to send unsent data."},
        {"contact request refused", "OutputContactChanged", "2022-06-09", 1, 1, "1", "0",
         "[ERROR] ErrorDataResendingManager SendUnsentErrorDataProc input contact Data retransmission failure."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the refusal set by the case before.
        cloud_->ClearRules();
        if (c.refused != nullptr)
            cloud_->SetRule(c.refused, CloudRule(FakeCloud::Rule::Action::Failure));
        const std::string day = c.day;
        // The contact change is the older row: it still goes after the error.
        Insert(day + " 09:00:00", "3", "2", "", "OFF");
        Insert(day + " 09:30:00", "7", "0103", "TimeOut");
        const std::size_t before = cloud_->GetRequests().size();
        TestResender resender;
        LogCapture log;
        resender.SendUnsentErrorData(At(day + " 12:00:00"));
        const std::string text = log.Text();
        // Both failure texts are looked for in every case, so a case also fails when it logs the
        // other one's line. With the error request refused, the first must appear and the second
        // must not.
        for (const char* line : {"Failed to send unsent data.", "retransmission failure."}) {
            const bool expected = c.line != nullptr && std::string(c.line).find(line) != std::string::npos;
            EXPECT_EQ(expected, text.find(line) != std::string::npos) << line << "\n" << text;
        }
        if (c.line != nullptr) {
            EXPECT_NE(std::string::npos, text.find(c.line)) << text;
        }
        EXPECT_EQ(c.errorRequests, resender.errorRequests.load());
        EXPECT_EQ(c.contactRequests, resender.contactRequests.load());
        // The counters see the calls and the cloud sees the arrivals. A refused request shows up
        // in both, so a refusal still means one of each.
        EXPECT_EQ(static_cast<std::size_t>(c.errorRequests), Bodies("ReceiveError", before).size());
        EXPECT_EQ(static_cast<std::size_t>(c.contactRequests), Bodies("OutputContactChanged", before).size());
        EXPECT_EQ(c.errorSent, SentAt(day + " 09:30:00"));
        EXPECT_EQ(c.contactSent, SentAt(day + " 09:00:00"));
    }
}

// Marking must go by the rows that were read, not by a time range or by time and device. E9 shares
// its second and device with a sent row, and E2 is older than both sent rows, so either shortcut
// would mark a row that was not delivered.
TEST_F(ErrorDataResendingManagerTest, ARowWrittenDuringTheUploadStaysUnsent)
{
    Insert("2022-07-01 08:00:00", "2", "0101", "E1");
    Insert("2022-07-01 08:00:01", "R", "0101", "E1");
    TestResender resender;
    // Written while the request is on its way: the same second and device as
    // a row sent, another code, and a row of its own time.
    resender.beforeErrorRequest = [](std::size_t) {
        Insert("2022-07-01 08:00:00", "2", "0101", "E9");
        Insert("2022-07-01 07:00:00", "2", "0102", "E2");
    };
    resender.SendUnsentErrorData(At("2022-07-01 12:00:00"));
    // The fifth field is the sent flag: 1 for E1, which was in the request, and 0 for E9 of the
    // same second.
    EXPECT_EQ("2|0101|E1|N|1|N|N\n2|0101|E9|N|0|N|N", RowsAt("2022-07-01 08:00:00"));
    EXPECT_EQ("R|0101|E1|N|1|N|N", RowsAt("2022-07-01 08:00:01"));
    EXPECT_EQ("2|0102|E2|N|0|N|N", RowsAt("2022-07-01 07:00:00"));

    // The next pass takes them.
    resender.beforeErrorRequest = nullptr;
    // The step is cleared first; otherwise this pass would insert the two rows once more and leave
    // them unsent.
    resender.SendUnsentErrorData(At("2022-07-01 12:10:00"));
    EXPECT_EQ(0, Unsent("20220701"));
}

// A day file that opens but cannot be queried ends the whole pass, and the good days before and
// after it are not sent either. The next test has the other case, a file that does not open, which
// costs its own day alone.
TEST_F(ErrorDataResendingManagerTest, AFailedReadEndsThePassWithoutSendingOrMarking)
{
    Insert("2022-08-01 10:00:00", "2", "0101", "E1");
    // The next day's file is not the store's: its read fails.
    Sqlite(DayFile("20220802"), "CREATE TABLE status_log (other INTEGER)");
    Insert("2022-08-03 10:00:00", "2", "0101", "E2");
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    DbReports reports;
    LogCapture log;
    resender.SendUnsentErrorData(At("2022-08-03 12:00:00"));
    EXPECT_TRUE(log.Contains("[WARN] ErrorDataResendingManager Read unsent error data failed.")) << log.Text();
    EXPECT_EQ(0, resender.errorRequests.load());
    // Compared with the count of all requests, so a contact request would be noticed too.
    EXPECT_EQ(before, cloud_->GetRequests().size());
    EXPECT_EQ("0", SentAt("2022-08-01 10:00:00"));
    EXPECT_EQ("0", SentAt("2022-08-03 10:00:00"));
}

// One day file that did not open failed the whole read, and the resender
// sent nothing for as long as the file stayed in its window.
TEST_F(ErrorDataResendingManagerTest, ADayFileThatDoesNotOpenIsLeftOutAndTheOtherDaysGo)
{
    const std::vector<BadFile> bad = BadFiles();
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + bad[i].what);
        std::vector<std::string> days;
        // Case 0 takes 1 to 3 September, case 1 takes 4 to 6 September, and so on. A pass at noon
        // of the third day reaches back to midnight of the first, so it covers these three days
        // and none of an earlier case.
        for (int d = 0; d < 3; ++d)
            days.push_back(TimeStamp::GetDayStart(At("2022-09-01 00:00:00"), static_cast<int>(3 * i) + d)
                               ->ToDateTimeString()
                               .substr(0, 10));
        // The bad day first: the store's connection then lies on another.
        Insert(days[1] + " 10:00:00", "2", "0101", "E1");
        Insert(days[0] + " 10:00:00", "2", "0101", "E0");
        Insert(days[2] + " 10:00:00", "2", "0101", "E2");
        const std::string badFile = DayFile(days[1].substr(0, 4) + days[1].substr(5, 2) + days[1].substr(8, 2));
        // Spoiled after the inserts, so the bad file holds an unsent row when the pass meets it.
        bad[i].make(badFile);
        const std::size_t before = cloud_->GetRequests().size();
        TestResender resender;
        std::string text;
        {
            DbReports reports;
            LogCapture log;
            ScopedPermissionChecks checks;
            resender.SendUnsentErrorData(At(days[2] + " 12:00:00"));
            text = log.Text();
        }
        EXPECT_EQ(1, resender.errorRequests.load()) << text;
        // The two good days share one request.
        EXPECT_EQ(before + 1, cloud_->GetRequests().size());
        EXPECT_EQ("1", SentAt(days[0] + " 10:00:00"));
        EXPECT_EQ("1", SentAt(days[2] + " 10:00:00"));
        // One line names the file; the read as a whole did not fail.
        EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
        EXPECT_NE(std::string::npos, text.find("[" + badFile + "]")) << text;
        EXPECT_EQ(std::string::npos, text.find("Read unsent error data failed.")) << text;
        if (i == 2) {
            // This case's file needs its access rights back before SentAt can read it. The row is
            // still there with flag 0, so a day that was left out loses nothing.
            ASSERT_EQ(0, ::chmod(badFile.c_str(), 0600));
            EXPECT_EQ("0", SentAt(days[1] + " 10:00:00"));
        }
        RemoveBadFile(badFile);
    }
}

// One pass put every unsent row of the window into one request, which after
// days of a flapping error could exhaust the memory of the box.
TEST_F(ErrorDataResendingManagerTest, TwelveThousandRowsLeaveInBoundedRequestsOverThreePasses)
{
    // Three days of 4000 rows each, all older than noon of the third day, so the window would take
    // the 12000 rows at once if nothing limited a pass.
    Fill("2022-09-01", 4000);
    Fill("2022-09-02", 4000);
    Fill("2022-09-03", 4000);
    const TimeStamp now = At("2022-09-03 12:00:00");
    TestResender resender;
    const struct {
        // A pass makes at most five requests of 1000 rows. The first takes the 4000 of day one and
        // 1000 of day two, leaving 3000 and 4000; the second takes those 3000 and 2000 of day
        // three; the third needs two requests for the last 2000. The fourth finds nothing and
        // sends nothing.
        int requests;
        int unsent1;
        int unsent2;
        int unsent3;
    } passes[] = {{5, 0, 3000, 4000}, {5, 0, 0, 2000}, {2, 0, 0, 0}, {0, 0, 0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        const std::size_t before = cloud_->GetRequests().size();
        // The counter runs on over the life of the resender, so it is set back to count this pass
        // alone.
        resender.errorRequests = 0;
        resender.SendUnsentErrorData(now);
        EXPECT_EQ(passes[i].requests, resender.errorRequests.load());
        const std::vector<std::string> sent = Bodies("ReceiveError", before);
        ASSERT_EQ(static_cast<std::size_t>(passes[i].requests), sent.size());
        // The totals divide evenly by the limit, so every request here is full.
        for (const std::string& body : sent)
            EXPECT_EQ(ErrorDataResendingManager::kMaxRecordsPerRequest, Count(body, "<e "));
        EXPECT_EQ(passes[i].unsent1, Unsent("20220901"));
        EXPECT_EQ(passes[i].unsent2, Unsent("20220902"));
        EXPECT_EQ(passes[i].unsent3, Unsent("20220903"));
        if (i == 0) {
            // Oldest first: what is left of a day is its latest rows.
            EXPECT_EQ("2022-09-02 00:16:39", Sqlite(DayFile("20220902"), "SELECT MAX(time) FROM status_log WHERE sent = 1"));
            // The 1000 rows sent of day two lie at seconds 0 to 999, and second 999 is 00:16:39.
            // Row 1000, at 00:16:40, is therefore the first one left.
            EXPECT_EQ("2022-09-02 00:16:40", Sqlite(DayFile("20220902"), "SELECT MIN(time) FROM status_log WHERE sent = 0"));
        }
    }
}

// Stop waited for the whole pass, every request of it.
TEST_F(ErrorDataResendingManagerTest, StopEndsAPassBetweenTwoRequests)
{
    // Yesterday lies inside the window of a pass at now.
    const TimeStamp yesterday = *TimeStamp::GetDayStart(TimeStamp(), -1);
    // At 1000 rows a request, 1500 rows need two, so there is a gap between requests in which Stop
    // can take effect.
    Fill(yesterday.Format("%Y-%m-%d"), 1500);
    TestResender resender;
    Poco::Event inFirstRequest;
    resender.beforeErrorRequest = [&](std::size_t) {
        // Tells the test that the pass is inside its first request. This runs on the timer's
        // thread and uses the test's locals by reference.
        inFirstRequest.set();
        // Holds the request until Stop has asked the pass to end.
        for (int i = 0; i < 3000 && !resender.IsStopRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // A short interval makes the first tick come at once. It is shared by all resenders, so it
    // goes back to 0 right after Start and does not reach later tests.
    ErrorDataResendingManager::SetTimerIntervalForTest(20);
    resender.Start();
    ErrorDataResendingManager::SetTimerIntervalForTest(0);
    // Stop must not come before the request has begun, or the pass could end with no request at
    // all.
    ASSERT_TRUE(inFirstRequest.tryWait(30000));
    resender.Stop();
    EXPECT_FALSE(resender.IsRunning());
    // The request under way is completed and its 1000 rows are marked, but the second one is not
    // begun, which leaves 500.
    EXPECT_EQ(1, resender.errorRequests.load());
    EXPECT_EQ(500, Unsent(yesterday.Format("%Y%m%d")));
}

// Stop is called before the first Start and again after the timer has ended; neither call may log
// or hang.
TEST_F(ErrorDataResendingManagerTest, StartTwiceKeepsOneTimerAndStopWithoutATimerDoesNothing)
{
    TestResender resender;
    LogCapture log;
    resender.Stop();
    EXPECT_FALSE(resender.IsRunning());
    resender.Start();
    resender.Start();
    EXPECT_TRUE(resender.IsRunning());
    resender.Stop();
    EXPECT_FALSE(resender.IsRunning());
    resender.Stop();
    const std::string text = log.Text();
    // Two calls of Start and three of Stop leave one line each: a call that changes nothing stays
    // silent.
    EXPECT_EQ(1U, Count(text, "[DEBUG] ErrorDataResendingManager Start")) << text;
    EXPECT_EQ(1U, Count(text, "[DEBUG] ErrorDataResendingManager Stop")) << text;
}

TEST_F(ErrorDataResendingManagerTest, ATickWithTheCloudOffSendsNothingAndLogsNothing)
{
    ASSERT_TRUE(LoadSettings(Settings(cloud_->GetUrl(), false)));
    // An hour ago is older than the five minutes held back and well inside two days, even when the
    // test runs just after midnight and the row falls on yesterday.
    const TimeStamp recent = *TimeStamp::AddMinutes(TimeStamp(), -60);
    Insert(recent.ToDateTimeString(), "2", "0101", "E1");
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    // Not started; it is there because OnTimer takes one. The tick runs directly on the test's
    // thread.
    Poco::Timer timer;
    LogCapture log;
    resender.OnTimer(timer);
    // Not even the start line of a pass may appear, so the tick has to stop before the pass
    // begins.
    EXPECT_EQ(std::string::npos, log.Text().find("ErrorDataResendingManager")) << log.Text();
    EXPECT_EQ(before, cloud_->GetRequests().size());
    EXPECT_EQ("0", SentAt(recent.ToDateTimeString()));

    // With the cloud on the tick runs a pass at now.
    ASSERT_TRUE(LoadSettings(Settings(cloud_->GetUrl(), true)));
    // The same row and the same resender, with the setting alone changed, show that it was the
    // setting that held the row back.
    resender.OnTimer(timer);
    EXPECT_EQ("1", SentAt(recent.ToDateTimeString()));
}

// History rows that failed to go waited for the next rate change, trip or
// recovery; the periodic pass now sends them.
TEST_F(ErrorDataResendingManagerTest, HistoryRowsWrittenWhileTheCloudWasAwayGoWithTheNextTick)
{
    OCHistorySendManager::SetControlEnabledReader([] { return true; });
    // Both histories start empty, so the counts below are exact.
    EXPECT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    EXPECT_TRUE(ORHistoryDatabase::GetInstance()->DeleteAllORHistory());
    const std::int64_t now = TimeStamp::GetEpochTime(TimeStamp::Now());
    const struct {
        const char* what;
        bool ready;     // cloud state 4
        bool refused;   // the cloud answers FAILURE
    } away[] = {{"cloud state not 4", false, false}, {"the cloud refuses", true, true}};
    for (std::size_t i = 0; i < sizeof(away) / sizeof(away[0]); ++i) {
        const auto& c = away[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.what);
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl(), c.ready)));
        if (c.refused) {
            cloud_->SetRule("UpdateOutputControlHistory", CloudRule(FakeCloud::Rule::Action::Failure));
            cloud_->SetRule("UpdateOvgrUprRprHistory", CloudRule(FakeCloud::Rule::Action::Failure));
        }
        // Ten minutes ago, plus one second per case, so the rows of the two cases have different
        // dates.
        const std::int64_t date = now - 600 + static_cast<std::int64_t>(i);
        // Written with the triggers of the real writers.
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({OcRow(date, 50)}));
        OCHistorySendManager::GetInstance()->SendOutputControlHistoryToCloud(true);
        ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({OrRow(date, 1)}));
        ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);
        // The sends run in the background. Both must be finished before the rules are cleared, or
        // a late request could get through and mark its row.
        ASSERT_TRUE(OCHistorySendManager::GetInstance()->WaitForIdle(30000));
        ASSERT_TRUE(ORHistorySendManager::GetInstance()->WaitForIdle(30000));
        cloud_->ClearRules();
    }
    // Shows that neither case delivered anything: one row from each is unsent in both histories,
    // ready for the tick.
    EXPECT_EQ("2", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 0"));
    EXPECT_EQ("2", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 0"));

    // The cloud is back; nothing changes a history, one tick passes.
    ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
    const std::size_t before = cloud_->GetRequests().size();
    TestResender resender;
    Poco::Timer timer;
    // The tick only sets the history sends going; the waits below let them finish before the flags
    // are read.
    resender.OnTimer(timer);
    ASSERT_TRUE(OCHistorySendManager::GetInstance()->WaitForIdle(30000));
    ASSERT_TRUE(ORHistorySendManager::GetInstance()->WaitForIdle(30000));
    EXPECT_EQ("0", Sqlite(OcFile(), "SELECT COUNT(*) FROM output_control_history WHERE sent = 0"));
    EXPECT_EQ("0", Sqlite(OrFile(), "SELECT COUNT(*) FROM ovgr_rpr_history WHERE sent = 0"));
    const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
    const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Rows are counted, not requests, so it does not matter how they are spread over requests.
    EXPECT_EQ(2u, RecordedRowKeys(sent, "UpdateOutputControlHistory").size());
    EXPECT_EQ(2u, RecordedRowKeys(sent, "UpdateOvgrUprRprHistory").size());

    // A tick with nothing unsent sends no history request.
    const std::size_t quiet = cloud_->GetRequests().size();
    resender.OnTimer(timer);
    ASSERT_TRUE(OCHistorySendManager::GetInstance()->WaitForIdle(30000));
    ASSERT_TRUE(ORHistorySendManager::GetInstance()->WaitForIdle(30000));
    // Compared with the count of all requests: the quiet tick sends nothing of any kind.
    EXPECT_EQ(quiet, cloud_->GetRequests().size());
    // The reader is static and would otherwise stay in place for the tests that follow.
    OCHistorySendManager::SetControlEnabledReader(nullptr);
}

} // namespace
} // namespace test
} // namespace tarn
