#include "database/crash_harness.h"
#include "database/database_test_support.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// A journal that the store judged another's although it was the file's own
// (a transaction that spilled pages, whose journal holds several segments)
// was set aside, and the file kept the rows of a transaction that never
// committed, or broke. Here random histories of committed and interrupted
// transactions run on a real day file of each store, by the sqlite3 library
// in a process of their own that is killed before a chosen write, sync,
// truncation or removal (now and then also while SQLite rolls the journal
// back at the next start); after each kill the store starts on the file.
// The file must then hold what SQLite's own rollback of a copy of the same
// file and journal holds (read by the sqlite3 tool), with nothing set aside
// and no Error line. TARN_PROPERTY_SEED replays one history.

namespace tarn {
namespace test {
namespace {

class StartedSummary : public SummaryDatabase
{
public:
    StartedSummary() = default;
};

class StartedStatusLog : public StatusLogDataBase
{
public:
    StartedStatusLog() = default;
};


// A store's start on its day file: a fresh store that opens the file by a
// read, as the first use after a start does.
struct DayStore
{
    const char* name;
    const char* table;
    std::function<std::string()> file;
    // Makes the file with the store's own table and a few rows.
    std::function<void()> create;
    std::function<bool()> start;
};

const DayStore kStores[] = {
    {"status log", "status_log",
     [] { return FileUtil::GetInstance()->GetStatusLogDirectory() + "/status_log_20240305.db"; },
     [] {
         StartedStatusLog store;
         for (int row = 0; row < 5; ++row) {
             const TimeStamp time = At("2024-03-05 01:00:0" + std::to_string(row));
             EXPECT_TRUE(store.InsertStatusLogData(&time, "2", "0101", "E1", "", "", ""));
         }
         EXPECT_EQ(0u, store.GetPendingCount());
     },
     [] {
         StartedStatusLog store;
         StatusLogDataList rows;
         return store.GetUnsentDataFromDateList(At("2024-03-05 00:00:00"), At("2024-03-05 23:59:59"), rows);
     }},
    {"measurement log", "measurement_log",
     [] { return FileUtil::GetInstance()->GetSummaryDirectory() + "/measurement_log_20240305.db"; },
     [] {
         StartedSummary store;
         for (int row = 0; row < 5; ++row)
             EXPECT_TRUE(store.AddCacheLogData(At("2024-03-05 01:00:00"), "0101", "01", std::to_string(111200 + row),
                                               2, 3, 1, 1.5));
         store.EndSummary(At("2024-03-05 01:00:00"), true);
         EXPECT_EQ(0u, store.GetCacheCount());
     },
     [] {
         StartedSummary store;
         SummaryRecordElementList rows;
         return store.SelectSummaryDataFromDate(At("2024-03-05 00:00:00"), At("2024-03-05 23:59:59"), rows);
     }},
};

constexpr int kKilled = 256 + SIGKILL;

// The writer's run of one transaction (or of a read that rolls back the
// journal); its status.
int RunTransaction(const std::string& file, const std::string& table, unsigned seed, long killAt, bool readOnly)
{
    std::string output;
    return RunWriter({"transaction", file, table, std::to_string(seed), std::to_string(killAt), readOnly ? "1" : "0"},
                     output);
}

// Every row of the table, in rowid order.
std::string Rows(const std::string& file, const std::string& table)
{
    return Sqlite(file, "SELECT rowid, * FROM " + table + " ORDER BY rowid");
}

// What SQLite's own rollback of the file and its journal holds: both copied
// into folder, opened there by the sqlite3 tool. left: whether SQLite left
// the journal there (one that is not hot).
std::string RolledBackRows(const std::string& file, const std::string& table, const std::string& folder, bool& left)
{
    const std::string copy = folder + "/reference.db";
    RemoveFile(copy);
    RemoveFile(copy + "-journal");
    Poco::File(file).copyTo(copy);
    Poco::File(file + "-journal").copyTo(copy + "-journal");
    EXPECT_EQ("ok", Sqlite(copy, "PRAGMA integrity_check"));
    left = FileUtil::Exists(copy + "-journal");
    return Rows(copy, table);
}

struct Tally
{
    int kills = 0;
    int hotJournals = 0;
    int rollbacksKilled = 0;
};

void RunHistory(const DayStore& store, unsigned seed, Tally& tally)
{
    std::mt19937 random(seed);
    auto draw = [&random](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
    const std::string file = store.file();
    const std::string folder = file.substr(0, file.rfind('/'));
    TempDir reference;
    EmptyFolder(folder);
    store.create();
    for (int step = 0; step < 7 && !::testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Now and then a transaction that commits; mostly one killed early
        // (in its first journal writes and syncs) or anywhere.
        const long killAt = draw(0, 5) == 0 ? 0 : draw(0, 1) == 0 ? draw(1, 40) : draw(1, 3000);
        const unsigned transaction = static_cast<unsigned>(draw(0, 1 << 30));
        const int status = RunTransaction(file, store.table, transaction, killAt, false);
        ASSERT_TRUE(status == 0 || status == kKilled) << "writer status " << status;
        if (status == 0 || !FileUtil::Exists(file + "-journal"))
            continue;
        ++tally.kills;
        // A start killed while SQLite rolls the journal back.
        if (draw(0, 3) == 0) {
            const int rollback = RunTransaction(file, store.table, 0, draw(1, 12), true);
            ASSERT_TRUE(rollback == 0 || rollback == kKilled) << "rollback status " << rollback;
            tally.rollbacksKilled += rollback == kKilled ? 1 : 0;
            if (!FileUtil::Exists(file + "-journal"))
                continue;
        }
        ++tally.hotJournals;
        bool left = false;
        const std::string expected = RolledBackRows(file, store.table, reference.Path(), left);
        std::string text;
        {
            LogCapture log;
            EXPECT_TRUE(store.start());
            text = log.Text();
        }
        EXPECT_EQ(std::string::npos, text.find("[ERROR]")) << text;
        EXPECT_EQ(std::vector<std::string>(), SetAsideEntries(folder)) << text;
        EXPECT_EQ(left, FileUtil::Exists(file + "-journal"));
        EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
        const std::string rows = Rows(file, store.table);
        EXPECT_TRUE(rows == expected) << text << "rows after the start differ from SQLite's rollback: "
                                      << std::count(rows.begin(), rows.end(), '\n') << " against "
                                      << std::count(expected.begin(), expected.end(), '\n') << " lines";
    }
    EmptyFolder(folder);
}

void RunHistories(const DayStore& store)
{
    const char* fixed = std::getenv("TARN_PROPERTY_SEED");
    const unsigned first = fixed != nullptr ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                                            : static_cast<unsigned>(std::random_device()());
    const int histories = fixed != nullptr ? 1 : 4;
    Tally tally;
    for (int i = 0; i < histories && !::testing::Test::HasFailure(); ++i) {
        const unsigned seed = first + static_cast<unsigned>(i);
        SCOPED_TRACE(std::string(store.name) + ", history seed " + std::to_string(seed) + " (TARN_PROPERTY_SEED=" +
                     std::to_string(seed) + " replays it)");
        RunHistory(store, seed, tally);
        if (::testing::Test::HasFailure())
            std::printf("failing history seed %u (%s)\n", seed, store.name);
    }
    std::printf("%s: %d kills, %d hot journals at a start, %d rollbacks killed\n", store.name, tally.kills,
                tally.hotJournals, tally.rollbacksKilled);
}

TEST(JournalRollbackProperty, AStartOnAStatusLogDayFileLeavesWhatSQLitesOwnRollbackOfItsJournalLeaves)
{
    RunHistories(kStores[0]);
}

TEST(JournalRollbackProperty, AStartOnAMeasurementDayFileLeavesWhatSQLitesOwnRollbackOfItsJournalLeaves)
{
    RunHistories(kStores[1]);
}

} // namespace
} // namespace test
} // namespace tarn
