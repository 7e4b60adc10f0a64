/*
 * Runs a summary store on real SQLite day files in the summary folder and checks the outcome from
 * outside it, through a separate Sqlite helper, folder listings, hooks on openings and captured
 * log text. Most tests take one path: Add puts rows into the store's cache, Flush ends a final
 * summary so that each row lands in the file of its day, a read turns unsent rows into records,
 * and UpdateSummaryDataInSent marks them. A row has to be flushed before a file check or a mark
 * can see it. The folder and the settings singleton outlive a test, so the fixture cleans the
 * folder before and after and puts the write interval back to 5. The write decisions follow a
 * clock and a last write time that the test sets.
 */
#include "database/summary_database.h"

#include "common/unit_utility.h"
#include "config/logger_setting_xml_manager.h"
#include "database/database_test_support.h"

#include <Poco/Data/Session.h>
#include <Poco/Format.h>
#include <Poco/Data/SQLite/Connector.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <cstdio>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace tarn {
namespace test {
namespace {

using namespace Poco::Data::Keywords;

// A store of its own per test, with a clock the test sets.
class TestSummaryDatabase : public SummaryDatabase
{
public:
    // The last write starts at the same moment as now_, so no time has passed for a new store: a
    // summary that is not final leaves its rows in the cache until the test moves one of the two
    // times.
    TestSummaryDatabase() { SetLastWriteTime(At("2024-01-05 10:00:00")); }

    // Moves the clock alone and leaves the last write time as it is. The distance between the two
    // is what a summary that is not final is judged by.
    void SetNow(const TimeStamp& now) { now_ = now; }
    using SummaryDatabase::SetLastWriteTime;

    // Adds a row of device 0103, branch 01.
    bool Add(const std::string& time, const std::string& item, double value, int fs = 3)
    {
        // Device, branch and item are joined into the row's commonId: 0103, 01 and 111202 give
        // 010301111202, the form the expectations use. The fixed 2 and 7 end up in the columns
        // scale and deviceId.
        return AddCacheLogData(At(time), "0103", "01", item, 2, fs, 7, value);
    }
    // Flushes now, as the final summary does.
    bool Flush(const std::string& summaryTime)
    {
        // The final flag makes the write go ahead whatever the interval says. Success is read from
        // the cache, because a failed write keeps its rows there: an empty cache means they were
        // handed over.
        EndSummary(At(summaryTime), true);
        return GetCacheCount() == 0;
    }

protected:
    // Each call gives a new object, so a caller that changes the time it got cannot move the
    // test's clock.
    TimeStampPtr Now() const override { return std::make_shared<TimeStamp>(now_); }

private:
    // Stands still until SetNow is called; a slow test does not drift over an interval boundary.
    TimeStamp now_ = At("2024-01-05 10:00:00");
};

// GoogleTest builds a new fixture for each test, so store_ begins with an empty cache. Files and
// settings have no such reset, which is why SetUp and TearDown handle them.
class SummaryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // store_ is a member and so exists before this runs. The folder is emptied under a store
        // that the test has not used yet.
        directory_ = FileUtil::GetInstance()->GetSummaryDirectory();
        EmptyFolder(directory_);
    }
    void TearDown() override
    {
        // Some tests set the interval to 15 in the shared singleton. Without this line that value
        // would carry over and change when the next test's summaries write.
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingSummaryDBWriteInterval, "5");
        EmptyFolder(directory_);
    }

    // Takes the day as eight digits: 20240105 gives measurement_log_20240105.db in the summary
    // folder. It builds the name and does not touch the disk.
    std::string DayFile(const std::string& day) { return directory_ + "/measurement_log_" + day + ".db"; }

    std::string directory_;
    TestSummaryDatabase store_;
};

// Each case caches one row, ends one summary and looks at whether the row left the cache.
TEST_F(SummaryDatabaseTest, EndSummaryWritesWhenTheIntervalHasPassedOrAtTheFinalSummary)
{
    // The limit itself counts as passed: with interval 5, 10:04:59 is 299 seconds after the last
    // write and keeps the row, while 10:05:00 is 300 seconds and writes it. The final summary
    // writes after a single second despite interval 15.
    const struct {
        int interval;
        const char* lastWrite;
        const char* now;
        bool final;
        bool written;
    } cases[] = {
        {5, "2024-01-05 10:00:00", "2024-01-05 10:04:59", false, false},
        {5, "2024-01-05 10:00:00", "2024-01-05 10:05:00", false, true},
        {15, "2024-01-05 10:00:00", "2024-01-05 10:10:00", false, false},
        {15, "2024-01-05 10:00:00", "2024-01-05 10:15:00", false, true},
        {15, "2024-01-05 10:00:00", "2024-01-05 10:00:01", true, true},
        // The clock was set back an hour: the last write lies in the future.
        {15, "2024-01-05 10:00:00", "2024-01-05 09:00:00", false, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " interval " + std::to_string(c.interval) + " now " + c.now);
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingSummaryDBWriteInterval,
                                                                     std::to_string(c.interval)));
        // A store per case, so that the count checked below is that of this case's one row.
        TestSummaryDatabase store;
        store.SetLastWriteTime(At(c.lastWrite));
        store.SetNow(At(c.now));
        ASSERT_TRUE(store.Add("2024-01-05 09:55:00", "111202", 1.0));
        store.EndSummary(At(c.now), c.final);
        // GetCacheCount returns an unsigned count, hence the U suffix: 0 rows after a write, the 1
        // row added above otherwise.
        EXPECT_EQ(c.written ? 0U : 1U, store.GetCacheCount());
    }
}

