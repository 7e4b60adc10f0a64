/*
 * Tests a history of trips, each with an error date as its key, a type and a recover date that
 * stays NULL while the trip is open. Stores are built per test and run against a real SQLite file,
 * which is then queried separately. A trip goes in open or closed, a recovery closes the open
 * ones, and marking it sent works by date range or by the rows read earlier. Unlike a replacing
 * store, this one refuses a second row for the same second. Creation deletes old rows, so settings
 * and hooks that concern it must come before the store is built.
 */
#include "database/or_history_database.h"

#include "config/logger_setting_xml_manager.h"
#include "database/database_test_support.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using namespace Poco::Data::Keywords;

// Offers a public default constructor, so several stores can exist in one test, as the lock test
// needs, each built at a chosen moment.
class FreshORHistory : public ORHistoryDatabase
{
public:
    FreshORHistory() = default;
};

// A recover date of 0, the default, stands for a trip that is still open.
std::shared_ptr<OvgrRprHistoryData> Trip(std::int64_t errorDate, int type, std::int64_t recoverDate = 0,
                                         bool sent = false)
{
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = errorDate;
    row->error_type = type;
    row->recover_date = recoverDate;
    row->sent = sent;
    return row;
}

// "error:type:recover:sent" of each row, in list order.
std::string Show(const OvgrRprHistoryDataList& list)
{
    // An open trip shows 0 as its recover date, since the reads turn NULL into 0: "100:1:0:0 ".
    // The space after the last row belongs to the expected text.
    std::string text;
    for (const auto& row : list)
        text += std::to_string(row->error_date) + ":" + std::to_string(row->error_type) + ":" +
                std::to_string(row->recover_date) + ":" + (row->sent ? "1" : "0") + " ";
    return text;
}

class ORHistoryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory_ = FileUtil::GetInstance()->GetOvgrRprHistoryDirectory();
        EmptyFolder(directory_);
        file_ = directory_ + "/ovgr_rpr_history.db";
    }
    void TearDown() override
    {
        // Restores the value for later tests, as the singleton keeps whatever the retention test
        // set last.
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingOvgrRprHistoryRetensionCycle, "365");
        EmptyFolder(directory_);
    }

    // Creates the file with its table and no row.
    void CreateEmptyFile(ORHistoryDatabase& store)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(1, 1)}));
        ASSERT_TRUE(store.DeleteAllORHistory());
    }

    std::string directory_;
    std::string file_;
};

TEST_F(ORHistoryDatabaseTest, WithoutAFileNothingIsReadOrCreatedUntilTheFirstInsert)
{
    FreshORHistory store;
    OvgrRprHistoryDataList list;
    store.GetLatestOvgrRprHistory(list);
    store.SelectOvgrRprHistory(list);
    store.SelectOvgrRprHistorySentFlagFalse(list);
    store.SelectOvgrRprHistoryNonSetRecoverDate(list);
    // Both updates run without a file and must not create one just to change no rows.
    store.UpdateRecoverDateAndSentFlag(Epoch(1700000000), false);
    store.UpdateSentFlag(Epoch(0), Epoch(2000000000), true);
    EXPECT_TRUE(store.DeleteAllORHistory());
    EXPECT_TRUE(store.InsertOvgrRprHistory({}));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ListFiles(directory_).empty());

    EXPECT_TRUE(store.InsertOvgrRprHistory({Trip(1700000000, 2)}));
    // The empty field between the bars is the recover date: 0 was passed in and NULL was stored.
    EXPECT_EQ("1700000000|2||0", Sqlite(file_, "SELECT * FROM ovgr_rpr_history"));
}

TEST_F(ORHistoryDatabaseTest, TheFileHasTheTableLayoutWithARollbackJournalAndFullSync)
{
    FreshORHistory store;
    OpenHook openings;
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(1700000000, 1)}));
    EXPECT_EQ("CREATE TABLE ovgr_rpr_history (error_date INTEGER, error_type INTEGER, recover_date INTEGER, "
              "sent BOOLEAN DEFAULT 0, PRIMARY KEY( error_date) );",
              Sqlite(file_, ".schema ovgr_rpr_history"));
    EXPECT_EQ("delete", Sqlite(file_, "PRAGMA journal_mode"));
    int synchronous = 0;
    // Read on the session of the store, because the synchronous level belongs to a connection and
    // another one would answer with its own.
    openings.Last() << "PRAGMA synchronous", into(synchronous), now;
    EXPECT_EQ(2, synchronous); // FULL
}

TEST_F(ORHistoryDatabaseTest, ReadsReturnPlausibleRowsOnly)
{
    // The list reads accept types 1 to 3, while the latest read also accepts type 0, as the first
    // two cases show. Type 4, an error date of 0 and a recover date of -1 are refused by each
    // read. The last case uses dates too large for a signed 32-bit integer.
    const struct {
        std::vector<std::string> stored; // "error_date, error_type, recover_date, sent"
        // Looks at the newest row alone. In the third case that row has type 4, so the result is
        // empty although row 50 is good.
        const char* latest;
        const char* all;
        const char* unsent;
        // Holds plausible rows without a recover date, so a closed trip such as row 50 is missing
        // here even though the full list has it.
        const char* open;
    } cases[] = {
        {{"100, 1, NULL, 0", "200, 0, 250, 0"}, "200:0:250:0 ", "100:1:0:0 ", "100:1:0:0 ", "100:1:0:0 "},
        {{"100, 0, NULL, 0"}, "100:0:0:0 ", "", "", ""},
        {{"100, 4, NULL, 0", "50, 3, 60, 1"}, "", "50:3:60:1 ", "", ""},
        {{"100, 2, -1, 0", "0, 2, NULL, 0"}, "", "", "", ""},
        {{"4102444800, 3, 4102448400, 0"}, "4102444800:3:4102448400:0 ", "4102444800:3:4102448400:0 ",
         "4102444800:3:4102448400:0 ", ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EmptyFolder(directory_);
        FreshORHistory store;
        ASSERT_NO_FATAL_FAILURE(CreateEmptyFile(store));
        for (const std::string& row : cases[i].stored)
            Sqlite(file_, "INSERT INTO ovgr_rpr_history VALUES (" + row + ")");
        OvgrRprHistoryDataList latest, all, unsent, open;
        store.GetLatestOvgrRprHistory(latest);
        store.SelectOvgrRprHistory(all);
        store.SelectOvgrRprHistorySentFlagFalse(unsent);
        store.SelectOvgrRprHistoryNonSetRecoverDate(open);
        EXPECT_EQ(cases[i].latest, Show(latest));
        EXPECT_EQ(cases[i].all, Show(all));
        EXPECT_EQ(cases[i].unsent, Show(unsent));
        EXPECT_EQ(cases[i].open, Show(open));
    }
}

TEST_F(ORHistoryDatabaseTest, ASecondTripInTheSameSecondIsRefusedWithoutADatabaseError)
{
    FreshORHistory store;
    DbReports reports;
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(1700000000, 1)}));
    {
        LogCapture log;
        EXPECT_FALSE(store.InsertOvgrRprHistory({Trip(1700000000, 2)}));
        // The line break directly after the message shows that no library error text in brackets
        // follows. A clash is logged as ERROR, where a failing library call gives FATAL.
        EXPECT_TRUE(log.Contains("[ERROR] ORHistoryDatabase InsertOvgrRprHistory write database error. \n"))
            << log.Text();
    }
    // A list of three whose second row clashes stores none of them.
    EXPECT_FALSE(store.InsertOvgrRprHistory({Trip(1700000100, 1), Trip(1700000000, 3), Trip(1700000200, 2)}));
    // Row 1700000100 came before the clash in its list and is absent too, so the list was stored
    // as a whole or not at all.
    EXPECT_EQ("1700000000|1", Sqlite(file_, "SELECT error_date, error_type FROM ovgr_rpr_history"));
    // Neither clash counts as a database failure, so nothing is reported, in contrast to the
    // trigger and lock tests below.
    EXPECT_EQ(0, reports.Count());
}

