/*
 * Exercises a store that keeps status rows in SQLite files named by UTC day. The tests write rows
 * through the store's own calls, then mostly open the day files with separate SQL, so that what
 * the store reports is checked against what is on disk. The fixture empties the log folder around
 * a test, because day files outlive the store object that wrote them. The later tests cause
 * failures on purpose (garbage files, locks, a full file, a foreign table, refused inserts) and
 * watch return values, log lines and failure reports, as well as the rows the store holds in
 * memory until it can write again.
 */
#include "database/status_log_data_base.h"

#include "cloud/document/pv_xml_document.h"
#include "database/database_test_support.h"
#include "database/day_database_purger.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using namespace Poco::Data::Keywords;

// A store of its own per test: a fresh connection.
class TestStatusLog : public StatusLogDataBase
{
public:
    TestStatusLog() = default;

    // Turns the text into a time stamp and passes its address, so a null time cannot be tested
    // through this helper; that case calls InsertStatusLogData directly. The defaults are empty
    // texts, which the store writes as NULL in the optional columns.
    bool Insert(const std::string& time, const std::string& level, const std::string& id,
                const std::string& code = "", const std::string& detail = "", const std::string& name = "",
                const std::string& number = "")
    {
        const TimeStamp stamp = At(time);
        return InsertStatusLogData(&stamp, level, id, code, detail, name, number);
    }
};

// Each row as "time|level|id|code|detail|sent|name|number", NULL as "N".
const std::string kRows = "SELECT time, errorLevel, physicalId, ifnull(errorCode, 'N'), ifnull(errorDetail, 'N'), "
                          "sent, ifnull(deviceName, 'N'), ifnull(deviceNumber, 'N') FROM status_log ORDER BY rowid";

// Puts a newline between lines to match the way Sqlite returns several rows. The separator depends
// on the text so far being empty, not on the position, so leading empty lines leave no trace: {"",
// "a"} gives "a".
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The store is a member, so it is constructed before SetUp empties the folder and is still alive
// when TearDown empties it again. A test that needs a store without an open connection makes one
// of its own.
class StatusLogDataBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptying the folder first matters as much as doing it afterwards: a day file left by a
        // run that broke off would add rows to the counts and lists compared here.
        directory_ = FileUtil::GetInstance()->GetStatusLogDirectory();
        EmptyFolder(directory_);
    }
    void TearDown() override { EmptyFolder(directory_); }

    // The day is given without separators, so "20240105" gives status_log_20240105.db in the log
    // folder.
    std::string DayFile(const std::string& day) { return directory_ + "/status_log_" + day + ".db"; }
    std::string Rows(const std::string& day) { return Sqlite(DayFile(day), kRows); }

    std::string directory_;
    TestStatusLog store_;
};

TEST_F(StatusLogDataBaseTest, EachRowGoesIntoTheFileOfItsOwnUtcDay)
{
    struct Case
    {
        const char* time;
        const char* level;
        const char* id;
        const char* code;
        const char* detail;
        const char* name;
        const char* number;
        bool inserted;
        const char* day;
        // Null for a row the store must refuse; such a case adds nothing to the expected file
        // contents.
        const char* row;
    };
    // The empty optional texts come back as N, so they are stored as NULL, while an empty level or
    // id makes the insert fail. "R7" and the long code are kept whole although their columns are
    // declared as VARCHAR(1) and VARCHAR(8), because SQLite does not enforce declared text
    // lengths.
    const Case cases[] = {
        {"2024-01-05 10:00:00", "2", "0101", "E101", "", "PCS", "1", true, "20240105",
         "2024-01-05 10:00:00|2|0101|E101|N|0|PCS|1"},
        // A recovery reported after midnight carries the time the error was
        // last seen, and goes into that day's file.
        {"2024-01-05 23:59:59", "R", "0101", "E101", "", "PCS", "1", true, "20240105",
         "2024-01-05 23:59:59|R|0101|E101|N|0|PCS|1"},
        {"2024-01-06 00:00:00", "R7", "0102", "TimeOut", "", "", "", true, "20240106",
         "2024-01-06 00:00:00|R7|0102|TimeOut|N|0|N|N"},
        {"2024-01-06 00:00:01", "3", "4", "", "ON", "", "", true, "20240106", "2024-01-06 00:00:01|3|4|N|ON|0|N|N"},
        // Texts are bound, never part of the statement.
        {"2024-01-06 00:00:02", "S", "0103", "x'); DROP TABLE status_log; --", "", "", "", true, "20240106",
         "2024-01-06 00:00:02|S|0103|x'); DROP TABLE status_log; --|N|0|N|N"},
        {"2024-01-07 00:00:00", "2", "", "E1", "", "", "", false, "20240107", nullptr},
        {"2024-01-07 00:00:00", "", "0101", "E1", "", "", "", false, "20240107", nullptr},
    };
    std::vector<std::string> expected[3];
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.inserted, store_.Insert(c.time, c.level, c.id, c.code, c.detail, c.name, c.number)) << "row " << i;
        if (c.row)
            expected[std::string(c.day) == "20240105" ? 0 : 1].push_back(c.row);
    }
    // The rows are read by rowid, which follows the order of insertion, so the expected lists can
    // be built in the order of the cases.
    EXPECT_EQ(Joined(expected[0]), Rows("20240105"));
    EXPECT_EQ(Joined(expected[1]), Rows("20240106"));
    // A refused row opens no file.
    EXPECT_FALSE(FileUtil::Exists(DayFile("20240107")));
    EXPECT_FALSE(store_.InsertStatusLogData(nullptr, "2", "0101", "E1", "", "", ""));
}

