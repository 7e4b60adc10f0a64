#include "acquisition/error_data_resending_manager.h"
#include "cloud/record_layout_guard.h"
#include "cloud/send_summary_log_controller.h"
#include "cloud/sender_test_support.h"
#include "cloud/summary_data_resending_manager.h"
#include "database/database_test_support.h"
#include "database/status_log_data_base.h"
#include "support/test_support.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const bool kGuarded = InstallRecordLayoutGuard();

class Resender : public ErrorDataResendingManager
{
public:
    Resender() = default;
};

class MeasurementResender : public SummaryDataResendingManager
{
public:
    MeasurementResender() = default;
};

// Rows of the day of a "YYYY-MM-DD" text added with the sqlite3 tool in
// one transaction, enough for a file of many pages.
void AddManyRows(const std::string& file, bool measurement, const std::string& day)
{
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) ";
    if (measurement) {
        Sqlite(file, numbers + "INSERT INTO measurement_log SELECT printf('0199019%05d', i), '" + day +
                         " 10:00:00', '0199', '01', printf('9%05d', i), i, 2, 3, 1, 0 FROM n");
    } else {
        Sqlite(file, numbers + "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent) "
                               "SELECT '" + day + " 10:00:00', '2', '0199', 'E' || i, printf('%0200d', i), 0 FROM n");
    }
}

// 16 KiB of garbage over whole pages in the middle of the file.
void GarbageInTheMiddle(const std::string& file)
{
    const std::uint64_t size = Poco::File(file).getSize();
    ASSERT_GT(size, 64u * 1024);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string garbage(16 * 1024, 'g');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(out.good());
}

// A hot journal of another store's file placed beside file, as a copy or a
// restore can leave it.
void ForeignJournal(const std::string& file, bool measurement, const std::string& day)
{
    const std::string foreign = file + ".foreign";
    Sqlite(foreign, measurement ? "CREATE TABLE status_log (time VARCHAR(19), errorLevel VARCHAR(1), physicalId "
                                  "VARCHAR(4), errorCode VARCHAR(8), errorDetail VARCHAR(255), sent BOOLEAN DEFAULT 0, "
                                  "deviceName VARCHAR(64), deviceNumber VARCHAR(64))"
                                : "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId "
                                  "VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, "
                                  "fs INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time))");
    AddManyRows(foreign, !measurement, day);
    Poco::Data::SQLite::Connector::registerConnector();
    {
        using namespace Poco::Data::Keywords;
        Poco::Data::Session session("SQLite", foreign);
        session << "PRAGMA journal_mode=delete", now;
        // A cache this small spills: the journal is synced, with the schema
        // page first, as it is while a commit runs.
        session << "PRAGMA cache_size=2", now;
        session << "BEGIN", now;
        session << "CREATE TABLE scratch (a INTEGER)", now;
        session << std::string(measurement ? "UPDATE status_log" : "UPDATE measurement_log") + " SET sent = 1", now;
        Poco::File(foreign + "-journal").copyTo(file + "-journal");
        session << "ROLLBACK", now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    RemoveFile(foreign);
}

class DamagedDayFileTest : public SummarySendSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kGuarded);
        SummarySendSuite::SetUp();
    }
};

std::vector<std::string> Aside(const std::string& file)
{
    std::vector<std::string> aside;
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string name = file.substr(file.rfind('/') + 1);
    for (const std::string& entry : ListFiles(folder)) {
        if (entry.rfind(name + ".damaged-", 0) == 0 && entry.find("-journal") == std::string::npos)
            aside.push_back(entry);
    }
    return aside;
}

// A day file damaged inside (it opens, a statement fails with "database disk
// image is malformed"), or one that a stray journal of another store turned
// into that store's file, stopped every later read: the summary sender sent
// nothing more, the measurement resend ended at that day and the status-log
// resender sent nothing.
TEST_F(DamagedDayFileTest, TheDamagedDayIsMovedAsideWithOneErrorLineAndTheGoodDaysAreSentAndMarked)
{
    const struct {
        const char* name;
        std::function<void(const std::string& file, bool measurement, const std::string& day)> damage;
    } damages[] = {
        {"garbage in the middle",
         [](const std::string& file, bool measurement, const std::string& day) {
             AddManyRows(file, measurement, day);
             GarbageInTheMiddle(file);
         }},
        {"a foreign hot journal beside it", ForeignJournal},
    };
    enum class Sender { Summary, Measurement, StatusLog };
    const struct {
        const char* name;
        Sender sender;
    } senders[] = {
        {"summary sender", Sender::Summary},
        {"GetMeasurementData", Sender::Measurement},
        {"status-log resender", Sender::StatusLog},
    };
    int run = 0;
    for (const auto& damage : damages) {
        for (const auto& sender : senders) {
            SCOPED_TRACE(std::string(damage.name) + ", " + sender.name);
            const bool measurement = sender.sender != Sender::StatusLog;
            // Three days of this run's own; the bad one in the middle.
            const TimeStamp first = *TimeStamp::GetDayStart(At("2025-02-01 00:00:00"), 3 * run++);
            std::vector<TimeStamp> days;
            for (int d = 0; d < 3; ++d)
                days.push_back(TimeStamp(TimeStamp::GetDayStart(first, d)->GetTimestamp() +
                                         10LL * 3600 * Poco::Timestamp::resolution()));
            const std::string badDay = days[1].ToDateTimeString().substr(0, 10);
            std::string badFile;
            std::vector<std::string> goodFiles;
            std::set<std::string> good;
            StatusLogDataBase* status = StatusLogDataBase::GetInstance();
            // Written through the store, the bad day first: the store's
            // connection then lies on another day.
            for (int d : {1, 0, 2}) {
                if (measurement) {
                    const std::set<std::string> keys = WriteRows({days[d]});
                    if (d != 1)
                        good.insert(keys.begin(), keys.end());
                } else {
                    ASSERT_TRUE(status->InsertStatusLogData(&days[d], "2", "0101", "E" + std::to_string(d), "", "", ""));
                }
                const std::string file = measurement ? DayFile(days[d]) : status->GetDatabaseFilePath(days[d]);
                if (d == 1)
                    badFile = file;
                else
                    goodFiles.push_back(file);
            }
            damage.damage(badFile, measurement, badDay);

            const std::size_t before = cloud_->GetRequests().size();
            std::string text;
            {
                DbReports reports;
                LogCapture log;
                if (sender.sender == Sender::Summary) {
                    TestController controller;
                    controller.SetOlderMark(first);
                    controller.SetLastSendTime(MinutesFromNow(-1));
                    controller.SendSummaryLog();
                } else if (sender.sender == Sender::Measurement) {
                    MeasurementResender resender;
                    ASSERT_TRUE(resender.Start(std::make_shared<TimeStamp>(first),
                                               std::make_shared<TimeStamp>(TimeStamp(first.GetTimestamp() + (3LL * 86400 - 1) * Poco::Timestamp::resolution())), ""));
                    ASSERT_TRUE(resender.WaitForIdle(60000));
                } else {
                    Resender resender;
                    resender.SendUnsentErrorData(TimeStamp(days[2].GetTimestamp() + 3600LL * Poco::Timestamp::resolution()));
                }
                text = log.Text();
            }
            const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
            const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if (sender.sender == Sender::StatusLog) {
                for (const std::string& file : goodFiles)
                    EXPECT_EQ("1", Sqlite(file, "SELECT group_concat(sent) FROM status_log")) << file;
                std::size_t records = 0;
                for (const FakeCloud::Recorded& request : sent)
                    records += Count(request.body, "<e ");
                EXPECT_EQ(2u, records) << text;
            } else {
                const std::string command = sender.sender == Sender::Summary ? "ReceiveLog" : "ReceiveMeasurementData";
                const std::multiset<std::string> delivered = RecordedRowKeys(sent, command);
                EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), delivered) << text;
                if (sender.sender == Sender::Summary) {
                    EXPECT_EQ(good, StoredKeys(goodFiles, 1));
                } else {
                    EXPECT_NE(std::string::npos,
                              text.find("Read measurement data failed, day skipped. [" + badDay + "]"))
                        << text;
                }
            }
            // One line names the file, and the file lies aside.
            EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
            EXPECT_EQ(1u, Count(text, "Damaged database moved aside. [" + badFile + "]")) << text;
            EXPECT_EQ(1u, Aside(badFile).size()) << text;
            RemoveBadFile(badFile);
            RemoveFile(badFile + "-journal");
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn
