#include "database/day_database_purger.h"

#include "common/box_fixture.h"
#include "common/file_util.h"
#include "common/process_runner.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

std::string DayName(const std::string& prefix, int daysAgo)
{
    return prefix + "_" + TimeStamp::GetDayStart(TimeStamp(), -daysAgo)->Format("%Y%m%d") + ".db";
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Day files moved aside as damaged, and rollback journals, outlived the 90
// days of the day files they belonged to.
TEST(DayDatabasePurger, EachStoreDeletesItsDayFilesOfNinetyDaysAndMore)
{
    const struct {
        std::string prefix;
        std::string other; // the other store's prefix
        std::function<std::string()> directory;
        std::function<void()> purge;
    } stores[] = {
        {SummaryDatabase::kFilePrefix, StatusLogDataBase::kFilePrefix,
         [] { return FileUtil::GetInstance()->GetSummaryDirectory(); },
         [] { SummaryDatabase::GetInstance()->DeleteOldDatabase(); }},
        {StatusLogDataBase::kFilePrefix, SummaryDatabase::kFilePrefix,
         [] { return FileUtil::GetInstance()->GetStatusLogDirectory(); },
         [] { StatusLogDataBase::GetInstance()->DeleteOldDatabase(); }},
    };

    for (const auto& store : stores) {
        SCOPED_TRACE(store.prefix);
        const struct {
            std::string name;
            bool deleted;
        } files[] = {
            {DayName(store.prefix, 0), false},
            {DayName(store.prefix, 89), false},
            {DayName(store.prefix, 90), true},
            {DayName(store.prefix, 91), true},
            {DayName(store.prefix, 800), true},
            {DayName(store.prefix, 90) + "-wal", true},
            {DayName(store.prefix, 90) + "-shm", true},
            // A log left without its file goes too.
            {DayName(store.prefix, 95) + "-wal", true},
            {DayName(store.prefix, 89) + "-wal", false},
            {DayName(store.prefix, 89) + "-shm", false},
            // The rollback journal goes with its file.
            {DayName(store.prefix, 400) + "-journal", true},
            {DayName(store.prefix, 89) + "-journal", false},
            // A file moved aside as damaged keeps the day it had.
            {DayName(store.prefix, 90) + ".damaged-20240105103000", true},
            {DayName(store.prefix, 91) + ".damaged-20240105103000-2", true},
            {DayName(store.prefix, 91) + ".damaged-20240105103000-journal", true},
            {DayName(store.prefix, 89) + ".damaged-20240105103000", false},
            {DayName(store.prefix, 91) + ".damaged-2024", false},
            {DayName(store.prefix, 91) + ".damaged-20240105103000.bak", false},
            // So do the rows of a replaced file copied aside, and journals
            // set aside as not the file's own.
            {DayName(store.prefix, 90) + ".replaced-20240105103000", true},
            {DayName(store.prefix, 120) + ".replaced-20240105103000-1", true},
            {DayName(store.prefix, 89) + ".replaced-20240105103000", false},
            {DayName(store.prefix, 90) + "-journal.foreign-20240105103000", true},
            {DayName(store.prefix, 91) + "-wal.foreign-20240105103000-3", true},
            {DayName(store.prefix, 89) + "-journal.foreign-20240105103000", false},
            {DayName(store.prefix, 91) + "-shm.foreign-20240105103000", false},
            // Not day files of this store, or no valid date: they stay.
            {DayName(store.other, 400), false},
            {store.prefix + "_20171340.db", false},
            {store.prefix + "_2017010.db", false},
            {store.prefix + "_20170101.db.bak", false},
            {"old_" + store.prefix + "_20170101.db", false},
            {store.prefix + "-20170101.db", false},
        };

        std::string directory = store.directory();
        for (const auto& file : files)
            ASSERT_TRUE(WriteTextFile(directory + "/" + file.name, "x"));
        // The newest 90 days that have a day file stay: with these, the days
        // of 0 to 89 days back.
        std::vector<std::string> recent;
        for (int daysAgo = 1; daysAgo < 89; ++daysAgo)
            recent.push_back(DayName(store.prefix, daysAgo));
        for (const std::string& name : recent)
            ASSERT_TRUE(WriteTextFile(directory + "/" + name, "x"));

        store.purge();

        for (const std::string& name : recent) {
            EXPECT_TRUE(Exists(directory + "/" + name)) << name;
            RemoveFile(directory + "/" + name);
        }

        for (size_t i = 0; i < sizeof(files) / sizeof(files[0]); ++i) {
            EXPECT_EQ(files[i].deleted, !Exists(directory + "/" + files[i].name))
                << "file " << i << " [" << files[i].name << "]";
            RemoveFile(directory + "/" + files[i].name);
        }
    }
}

TEST(DayDatabasePurger, MissingFolderDeletesNothing)
{
    TempDir dir;
    EXPECT_EQ(0, DayDatabasePurger::DeleteUpTo(dir / "absent", "status_log", TimeStamp(), "Test"));
}

TEST(DayDatabasePurger, CountsTheFilesItDeleted)
{
    TempDir dir;
    ASSERT_TRUE(WriteTextFile(dir / "status_log_20240104.db", "x"));
    ASSERT_TRUE(WriteTextFile(dir / "status_log_20240105.db", "x"));
    ASSERT_TRUE(WriteTextFile(dir / "status_log_20240106.db", "x"));
    TimeStampPtr limit = TimeStamp::ParseCompactString("20240105000000");

    EXPECT_EQ(2, DayDatabasePurger::DeleteUpTo(dir.Path(), "status_log", *limit, "Test"));
    EXPECT_TRUE(Exists(dir / "status_log_20240106.db"));
}


// A file of size bytes.
void WriteBytes(const std::string& path, std::size_t size)
{
    ASSERT_TRUE(WriteTextFile(path, std::string(size, 'x')));
}

// A copy of measurement rows as a replaced file leaves it, with one row of
// the given sent flag.
void WriteMeasurementCopy(const std::string& path, int sent)
{
    ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3",
                                    {path, "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), "
                                           "physicalId VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value "
                                           "REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, "
                                           "PRIMARY KEY( commonId, time) ); INSERT INTO measurement_log VALUES "
                                           "('0101011112', '2024-03-05 10:00:00', '0101', '01', '111200', 1, 2, 0, 1, " +
                                               std::to_string(sent) + "); VACUUM;"}));
}

// Files set aside matched no purge pattern: a fault repeating every ten
// minutes (a sync tool replacing files) left about 78 MB a day on the card.
TEST(DayDatabasePurger, FilesSetAsideAreHeldToTheirBoundTheOldestFirst)
{
    TempDir dir;
    const std::string day = "measurement_log_20240305.db";
    const struct
    {
        std::string name;
        std::size_t size; // 0: a measurement copy
        int sent;
        bool removed;
    } files[] = {
        // The oldest go first until the rest fit in the bound.
        {day + ".damaged-20240305100000", 4000, 0, true},
        {day + "-journal.foreign-20240305101000", 3000, 0, true},
        // Its rows not all sent: the summary upload still needs it.
        {day + ".replaced-20240305102000", 0, 0, false},
        // Every row sent: only a copy.
        {day + ".replaced-20240305103000", 0, 1, true},
        {day + ".damaged-20240305104000-1", 3000, 0, false},
        {day + ".replaced-20240305105000", 3000, 0, false},
        // Not set aside: never counted, never removed.
        {day, 20000, 0, false},
        {day + "-journal", 20000, 0, false},
    };
    for (const auto& file : files) {
        if (file.size == 0)
            WriteMeasurementCopy(dir / file.name, file.sent);
        else
            WriteBytes(dir / file.name, file.size);
    }
    struct stat copy;
    ASSERT_EQ(0, ::stat((dir / files[2].name).c_str(), &copy));
    const std::uint64_t bound = 6000 + static_cast<std::uint64_t>(copy.st_size) + 100;

    LogCapture log;
    EXPECT_EQ(3, DayDatabasePurger::BoundAsideFiles(dir.Path(), bound, "Test"));
    for (size_t i = 0; i < sizeof(files) / sizeof(files[0]); ++i)
        EXPECT_EQ(files[i].removed, !Exists(dir / files[i].name)) << "file " << i << " [" << files[i].name << "]";
    const std::string text = log.Text();
    EXPECT_EQ(1u, Count(text, "[WARN]")) << text;
    EXPECT_EQ(1u, Count(text, "Test Files set aside removed, the oldest first, to keep their bound. [" + dir.Path() +
                                  "] [3]"))
        << text;

    // Within the bound: nothing goes, nothing is said.
    LogCapture again;
    EXPECT_EQ(0, DayDatabasePurger::BoundAsideFiles(dir.Path(), bound, "Test"));
    EXPECT_EQ("", again.Text());
}

// A status log day file with one row of the given sent flag.
void WriteStatusFile(const std::string& path, int sent)
{
    ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {path, "CREATE TABLE status_log (time VARCHAR(19), sent "
                                                               "BOOLEAN DEFAULT 0); INSERT INTO status_log VALUES "
                                                               "('2024-03-05 10:00:00', " +
                                                                   std::to_string(sent) + ");"}));
}

// A start with the clock 200 days ahead deleted every day file, today's and
// those with unsent rows too: the cloud never got those rows.
// Counted back 90 calendar days from the newest day file, a purge after the
// first row of a run at a clock ahead (its error row, before the purge) had
// made that file deleted the whole history.
TEST(DayDatabasePurger, TheNewestNinetyDaysWithFilesAndUnsentDaysStayWhateverTheClock)
{
    const TimeStampPtr base = TimeStamp::ParseCompactString("20240305120000");
    const auto day = [&](int daysAgo) { return TimeStamp::GetDayStart(*base, -daysAgo)->Format("%Y%m%d"); };
    enum Content { kSent, kUnsent, kText };
    struct File
    {
        std::string suffix; // after "<prefix>_<day>.db"
        int daysAgo;        // before the base day; negative: after it
        Content content;
        bool deleted;
    };
    struct Case
    {
        std::string name;
        int clockAhead; // days after the base day
        std::string table;
        // Day files of every day from fillFrom to fillTo days back (text,
        // no rows); those at or before deletedFrom days back go.
        int fillFrom;
        int fillTo;
        int deletedFrom;
        std::vector<File> files;
        std::string kept; // the Warn line from its first "[", empty: none
    };
    const std::string measurements = "measurement_log";
    const int none = 100000;
    const std::string line = "] days among the newest [90] days with a day file, [";
    const std::vector<Case> cases = {
        {"clock 200 days ahead, the run's first file at the clock: every older day stays",
         200,
         measurements,
         0,
         -1,
         none,
         {{"", -200, kUnsent, false},
          {"", 1, kSent, false},
          {"", 30, kSent, false},
          {"", 89, kSent, false},
          {"-journal", 89, kText, false}},
         "[3" + line + "0] days with unsent rows."},
        {"clock 200 days ahead over a box of 100 days and the run's file: the 11 oldest go unless unsent",
         200,
         "status_log",
         0,
         99,
         89,
         {{"", -200, kUnsent, false},
          {".db", 95, kText, false}, // not a day file: no day of its own
          {"", 120, kUnsent, false},
          {"-journal", 120, kText, false},
          {"", 130, kSent, true}},
         // Of the 100 days all but 89 to 99 are kept for being recent.
         "[89" + line + "1] days with unsent rows."},
        {"files ahead of the clock and behind it: fewer than 90 days with files, all stay",
         0,
         measurements,
         0,
         -1,
         none,
         {{"", -200, kSent, false},
          {"", -120, kSent, false},
          {"", 0, kSent, false},
          {"", 100, kSent, false},
          {"", 400, kText, false},
          // A journal older than every day file has no day left to keep it.
          {"-journal", 500, kText, true}},
         "[2" + line + "0] days with unsent rows."},
        {"files ahead of the clock and 100 days behind it: 90 days and more go unless unsent",
         0,
         measurements,
         0,
         99,
         90,
         {{"", -200, kSent, false},
          {"", -199, kUnsent, false},
          {".replaced-20240101000000", 95, kUnsent, false},
          {".replaced-20240101000000", 96, kSent, true}},
         "[0" + line + "1] days with unsent rows."},
        {"clock right, 100 days: 90 days and more go unless unsent, one line for the unsent",
         0,
         measurements,
         0,
         99,
         90,
         {{"", 91, kUnsent, false}, {"", 92, kSent, true}},
         "[0" + line + "1] days with unsent rows."},
        {"clock right, nothing old kept: no line", 0, measurements, 0, 120, 90, {}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.name);
        TempDir dir;
        const std::string prefix = c.table;
        std::vector<File> files = c.files;
        for (int daysAgo = c.fillFrom; daysAgo <= c.fillTo; ++daysAgo) {
            bool given = false;
            bool unsent = false;
            for (const File& file : c.files) {
                given = given || (file.daysAgo == daysAgo && file.suffix.empty());
                unsent = unsent || (file.daysAgo == daysAgo && file.content == kUnsent);
            }
            if (!given)
                files.push_back({"", daysAgo, kText, daysAgo >= c.deletedFrom && !unsent});
        }
        for (const File& file : files) {
            const std::string path = dir / (prefix + "_" + day(file.daysAgo) + ".db" + file.suffix);
            const int sent = file.content == kSent ? 1 : 0;
            if (file.content == kText)
                ASSERT_TRUE(WriteTextFile(path, "x"));
            else if (c.table == measurements)
                WriteMeasurementCopy(path, sent);
            else
                WriteStatusFile(path, sent);
        }
        const TimeStampPtr now = TimeStamp::GetDayStart(*base, c.clockAhead);
        const TimeStampPtr limit = TimeStamp::GetDayStart(*now, -90);

        LogCapture log;
        DayDatabasePurger::DeleteUpTo(dir.Path(), prefix, *limit, "Test", {90, c.table, "sent"});
        for (const File& file : files) {
            const std::string name = prefix + "_" + day(file.daysAgo) + ".db" + file.suffix;
            EXPECT_EQ(file.deleted, !Exists(dir / name)) << name;
        }
        const std::string text = log.Text();
        // A purge that kept 91 files said nothing of them, one that kept 93
        // that it kept [0]: one line says what stays in all.
        int keptDays = 0;
        int deletedDays = 0;
        std::string newest;
        std::string oldest;
        for (const File& file : files) {
            if (!file.suffix.empty())
                continue;
            if (file.deleted) {
                ++deletedDays;
                continue;
            }
            ++keptDays;
            if (newest.empty() || day(file.daysAgo) > newest)
                newest = day(file.daysAgo);
            if (oldest.empty() || day(file.daysAgo) < oldest)
                oldest = day(file.daysAgo);
        }
        EXPECT_EQ(1u, Count(text, "[INFO] Test Day files kept: [" + std::to_string(keptDays) + "] days from [" +
                                      oldest + "] to [" + newest + "], [" + std::to_string(deletedDays) +
                                      "] days deleted. [" + dir.Path() + "]"))
            << text;
        if (c.kept.empty()) {
            EXPECT_EQ(0u, Count(text, "Old day files kept")) << text;
        } else {
            EXPECT_EQ(1u, Count(text, "[WARN] Test Old day files kept: " + c.kept + " [" + dir.Path() + "]"))
                << text;
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn
