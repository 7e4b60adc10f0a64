/*
 * Tests a history of rate changes, keyed by the second, against a real SQLite file. Each test
 * builds its own store, drives it through its calls and then queries the file with separate SQL,
 * so what is on disk is checked apart from what the store reads back. Building a store already
 * touches an existing file, because old rows are deleted then. A retention setting, log capture or
 * open hook meant to affect or observe that must therefore be in place first. File path and
 * setting are shared by the tests, so the fixture empties the folder around each test and restores
 * the setting.
 */
#include "database/oc_history_database.h"

#include "config/logger_setting_xml_manager.h"
#include "database/database_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using namespace Poco::Data::Keywords;

// Offers a public default constructor, so a test can build a store of its own, and a new one for
// each round of a loop.
class FreshOCHistory : public OCHistoryDatabase
{
public:
    FreshOCHistory() = default;
};

std::shared_ptr<OutputControlHistoryData> Row(std::int64_t date, int rate, bool sent = false)
{
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    row->sent = sent;
    return row;
}

// "date:rate:sent" of each row, in list order.
std::string Show(const OutputControlHistoryDataList& list)
{
    // Each row ends with a space, the last one too: one row gives "100:50:0 " and an empty list
    // gives an empty text. Expected values must carry that space.
    std::string text;
    for (const auto& row : list)
        text += std::to_string(row->date) + ":" + std::to_string(row->rate) + ":" + (row->sent ? "1" : "0") + " ";
    return text;
}

class OCHistoryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory_ = FileUtil::GetInstance()->GetOutputControlHistoryDirectory();
        EmptyFolder(directory_);
        file_ = directory_ + "/output_control_history.db";
    }
    void TearDown() override
    {
        // The setting sits in a singleton and outlasts the test. A "0" left behind would make a
        // later store delete its rows at creation.
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingOutputControlHistoryRetensionCycle, "365");
        EmptyFolder(directory_);
    }

    std::string directory_;
    std::string file_;
};

TEST_F(OCHistoryDatabaseTest, WithoutAFileNothingIsReadOrCreatedUntilTheFirstInsert)
{
    FreshOCHistory store;
    OutputControlHistoryDataList list;
    store.GetLatestOutputControlHistory(list);
    store.SelectOutputControlHistory(list);
    store.SelectOutputControlHistorySentFlagFalse(list);
    store.UpdateSentFlag(Epoch(0), Epoch(2000000000), true);
    EXPECT_TRUE(store.DeleteAllOCHistory());
    // An empty list counts as success, yet it must not create the file. The folder is checked
    // before the first real row goes in.
    EXPECT_TRUE(store.InsertOutputControlHistory({}));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ListFiles(directory_).empty());

    EXPECT_TRUE(store.InsertOutputControlHistory({Row(1700000000, 40)}));
    EXPECT_EQ("1700000000|40|0", Sqlite(file_, "SELECT * FROM output_control_history"));
}

TEST_F(OCHistoryDatabaseTest, TheFileHasTheTableLayoutWithARollbackJournalAndFullSync)
{
    FreshOCHistory store;
    OpenHook openings;
    ASSERT_TRUE(store.InsertOutputControlHistory({Row(1700000000, 40)}));
    EXPECT_EQ("CREATE TABLE output_control_history (date INTEGER, rate INTEGER, sent BOOLEAN DEFAULT 0, "
              "PRIMARY KEY( date) );",
              Sqlite(file_, ".schema output_control_history"));
    EXPECT_EQ("delete", Sqlite(file_, "PRAGMA journal_mode"));
    int synchronous = 0;
    // SQLite keeps this setting per connection and not in the file, so it has to be asked on the
    // session the store itself opened.
    openings.Last() << "PRAGMA synchronous", into(synchronous), now;
    EXPECT_EQ(2, synchronous); // FULL
}