// A clock set back onto stored periods, then a restart, replaced a stored
// counter row with a smaller value and another with a placeholder, and
// average rows with the values of later periods.
TEST_F(SummaryDatabaseTest, AStoredRowIsReplacedOnlyByOneThatHoldsMoreOfItsPeriod)
{
    // Two rows with the same commonId and time are written one after the other; kept and keptFs
    // say which of them the file must hold in the end. An fs of 0 marks the placeholder rows of
    // these cases.
    struct Case
    {
        std::string name;
        std::string item;
        double stored;
        int storedFs;
        double written;
        int writtenFs;
        bool rewritable; // logging started again inside the period
        double kept;
        int keptFs;
    };
    // Three rules are covered. A placeholder yields to a real row and never replaces one. A
    // counter row (114202) gives way to a larger value alone, even when a rewrite is allowed: 1478
    // does not replace 1999. An average (111202) or last value (113202) stays as first written
    // unless a rewrite of its period is allowed.
    const std::vector<Case> cases = {
        {"a placeholder never replaces a counter row", "114202", 1999, 3, 0, 0, false, 1999, 3},
        {"a placeholder never replaces an average row", "111202", 5750, 3, 0, 0, true, 5750, 3},
        {"a counter row replaces its placeholder", "114202", 0, 0, 1478, 3, false, 1478, 3},
        {"a larger counter row replaces a counter row", "114202", 1478, 3, 1999, 3, false, 1999, 3},
        {"a smaller counter row does not", "114202", 1999, 3, 1478, 3, false, 1999, 3},
        {"nor once logging started again inside the period", "114202", 1999, 3, 1478, 3, true, 1999, 3},
        {"an average row replaces its placeholder", "111202", 0, 0, 6410, 3, false, 6410, 3},
        {"another period's average does not replace one", "111202", 5750, 3, 6410, 3, false, 5750, 3},
        {"a period written again after a start inside it does", "111202", 5750, 3, 6410, 3, true, 6410, 3},
        {"a last value likewise", "113202", 12345, 1, 12000, 1, false, 12345, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        // All cases use the same day and time, so a row left by the previous case would take part
        // in this one.
        EmptyFolder(directory_);
        TestSummaryDatabase store;
        ASSERT_TRUE(store.Add("2024-01-05 10:05:00", c.item, c.stored, c.storedFs));
        ASSERT_TRUE(store.Flush("2024-01-05 10:05:00"));
        // Marking the stored row sent makes the sent column a witness: a row that was kept still
        // has 1, a row that was replaced is back at 0.
        ASSERT_TRUE(store.UpdateSummaryDataInSent(At("2024-01-05 10:05:00"), At("2024-01-05 10:05:00")));
        // This has to follow the first flush, because writing a period's rows uses up its
        // permission.
        if (c.rewritable)
            store.AllowRewrite(At("2024-01-05 10:05:00"));
        ASSERT_TRUE(store.Add("2024-01-05 10:05:00", c.item, c.written, c.writtenFs));
        ASSERT_TRUE(store.Flush("2024-01-05 10:05:00"));
        // Derived from the expected values, which works because no case writes a row equal to the
        // stored one. For 1999 over 1478 kept differs from stored, so sent must be 0; for 1478
        // over 1999 it does not, so sent must stay 1.
        const bool replaced = c.kept != c.stored || c.keptFs != c.storedFs;
        char expected[64];
        // Builds the line the query prints, for example 1999.0|3|1 for a counter row that was
        // kept.
        std::snprintf(expected, sizeof expected, "%.1f|%d|%d", c.kept, c.keptFs, replaced ? 0 : 1);
        // The query has no condition, so a second row for the key would add a line and fail the
        // comparison as well.
        EXPECT_EQ(expected, Sqlite(DayFile("20240105"), "SELECT printf('%.1f', value), fs, sent FROM "
                                                        "measurement_log"));
    }
}

// The permission to write a period again ends once its rows are written.
TEST_F(SummaryDatabaseTest, APeriodIsWrittenAgainOnlyOnce)
{
    // The average goes from 5750 to 6000 under the permission, and the third value, 6410, comes
    // after that permission was used.
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "111202", 5750));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    store_.AllowRewrite(At("2024-01-05 10:05:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "111202", 6000));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "111202", 6410));
    // A row that may not replace the stored one is no failure: the flush still succeeds and
    // empties the cache, and the file keeps 6000.
    ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    EXPECT_EQ("6000.0", Sqlite(DayFile("20240105"), "SELECT printf('%.1f', value) FROM measurement_log"));
}

// The newest row time, of the files and of the cache, for a start to take.
TEST_F(SummaryDatabaseTest, TheNewestRowTimeIsTheLatestStoredOrCached)
{
    // With no file and nothing cached the result is null, not some earliest time, so a caller has
    // to test it before use.
    EXPECT_FALSE(store_.GetNewestRowTime());
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "111202", 1));
    // The newest row is added second of three. Taking the last row added, 00:05, would give the
    // wrong answer.
    ASSERT_TRUE(store_.Add("2024-01-06 00:10:00", "111202", 1));
    ASSERT_TRUE(store_.Add("2024-01-06 00:05:00", "111202", 1));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:10:00"));
    // A read made an empty file of a later day.
    SummaryRecordElementList list;
    // The outcome of this read does not matter here. The newest row time must still be 00:10 of
    // the 6th after a later day without rows was asked for.
    store_.SelectSummaryDataFromDate(At("2024-01-07 00:00:00"), At("2024-01-07 00:10:00"), list);
    ASSERT_TRUE(store_.GetNewestRowTime());
    EXPECT_EQ("2024-01-06 00:10:00", store_.GetNewestRowTime()->ToDateTimeString());
    // This row is not flushed, so the step from 00:10 to 00:15 can come from the cache alone.
    ASSERT_TRUE(store_.Add("2024-01-06 00:15:00", "111202", 1));
    EXPECT_EQ("2024-01-06 00:15:00", store_.GetNewestRowTime()->ToDateTimeString());
}

// Shows that a write moves the last write time on. Counting starts at 10:00, so 10:15 writes; the
// next write is due 15 minutes after that one, at 10:30. Were the last write still at 10:00, 10:20
// would write too.
TEST_F(SummaryDatabaseTest, IntervalFifteenWithPeriodFiveWritesEveryThirdSummary)
{
    // store_ was built before the setting changes, so the new interval has to take effect on an
    // existing store.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingSummaryDBWriteInterval, "15"));
    const struct {
        const char* boundary;
        bool written;
    } summaries[] = {
        {"2024-01-05 10:05:00", false}, {"2024-01-05 10:10:00", false}, {"2024-01-05 10:15:00", true},
        {"2024-01-05 10:20:00", false}, {"2024-01-05 10:25:00", false}, {"2024-01-05 10:30:00", true},
    };
    for (size_t i = 0; i < sizeof(summaries) / sizeof(summaries[0]); ++i) {
        SCOPED_TRACE("summary " + std::to_string(i) + " " + summaries[i].boundary);
        store_.SetNow(At(summaries[i].boundary));
        // Start, rows, end is the order of one summary. The day does not change here, so the start
        // itself writes nothing and the decision falls at EndSummary.
        store_.StartSummary(At(summaries[i].boundary));
        ASSERT_TRUE(store_.Add(summaries[i].boundary, "111202", 1.0));
        store_.EndSummary(At(summaries[i].boundary), false);
        EXPECT_EQ(summaries[i].written, store_.GetCacheCount() == 0);
    }
    // Two writes of three cached rows each: the summaries that did not write lost nothing.
    EXPECT_EQ("6", Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM measurement_log"));
}

// StartSummary writes what is cached when the summary opens a new day, before a row of that day
// joins the cache. Neither the interval nor the final flag plays a part.
TEST_F(SummaryDatabaseTest, DayChangeWritesThePreviousDaysRowsIntoItsFile)
{
    store_.SetLastWriteTime(At("2024-01-05 23:50:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 1.0));
    store_.StartSummary(At("2024-01-06 00:00:00"));
    EXPECT_EQ(0U, store_.GetCacheCount());
    EXPECT_EQ("2024-01-05 23:55:00", Sqlite(DayFile("20240105"), "SELECT time FROM measurement_log"));

    // Same day: no write at the start of a summary.
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 2.0));
    store_.StartSummary(At("2024-01-06 00:05:00"));
    // The second start falls on the same day, so the midnight row waits in the cache for an
    // EndSummary.
    EXPECT_EQ(1U, store_.GetCacheCount());
}

// One flush spreads its rows over three files. The target follows from the row's own time, not
// from the summary time of 00:15 on the 6th.
TEST_F(SummaryDatabaseTest, EachRowGoesIntoTheFileOfItsOwnDay)
{
    // Rows cached across midnight, and a late counter row of the day before
    // written after the day changed.
    store_.SetLastWriteTime(At("2024-01-06 00:10:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 1.0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 2.0));
    ASSERT_TRUE(store_.Add("2024-01-04 23:55:00", "114202", 3.0));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:15:00"));

    // The rows are read without a condition, so each file must hold its one row and none of the
    // others.
    const struct {
        const char* day;
        const char* rows;
    } files[] = {
        {"20240104", "010301114202|2024-01-04 23:55:00|3.0"},
        {"20240105", "010301111202|2024-01-05 23:55:00|1.0"},
        {"20240106", "010301111202|2024-01-06 00:00:00|2.0"},
    };
    for (const auto& file : files)
        EXPECT_EQ(file.rows, Sqlite(DayFile(file.day), "SELECT commonId, time, value FROM measurement_log"))
            << file.day;
}

// Pins the layout from the outside. A change of columns, key or index in the store has to be made
// in these strings too.
TEST_F(SummaryDatabaseTest, TheFileHasTheTableLayoutWithARollbackJournal)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");
    EXPECT_EQ("CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
              "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, "
              "sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );\n"
              // The unsent rows by time, so that a send reads only those.
              "CREATE INDEX measurement_log_unsent ON measurement_log (time, commonId) WHERE sent = 0;",
              Sqlite(file, ".schema measurement_log"));
    // Write-ahead logging is recorded in the file and would show up in any new connection. The
    // answer delete therefore tells that the file uses a rollback journal, removed when a
    // transaction ends.
    EXPECT_EQ("delete", Sqlite(file, "PRAGMA journal_mode"));
    // Values follow the column order of the table. The value column is REAL, so 1 prints as 1.0,
    // and the trailing 0 is sent, which a new row starts with.
    EXPECT_EQ("010301111202|2024-01-05 10:00:00|0103|01|111202|1.0|2|3|7|0",
              Sqlite(file, "SELECT * FROM measurement_log"));
}

// The replacement is tried in two settings: with both rows in one flush, and with the placeholder
// already stored and sent.
TEST_F(SummaryDatabaseTest, APlaceholderIsReplacedByTheLaterRowAndSentAgain)
{
    // Both rows share commonId and time. The later one must win inside a single flush, leaving one
    // row with 1234.5 and fs 3.
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "114202", 0.0, 0));
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "114202", 1234.5, 3));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");
    EXPECT_EQ("1234.5|3|0", Sqlite(file, "SELECT value, fs, sent FROM measurement_log"));

    // Written and sent as a placeholder, then replaced: unsent again.
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "114202", 0.0, 0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    // Sets sent to 1, so that the 0 checked at the end can come from the replacement alone. Left
    // at 1, the real value would never be uploaded after its placeholder.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 10:05:00"), At("2024-01-05 10:05:00")));
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "114202", 99.0, 3));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:15:00"));
    EXPECT_EQ("99.0|3|0", Sqlite(file, "SELECT value, fs, sent FROM measurement_log WHERE time = '2024-01-05 10:05:00'"));
}

