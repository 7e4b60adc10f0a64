#include "acquisition/contact_change.h"
#include "acquisition/error_data_resending_manager.h"
#include "acquisition/error_manager.h"
#include "acquisition/error_report_test_support.h"
#include "acquisition/logging_manager.h"
#include "database/status_log_data_base.h"
#include "support/test_support.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

class StoreWithoutWritesTest : public ErrorReportSuite
{
};

class Resender : public ErrorDataResendingManager
{
public:
    Resender() = default;
};

// With the box root on a full file system every status log insert failed
// and, with the send queue at its cap, the dropped sends relied on rows that
// were never written: once space came back those events were neither in the
// status log nor at the cloud.
TEST_F(StoreWithoutWritesTest, EveryEventReachesTheCloudAndTheStatusLogOnceTheStoreTakesWritesAgain)
{
    constexpr int kEvents = 60;
    ErrorManager* manager = ErrorManager::GetInstance();
    const struct {
        const char* name;
        const char* day;   // "YYYY-MM-DD", a day of its own
        const char* level; // of the rows
        const char* command;
        const char* record; // what starts a record in the request
        std::function<void(const TimeStamp&, int)> report;
    } cases[] = {
        {"contact changes", "2022-11-02", "3", "OutputContactChanged", "<c ",
         [manager](const TimeStamp& time, int i) {
             auto list = std::make_shared<ContactChangeList>();
             list->push_back(std::make_shared<ContactChange>(1 + i % 4, i % 2 == 0 ? "ON" : "OFF", time));
             manager->InputContactChange(list);
         }},
        {"error reports", "2022-11-04", "2", "ReceiveError", "<e ",
         [manager](const TimeStamp& time, int i) {
             manager->ErrorDetect(time, "2", "0101", "E" + std::to_string(i), "", "", 0, "PCS", "1");
         }},
    };
    StatusLogDataBase* store = StatusLogDataBase::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string day = c.day;
        const std::string file = DayFile(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2));
        // A file of another day, to take the store's connection off the
        // day's afterwards.
        const TimeStamp other = *TimeStamp::AddMinutes(At(day + " 10:00:00"), -24 * 60);
        ASSERT_TRUE(store->InsertStatusLogData(&other, "1", "0199", "", "", "", ""));
        const std::size_t before = cloud_->GetRequests().size();
        const int jobsBefore = jobs_;

        // The worker hangs in an exchange, so the queue fills.
        Poco::Event released;
        queue_->Enqueue(new FunctionRequest([&released] { released.wait(); }));
        {
            DbReports reports;
            LogCapture log(2);
            // Every connection of the store refuses writes, as on a full disk.
            OpenHook refuse([](Poco::Data::Session& session) { session << "PRAGMA query_only = 1", Poco::Data::Keywords::now; });
            for (int i = 0; i < kEvents; ++i)
                c.report(TimeStamp(At(day + " 10:00:00").GetTimestamp() + i * Poco::Timestamp::resolution()), i);
            EXPECT_LT(0, reports.Count());
        }
        EXPECT_EQ(static_cast<int>(LoggerJobQueue::kMaxQueuedJobs), jobs_ - jobsBefore);
        EXPECT_EQ(static_cast<std::size_t>(kEvents), store->GetPendingCount());

        // The store takes writes again: a fresh connection, the queued sends
        // run, then the ten-minute pass.
        store->UpdateErrorRecordInSent(other, "1", "0199", "");
        released.set();
        ASSERT_TRUE(Drain());
        Resender resender;
        resender.SendUnsentErrorData(At(day + " 12:00:00"));

        EXPECT_EQ(0u, store->GetPendingCount());
        ASSERT_TRUE(FileUtil::Exists(file));
        EXPECT_EQ(std::to_string(kEvents) + "|" + std::to_string(kEvents),
                  Sqlite(file, "SELECT COUNT(*), SUM(sent) FROM status_log WHERE errorLevel = '" +
                                   std::string(c.level) + "'"));
        std::size_t records = 0;
        for (const std::string& body : Bodies(c.command, before))
            records += Count(body, c.record);
        // Each event once: a send that went while its row was held marked it.
        EXPECT_EQ(static_cast<std::size_t>(kEvents), records);
    }
}