TEST_F(OCHistoryDatabaseTest, ReadsReturnPlausibleRowsOnly)
{
    // A row is plausible with a date above 0 and a rate from 0 to 100, so 101, -1, date 0 and date
    // -5 are left out while both limits of the rate are returned. The date 4102444800 does not fit
    // a signed 32-bit integer and must still come back whole.
    const struct {
        std::vector<std::string> stored; // "date, rate, sent" as written into the file
        // Stays empty when the newest row is implausible: with 100 good and 200 bad, the read does
        // not fall back to 100.
        const char* latest;
        const char* all;
        const char* unsent;
    } cases[] = {
        {{"100, 50, 0", "200, 101, 0"}, "", "100:50:0 ", "100:50:0 "},
        {{"100, 50, 0", "200, -1, 1"}, "", "100:50:0 ", "100:50:0 "},
        {{"0, 50, 0", "100, 0, 1", "200, 100, 0"}, "200:100:0 ", "200:100:0 100:0:1 ", "200:100:0 "},
        {{"-5, 50, 0"}, "", "", ""},
        {{"4102444800, 30, 0"}, "4102444800:30:0 ", "4102444800:30:0 ", "4102444800:30:0 "},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EmptyFolder(directory_);
        FreshOCHistory store;
        // Inserting a row and deleting it leaves the file with an empty table, which the raw
        // INSERT statements below need. They go around the store because they write values its
        // reads must filter out.
        ASSERT_TRUE(store.InsertOutputControlHistory({Row(1, 1)}));
        ASSERT_TRUE(store.DeleteAllOCHistory());
        for (const std::string& row : cases[i].stored)
            Sqlite(file_, "INSERT INTO output_control_history VALUES (" + row + ")");
        OutputControlHistoryDataList latest, all, unsent;
        store.GetLatestOutputControlHistory(latest);
        store.SelectOutputControlHistory(all);
        store.SelectOutputControlHistorySentFlagFalse(unsent);
        EXPECT_EQ(cases[i].latest, Show(latest));
        EXPECT_EQ(cases[i].all, Show(all));
        EXPECT_EQ(cases[i].unsent, Show(unsent));
    }
}

TEST_F(OCHistoryDatabaseTest, TheLaterChangeOfOneSecondReplacesTheRowWithoutAnError)
{
    FreshOCHistory store;
    DbReports reports;
    LogCapture log;
    EXPECT_TRUE(store.InsertOutputControlHistory({Row(1700000000, 40)}));
    EXPECT_TRUE(store.InsertOutputControlHistory({Row(1700000000, 60)}));
    // Both rows share one second, so replacement also has to work inside a single list: 10 goes in
    // first and 20 remains.
    EXPECT_TRUE(store.InsertOutputControlHistory({Row(1700000001, 10), Row(1700000001, 20)}));
    EXPECT_EQ("1700000000|60\n1700000001|20", Sqlite(file_, "SELECT date, rate FROM output_control_history"));
    EXPECT_EQ(0, reports.Count());
    EXPECT_FALSE(log.Contains("OCHistoryDatabase")) << log.Text();
}