TEST_F(StatusLogDataBaseTest, TheTableHasNoKeyAndTheColumnsInOrder)
{
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "8", "LG1", "DBError"));
    // SQLite keeps the column definitions as they were written, so this comparison is exact down
    // to the spacing. A change to a column's name, type, default or position in the store fails
    // here.
    EXPECT_EQ("CREATE TABLE status_log (time VARCHAR(19),errorLevel VARCHAR(1),physicalId VARCHAR(4),"
              "errorCode VARCHAR(8),errorDetail VARCHAR(255),sent BOOLEAN DEFAULT 0,deviceName VARCHAR(64),"
              "deviceNumber VARCHAR(64))",
              Sqlite(DayFile("20240105"), "SELECT sql FROM sqlite_master WHERE name = 'status_log'"));
    // The same event twice gives two rows.
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "8", "LG1", "DBError"));
    EXPECT_EQ("2", Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM status_log"));
}

TEST_F(StatusLogDataBaseTest, UnsentReadsSpanTheDayFilesInTimeOrderAndSkipBadRows)
{
    // Three rows for one day, inserted from latest to earliest. The first is marked as sent below
    // and the third lies one second before the range, so only the 11:00:00 row of this day may be
    // returned.
    ASSERT_TRUE(store_.Insert("2024-01-05 12:00:00", "2", "0101", "E2", "", "PCS", "1"));
    ASSERT_TRUE(store_.Insert("2024-01-05 11:00:00", "7", "0102", "", "d"));
    ASSERT_TRUE(store_.Insert("2024-01-05 09:59:59", "S", "0103", "5"));
    ASSERT_TRUE(store_.Insert("2024-01-07 08:00:00", "3", "2", "", "OFF"));
    ASSERT_TRUE(store_.Insert("2024-01-07 09:00:00", "8", "LG1", "DBError"));
    Sqlite(DayFile("20240105"), "UPDATE status_log SET sent = 1 WHERE physicalId = '0101'");
    // Rows another writer left: no physicalId, and a time that does not parse.
    Sqlite(DayFile("20240107"), "INSERT INTO status_log (time, errorLevel, sent) VALUES ('2024-01-07 08:30:00', '2', 0);"
                                "INSERT INTO status_log VALUES ('2024-01-07 08:3x:00', '2', '0104', 'E', NULL, 0, "
                                "NULL, NULL)");

    const TimeStamp from = At("2024-01-05 10:00:00");
    const TimeStamp to = At("2024-01-07 23:59:59");
    StatusLogDataList rows;
    LogCapture log;
    // Skipped rows do not make the read incomplete: the result is still true, and the warning
    // below is the sign that a row was left out.
    EXPECT_TRUE(store_.GetUnsentDataFromDateList(from, to, rows));
    EXPECT_TRUE(log.Contains("[WARN] StatusLogDataInfo Row time does not parse, row skipped. physicalId[0104] "
                             "time[2024-01-07 08:3x:00]"))
        << log.Text();
    std::vector<std::string> read;
    for (const StatusLogDataPtr& row : rows)
        read.push_back(row->ToString());
    EXPECT_EQ(Joined({"StatusLogData [time=2024-01-05 11:00:00, errorLevel=7, physicalId=0102, errorCode=, "
                      "errorDetail=d, deviceName=, deviceNumber=]<br/>",
                      "StatusLogData [time=2024-01-07 08:00:00, errorLevel=3, physicalId=2, errorCode=, "
                      "errorDetail=OFF, deviceName=, deviceNumber=]<br/>",
                      "StatusLogData [time=2024-01-07 09:00:00, errorLevel=8, physicalId=LG1, errorCode=DBError, "
                      "errorDetail=, deviceName=, deviceNumber=]<br/>"}),
              Joined(read));
    // Reading over a day without a file creates none.
    EXPECT_FALSE(FileUtil::Exists(DayFile("20240106")));

    // The cloud records of the same rows, numbered over the call.
    ErrorRecordElementList records;
    // The earlier list read did not mark anything as sent, so the same three rows are still there
    // for this call.
    EXPECT_TRUE(store_.GetUnsentDataFromDate(from, to, records));
    // The number x runs on from one day file to the next: the row of January 5 gets 1, and the two
    // of January 7 get 2 and 3. Numbering that restarted in each file would give the last record
    // 2. The time loses its separators, so 09:00:00 on that day becomes 20240107090000.
    ASSERT_EQ(3U, records.size());
    const std::string text = PVXMLDocument(records[2]).ToString();
    EXPECT_NE(std::string::npos,
              text.find(R"(<e devicename="" devicenumber="" level="8" physicalid="LG1" t="20240107090000" x="3">DBError</e>)"))
        << text;
    EXPECT_NE(std::string::npos, PVXMLDocument(records[0]).ToString().find(R"(x="1")"));
}