// A scaled value just below a whole number (0.57 * 100) was cut to 56 when
// the stored double was not the six-decimal text.
TEST_F(SummaryDatabaseTest, ValuesAreStoredAsTheirSixDecimalTextAndReachTheCloudCut)
{
    // The stored text is rounded to six decimals, and the record then drops the fraction towards
    // zero: 0.57 * 100 is slightly below 57 as a double, is stored as 57.0 and gives 57, while
    // 2999.9996 gives 2999 and -12.5 gives -12. A value of 0.0000004 is lost in the rounding.
    // Values beyond 32 bits end at the nearest limit.
    const struct {
        double value;
        int fs;
        const char* stored;
        std::int32_t record;
    } cases[] = {
        {UnitUtility::ScaleUp(2, UnitUtility::ScaleDown(2, 57)), 2, "57.0", 57},
        {2999.9996, 3, "2999.9996", 2999},
        {-12.5, 1, "-12.5", -12},
        {0.0000004, 3, "0.0", 0},
        {3.0e12, 3, "3000000000000.0", std::numeric_limits<std::int32_t>::max()},
        {-3.0e12, 3, "-3000000000000.0", std::numeric_limits<std::int32_t>::min()},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EmptyFolder(directory_);
        TestSummaryDatabase store;
        ASSERT_TRUE(store.Add("2024-01-05 10:00:00", "111202", cases[i].value, cases[i].fs));
        ASSERT_TRUE(store.Flush("2024-01-05 10:05:00"));
        EXPECT_EQ(cases[i].stored, Sqlite(DayFile("20240105"), "SELECT value FROM measurement_log"));

        SummaryRecordElementList records;
        // Started after the flush, so the clamping line must come from the read that makes the
        // record, not from the write.
        LogCapture log;
        ASSERT_TRUE(store.SelectSummaryDataFromDate(At("2024-01-05 00:00:00"), At("2024-01-05 23:59:59"), records));
        ASSERT_EQ(1U, records.size());
        EXPECT_EQ(cases[i].record, records[0]->GetIntValue());
        // Holds for the two cases of 3.0e12 and -3.0e12; the other values are far inside the
        // range.
        bool clamped = std::fabs(cases[i].value) > 2147483647.0;
        // An equality rather than a plain check for the line: it must also be absent when nothing
        // was clamped.
        EXPECT_EQ(clamped, log.Contains("Value out of the record's range, clamped. commonId[010301111202]"));
    }
}

// The conversion is called directly with a row filled by hand, so no file or cache is involved.
TEST_F(SummaryDatabaseTest, ARecordCarriesTheRowsFields)
{
    MeasurementLogDataInfo row;
    row.commonId = "010301111202";
    row.time = "2024-01-05 10:05:00";
    row.value = 12.9;
    row.scale = 2;
    row.fs = 3;
    // The second argument is the record's number and comes back from GetX. The value is cut, not
    // rounded, so 12.9 becomes 12, and scale 2 is given as two digits, 02.
    SummaryRecordElementPtr record = SummaryDatabase::ToSummaryRecordElement(row, 4);
    ASSERT_TRUE(record);
    EXPECT_EQ("p", record->GetTagName());
    EXPECT_EQ("12", record->GetValue());
    EXPECT_EQ("02", record->GetSc());
    EXPECT_EQ(3, record->GetFs());
    EXPECT_EQ(4, record->GetX());
    EXPECT_EQ("010301111202", record->GetCommonId());
    EXPECT_EQ("20240105100500", record->GetTime()->ToCompactString());

    // There is no month 13. A time that does not parse gives no record at all, so callers have to
    // check the result.
    row.time = "2024-13-05 10:05:00";
    EXPECT_FALSE(SummaryDatabase::ToSummaryRecordElement(row, 1));
}

// The check sits at the entry to the cache, so such a value never gets as far as a file through
// Add.
TEST_F(SummaryDatabaseTest, NonFiniteValuesAreRefused)
{
    const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        // A capture per value, or the warning of the previous value would satisfy the check for
        // this one.
        LogCapture log;
        EXPECT_FALSE(store_.Add("2024-01-05 10:00:00", "111202", values[i]));
        EXPECT_TRUE(log.Contains("[WARN] SummaryDatabase AddCacheLogData value is not a finite number. "
                                 "commonId[010301111202] time[2024-01-05 10:00:00]"))
            << log.Text();
    }
    EXPECT_EQ(0U, store_.GetCacheCount());
}

// Adds `count` rows of one period under item codes 100000, 100001, ...
void AddGroup(TestSummaryDatabase& store, const std::string& time, int count)
{
    // The item codes differ, so each row has a key of its own and none replaces another. A failed
    // ASSERT here leaves this helper only; the calling test runs on.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store.Add(time, std::to_string(100000 + i), i));
}

// This read returns the rows of a window plus older unsent groups, a group being the rows of one
// time. The maximum decides whether another older group is begun and does not cut a group short.
TEST_F(SummaryDatabaseTest, UnsentReadTakesOlderGroupsOldestFirstWhileBelowTheMaximum)
{
    AddGroup(store_, "2024-01-05 10:00:00", 40);
    AddGroup(store_, "2024-01-05 10:05:00", 40);
    AddGroup(store_, "2024-01-05 10:10:00", 40);
    AddGroup(store_, "2024-01-05 11:00:00", 3);
    ASSERT_TRUE(store_.Flush("2024-01-05 11:05:00"));

    // With 50, the first group brings 40, still below 50, so the second is taken as well: 80 older
    // rows and the 3 of the window make 83. With 40 the first group reaches the maximum: 43. With
    // 0 no older group is taken, the 3 window rows come anyway, and the returned time stays at the
    // start of the older range, 09:00.
    const struct {
        int maxCount;
        const char* olderEnd;
        size_t records;
    } cases[] = {
        {50, "2024-01-05 10:05:00", 83},
        {40, "2024-01-05 10:00:00", 43},
        {41, "2024-01-05 10:05:00", 83},
        {200, "2024-01-05 10:10:00", 123},
        {0, "2024-01-05 09:00:00", 3},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " max " + std::to_string(cases[i].maxCount));
        SummaryRecordElementList records;
        // The arguments are the window, the start of the older range and the maximum. The read
        // marks nothing, so all cases see the same unsent rows.
        TimeStampPtr olderEnd = store_.GetSummaryDataFromDateAndNotSent(
            At("2024-01-05 11:00:00"), At("2024-01-05 11:04:59"), At("2024-01-05 09:00:00"), cases[i].maxCount,
            records);
        // A failed read returns null. A read that found no older rows still returns a time.
        ASSERT_TRUE(olderEnd);
        EXPECT_EQ(cases[i].olderEnd, olderEnd->ToDateTimeString());
        EXPECT_EQ(cases[i].records, records.size());
    }
}