TEST_F(ORHistoryDatabaseTest, ALibraryFailureRollsTheListBackAndIsReported)
{
    FreshORHistory store;
    ASSERT_NO_FATAL_FAILURE(CreateEmptyFile(store));
    // Fails the second of three rows from inside SQLite, which takes the path of a library error
    // instead of that of a date clash. Trip 100 is accepted first and has to vanish with the
    // rollback.
    Sqlite(file_, "CREATE TRIGGER refuse BEFORE INSERT ON ovgr_rpr_history WHEN NEW.error_type = 2 "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    DbReports reports;
    LogCapture log;
    EXPECT_FALSE(store.InsertOvgrRprHistory({Trip(100, 1), Trip(101, 2), Trip(102, 3)}));
    EXPECT_EQ("0", Sqlite(file_, "SELECT COUNT(*) FROM ovgr_rpr_history"));
    EXPECT_TRUE(log.Contains("[FATAL] ORHistoryDatabase InsertOvgrRprHistory write database error. [")) << log.Text();
    EXPECT_EQ(1, reports.Count());
}

TEST_F(ORHistoryDatabaseTest, ARecoveryClosesEveryOpenTrip)
{
    FreshORHistory store;
    // Trip 100 is already closed and sent. It checks that a recovery touches open trips only,
    // since its date of 150 and its sent flag must survive.
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(100, 1, 150, true), Trip(200, 1), Trip(201, 2), Trip(202, 3)}));
    OvgrRprHistoryDataList open;
    store.SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_EQ("200:1:0:0 201:2:0:0 202:3:0:0 ", Show(open));

    // One call gives all three open trips the recover date 300 and the sent flag passed in, here
    // false, so that they are still due for sending.
    store.UpdateRecoverDateAndSentFlag(Epoch(300), false);
    EXPECT_EQ("100|150|1\n200|300|0\n201|300|0\n202|300|0",
              Sqlite(file_, "SELECT error_date, recover_date, sent FROM ovgr_rpr_history ORDER BY error_date"));
    open.clear();
    store.SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_TRUE(open.empty());
}

TEST_F(ORHistoryDatabaseTest, ARecoverDateOfZeroOrLessIsStoredAsNullAndReadAsZero)
{
    FreshORHistory store;
    // Zero and -1 both become NULL, while 5 is stored as given although it lies before the error
    // date 102. The store does not compare the two dates.
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(100, 1, 0), Trip(101, 2, -1), Trip(102, 3, 5)}));
    EXPECT_EQ("100|1\n101|1\n102|0",
              Sqlite(file_, "SELECT error_date, recover_date IS NULL FROM ovgr_rpr_history ORDER BY error_date"));
    OvgrRprHistoryDataList open;
    store.SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_EQ("100:1:0:0 101:2:0:0 ", Show(open));
}

TEST_F(ORHistoryDatabaseTest, OldRowsAreDeletedWhenTheStoreIsCreatedOpenTripsIncluded)
{
    std::int64_t nowSeconds = TimeStamp::GetEpochTime(TimeStamp::Now());
    // The trips written below have no recover date, so this also shows that being open does not
    // protect a row from deletion. As a retention, -5 acts like 365 days: type 2 at 364 days stays
    // and type 3 at 366 days goes.
    const struct {
        const char* retention;
        const char* kept; // error types of the rows kept, newest first
    } cases[] = {
        {"0", ""},
        {"-5", "1 2 "},
        {"30", "1 "},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("retention " + std::string(cases[i].retention));
        EmptyFolder(directory_);
        {
            FreshORHistory writer;
            ASSERT_TRUE(writer.InsertOvgrRprHistory({Trip(nowSeconds - 86400, 1), Trip(nowSeconds - 364 * 86400, 2),
                                                     Trip(nowSeconds - 366 * 86400, 3)}));
        }
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingOvgrRprHistoryRetensionCycle,
                                                                     cases[i].retention));
        // Reads the new retention while being built, so it must come after the setting and after
        // the writer has filled the file.
        FreshORHistory store;
        OvgrRprHistoryDataList list;
        store.SelectOvgrRprHistory(list);
        std::string kept;
        for (const auto& row : list)
            kept += std::to_string(row->error_type) + " ";
        EXPECT_EQ(cases[i].kept, kept);
    }
}