TEST_F(StatusLogDataBaseTest, ALimitedUnsentReadTakesTheOldestRowsAcrossTheDayFiles)
{
    // Both the days and the rows within a day are inserted in the wrong order, so a read that
    // followed rowid would give E2 E1 E3 E0 instead of E1 E2 E0 E3.
    ASSERT_TRUE(store_.Insert("2024-01-06 08:00:00", "2", "0101", "E3"));
    ASSERT_TRUE(store_.Insert("2024-01-05 23:00:00", "2", "0101", "E2"));
    ASSERT_TRUE(store_.Insert("2024-01-05 22:00:00", "2", "0101", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-06 07:00:00", "2", "0101", "E0"));
    const TimeStamp from = At("2024-01-05 00:00:00");
    const TimeStamp to = At("2024-01-06 23:59:59");
    const struct {
        std::size_t limit;
        const char* codes;
    } cases[] = {{0, ""}, {1, "E1"}, {3, "E1 E2 E0"}, {4, "E1 E2 E0 E3"}, {10, "E1 E2 E0 E3"}};
    // The limit counts over the whole call, not per file. With 3, January 5 supplies E1 and E2,
    // and January 6 supplies just its earliest row, E0. A limit of 0 gives no rows and still
    // succeeds, and a limit above the four stored rows gives all four.
    for (const auto& c : cases) {
        StatusLogDataList rows;
        EXPECT_TRUE(store_.GetUnsentDataFromDateList(from, to, rows, c.limit)) << c.limit;
        std::string codes;
        for (const StatusLogDataPtr& row : rows)
            codes += (codes.empty() ? "" : " ") + row->errorCode;
        EXPECT_EQ(c.codes, codes) << "limit " << c.limit;
    }
}

TEST_F(StatusLogDataBaseTest, ReadsByLevelTakeOnlyTheGivenLevelsInsideTheRange)
{
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "3", "1", "", "ON"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:01", "S", "0101", "4"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:02", "2", "0101", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-05 11:00:00", "3", "2", "", "OFF"));
    // This read ignores the sent flag: the row marked here is still expected in the first case. It
    // also lies exactly on the start of the range, which shows that the start is included.
    Sqlite(DayFile("20240105"), "UPDATE status_log SET sent = 1 WHERE physicalId = '1'");
    const TimeStamp from = At("2024-01-05 10:00:00");
    const TimeStamp to = At("2024-01-05 10:59:59");
    struct Case
    {
        std::vector<std::string> levels;
        std::string expected; // "level:id" in file order
    };
    const Case cases[] = {
        {{"3", "S"}, "3:1 S:0101"},
        {{"2"}, "2:0101"},
        {{"R"}, ""},
        // No level codes select nothing.
        {{}, ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::vector<StatusLogData> rows;
        // A selection that matches nothing is a success with an empty list, so true is expected in
        // all four cases.
        EXPECT_TRUE(store_.GetDataFromDateAndLogLevel(from, to, cases[i].levels, rows)) << "row " << i;
        std::string got;
        for (const StatusLogData& row : rows)
            got += (got.empty() ? "" : " ") + row.errorLevel + ":" + row.physicalId;
        EXPECT_EQ(cases[i].expected, got) << "row " << i;
    }
}

TEST_F(StatusLogDataBaseTest, MarkingOneEventWithAndWithoutErrorCode)
{
    struct Case
    {
        const char* level;
        const char* id;
        const char* code;
        bool changed;
        // Flags in insertion order, one digit per row.
        const char* sent; // the sent flags of the four rows
    };
    // The cases run in this order on the same four rows, and flags set by one case stay for the
    // next. The first gives 1000; the second adds both codes of 0102 at 10:00:00 and gives 1110.
    // The fourth row is one second later, so it stays 0 throughout. The last two cases match no
    // row, which is told by false.
    const Case cases[] = {
        {"2", "0101", "E1", true, "1000"},
        // No code: every row of the second, level and id.
        {"2", "0102", "", true, "1110"},
        {"2", "0102", "E9", false, "1110"},
        {"R", "0101", "", false, "1110"},
    };
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0101", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0102", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0102", "E2"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:01", "2", "0102", "E2"));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].changed,
                  store_.UpdateErrorRecordInSent(At("2024-01-05 10:00:00"), cases[i].level, cases[i].id, cases[i].code))
            << "row " << i;
        std::string flags = Sqlite(DayFile("20240105"), "SELECT group_concat(sent, '') FROM status_log");
        EXPECT_EQ(cases[i].sent, flags) << "row " << i;
    }
    // A day without a file is not created by marking.
    EXPECT_FALSE(store_.UpdateErrorRecordInSent(At("2024-01-06 10:00:00"), "2", "0101", "E1"));
    EXPECT_FALSE(FileUtil::Exists(DayFile("20240106")));
}

TEST_F(StatusLogDataBaseTest, RangeMarkingTakesContactRowsOrAllOthersAcrossTheDays)
{
    struct Case
    {
        bool contactChanges;
        const char* first;
        const char* second;
        const char* third;
    };
    // Contact rows are those of level 3. On January 4 the levels are 3, S, 8, R, so true marks
    // 1|0|0|0 and false marks the complement, 0|1|1|1. On January 5 they are 2, 3, 3, and the last
    // row lies after the range, so it stays 0 in both cases: 0|1|0 and 1|0|0.
    const Case cases[] = {
        {true, "0", "1|0|0|0", "0|1|0"},
        {false, "0", "0|1|1|1", "1|0|0"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Flags set by the previous case would spoil this one, so the files are removed. A new
        // store goes with them, since an existing one could still have a connection to a deleted
        // file.
        EmptyFolder(directory_);
        TestStatusLog store;
        // The first day's only row lies before the range.
        ASSERT_TRUE(store.Insert("2024-01-03 10:00:00", "3", "1", "", "ON"));
        ASSERT_TRUE(store.Insert("2024-01-04 00:00:00", "3", "1", "", "OFF"));
        ASSERT_TRUE(store.Insert("2024-01-04 01:00:00", "S", "0101", "4"));
        ASSERT_TRUE(store.Insert("2024-01-04 02:00:00", "8", "LG1", "DBError"));
        ASSERT_TRUE(store.Insert("2024-01-04 03:00:00", "R", "0101", "E1"));
        ASSERT_TRUE(store.Insert("2024-01-05 09:00:00", "2", "0101", "E1"));
        // Lies exactly on the end of the range and is marked when contact changes are asked for,
        // so the end is included. The row one second later is not.
        ASSERT_TRUE(store.Insert("2024-01-05 10:00:00", "3", "2", "", "ON"));
        // After the end of the range.
        ASSERT_TRUE(store.Insert("2024-01-05 10:00:01", "3", "2", "", "OFF"));
        EXPECT_TRUE(store.UpdateErrorRecordsInSent(At("2024-01-03 12:00:00"), At("2024-01-05 10:00:00"),
                                                   cases[i].contactChanges))
            << "row " << i;
        // The first day's row is outside [from, to]: "0" either way.
        EXPECT_EQ(cases[i].first, Sqlite(DayFile("20240103"), "SELECT sent FROM status_log")) << "row " << i;
        EXPECT_EQ(cases[i].second, Sqlite(DayFile("20240104"), "SELECT group_concat(sent, '|') FROM status_log"))
            << "row " << i;
        EXPECT_EQ(cases[i].third, Sqlite(DayFile("20240105"), "SELECT group_concat(sent, '|') FROM status_log"))
            << "row " << i;
    }
}

TEST_F(StatusLogDataBaseTest, BatchMarkingTakesExactlyTheListedRows)
{
    ASSERT_TRUE(store_.Insert("2024-01-05 23:59:59", "3", "1", "", "ON"));
    ASSERT_TRUE(store_.Insert("2024-01-05 23:59:59", "3", "1", "", "OFF"));
    ASSERT_TRUE(store_.Insert("2024-01-05 23:59:59", "3", "2", "", "ON"));
    ASSERT_TRUE(store_.Insert("2024-01-06 00:00:00", "2", "0101", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-06 00:00:00", "2", "0101", "E2"));
    // Sets just the five fields that vary between the rows; the device fields keep their default
    // values.
    const auto row = [](const std::string& time, const std::string& level, const std::string& id,
                        const std::string& code, const std::string& detail) {
        auto data = std::make_shared<StatusLogData>();
        data->time = time;
        data->errorLevel = level;
        data->physicalId = id;
        data->errorCode = code;
        data->errorDetail = detail;
        return data;
    };
    // The ON and OFF rows share time, level and id, so the detail has to tell them apart, as the
    // code does for E1 and E2. A null entry is passed over, and an entry that matches no row, here
    // id 9, does not make the call fail as long as its day file exists.
    EXPECT_TRUE(store_.UpdateErrorRecordInSent(StatusLogDataList{
        row("2024-01-05 23:59:59", "3", "1", "", "OFF"), nullptr, row("2024-01-06 00:00:00", "2", "0101", "E2", ""),
        row("2024-01-05 23:59:59", "3", "9", "", "ON")}));
    EXPECT_EQ("0\n1\n0", Sqlite(DayFile("20240105"), "SELECT sent FROM status_log ORDER BY rowid"));
    EXPECT_EQ("0\n1", Sqlite(DayFile("20240106"), "SELECT sent FROM status_log ORDER BY rowid"));

    // A day without a file, or a time that does not parse, leaves the call
    // incomplete; the other rows are still marked.
    EXPECT_FALSE(store_.UpdateErrorRecordInSent(
        StatusLogDataList{row("2024-01-09 10:00:00", "2", "0101", "", ""), row("bad", "2", "0101", "", ""),
                          row("2024-01-06 00:00:00", "2", "0101", "", "")}));
    // The last entry has neither code nor detail, and empty fields do not narrow the match, so it
    // marks E1 as well as E2. It comes after the two bad entries, which shows that they do not
    // stop the batch.
    EXPECT_EQ("1\n1", Sqlite(DayFile("20240106"), "SELECT sent FROM status_log ORDER BY rowid"));
    EXPECT_FALSE(FileUtil::Exists(DayFile("20240109")));
    // With nothing to mark, the call counts as complete.
    EXPECT_TRUE(store_.UpdateErrorRecordInSent(StatusLogDataList{}));
}

TEST_F(StatusLogDataBaseTest, TheRowsTextListsSevenFieldsWithoutTheSentFlag)
{
    StatusLogData row;
    EXPECT_EQ("StatusLogData [time=, errorLevel=, physicalId=, errorCode=, errorDetail=, deviceName=, "
              "deviceNumber=]<br/>",
              row.ToString());
    // The sixth value is the sent flag. It is set to true here so that the text would differ if
    // the flag were printed.
    row = StatusLogData{"2024-01-05 10:00:00", "2", "0101", "E1", "d", true, "PCS", "7"};
    EXPECT_EQ("StatusLogData [time=2024-01-05 10:00:00, errorLevel=2, physicalId=0101, errorCode=E1, errorDetail=d, "
              "deviceName=PCS, deviceNumber=7]<br/>",
              row.ToString());
    // A time that does not parse gives no record.
    row.time = "2024-13-05 10:00:00";
    EXPECT_EQ(nullptr, row.ToErrorRecordElement(1));
}

TEST_F(StatusLogDataBaseTest, FilePathsOfTheDaysOfARange)
{
    // Days are counted by the calendar, not by elapsed time: the range spans 25 hours but touches
    // three days, the last of them only at midnight. None of these files exists, so the list holds
    // paths to try, not files found.
    EXPECT_EQ(Joined({DayFile("20231231"), DayFile("20240101"), DayFile("20240102")}),
              Joined(store_.GetDatabaseFilePathList(At("2023-12-31 23:00:00"), At("2024-01-02 00:00:00"))));
    // The start is one second after the end, on the following day; a reversed range gives no paths
    // instead of swapping its ends.
    EXPECT_TRUE(store_.GetDatabaseFilePathList(At("2024-01-02 00:00:00"), At("2024-01-01 23:59:59")).empty());
    EXPECT_EQ(DayFile("20240105"), store_.GetDatabaseFilePath(At("2024-01-05 23:59:59")));
}

TEST_F(StatusLogDataBaseTest, TheOldDayFilesOfNinetyDaysGo)
{
    // With today 2024-04-01 the limit is 2024-01-02.
    const TimeStampPtr limit = TimeStamp::GetDayStart(At("2024-04-01 12:00:00"), -StatusLogDataBase::kRetentionDays);
    // The limit day itself is deleted: counting 90 days back from April 1 passes 31 days of March,
    // 29 of February and 30 of January, which reaches January 2. January 3 is the oldest file
    // kept. Month 13 is no date, so that file stays even though its prefix matches.
    const struct {
        const char* name;
        bool deleted;
    } files[] = {
        {"status_log_20240102.db", true},
        {"status_log_20240103.db", false},
        {"status_log_20241302.db", false},
        {"status_log_20240401.db", false},
    };
    // The files are all written now and hold no database, so the deletion can only go by the day
    // in the name, not by the file's age or contents.
    for (const auto& file : files)
        ASSERT_TRUE(WriteTextFile(directory_ + "/" + file.name, "x"));
    DayDatabasePurger::DeleteUpTo(directory_, StatusLogDataBase::kFilePrefix, *limit, StatusLogDataBase::kTag);
    for (const auto& file : files)
        EXPECT_EQ(file.deleted, !FileUtil::Exists(directory_ + "/" + file.name)) << file.name;
}

TEST_F(StatusLogDataBaseTest, AnotherDaysFileReplacesTheConnection)
{
    OpenHook openings;
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0101", "E1"));
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:01", "2", "0101", "E1"));
    // Two rows of the same day share one connection.
    EXPECT_EQ(1, openings.Count());
    ASSERT_TRUE(store_.Insert("2024-01-06 10:00:00", "2", "0101", "E1"));
    EXPECT_EQ(2, openings.Count());
    EXPECT_TRUE(store_.UpdateErrorRecordInSent(At("2024-01-05 10:00:00"), "2", "0101", "E1"));
    // Going back to January 5 opens its file a second time, so the store does not keep the earlier
    // day's connection. Calls that alternate between days pay for an opening each time.
    EXPECT_EQ(3, openings.Count());
}

TEST_F(StatusLogDataBaseTest, AGarbageFileIsMovedAsideAndTheRowGoesToAFreshFile)
{
    const std::string file = DayFile("20240105");
    // Long enough to be taken for a database of some pages, but without the header SQLite
    // requires, so it cannot be used as one.
    ASSERT_TRUE(WriteTextFile(file, std::string(8192, 'g')));
    DbReports reports;
    LogCapture log;
    // One call has to do it all: notice the bad file, clear its path, create the table and write
    // the row. The caller sees success, and the trouble shows only in the single report and the
    // error line.
    EXPECT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0101", "E1"));
    EXPECT_EQ("1", Sqlite(file, "SELECT COUNT(*) FROM status_log"));
    EXPECT_EQ(1, reports.Count());
    EXPECT_TRUE(log.Contains("[ERROR] StatusLogDataInfo InitDataBaseFile error. [")) << log.Text();
}

TEST_F(StatusLogDataBaseTest, ALockedOrFullFileFailsTheInsertWithItsErrorLine)
{
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0101", "E1"));
    const std::string file = DayFile("20240105");
    {
        // With no busy wait, SQLite tells of the lock at once, and the test does not sit through a
        // timeout.
        ScopedBusyTimeout busy(0);
        TestStatusLog store;
        // The test opens a session of its own and so needs the connector registered. The inner
        // scope closes that session before the connector is unregistered.
        Poco::Data::SQLite::Connector::registerConnector();
        {
            Poco::Data::Session other("SQLite", file);
            // Takes the write lock without changing anything, so the store's insert is refused
            // until the rollback.
            other << "BEGIN IMMEDIATE", now;
            DbReports reports;
            LogCapture log;
            EXPECT_FALSE(store.Insert("2024-01-05 10:00:01", "2", "0101", "E2"));
            EXPECT_TRUE(log.Contains("[ERROR] StatusLogDataInfo InsertStatusLogData error. [")) << log.Text();
            EXPECT_TRUE(log.Contains("locked"));
            EXPECT_EQ(1, reports.Count());
            other << "ROLLBACK", now;
        }
        Poco::Data::SQLite::Connector::unregisterConnector();
        EXPECT_TRUE(store.Insert("2024-01-05 10:00:02", "2", "0101", "E3"));
    }
    {
        // Runs when the store opens its connection and caps the file at its present number of
        // pages. The 8000-character text needs more room than those pages have left, so SQLite
        // reports the file as full without the disk having to be.
        OpenHook openings([](Poco::Data::Session& session) {
            int pages = 0;
            session << "PRAGMA page_count", into(pages), now;
            session << "PRAGMA max_page_count=" + std::to_string(pages), now;
        });
        // A new store is needed because the cap is set on opening, and store_ already has this
        // day's file open.
        TestStatusLog store;
        DbReports reports;
        LogCapture log;
        EXPECT_FALSE(store.Insert("2024-01-05 10:00:03", "2", "0101", std::string(8000, 'x')));
        EXPECT_TRUE(log.Contains("[ERROR] StatusLogDataInfo InsertStatusLogData error. [")) << log.Text();
        EXPECT_TRUE(log.Contains("full"));
        EXPECT_EQ(1, reports.Count());
    }
    // The row the lock kept out was held and went in before the next one;
    // the full file's row is held by a store that is gone.
    EXPECT_EQ("E1\nE2\nE3", Sqlite(file, "SELECT errorCode FROM status_log ORDER BY rowid"));
    // Neither the refused lock nor the full file may leave a half-written page behind.
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
}

TEST_F(StatusLogDataBaseTest, AFailedReadOrMarkIsToldFromAnEmptyOne)
{
    // A day file whose table is not the store's: every statement on it fails.
    Sqlite(DayFile("20240105"), "CREATE TABLE status_log (other INTEGER)");
    const TimeStamp from = At("2024-01-05 00:00:00");
    const TimeStamp to = At("2024-01-05 23:59:59");
    DbReports reports;
    StatusLogDataList rows;
    ErrorRecordElementList records;
    std::vector<StatusLogData> byLevel;
    LogCapture log;
    EXPECT_FALSE(store_.GetUnsentDataFromDateList(from, to, rows));
    EXPECT_FALSE(store_.GetUnsentDataFromDate(from, to, records));
    EXPECT_FALSE(store_.GetDataFromDateAndLogLevel(from, to, {"2"}, byLevel));
    EXPECT_FALSE(store_.UpdateErrorRecordInSent(from, "2", "0101", "E1"));
    EXPECT_FALSE(store_.UpdateErrorRecordsInSent(from, to, false));
    EXPECT_FALSE(store_.Insert("2024-01-05 10:00:00", "2", "0101"));
    // Six failing calls give six reports, one for each call.
    EXPECT_EQ(6, reports.Count());
    const std::string text = log.Text();
    // Five lines cover the six calls, because both unsent reads log under the same name,
    // GetUnsentDataFromDate.
    for (const char* line : {"GetUnsentDataFromDate error. [", "GetDataFromDateAndLogLevel error. [",
                             "UpdateErrorRecordInSent error. [", "ExecUpdateErrorRecordInSent error. [",
                             "InsertStatusLogData error. ["})
        EXPECT_NE(std::string::npos, text.find(std::string("[ERROR] StatusLogDataInfo ") + line)) << line << text;

    // A range without day files is complete and empty.
    EXPECT_TRUE(store_.GetUnsentDataFromDateList(At("2024-02-01 00:00:00"), At("2024-02-03 00:00:00"), rows));
    EXPECT_TRUE(rows.empty());
}

// The first database failure reports a system error whose row is inserted
// into this store on the same thread, inside the failing operation.
TEST_F(StatusLogDataBaseTest, AFailureReportedIntoTheStoreItselfReturns)
{
    Sqlite(DayFile("20240105"), "CREATE TABLE status_log (other INTEGER)");
    int reports = 0;
    // Only the first database report inserts rows. The second insert below fails and reports
    // again, so without this count the reporter would call itself without end. Reports of another
    // kind are left before the count is raised.
    SystemErrorHook::SetReporter([&](SystemErrorHook::Kind kind) {
        if (kind != SystemErrorHook::Kind::Database || ++reports > 1)
            return;
        // Goes to another day, so the store has to change files while the outer read is still
        // handling its failure. The next insert goes back to the file that just failed, and fails
        // too.
        store_.Insert("2024-01-06 00:00:00", "8", "LG1", "DBError");
        store_.Insert("2024-01-05 00:00:00", "8", "LG1", "DBError");
    });
    StatusLogDataList rows;
    EXPECT_FALSE(store_.GetUnsentDataFromDateList(At("2024-01-05 00:00:00"), At("2024-01-05 23:59:59"), rows));
    // The reporter refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    SystemErrorHook::SetReporter(nullptr);
    // One report comes from the read and one from the nested insert into January 5. Getting here
    // at all is part of the test: a lock that the same thread could not take twice would hang it.
    EXPECT_EQ(2, reports);
    EXPECT_EQ("2024-01-06 00:00:00|8|LG1|DBError|N|0|N|N", Rows("20240106"));
}

TEST_F(StatusLogDataBaseTest, ConcurrentInsertsAcrossDaysAllLand)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // Each thread changes day with every row, and neighbouring threads start on
                // different days, so the shared store keeps switching files while the others
                // write.
                const std::string day = (i + t) % 2 == 0 ? "2024-01-05" : "2024-01-06";
                store_.Insert(day + " 10:00:" + (i < 10 ? "0" : "") + std::to_string(i), "2", "010" + std::to_string(t),
                              "E" + std::to_string(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const int first = std::stoi(Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM status_log"));
    const int second = std::stoi(Sqlite(DayFile("20240106"), "SELECT COUNT(*) FROM status_log"));
    // Four threads with 25 rows each. The results of the inserts are not looked at in the threads,
    // so a row that was refused or lost shows up as a lower sum.
    EXPECT_EQ(100, first + second);
}


// Held rows went in only at the next insert or the next ten-minute read:
// after space came back, a quiet plant kept them in memory only.
TEST_F(StatusLogDataBaseTest, HeldRowsGoInOnTheirOwnOnceTheStoreTakesWritesAgain)
{
    // Shortened before the store is constructed, so that its own retries come soon enough for the
    // wait below.
    StatusLogDataBase::SetRetryIntervalForTest(20);
    {
        TestStatusLog store;
        ASSERT_TRUE(store.Insert("2024-01-05 10:00:00", "2", "0101", "E0"));
        const std::string file = DayFile("20240105");
        // Comes after the first insert, which creates the file and the table that the refusal is
        // meant for.
        RefusedInserts refused(file, "status_log");
        {
            DbReports reports;
            for (int i = 1; i <= 3; ++i)
                EXPECT_FALSE(store.Insert("2024-01-05 10:00:0" + std::to_string(i), "2", "0101", "E" + std::to_string(i)));
            EXPECT_LT(0, reports.Count());
        }
        // A false result from Insert does not mean the row is lost: all three are kept in memory.
        EXPECT_EQ(3u, store.GetPendingCount());
        refused.Lift();
        // Neither an insert nor a read comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Asks for nothing but the count, so the rows can leave memory only through the store's
        // own retry. The minute is an upper bound for slow machines; the loop ends as soon as the
        // count is 0.
        while (store.GetPendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(0u, store.GetPendingCount());
        // The held rows go in oldest first, behind the row that was already there.
        EXPECT_EQ("E0\nE1\nE2\nE3", Sqlite(file, "SELECT errorCode FROM status_log ORDER BY rowid"));
    }
    // The interval is shared by all stores, so it is set back once this store is gone, before
    // other tests run.
    StatusLogDataBase::SetRetryIntervalForTest(0);
}

// Logging stops: the held rows go in, or an Error line tells how many stay.
TEST_F(StatusLogDataBaseTest, WritingTheHeldRowsAtTheStopTellsWhatStays)
{
    ASSERT_TRUE(store_.Insert("2024-01-05 10:00:00", "2", "0101", "E0"));
    const std::string file = DayFile("20240105");
    RefusedInserts refused(file, "status_log");
    {
        DbReports reports;
        EXPECT_FALSE(store_.Insert("2024-01-05 10:00:01", "2", "0101", "E1"));
        EXPECT_FALSE(store_.Insert("2024-01-05 10:00:02", "2", "0101", "E2"));
        LogCapture log;
        // The failed attempt must not drop the rows: the same two are written by the second call,
        // after the refusal is lifted.
        EXPECT_FALSE(store_.WriteHeldRows());
        EXPECT_TRUE(log.Contains("[ERROR] StatusLogDataInfo Rows held while the store took no writes are not "
                                 "written. [2]"))
            << log.Text();
    }
    refused.Lift();
    EXPECT_TRUE(store_.WriteHeldRows());
    EXPECT_EQ(0u, store_.GetPendingCount());
    // Held rows arrive with sent at 0, like rows written at once, so a later unsent read still
    // finds them.
    EXPECT_EQ("E0|0\nE1|0\nE2|0", Sqlite(file, "SELECT errorCode, sent FROM status_log ORDER BY rowid"));
}

} // namespace
} // namespace test
} // namespace tarn