// The older part lies in the file of the 5th and the window in that of the 6th, so one call has to
// join two files.
TEST_F(SummaryDatabaseTest, UnsentReadSpansDayFilesAndNumbersEachItemFromOne)
{
    store_.SetLastWriteTime(At("2024-01-06 00:00:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 23:50:00", "111202", 1.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 2.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "114202", 3.0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 4.0));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:05:00"));
    // Takes the 23:50 row out of the unsent ones. Otherwise it would come first and be number 1 of
    // its item.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 23:50:00"), At("2024-01-05 23:50:00")));

    SummaryRecordElementList records;
    TimeStampPtr olderEnd = store_.GetSummaryDataFromDateAndNotSent(At("2024-01-06 00:00:00"), At("2024-01-06 00:04:59"),
                                                                    At("2024-01-05 00:00:00"), 100, records);
    ASSERT_TRUE(olderEnd);
    EXPECT_EQ("2024-01-05 23:55:00", olderEnd->ToDateTimeString());
    std::vector<std::string> got;
    for (const auto& record : records)
        got.push_back(record->GetCommonId() + "@" + record->GetTime()->ToCompactString() + "#" +
                      std::to_string(record->GetX()));
    // Item 111202 has number 1 on both days: its count does not run on from the 5th to the 6th.
    EXPECT_EQ((std::vector<std::string>{"010301111202@20240105235500#1", "010301114202@20240105235500#1",
                                        "010301111202@20240106000000#1"}),
              got);
}

// "commonId@time#x" of each record, and the file it came from when asked.
std::vector<std::string> Described(const SummaryDatabase::UnsentRows& rows, bool files = false)
{
    std::vector<std::string> got;
    // records and files are parallel lists: the file at an index is the one that the record at the
    // same index was read from.
    for (std::size_t i = 0; i < rows.records.size(); ++i) {
        const SummaryRecordElementPtr& record = rows.records[i];
        // Only the name behind the last slash is given, so the expected strings do not depend on
        // where the folder lies.
        got.push_back(record->GetCommonId() + "@" + record->GetTime()->ToCompactString() + "#" +
                      std::to_string(record->GetX()) +
                      (files ? " " + rows.files[i].substr(rows.files[i].rfind('/') + 1) : std::string()));
    }
    return got;
}

// Unlike the read with a window, this one has no time range, and the maximum is a hard limit on
// the rows returned.
TEST_F(SummaryDatabaseTest, TheOldestUnsentReadTakesAtMostTheCountOldestFirstAndGroupsEachDayByCommonId)
{
    store_.SetLastWriteTime(At("2024-01-06 00:00:00"));
    // Written out of time order, over two day files; one row sent already.
    ASSERT_TRUE(store_.Add("2024-01-06 00:05:00", "111202", 6.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "114202", 3.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 2.0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 4.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:50:00", "111202", 1.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:45:00", "111202", 0.0));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:10:00"));
    // The 23:50 row lies between two that stay unsent. It must be missing from the result and
    // leave no gap in the numbers.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 23:50:00"), At("2024-01-05 23:50:00")));

    // The oldest rows, each day's as one block by commonId then time, x
    // restarting for each commonId of each day.
    const std::vector<std::string> all = {"010301111202@20240105234500#1", "010301111202@20240105235500#2",
                                          "010301114202@20240105235500#1", "010301111202@20240106000000#1",
                                          "010301111202@20240106000500#2"};
    // Rows are chosen by time and then commonId. With 2, the choice is 23:45 and the first of the
    // two rows of 23:55, so a period can be split and more is true. With 5, exactly all rows fit
    // and more is false. With 0 nothing is returned, but more still tells that rows wait.
    const struct {
        std::size_t maxCount;
        std::vector<std::string> expected;
        bool more;
    } cases[] = {
        {100, all, false},
        {5, all, false},
        {2, {"010301111202@20240105234500#1", "010301111202@20240105235500#2"}, true},
        {4, {all[0], all[1], all[2], all[3]}, true},
        {0, {}, true},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " max " + std::to_string(c.maxCount));
        SummaryDatabase::UnsentRows rows;
        ASSERT_TRUE(store_.GetOldestSummaryDataNotSent(c.maxCount, rows));
        EXPECT_EQ(c.expected, Described(rows));
        // The mark by rows needs the file of each record, so the two lists must have the same
        // length.
        EXPECT_EQ(rows.records.size(), rows.files.size());
        EXPECT_EQ(c.more, rows.more);
    }

    // A table the read cannot run on costs its own file alone.
    Sqlite(DayFile("20240105"), "ALTER TABLE measurement_log RENAME TO kept; CREATE TABLE measurement_log (o INTEGER)");
    SummaryDatabase::UnsentRows rows;
    // The call succeeds although one file could not be read, and the rows of the 6th still come.
    // The window and range reads report a failure in such a case.
    EXPECT_TRUE(store_.GetOldestSummaryDataNotSent(10, rows));
    EXPECT_EQ((std::vector<std::string>{all[3], all[4]}), Described(rows));
    EXPECT_FALSE(rows.more);
}

// A row kept in another day's file was marked in the file of its time, and a
// copy of a replaced day file was never read: their rows went with every
// upload, or never.
TEST_F(SummaryDatabaseTest, EachRowIsReadFromAndMarkedInItsOwnFileAndTheSameKeyWaitsForTheNextRead)
{
    ASSERT_TRUE(store_.Add("2024-01-05 23:50:00", "111202", 1.0));
    // An fs of 0 makes this the placeholder; it is marked sent below, so its own file has no
    // unsent row for 23:55.
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 0.0, 0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 3.0));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:05:00"));
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 23:55:00"), At("2024-01-05 23:55:00")));
    // The 23:55 row unsent in the next day's file, its key a sent placeholder
    // in its own; a copy of the 5th's file, replaced while open, holding its
    // 23:50 row once more (another value) and a row of its own.
    const std::string row = "INSERT INTO measurement_log VALUES ('010301111202', '%s', '0103', '01', '111202', %s, 2, "
                            "3, 7, 0)";
    // The statement is run directly on the file of the 6th, because the store itself would put a
    // row of 23:55 into the file of the 5th. Poco's %s takes a std::string, hence the explicit
    // conversions.
    Sqlite(DayFile("20240106"), Poco::format(row, std::string("2024-01-05 23:55:00"), std::string("2000.0")));
    // The copy's name is that of the day file with .replaced- and a time of 14 digits behind it.
    // The similar names made further down must not be taken for such a copy.
    const std::string copy = DayFile("20240105") + ".replaced-20240105235800";
    // The table is made without the index on unsent rows, so reading a copy must not depend on
    // that index.
    Sqlite(copy, "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
                 "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, "
                 "sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );" +
                     Poco::format(row, std::string("2024-01-05 23:50:00"), std::string("9.0")) + ";" +
                     Poco::format(row, std::string("2024-01-05 23:40:00"), std::string("8.0")));
    // Files that hold no rows of this store's to send.
    for (const char* name : {".replaced-20240105235800-journal", ".damaged-20240105235900", ".replaced-x"})
        ASSERT_TRUE(WriteTextFile(DayFile("20240105") + name, "x"));

    // Two files hold an unsent row with the key 010301111202 at 23:50. One read may return just
    // one of them.
    SummaryDatabase::UnsentRows first;
    ASSERT_TRUE(store_.GetOldestSummaryDataNotSent(10, first));
    // The copy's 23:50 row goes first. Numbers follow the day of the row and not its file: 23:55
    // comes from the file of the 6th but is number 3 of the 5th.
    EXPECT_EQ((std::vector<std::string>{
                  "010301111202@20240105234000#1 measurement_log_20240105.db.replaced-20240105235800",
                  "010301111202@20240105235000#2 measurement_log_20240105.db.replaced-20240105235800",
                  "010301111202@20240105235500#3 measurement_log_20240106.db",
                  "010301111202@20240106000000#1 measurement_log_20240106.db"}),
              Described(first, true));
    // Four rows are well under the limit of 10. More is true because the second row of the 23:50
    // key was held back.
    EXPECT_TRUE(first.more);
    // Marks by the file noted for each record. The 23:50 row in the day's own file has the same
    // key but stays unsent, since it was not the one read.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(first));

    SummaryDatabase::UnsentRows second;
    ASSERT_TRUE(store_.GetOldestSummaryDataNotSent(10, second));
    // The row held back before now comes alone, and its number starts at 1 again in the new read.
    EXPECT_EQ((std::vector<std::string>{"010301111202@20240105235000#1 measurement_log_20240105.db"}),
              Described(second, true));
    EXPECT_FALSE(second.more);
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(second));

    SummaryDatabase::UnsentRows none;
    ASSERT_TRUE(store_.GetOldestSummaryDataNotSent(10, none));
    EXPECT_TRUE(none.records.empty());
    EXPECT_FALSE(none.more);
    // All three files are checked, because a mark that went to the wrong file would leave an
    // unsent row in the right one.
    for (const std::string& file : {DayFile("20240105"), DayFile("20240106"), copy})
        EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0")) << file;
    // The placeholder kept its value; the 23:55 row of the next day's file
    // was marked there.
    EXPECT_EQ("0.0", Sqlite(DayFile("20240105"), "SELECT value FROM measurement_log WHERE time = '2024-01-05 23:55:00'"));
}