TEST_F(ORHistoryDatabaseTest, MarkingSentCoversFromToBothIncluded)
{
    const struct {
        std::int64_t from;
        std::int64_t to;
        bool sent;
        const char* flags; // of the rows 100, 101, 102
    } cases[] = {
        {101, 100, true, "0 0 0"},
        {101, 101, true, "0 1 0"},
        {100, 102, true, "1 1 1"},
        // Marking false turns sent rows back (all were marked sent first).
        {101, 102, false, "1 0 0"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EmptyFolder(directory_);
        FreshORHistory store;
        // Stored with the opposite flag, so that a row the range misses can be told from one it
        // changed.
        ASSERT_TRUE(store.InsertOvgrRprHistory(
            {Trip(100, 1, 0, !cases[i].sent), Trip(101, 2, 0, !cases[i].sent), Trip(102, 3, 0, !cases[i].sent)}));
        store.UpdateSentFlag(Epoch(cases[i].from), Epoch(cases[i].to), cases[i].sent);
        EXPECT_EQ(cases[i].flags, Sqlite(file_, "SELECT group_concat(sent, ' ') FROM (SELECT sent FROM "
                                                "ovgr_rpr_history ORDER BY error_date)"));
    }
}

// A range mark also marked a trip closed after the read, so its recovery
// never reached the cloud.
TEST_F(ORHistoryDatabaseTest, MarkingTheRowsReadLeavesATripClosedSinceUnsent)
{
    FreshORHistory store;
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(100, 1, 150), Trip(200, 2)}));
    OvgrRprHistoryDataList read;
    store.SelectOvgrRprHistorySentFlagFalse(read);
    ASSERT_EQ(2u, read.size());
    // Closes trip 200 after it was read as open. The list keeps recover date 0 for it while the
    // file now has 250.
    store.UpdateRecoverDateAndSentFlag(Epoch(250), false);

    // Trip 100 matches in full and is marked. Trip 200 differs in its recover date, so it stays
    // unsent and its recovery can still be read for sending.
    EXPECT_TRUE(store.UpdateSentFlag(read));
    EXPECT_EQ("100|1|150|1 200|2|250|0",
              Sqlite(file_, "SELECT group_concat(r, ' ') FROM (SELECT error_date || '|' || error_type || '|' || "
                            "recover_date || '|' || sent AS r FROM ovgr_rpr_history ORDER BY error_date)"));

    // The closed trip as read now is marked; an open one read before a mark
    // matches its NULL recover date.
    read.clear();
    store.SelectOvgrRprHistorySentFlagFalse(read);
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(300, 3)}));
    // Built by hand to look like a read of the open trip: its recover date 0 has to match the NULL
    // in the file.
    read.push_back(Trip(300, 3));
    EXPECT_TRUE(store.UpdateSentFlag(read));
    EXPECT_EQ("1 1 1", Sqlite(file_, "SELECT group_concat(sent, ' ') FROM (SELECT sent FROM ovgr_rpr_history ORDER "
                                     "BY error_date)"));
}

