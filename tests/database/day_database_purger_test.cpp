#include "database/day_database_purger.h"

#include "common/box_fixture.h"
#include "common/file_util.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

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

        store.purge();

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

} // namespace
} // namespace test
} // namespace tarn