// Range reads number their records through the whole call, across items and days, while the unsent
// reads start again for each item of a day.
TEST_F(SummaryDatabaseTest, RangeReadsNumberOverTheCallAndBindTheCommonId)
{
    store_.SetLastWriteTime(At("2024-01-06 00:00:00"));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "111202", 1.0));
    ASSERT_TRUE(store_.Add("2024-01-05 23:55:00", "114202", 2.0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:00:00", "111202", 3.0));
    ASSERT_TRUE(store_.Add("2024-01-06 00:05:00", "111202", 4.0));
    // The device has a quote in it, which makes the commonId 01'001111202. A statement built by
    // pasting the id in would break on it.
    ASSERT_TRUE(store_.AddCacheLogData(At("2024-01-06 00:00:00"), "01'0", "01", "111202", 2, 3, 7, 5.0));
    ASSERT_TRUE(store_.Flush("2024-01-06 00:10:00"));

    // The end of the range counts: rows at 00:00:00 are returned, the one at 00:05:00 is not. The
    // quote sorts before the digits, so 01'0... comes ahead of 0103... on the 6th. The last id
    // would match all rows if it became part of the statement; bound as a value it equals no
    // commonId.
    const struct {
        const char* commonId; // null: the range read without an id
        const char* expected;
    } cases[] = {
        {nullptr, "010301111202@20240105235500#1 010301114202@20240105235500#2 01'001111202@20240106000000#3 "
                  "010301111202@20240106000000#4 "},
        {"", "010301111202@20240105235500#1 010301114202@20240105235500#2 01'001111202@20240106000000#3 "
             "010301111202@20240106000000#4 "},
        {"010301111202", "010301111202@20240105235500#1 010301111202@20240106000000#2 "},
        {"01'001111202", "01'001111202@20240106000000#1 "},
        {"x' OR '1'='1", ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        SummaryRecordElementList records;
        TimeStamp from = At("2024-01-05 23:55:00");
        TimeStamp to = At("2024-01-06 00:00:00");
        bool done = cases[i].commonId == nullptr
                        ? store_.SelectSummaryDataFromDate(from, to, records)
                        : store_.SelectSummaryDataFromDateAndCommonId(from, to, cases[i].commonId, records);
        ASSERT_TRUE(done);
        std::string got;
        for (const auto& record : records)
            got += record->GetCommonId() + "@" + record->GetTime()->ToCompactString() + "#" +
                   std::to_string(record->GetX()) + " ";
        EXPECT_EQ(cases[i].expected, got);
    }
}

// A read or mark over days without a file created an empty file per day; a
// command's range of decades filled the card.
TEST_F(SummaryDatabaseTest, ReadsAndMarksOverDaysWithoutFilesCreateNoFiles)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    // Lists just the names that end in .db, so a journal beside a day file does not disturb the
    // comparison.
    auto dayFiles = [this] {
        std::vector<std::string> names;
        for (const std::string& name : ListFiles(directory_)) {
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0)
                names.push_back(name);
        }
        return names;
    };
    std::vector<std::string> before = dayFiles();
    ASSERT_EQ(1U, before.size());

    // The range covers 31 years, 11,323 days, of which one has a file. Each call below must get by
    // without making the others.
    TimeStamp from = At("2000-01-01 00:00:00");
    TimeStamp to = At("2030-12-31 23:59:59");
    SummaryRecordElementList records;
    EXPECT_TRUE(store_.SelectSummaryDataFromDate(from, to, records));
    EXPECT_EQ(1U, records.size());
    // Emptied between the reads, so that the count of 1 belongs to the read just made.
    records.clear();
    EXPECT_TRUE(store_.SelectSummaryDataFromDateAndCommonId(from, to, "010301111202", records));
    EXPECT_EQ(1U, records.size());
    records.clear();
    // The window starts in February and holds no rows. The single record comes from the older
    // range, which begins in 2000.
    EXPECT_TRUE(store_.GetSummaryDataFromDateAndNotSent(At("2024-02-01 00:00:00"), to, from, 10, records));
    EXPECT_EQ(1U, records.size());
    SummaryDatabase::UnsentRows unsent;
    EXPECT_TRUE(store_.GetOldestSummaryDataNotSent(10, unsent));
    EXPECT_EQ(1U, unsent.records.size());
    EXPECT_TRUE(store_.UpdateSummaryDataInSent(from, to));
    EXPECT_TRUE(store_.UpdateSummaryDataInSent(unsent));
    // Compares names and not just their number, so a file created in place of another would show
    // too.
    EXPECT_EQ(before, dayFiles());
}

// The mark by window takes all rows of a time range. The mark by rows takes those of an earlier
// read, and just where the row is still as it was read.
TEST_F(SummaryDatabaseTest, MarkingByWindowOrByTheRecordsSent)
{
    AddGroup(store_, "2024-01-05 10:00:00", 2);
    AddGroup(store_, "2024-01-05 10:05:00", 2);
    ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    std::string file = DayFile("20240105");

    // The window ends one second before 10:05, so the second group stays unsent.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 10:00:00"), At("2024-01-05 10:04:59")));
    // The minimum is 1 only if all rows of the group are marked.
    EXPECT_EQ("2024-01-05 10:00:00|1\n2024-01-05 10:05:00|0",
              Sqlite(file, "SELECT time, MIN(sent) FROM measurement_log GROUP BY time"));

    // An upload reads the unsent rows; while it runs one of them is replaced.
    SummaryDatabase::UnsentRows sent;
    ASSERT_TRUE(store_.GetOldestSummaryDataNotSent(10, sent));
    ASSERT_EQ(2U, sent.records.size());
    // (Logging started again inside that period.)
    store_.AllowRewrite(At("2024-01-05 10:05:00"));
    // 100001 was read with the value 1 and now becomes 42, after the upload took its copy.
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "100001", 42.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:15:00"));

    // Row 100000 is unchanged and gets marked. Row 100001 no longer matches what was read and
    // stays at 0; marked, its new value of 42 would never be sent.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(sent));
    EXPECT_EQ("010301100000|1\n010301100001|0",
              Sqlite(file, "SELECT commonId, sent FROM measurement_log WHERE time = '2024-01-05 10:05:00' "
                           "ORDER BY commonId"));
}

// Looking for a day file by opening and closing it dropped the connection's
// locks; a reader in another process then deleted the write-ahead log and
// every later write of the connection was lost.
TEST_F(SummaryDatabaseTest, AnotherReaderNeverLosesTheStoresLaterWrites)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");
    // Each round lets the store write, a reader from outside open and close the file, and the
    // store write again. The rows go to 10:02, 10:04 and 10:06, so the reader must find i rows in
    // round i.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-05 10:00:00"), At("2024-01-05 10:00:00")));
        EXPECT_EQ(std::to_string(i), Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
        ASSERT_TRUE(store_.Add("2024-01-05 10:0" + std::to_string(i * 2) + ":00", "111202", 1.0));
        ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    }
    // One row from before the loop and one from each of the three rounds.
    EXPECT_EQ("4", Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
    // The file alone holds the rows: no log is left beside it.
    for (const char* side : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(FileUtil::Exists(file + side)) << side;
}

// No row is ever added here: the answer depends on the two dates and not on what is stored.
TEST_F(SummaryDatabaseTest, HasSummaryDataAsksOnlyWhetherTheRangeHasDays)
{
    // The range counts in whole days. An end one second before its start is still on the same day
    // and gives true; an end on the day before gives false.
    const struct {
        const char* from;
        const char* to;
        bool has;
    } cases[] = {
        {"2024-01-05 10:00:00", "2024-01-05 09:59:59", true},
        {"2024-01-05 10:00:00", "2024-01-04 23:59:59", false},
        {"2024-01-05 10:00:00", "2024-01-05 10:00:00", true},
        {"2024-01-05 10:00:00", "2024-03-01 00:00:00", true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].has, store_.HasSummaryData(At(cases[i].from), At(cases[i].to)))
            << "case " << i << " " << cases[i].from << " " << cases[i].to;
    // Asking must not leave a file behind, even for the range of nearly two months.
    EXPECT_TRUE(ListFiles(directory_).empty());
}

// The names in the folder tell which days exist, so even a range of 70 years costs one listing and
// no opening of absent files.
TEST_F(SummaryDatabaseTest, DaysWithAFileComeFromTheFolderListingAndNoFileIsMade)
{
    ASSERT_TRUE(store_.Add("2024-01-03 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 2.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    // Names that are no day file of this store.
    for (const char* name : {"measurement_log_20240104.db-wal", "measurement_log_2024010.db", "x_20240104.db",
                             "measurement_log_20240199.db"})
        ASSERT_TRUE(WriteTextFile(directory_ + "/" + name, ""));
    const std::vector<std::string> before = ListFiles(directory_);

    // The limits work by day: 23:59:59 on the 3rd still includes the 3rd, and 00:00:00 on the 5th
    // includes the 5th. The 4th has nothing but names that do not fit, and a range that runs
    // backwards gives no days.
    const struct {
        const char* from;
        const char* to;
        const char* days;
    } cases[] = {
        {"1990-01-01 00:00:00", "2060-12-31 23:59:59", "20240103 20240105"},
        {"2024-01-03 23:59:59", "2024-01-05 00:00:00", "20240103 20240105"},
        {"2024-01-04 00:00:00", "2024-01-05 23:59:59", "20240105"},
        {"2024-01-04 00:00:00", "2024-01-04 23:59:59", ""},
        {"2024-01-05 10:00:00", "2024-01-03 10:00:00", ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::string days;
        // A day that does not start at midnight gets an exclamation mark, so a wrong time of day
        // fails the comparison too.
        for (const TimeStampPtr& day : store_.GetDaysWithFile(At(cases[i].from), At(cases[i].to)))
            days += (days.empty() ? "" : " ") + day->Format("%Y%m%d") + (day->Format("%H%M%S") == "000000" ? "" : "!");
        EXPECT_EQ(cases[i].days, days) << "case " << i << " " << cases[i].from << " " << cases[i].to;
    }
    EXPECT_EQ(before, ListFiles(directory_));
}

// Each mark below touches one day file and is one call on its connection. Twelve share the first
// connection, and the thirteenth opens the second, which makes two openings.
TEST_F(SummaryDatabaseTest, AConnectionServesTwelveCallsThenTheFileIsOpenedAgain)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    // A second store without an open connection, so the count starts at its first opening.
    TestSummaryDatabase store;
    OpenHook openings;
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(store.UpdateSummaryDataInSent(At("2024-01-05 10:00:00"), At("2024-01-05 10:00:00")));
    EXPECT_EQ(2, openings.Count());
}

// Beyond the limit the cache gives up its oldest rows instead of refusing new ones, and the loss
// is told in one line at the end of a summary.
TEST_F(SummaryDatabaseTest, AFullCacheDropsItsOldestRowsWithOneErrorLine)
{
    // Distinct item codes fill the cache to the limit, so the next three rows push out the items
    // 0, 1 and 2.
    for (size_t i = 0; i < SummaryDatabase::kMaxCachedRows; ++i)
        ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", std::to_string(i), 1.0));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "999999", 1.0));
    EXPECT_EQ(SummaryDatabase::kMaxCachedRows, store_.GetCacheCount());

    LogCapture log;
    // No time has passed since the last write, so neither call flushes. The first reports the
    // dropped rows, and the second has nothing new to report.
    store_.EndSummary(At("2024-01-05 10:05:00"), false);
    store_.EndSummary(At("2024-01-05 10:05:00"), false);
    const std::string line = "[ERROR] SummaryDatabase Write cache full, oldest rows dropped. count[3] "
                             "from[2024-01-05 10:00:00] to[2024-01-05 10:00:00]";
    std::string text = log.Text();
    ASSERT_NE(std::string::npos, text.find(line)) << text;
    // Searches behind the first match, so a repeated line would be found.
    EXPECT_EQ(std::string::npos, text.find("Write cache full", text.find(line) + line.size()));

    ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    EXPECT_EQ("0", Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM measurement_log WHERE valueId = '0'"));
    // The limit less 3 dropped rows plus the new ones, which share one key and make a single row:
    // 50000 - 3 + 1 = 49998.
    EXPECT_EQ("49998", Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM measurement_log"));
}

// The rows must survive a damaged day file within one flush: the file is moved aside, a new one is
// made and the cache goes there.
TEST_F(SummaryDatabaseTest, AGarbageFileIsMovedAsideAndTheFlushGoesToAFreshFile)
{
    std::string file = DayFile("20240105");
    // Filled with one letter, so it does not begin with the header SQLite requires of a database.
    std::string garbage(8192, 'g');
    ASSERT_TRUE(WriteTextFile(file, garbage));
    DbReports reports;
    LogCapture log;
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    EXPECT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    EXPECT_EQ("1", Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
    EXPECT_EQ(1, reports.Count());

    std::vector<std::string> names = ListFiles(directory_);
    std::string aside;
    for (const std::string& name : names) {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix.
        if (name.rfind("measurement_log_20240105.db.damaged-", 0) == 0)
            aside = name;
    }
    ASSERT_FALSE(aside.empty());
    // Moving aside must keep the content byte for byte; nothing is repaired or cut.
    EXPECT_EQ(garbage, ReadTextFile(directory_ + "/" + aside));
    // One line tells the failure and the move.
    EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase InitDataBaseFile error. [")) << log.Text();
    EXPECT_TRUE(log.Contains("Damaged database moved aside. [" + file + "] to [" + directory_ + "/" + aside + "]"));
    // Looks for a second error behind the first and must find none.
    EXPECT_EQ(std::string::npos, log.Text().find("[ERROR]", log.Text().find("[ERROR]") + 1)) << log.Text();

    // The file aside goes with the old day files (its day is long past, and
    // not one of the newest 90 days that have a day file; its rows were sent).
    Sqlite(file, "UPDATE measurement_log SET sent = 1");
    // These ninety newer days push 5 January 2024 out of the days that are kept. Empty files are
    // enough to count as days.
    for (int daysAgo = 0; daysAgo < 90; ++daysAgo)
        ASSERT_TRUE(WriteTextFile(DayFile(TimeStamp::GetDayStart(TimeStamp(), -daysAgo)->Format("%Y%m%d")), ""));
    store_.DeleteOldDatabase();
    EXPECT_FALSE(FileUtil::Exists(directory_ + "/" + aside));
    EXPECT_FALSE(FileUtil::Exists(file));
}

// The cache is the only copy of a row until its commit, so a failed write must leave it there for
// the next summary.
TEST_F(SummaryDatabaseTest, ALockedFileFailsTheFlushAndKeepsTheCache)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");

    // With no waiting time a locked database fails at once, and the test does not sit out a
    // timeout.
    ScopedBusyTimeout busy(0);
    TestSummaryDatabase store;
    // The test opens a Poco session of its own, and the connector has to be registered before
    // that. The matching call follows once the block has closed the session.
    Poco::Data::SQLite::Connector::registerConnector();
    {
        Poco::Data::Session other("SQLite", file);
        // Takes the write lock right away without changing anything, so that the store's write
        // meets a locked file.
        other << "BEGIN IMMEDIATE", now;
        ASSERT_TRUE(store.Add("2024-01-05 10:05:00", "111202", 2.0));
        DbReports reports;
        LogCapture log;
        EXPECT_FALSE(store.Flush("2024-01-05 10:10:00"));
        EXPECT_EQ(1U, store.GetCacheCount());
        EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase WriteCacheLogData write database error. [")) << log.Text();
        EXPECT_TRUE(log.Contains("locked"));
        EXPECT_EQ(1, reports.Count());
        other << "ROLLBACK", now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    // The same store, with no row added again: what it writes is the row kept from the failed
    // flush.
    EXPECT_TRUE(store.Flush("2024-01-05 10:15:00"));
    EXPECT_EQ("1.0\n2.0", Sqlite(file, "SELECT value FROM measurement_log ORDER BY time"));
}

// The write fails partway through many rows. None of them may stay in the file, and all must stay
// in the cache.
TEST_F(SummaryDatabaseTest, AFullDiskRollsTheFlushBackAndTheNextSummaryWritesTheCache)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");

    // The file may not grow beyond what it has.
    OpenHook openings([](Poco::Data::Session& session) {
        // The limit belongs to a connection and is not stored in the file, so it is set in the
        // hook on each opening. Using the current page count as the maximum leaves no page to grow
        // by.
        int pages = 0;
        session << "PRAGMA page_count", into(pages), now;
        session << "PRAGMA max_page_count=" + std::to_string(pages), now;
    });
    TestSummaryDatabase store;
    // Far more rows than the pages already there can take, so the write is sure to hit the limit.
    AddGroup(store, "2024-01-05 10:05:00", 2000);
    {
        DbReports reports;
        LogCapture log;
        EXPECT_FALSE(store.Flush("2024-01-05 10:10:00"));
        EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase WriteCacheLogData write database error. [")) << log.Text();
        EXPECT_TRUE(log.Contains("full"));
        EXPECT_EQ(1, reports.Count());
    }
    EXPECT_EQ(2000U, store.GetCacheCount());
    // Just the row from before is left: whatever was inserted ahead of the failure was rolled
    // back.
    EXPECT_EQ("1", Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));

    // Space again, on the store's connection when it kept it.
    StoreConnection::SetOpenHookForTest(nullptr);
    // Removing the hook helps new connections alone. A connection the store kept still has the low
    // limit and needs it raised.
    if (openings.Last().isConnected())
        openings.Last() << "PRAGMA max_page_count=1073741823", now;
    EXPECT_TRUE(store.Flush("2024-01-05 10:15:00"));
    // The 1 row from before and the 2000 from the cache, each stored once despite the two
    // attempts.
    EXPECT_EQ("2001", Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
}

// A table creation that failed left its connection in place, and every later
// call of the run used a file without the table.
TEST_F(SummaryDatabaseTest, AFailedTableCreationIsTriedAgainAtTheNextCall)
{
    // The hook captures this by reference, so clearing it later changes what happens at the next
    // opening and not on a connection already open.
    bool readOnly = true;
    OpenHook openings([&](Poco::Data::Session& session) {
        if (readOnly)
            session << "PRAGMA query_only=1", now;
    });
    DbReports reports;
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    {
        LogCapture log;
        EXPECT_FALSE(store_.Flush("2024-01-05 10:05:00"));
        EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase InitDataBaseFile error. [")) << log.Text();
    }
    EXPECT_EQ(1, reports.Count());
    readOnly = false;
    EXPECT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    // The second opening shows that the connection with the failed creation was given up. Kept in
    // use, it would still be read-only and the count would be 1.
    EXPECT_EQ(2, openings.Count());
    EXPECT_EQ("1", Sqlite(DayFile("20240105"), "SELECT COUNT(*) FROM measurement_log"));
}

// One unreadable row must not cost the others of the same read.
TEST_F(SummaryDatabaseTest, ARowWhoseTimeDoesNotParseIsSkippedWithAWarning)
{
    ASSERT_TRUE(store_.Add("2024-01-05 10:00:00", "111202", 1.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    std::string file = DayFile("20240105");
    // Inserted directly, because Add takes a time that has been parsed already. As text, 10:00:0x
    // sorts between 10:00:00 and 10:04:59, so the query selects the row and the parsing is what
    // rejects it.
    Sqlite(file, "INSERT INTO measurement_log VALUES ('bad', '2024-01-05 10:00:0x', '0103', '01', '1', 1, 2, 3, 7, 0)");

    SummaryRecordElementList records;
    LogCapture log;
    TimeStampPtr olderEnd = store_.GetSummaryDataFromDateAndNotSent(At("2024-01-05 10:00:00"), At("2024-01-05 10:04:59"),
                                                                    At("2024-01-05 10:00:00"), 10, records);
    ASSERT_TRUE(olderEnd);
    ASSERT_EQ(1U, records.size());
    EXPECT_EQ("010301111202", records[0]->GetCommonId());
    EXPECT_TRUE(log.Contains("[WARN] SummaryDatabase Row time does not parse, row skipped. commonId[bad]"))
        << log.Text();
}

// Callers need the difference: an empty result is complete, while a failed one may hide rows that
// are there.
TEST_F(SummaryDatabaseTest, AFailedReadIsToldFromAnEmptyOne)
{
    // A day file whose table is not the store's: every read of it fails.
    std::string file = DayFile("20240105");
    Sqlite(file, "CREATE TABLE measurement_log (other INTEGER)");
    DbReports reports;
    SummaryRecordElementList records;
    TimeStamp from = At("2024-01-05 10:00:00");
    TimeStamp to = At("2024-01-05 10:04:59");
    LogCapture log;
    // This read returns a time and not a bool; null stands for the failure.
    EXPECT_FALSE(store_.GetSummaryDataFromDateAndNotSent(from, to, from, 10, records));
    EXPECT_FALSE(store_.SelectSummaryDataFromDate(from, to, records));
    EXPECT_FALSE(store_.SelectSummaryDataFromDateAndCommonId(from, to, "x", records));
    EXPECT_FALSE(store_.UpdateSummaryDataInSent(from, to));
    // One report for each of the four failed calls.
    EXPECT_EQ(4, reports.Count());
    EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase GetSummaryDataFromDateAndNotSent read database error. ["));
    EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase SelectSummaryDataFromDate read database error. ["));
    EXPECT_TRUE(log.Contains("[ERROR] SummaryDatabase UpdateSummaryDataInSent error. ["));

    // An empty range is complete.
    EXPECT_TRUE(store_.SelectSummaryDataFromDate(At("2024-02-01 00:00:00"), At("2024-02-02 00:00:00"), records));
    // The list was shared with the failed reads above, so this also shows that they put no records
    // into it.
    EXPECT_TRUE(records.empty());
}


// The file change counter of a database file (header offset 24): one more
// for each transaction that changed the file.
unsigned long ChangeCounter(const std::string& file)
{
    const std::string bytes = ReadTextFile(file);
    // The counter takes the bytes 24 to 27. A shorter or missing file has none and counts as 0.
    if (bytes.size() < 28)
        return 0;
    unsigned long counter = 0;
    // The highest byte comes first: 0, 0, 1, 2 gives 258. The cast to unsigned char keeps a byte
    // above 127 from turning negative and setting all the higher bits.
    for (int i = 24; i < 28; ++i)
        counter = (counter << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return counter;
}

// SQLite stores a NaN as NULL, and an older file or a restore brings such a
// row: the reads made it a record of value 0, and the mark by the records
// sent never matched it, so it went with every upload. Then each was marked
// in a transaction of its own: a read over 500 of them took five seconds.
TEST_F(SummaryDatabaseTest, ARowWithoutAValueIsNeitherSentAsZeroNorReadAgain)
{
    const TimeStamp from = At("2024-01-05 10:00:00");
    const TimeStamp to = At("2024-01-05 10:09:59");
    // Both ways of reading unsent rows go through the same checks, each paired with its own kind
    // of mark.
    const struct
    {
        const char* name;
        // Reads, marks what it read sent, and gives the records read.
        std::function<bool(SummaryRecordElementList&)> readAndMark;
        const char* line;
    } reads[] = {
        {"unsent read",
         [&](SummaryRecordElementList& list) {
             if (!store_.GetSummaryDataFromDateAndNotSent(from, to, from, 100, list))
                 return false;
             return store_.UpdateSummaryDataInSent(from, to);
         },
         "Rows without a value are not sent, marked sent. count[1009] first commonId[010301111202] "
         "time[2024-01-05 10:05:00]"},
        {"oldest unsent read",
         [&](SummaryRecordElementList& list) {
             SummaryDatabase::UnsentRows rows;
             if (!store_.GetOldestSummaryDataNotSent(100, rows))
                 return false;
             // Just the records are handed out for checking. The mark needs the whole structure,
             // since that holds the file of each.
             list = rows.records;
             return store_.UpdateSummaryDataInSent(rows);
         },
         "Rows without a value are not sent, marked sent. count[1009] ["},
    };
    const std::string file = DayFile("20240105");
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        EmptyFolder(directory_);
        // Good rows on both sides of the one without a value, by commonId and
        // by time.
        for (const char* time : {"2024-01-05 10:00:00", "2024-01-05 10:05:00"}) {
            // Items 111201 and 111203 surround 111202, the row without a value added next, so
            // skipping it must not take a neighbour along.
            for (const char* item : {"111201", "111203"})
                ASSERT_TRUE(store_.Add(time, item, 1500.0));
        }
        ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
        // One between them, and a block of 1,008 more (of items 2...).
        std::string sql = "INSERT INTO measurement_log VALUES ('010301111202', '2024-01-05 10:05:00', '0103', '01', "
                          "'111202', NULL, 2, 3, 7, 0);";
        // Counts i from 0 to 1007 for 1008 rows, with commonIds from 010301210000 to 010301211007.
        // With the single row above that makes the 1009 of the log line.
        sql += "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1007) INSERT INTO "
               "measurement_log SELECT '0103012' || (10000 + i), '2024-01-05 10:00:00', '0103', '01', '2', NULL, 2, "
               "3, 7, 0 FROM n;";
        Sqlite(file, "BEGIN;" + sql + "COMMIT;");
        // Taken after the last write of the setup, so the difference later is due to the read and
        // the mark alone.
        const unsigned long counter = ChangeCounter(file);

        LogCapture log;
        SummaryRecordElementList sent;
        ASSERT_TRUE(read.readAndMark(sent));
        std::vector<std::string> got;
        for (const auto& record : sent)
            got.push_back(record->GetCommonId() + "@" + record->GetTime()->ToCompactString() + "=" +
                          std::to_string(record->GetIntValue()));
        // Between the good rows of 10:00 and those of 10:05 lie 1008 rows without a value. The
        // oldest unsent read has a maximum of 100 and still returns all four, so the skipped rows
        // do not use up the count.
        EXPECT_EQ((std::vector<std::string>{"010301111201@20240105100000=1500", "010301111201@20240105100500=1500",
                                            "010301111203@20240105100000=1500", "010301111203@20240105100500=1500"}),
                  got);
        // One transaction marked the rows without a value, one the rows sent.
        EXPECT_EQ(counter + 2, ChangeCounter(file));

        // Nothing is left to send, and the rows keep their NULL.
        SummaryRecordElementList again;
        ASSERT_TRUE(read.readAndMark(again));
        EXPECT_TRUE(again.empty());
        EXPECT_EQ("0", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0"));
        // Marking changes sent and nothing else: no row was deleted or given a value of 0.
        EXPECT_EQ("1009", Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE value IS NULL"));
        const std::string text = log.Text();
        // The capture covers both passes. The second finds no such rows left unsent and must stay
        // silent.
        EXPECT_EQ(1u, Count(text, "Rows without a value are not sent")) << text;
        EXPECT_NE(std::string::npos, text.find(read.line)) << text;

        // A range read makes no record of them either.
        SummaryRecordElementList range;
        ASSERT_TRUE(store_.SelectSummaryDataFromDate(from, to, range));
        EXPECT_EQ(4u, range.size());
    }
}

// Counts, by name, the openings of the files in a folder that stay open or
// were opened for writing: SQLite's connections, not a look at a file.
class OpeningWatch
{
public:
    // Not blocking lets Take stop when no events are left instead of waiting for one. Close on
    // exec keeps the descriptor out of programs started while the watch lives.
    explicit OpeningWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpeningWatch() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // The openings since the last call, by file name.
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> openings;
        // The events are read in place from this buffer, so it needs their alignment; a plain char
        // array does not promise it.
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            // One read can bring many events. Zero or an error, which is also how an empty queue
            // answers here, ends the loop.
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // An event about the folder itself carries no name and is passed over.
                if (event->len > 0) {
                    const std::string name(event->name);
                    // An opening adds one and a close without write access takes one off, so a
                    // short look at a file comes out at zero. The close of a file opened for
                    // writing is a different event that is not watched, so such an opening stays
                    // counted.
                    openings[name] += (event->mask & IN_OPEN) != 0 ? 1 : -1;
                    // Names at zero are removed, so that an empty map can stand for no lasting or
                    // writing opening.
                    if (openings[name] == 0)
                        openings.erase(name);
                }
                // Events vary in length: the name follows the fixed part, and len includes its
                // padding.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        return openings;
    }

private:
    int fd_;
};

// What a file held unsent is kept beside its stat: a read opens only the
// files that changed and the files whose rows it takes, each once.
TEST_F(SummaryDatabaseTest, AReadOpensOnlyTheFilesThatChangedOrWhoseRowsItTakesEachOnce)
{
    const std::vector<std::string> days = {"20240102", "20240103", "20240104", "20240105"};
    for (const std::string& day : days) {
        // Turns 20240102 into 2024-01-02, the form that the times are parsed from.
        const std::string date = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
        AddGroup(store_, date + " 10:00:00", 3);
    }
    ASSERT_TRUE(store_.Flush("2024-01-05 10:05:00"));
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(At("2024-01-02 00:00:00"), At("2024-01-05 23:59:59")));
    // Changes one row behind the store's back, so the store can learn of it from the file alone.
    Sqlite(DayFile("20240103"), "UPDATE measurement_log SET sent = 0 WHERE commonId = '010301100001'");
    // A stat is trusted once a write within its clock tick can no longer
    // leave it as it was.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); };
    settle();
    const auto name = [&](const std::string& day) { return "measurement_log_" + day + ".db"; };
    // Created after the setup and the wait, so the openings they caused are not counted.
    OpeningWatch watch(directory_);
    // Returns the rows as well, since a later step marks what was read.
    const auto read = [&](std::size_t expected) {
        SummaryDatabase::UnsentRows rows;
        EXPECT_TRUE(store_.GetOldestSummaryDataNotSent(10, rows));
        EXPECT_EQ(expected, rows.records.size());
        return rows;
    };

    // The first read opens every file it knows nothing of, each once.
    read(1);
    std::map<std::string, int> opened = watch.Take();
    // At most one opening each. None is fine too, because a connection still open from the mark
    // may serve.
    for (const std::string& day : days)
        EXPECT_GE(1, opened[name(day)]) << day;
    // The file changed from outside and has to be opened, once for both finding its unsent row and
    // taking it.
    EXPECT_EQ(1, opened[name("20240103")]);

    // The cloud refused: only the file whose row goes is opened.
    SummaryDatabase::UnsentRows rows = read(1);
    EXPECT_EQ((std::map<std::string, int>{{name("20240103"), 1}}), watch.Take());

    // Marked, and settled: nothing is left, and no file is opened.
    ASSERT_TRUE(store_.UpdateSummaryDataInSent(rows));
    settle();
    // The mark changed the file, so this read may have to look at it again. Its openings are
    // dropped, and the next read is the one that must open nothing.
    read(0);
    watch.Take();
    read(0);
    EXPECT_EQ((std::map<std::string, int>{}), watch.Take());

    // A flush into one file: that file alone is opened (the flush's
    // connection may serve), at most once, and its new row goes.
    ASSERT_TRUE(store_.Add("2024-01-05 10:05:00", "100009", 9.0));
    ASSERT_TRUE(store_.Flush("2024-01-05 10:10:00"));
    // Discards the openings of the flush itself, so that the next count is that of the read alone.
    watch.Take();
    read(1);
    opened = watch.Take();
    EXPECT_GE(1, opened[name("20240105")]);
    // The lookup above adds an entry of 0 when the file was not opened, so the entry goes either
    // way before the rest is compared with an empty map.
    opened.erase(name("20240105"));
    EXPECT_EQ((std::map<std::string, int>{}), opened);
}

} // namespace
} // namespace test
} // namespace tarn