// Held rows went in only at the next insert or read: after space came back
// and an orderly stop 16 s later, the changes whose send the full queue had
// dropped were neither in the status log nor at the cloud.
TEST_F(StoreWithoutWritesTest, AnOrderlyStopWritesTheHeldRowsSoEachContactChangeIsLoggedOrSentOnce)
{
    constexpr int kChanges = 60;
    const std::string day = "2022-11-06";
    const std::string file = DayFile("20221106");
    ErrorManager* manager = ErrorManager::GetInstance();
    StatusLogDataBase* store = StatusLogDataBase::GetInstance();
    // The day's file is open, then takes no more rows.
    const TimeStamp first = At(day + " 09:00:00");
    ASSERT_TRUE(store->InsertStatusLogData(&first, "1", "0199", "", "", "", ""));
    const std::size_t before = cloud_->GetRequests().size();
    std::vector<TimeStamp> times;
    {
        RefusedInserts refused(file, "status_log");
        // The worker hangs in an exchange, so the queue fills.
        Poco::Event released;
        queue_->Enqueue(new FunctionRequest([&released] { released.wait(); }));
        {
            DbReports reports;
            LogCapture log(2);
            for (int i = 0; i < kChanges; ++i) {
                const TimeStamp time(At(day + " 10:00:00").GetTimestamp() + i * Poco::Timestamp::resolution());
                times.push_back(time);
                auto list = std::make_shared<ContactChangeList>();
                list->push_back(std::make_shared<ContactChange>(1 + i % 4, i % 2 == 0 ? "ON" : "OFF", time));
                manager->InputContactChange(list);
            }
        }
        EXPECT_EQ(static_cast<std::size_t>(kChanges), store->GetPendingCount());
        // The queued sends go; then space comes back and logging stops.
        released.set();
        ASSERT_TRUE(Drain());
        refused.Lift();
    }
    LoggingManager::GetInstance()->StopLogging();

    EXPECT_EQ(0u, store->GetPendingCount());
    std::string bodies;
    for (const std::string& body : Bodies("OutputContactChanged", before))
        bodies += body;
    int atCloud = 0;
    for (int i = 0; i < kChanges; ++i) {
        const TimeStamp& time = times[static_cast<std::size_t>(i)];
        SCOPED_TRACE(time.ToDateTimeString());
        const std::size_t sent = Count(bodies, "<c index=\"" + std::to_string(1 + i % 4) + "\" t=\"" +
                                                   time.ToCompactString() + "\">" + (i % 2 == 0 ? "1" : "0") + "</c>");
        EXPECT_GE(1u, sent);
        atCloud += static_cast<int>(sent);
        // In the status log once, marked sent exactly when the cloud has it.
        EXPECT_EQ("3|" + std::to_string(1 + i % 4) + "|N|" + (i % 2 == 0 ? "ON" : "OFF") + "|" +
                      std::to_string(sent) + "|N|N",
                  RowsAt(time.ToDateTimeString()));
    }
    EXPECT_EQ(static_cast<int>(LoggerJobQueue::kMaxQueuedJobs), atCloud);
}


// The resender read the files alone, and a stop while the disk was still
// full dropped the rows held: the contact changes whose send the full queue
// had dropped reached neither the cloud nor the store.
TEST_F(StoreWithoutWritesTest, RowsHeldWhileTheDiskStaysFullGoWithThePassOrAtTheStopEachOnce)
{
    constexpr int kChanges = 40;
    const struct
    {
        const char* name;
        const char* day; // "YYYY-MM-DD", a day of its own
        bool pass;       // the ten-minute pass, else the stop
    } cases[] = {
        {"the ten-minute pass", "2022-11-20", true},
        {"the stop", "2022-11-25", false},
    };
    ErrorManager* manager = ErrorManager::GetInstance();
    StatusLogDataBase* store = StatusLogDataBase::GetInstance();
    Resender resender;
    store->SetHeldRowSender([&resender] { resender.SendHeldRows(20000); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string day = c.day;
        const TimeStamp other = *TimeStamp::AddMinutes(At(day + " 10:00:00"), -24 * 60);
        ASSERT_TRUE(store->InsertStatusLogData(&other, "1", "0199", "", "", "", ""));
        const std::size_t before = cloud_->GetRequests().size();
        Poco::Event released;
        queue_->Enqueue(new FunctionRequest([&released] { released.wait(); }));
        std::vector<TimeStamp> times;
        std::string text;
        {
            LogCapture log(2);
            OpenHook refuse(
                [](Poco::Data::Session& session) { session << "PRAGMA query_only = 1", Poco::Data::Keywords::now; });
            for (int i = 0; i < kChanges; ++i) {
                times.emplace_back(At(day + " 10:00:00").GetTimestamp() + i * Poco::Timestamp::resolution());
                auto list = std::make_shared<ContactChangeList>();
                list->push_back(std::make_shared<ContactChange>(1 + i % 4, i % 2 == 0 ? "ON" : "OFF", times.back()));
                manager->InputContactChange(list);
            }
            released.set();
            ASSERT_TRUE(Drain());
            // Still no row in the file: the disk stays full.
            EXPECT_EQ(static_cast<std::size_t>(kChanges), store->GetPendingCount());
            if (c.pass)
                resender.SendUnsentErrorData(At(day + " 12:00:00"));
            else
                LoggingManager::GetInstance()->StopLogging();
            text = log.Text();
        }
        std::string bodies;
        for (const std::string& body : Bodies("OutputContactChanged", before))
            bodies += body;
        for (int i = 0; i < kChanges; ++i) {
            SCOPED_TRACE(times[static_cast<std::size_t>(i)].ToDateTimeString());
            EXPECT_EQ(1u, Count(bodies, "<c index=\"" + std::to_string(1 + i % 4) + "\" t=\"" +
                                            times[static_cast<std::size_t>(i)].ToCompactString() + "\">" +
                                            (i % 2 == 0 ? "1" : "0") + "</c>"));
        }
        EXPECT_EQ(static_cast<std::size_t>(kChanges), Count(bodies, "<c "));
        EXPECT_EQ(std::string::npos, text.find("are not written. [")) << text;
        if (!c.pass) {
            EXPECT_NE(std::string::npos, text.find("are not written; the cloud has them. [" + std::to_string(kChanges) + "]"))
                << text;
        }

        // Space comes back (a fresh connection): the rows go in, as sent.
        store->UpdateErrorRecordInSent(other, "1", "0199", "");
        EXPECT_TRUE(store->WriteHeldRows());
        EXPECT_EQ(std::to_string(kChanges) + "|" + std::to_string(kChanges),
                  Sqlite(DayFile(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2)),
                         "SELECT COUNT(*), SUM(sent) FROM status_log WHERE errorLevel = '3'"));
    }
    store->SetHeldRowSender(nullptr);
}

} // namespace
} // namespace test
} // namespace tarn