TEST_F(ORHistoryDatabaseTest, NewestReadsTakeAHundredAndTheOpenTripsAll)
{
    FreshORHistory store;
    OvgrRprHistoryDataList rows;
    // Even numbers are closed and odd ones open, 75 of each, and the types run through 1 to 3 so
    // that no row is filtered out. No trip is sent, which is why the full and the unsent read must
    // agree.
    for (int i = 1; i <= 150; ++i)
        rows.push_back(Trip(1700000000 + i, 1 + i % 3, i % 2 == 0 ? 1800000000 : 0));
    ASSERT_TRUE(store.InsertOvgrRprHistory(rows));

    OvgrRprHistoryDataList all, unsent, open;
    store.SelectOvgrRprHistory(all);
    store.SelectOvgrRprHistorySentFlagFalse(unsent);
    store.SelectOvgrRprHistoryNonSetRecoverDate(open);
    ASSERT_EQ(100U, all.size());
    EXPECT_EQ(1700000150, all.front()->error_date);
    EXPECT_EQ(1700000051, all.back()->error_date);
    EXPECT_EQ(Show(all), Show(unsent));
    ASSERT_EQ(75U, open.size());
    // Open trips come oldest first and without the limit of 100: dates end in 001, 003 and so on
    // up to 149. The other two lists run from newest to oldest.
    for (size_t i = 0; i < open.size(); ++i)
        ASSERT_EQ(1700000001 + 2 * static_cast<std::int64_t>(i), open[i]->error_date) << "open trip " << i;
}

// The deletion of old rows at creation is the first of the thirteen.
TEST_F(ORHistoryDatabaseTest, AConnectionServesTwelveCallsThenTheFileIsOpenedAgain)
{
    std::int64_t nowSeconds = TimeStamp::GetEpochTime(TimeStamp::Now());
    {
        FreshORHistory writer;
        ASSERT_TRUE(writer.InsertOvgrRprHistory({Trip(nowSeconds, 1)}));
    }
    // Placed between writer and store to leave out the openings of the writer. The count of 2
    // below then covers the deletion and eleven reads on one connection, and the twelfth read on
    // the next.
    OpenHook openings;
    FreshORHistory store;
    for (int i = 0; i < 12; ++i) {
        OvgrRprHistoryDataList list;
        store.SelectOvgrRprHistoryNonSetRecoverDate(list);
        ASSERT_EQ(1U, list.size()) << "operation " << i;
    }
    EXPECT_EQ(2, openings.Count());
}

TEST_F(ORHistoryDatabaseTest, ALockedFileFailsTheInsertAndKeepsWhatWasCommitted)
{
    std::int64_t nowSeconds = TimeStamp::GetEpochTime(TimeStamp::Now());
    FreshORHistory store;
    // Ten seconds old, so it survives the deletion that runs when the second store is built on the
    // same file.
    ASSERT_TRUE(store.InsertOvgrRprHistory({Trip(nowSeconds - 10, 1)}));
    // With a busy timeout of 0, SQLite gives up on a held lock at once instead of waiting for it.
    ScopedBusyTimeout busy(0);
    FreshORHistory locked;
    // Poco creates a session by the name of its connector, so SQLite must be registered before the
    // session below is made. It is unregistered after that session has closed.
    Poco::Data::SQLite::Connector::registerConnector();
    {
        Poco::Data::Session other("SQLite", file_);
        // Takes the write lock right away without writing anything, so the insert below meets a
        // lock and the file content stays the same.
        other << "BEGIN IMMEDIATE", now;
        DbReports reports;
        LogCapture log;
        EXPECT_FALSE(locked.InsertOvgrRprHistory({Trip(nowSeconds, 2)}));
        EXPECT_TRUE(log.Contains("[FATAL] ORHistoryDatabase InsertOvgrRprHistory write database error. [")) << log.Text();
        EXPECT_EQ(1, reports.Count());
        other << "ROLLBACK", now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    // The same trip goes in through the same store once the lock is released. That shows the store
    // recovers from the failure, and that the failed attempt left no row, which would clash on
    // this date.
    EXPECT_TRUE(locked.InsertOvgrRprHistory({Trip(nowSeconds, 2)}));
    EXPECT_EQ("1\n2", Sqlite(file_, "SELECT error_type FROM ovgr_rpr_history ORDER BY error_date"));
}

} // namespace
} // namespace test
} // namespace tarn