TEST_F(OCHistoryDatabaseTest, AListWhoseSecondRowFailsStoresNone)
{
    FreshOCHistory store;
    ASSERT_TRUE(store.InsertOutputControlHistory({Row(100, 1)}));
    // The trigger aborts on rate 77 only. Row 200 is therefore accepted before row 201 fails, and
    // finding just row 100 afterwards proves that the accepted row was rolled back with the rest.
    Sqlite(file_, "CREATE TRIGGER refuse BEFORE INSERT ON output_control_history WHEN NEW.rate = 77 "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    DbReports reports;
    LogCapture log;
    EXPECT_FALSE(store.InsertOutputControlHistory({Row(200, 10), Row(201, 77), Row(202, 30)}));
    EXPECT_EQ("100", Sqlite(file_, "SELECT date FROM output_control_history"));
    EXPECT_TRUE(log.Contains("[FATAL] OCHistoryDatabase InsertOutputControlHistory write database error. ["))
        << log.Text();
    EXPECT_EQ(1, reports.Count());
}

TEST_F(OCHistoryDatabaseTest, OldRowsAreDeletedWhenTheStoreIsCreated)
{
    std::int64_t nowSeconds = TimeStamp::GetEpochTime(TimeStamp::Now());
    // Retention counts days. 0 deletes even the row of yesterday, 30 keeps only that one, and -5
    // gives the same result as 365 days would: the row 364 days old stays and the one 366 days old
    // goes.
    const struct {
        const char* retention;
        const char* kept;
    } cases[] = {
        {"0", ""},
        {"-5", "1 64 "},
        {"30", "1 "},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("retention " + std::string(cases[i].retention));
        EmptyFolder(directory_);
        {
            FreshOCHistory writer;
            // The rate serves as a label for the age of each row, so the rows kept can be named
            // without comparing dates that depend on the clock.
            ASSERT_TRUE(writer.InsertOutputControlHistory(
                {Row(nowSeconds - 86400, 1), Row(nowSeconds - 364 * 86400, 64), Row(nowSeconds - 366 * 86400, 66)}));
        }
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingOutputControlHistoryRetensionCycle,
                                                                     cases[i].retention));
        // Has to be built after the setting is changed, since the deletion runs at creation.
        FreshOCHistory store;
        OutputControlHistoryDataList list;
        store.SelectOutputControlHistory(list);
        std::string kept;
        for (const auto& row : list)
            kept += std::to_string(row->rate) + " ";
        EXPECT_EQ(cases[i].kept, kept);
    }
}

TEST_F(OCHistoryDatabaseTest, MarkingSentCoversFromToBothIncluded)
{
    // Both ends belong to the range, so 101 to 101 marks one row, while a range whose start lies
    // after its end marks none.
    const struct {
        std::int64_t from;
        std::int64_t to;
        bool sent;
        const char* flags; // of the rows 100, 101, 102
    } cases[] = {
        {101, 100, true, "0 0 0"},
        {101, 101, true, "0 1 0"},
        {100, 102, true, "1 1 1"},
        {0, 101, true, "1 1 0"},
        // Marking false turns sent rows back (all were marked sent first).
        {101, 102, false, "1 0 0"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EmptyFolder(directory_);
        FreshOCHistory store;
        // Rows start with the opposite of the flag to be set, so each changed row shows. For false
        // they start as "1 1 1", and marking 101 to 102 leaves "1 0 0".
        ASSERT_TRUE(store.InsertOutputControlHistory({Row(100, 1, !cases[i].sent), Row(101, 2, !cases[i].sent),
                                                      Row(102, 3, !cases[i].sent)}));
        store.UpdateSentFlag(Epoch(cases[i].from), Epoch(cases[i].to), cases[i].sent);
        std::string flags = Sqlite(file_, "SELECT group_concat(sent, ' ') FROM (SELECT sent FROM "
                                          "output_control_history ORDER BY date)");
        EXPECT_EQ(cases[i].flags, flags);
    }
}

// A range mark also marked a row replaced after the read (same second, new
// rate), which then never reached the cloud.
TEST_F(OCHistoryDatabaseTest, MarkingTheRowsReadLeavesARowReplacedSinceUnsent)
{
    FreshOCHistory store;
    ASSERT_TRUE(store.InsertOutputControlHistory({Row(100, 10), Row(101, 20), Row(102, 30)}));
    OutputControlHistoryDataList read;
    store.SelectOutputControlHistorySentFlagFalse(read);
    ASSERT_EQ(3u, read.size());
    // A later change within second 101 replaces that row, and a new row comes.
    ASSERT_TRUE(store.InsertOutputControlHistory({Row(101, 25), Row(103, 40)}));

    // The list still holds second 101 with rate 20 while the file now has 25, so that row does not
    // match and stays unsent. Row 103 was not in the list at all.
    EXPECT_TRUE(store.UpdateSentFlag(read));
    EXPECT_EQ("100|10|1 101|25|0 102|30|1 103|40|0",
              Sqlite(file_, "SELECT group_concat(r, ' ') FROM (SELECT date || '|' || rate || '|' || sent AS r FROM "
                            "output_control_history ORDER BY date)"));
    EXPECT_TRUE(store.UpdateSentFlag(OutputControlHistoryDataList{}));
}

TEST_F(OCHistoryDatabaseTest, ListReadsTakeTheNewestThousand)
{
    FreshOCHistory store;
    OutputControlHistoryDataList rows;
    // The oldest 100 rows are sent, which leaves 1100 unsent. Both reads are thus cut by the limit
    // of 1000 and end at the same row, number 201. The remainder by 101 keeps each rate within 0
    // to 100.
    for (int i = 1; i <= 1200; ++i)
        rows.push_back(Row(1700000000 + i, i % 101, i <= 100));
    ASSERT_TRUE(store.InsertOutputControlHistory(rows));

    OutputControlHistoryDataList all, unsent;
    store.SelectOutputControlHistory(all);
    store.SelectOutputControlHistorySentFlagFalse(unsent);
    ASSERT_EQ(1000U, all.size());
    EXPECT_EQ(1700001200, all.front()->date);
    EXPECT_EQ(1700000201, all.back()->date);
    ASSERT_EQ(1000U, unsent.size());
    EXPECT_EQ(1700000201, unsent.back()->date);
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_GT(all[i - 1]->date, all[i]->date) << "row " << i;
}

// The deletion of old rows at creation is the first of the thirteen.
TEST_F(OCHistoryDatabaseTest, AConnectionServesTwelveCallsThenTheFileIsOpenedAgain)
{
    std::int64_t nowSeconds = TimeStamp::GetEpochTime(TimeStamp::Now());
    {
        FreshOCHistory writer;
        // Dated now, so the deletion at creation of the second store does not remove the row that
        // the loop counts on.
        ASSERT_TRUE(writer.InsertOutputControlHistory({Row(nowSeconds, 1)}));
    }
    // Installed after the writer is gone, so only openings by the store under test are counted.
    OpenHook openings;
    FreshOCHistory store;
    for (int i = 0; i < 12; ++i) {
        OutputControlHistoryDataList list;
        store.GetLatestOutputControlHistory(list);
        ASSERT_EQ(1U, list.size()) << "operation " << i;
    }
    // The first connection serves the deletion and eleven reads; the twelfth read needs the second
    // opening.
    EXPECT_EQ(2, openings.Count());
}

TEST_F(OCHistoryDatabaseTest, AGarbageFileIsMovedAsideAndAFreshFileTakesItsPlace)
{
    ASSERT_TRUE(WriteTextFile(file_, std::string(4096, 'g')));
    // Reports and log are captured before the store exists, because the damage is already met in
    // its constructor.
    DbReports reports;
    LogCapture log;
    // The deletion of old rows at creation meets the garbage first.
    FreshOCHistory store;
    EXPECT_TRUE(store.InsertOutputControlHistory({Row(100, 1)}));
    EXPECT_EQ("100|1|0", Sqlite(file_, "SELECT * FROM output_control_history"));
    // One report for the whole test: once the damaged file is out of the way, the insert works on
    // the fresh one and adds no second report.
    EXPECT_EQ(1, reports.Count());
    EXPECT_TRUE(log.Contains("[FATAL] OCHistoryDatabase InitDataBaseFile create database error. [")) << log.Text();
    EXPECT_TRUE(log.Contains(" Damaged database moved aside. [" + file_ + "] to [" + file_ + ".damaged-"));
}

} // namespace
} // namespace test
} // namespace tarn
