/*
 * Checks that one damaged day between two good ones does not stop the senders that read day files.
 * Two kinds of damage are crossed with three senders, giving six runs on separate days. A run
 * writes its rows through the stores, damages the middle day's file, lets one sender work against
 * the fake cloud, and then compares the delivered rows, the sent flags, the log and the files set
 * aside. The kept flag of the damage decides whether the middle day's rows are expected among the
 * good ones.
 */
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
    // A public constructor, so the test can build a resender of its own on the stack.
    Resender() = default;
};

class MeasurementResender : public SummaryDataResendingManager
{
public:
    MeasurementResender() = default;
};

// 16 KiB of garbage over whole pages in the middle of the file.
void GarbageInTheMiddle(const std::string& file)
{
    const std::uint64_t size = Poco::File(file).getSize();
    // Above 64 KiB the 16 KiB written from the middle end before the end of the file, and its
    // first page stays intact, so the damage lies inside and the length does not change.
    ASSERT_GT(size, 64u * 1024);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // The integer division rounds the middle down to a multiple of 4096: a file of 102400 bytes
    // has its middle at 51200, and writing starts at 49152.
    out.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string garbage(16 * 1024, 'g');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(out.good());
}

class DamagedDayFileTest : public SummarySendSuite
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no row is written without
        // the layout guard.
        ASSERT_TRUE(kGuarded);
        SummarySendSuite::SetUp();
    }
};

// The names in the file's folder that start with its own name and ".damaged-". Journals are left
// out, so one database moved aside counts as one entry.
std::vector<std::string> Aside(const std::string& file)
{
    std::vector<std::string> aside;
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string name = file.substr(file.rfind('/') + 1);
    for (const std::string& entry : ListFiles(folder)) {
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        if (entry.rfind(name + ".damaged-", 0) == 0 && entry.find("-journal") == std::string::npos)
            aside.push_back(entry);
    }
    return aside;
}

// A day file damaged inside (it opens, a statement fails with "database disk
// image is malformed"), or one that a stray journal of another store turned
// into that store's file, stopped every later read: the summary sender sent
// nothing more, the measurement resend ended at that day and the status-log
// resender sent nothing. The stray journal is set aside before it is rolled
// in, so that day's rows go as well.
TEST_F(DamagedDayFileTest, TheDamagedDayIsMovedAsideWithOneErrorLineAndTheGoodDaysAreSentAndMarked)
{
    const struct {
        const char* name;
        std::function<void(const std::string& file, bool measurement, const std::string& day)> damage;
        bool kept; // the day's file stays, with its rows
    } damages[] = {
        {"garbage in the middle",
         [](const std::string& file, bool measurement, const std::string& day) {
             // A fresh day file is too small for the size check in GarbageInTheMiddle, so it is
             // filled first.
             AddManyRows(file, measurement, day);
             GarbageInTheMiddle(file);
         },
         false},
        {"a foreign hot journal beside it", ForeignJournal, true},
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
            // Run 0 uses 1 to 3 February, run 1 uses 4 to 6 February and run 5 ends on the 18th.
            // The rows of a day lie at 10:00.
            std::vector<TimeStamp> days;
            for (int d = 0; d < 3; ++d)
                days.push_back(TimeStamp(TimeStamp::GetDayStart(first, d)->GetTimestamp() +
                                         10LL * 3600 * Poco::Timestamp::resolution()));
            const std::string badDay = days[1].ToDateTimeString().substr(0, 10);
            std::string badFile;
            std::vector<std::string> goodFiles;
            std::set<std::string> good;
            StatusLogDataBase* status = StatusLogDataBase::GetInstance();
            // The summary sender takes every unsent row, also those an earlier
            // run left (a resend marks nothing).
            if (sender.sender == Sender::Summary)
                EmptyStores();
            // Written through the store, the bad day first: the store's
            // connection then lies on another day.
            for (int d : {1, 0, 2}) {
                if (measurement) {
                    const std::set<std::string> keys = WriteRows({days[d]});
                    // The keys expected at the cloud: those of the two good days, and the middle
                    // day's as well when its file survives the damage.
                    if (d != 1 || damage.kept)
                        good.insert(keys.begin(), keys.end());
                } else {
                    ASSERT_TRUE(status->InsertStatusLogData(&days[d], "2", "0101", "E" + std::to_string(d), "", "", ""));
                }
                const std::string file = measurement ? DayFile(days[d]) : status->GetDatabaseFilePath(days[d]);
                if (d == 1)
                    badFile = file;
                if (d != 1 || damage.kept)
                    goodFiles.push_back(file);
            }
            damage.damage(badFile, measurement, badDay);

            // The fake cloud keeps the requests of earlier runs, so this run's are the ones past
            // this count.
            const std::size_t before = cloud_->GetRequests().size();
            std::string text;
            {
                DbReports reports;
                LogCapture log;
                if (sender.sender == Sender::Summary) {
                    TestController controller;
                    controller.SetLastSendTime(MinutesFromNow(-1));
                    controller.SendSummaryLog();
                } else if (sender.sender == Sender::Measurement) {
                    MeasurementResender resender;
                    ASSERT_TRUE(resender.Start(std::make_shared<TimeStamp>(first),
                                               std::make_shared<TimeStamp>(TimeStamp(first.GetTimestamp() + (3LL * 86400 - 1) * Poco::Timestamp::resolution())), ""));
                    // The resend works in the background; its requests and log lines are complete
                    // only once it is idle.
                    ASSERT_TRUE(resender.WaitForIdle(60000));
                } else {
                    Resender resender;
                    // The pass is set at 11:00 of the third day, so the rows of 10:00 on all three
                    // days fall into its window.
                    resender.SendUnsentErrorData(TimeStamp(days[2].GetTimestamp() + 3600LL * Poco::Timestamp::resolution()));
                }
                text = log.Text();
            }
            const std::vector<FakeCloud::Recorded> all = cloud_->GetRequests();
            const std::vector<FakeCloud::Recorded> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if (sender.sender == Sender::StatusLog) {
                // Each good file holds one status row, so the joined flags read "1" when it was
                // sent and marked.
                for (const std::string& file : goodFiles)
                    EXPECT_EQ("1", Sqlite(file, "SELECT group_concat(sent) FROM status_log")) << file;
                std::size_t records = 0;
                for (const FakeCloud::Recorded& request : sent)
                    records += Count(request.body, "<e ");
                // Two records with garbage in the file, three with the foreign journal, where the
                // middle day goes as well.
                EXPECT_EQ(goodFiles.size(), records) << text;
            } else {
                const std::string command = sender.sender == Sender::Summary ? "ReceiveLog" : "ReceiveMeasurementData";
                // A multiset, so that a row delivered twice fails the comparison; a set would hide
                // it.
                const std::multiset<std::string> delivered = RecordedRowKeys(sent, command);
                EXPECT_EQ(std::multiset<std::string>(good.begin(), good.end()), delivered) << text;
                if (sender.sender == Sender::Summary) {
                    // The summary sender also has to mark what it sent, so the keys stored with
                    // flag 1 must equal the good ones.
                    EXPECT_EQ(good, StoredKeys(goodFiles, 1));
                } else if (!damage.kept) {
                    EXPECT_NE(std::string::npos,
                              text.find("Read measurement data failed, day skipped. [" + badDay + "]"))
                        << text;
                }
            }
            // One line names the file, and the file, or the journal, lies
            // aside.
            EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
            // With a foreign journal the journal alone moves and the day file must be whole; with
            // garbage the day file itself moves, exactly once.
            if (damage.kept) {
                EXPECT_EQ(1u, Count(text, "Journal not of this database set aside. [" + badFile + "-journal]"))
                    << text;
                EXPECT_TRUE(Aside(badFile).empty()) << text;
                EXPECT_FALSE(FileUtil::Exists(badFile + "-journal"));
                EXPECT_EQ("ok", Sqlite(badFile, "PRAGMA integrity_check"));
            } else {
                EXPECT_EQ(1u, Count(text, "Damaged database moved aside. [" + badFile + "]")) << text;
                EXPECT_EQ(1u, Aside(badFile).size()) << text;
            }
            RemoveBadFile(badFile);
            RemoveFile(badFile + "-journal");
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn
