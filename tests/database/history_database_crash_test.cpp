/*
 * Kills a writer process at random moments and checks that the history file is intact and holds
 * every insert the writer had reported. Both history stores go through the same rounds, described
 * by one table of mode, folder, file, table and date column.
 */
#include "database/crash_harness.h"
#include "database/database_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::int64_t kHistoryBase = 1700000000; // the writer's first date

TEST(HistoryDatabaseCrash, EveryReportedInsertSurvivesAKillAtAnyMoment)
{
    const struct {
        const char* mode;
        std::function<std::string()> directory;
        const char* file;
        const char* table;
        const char* dateColumn;
    } stores[] = {
        {"ochistory", [] { return FileUtil::GetInstance()->GetOutputControlHistoryDirectory(); },
         "output_control_history.db", "output_control_history", "date"},
        {"orhistory", [] { return FileUtil::GetInstance()->GetOvgrRprHistoryDirectory(); }, "ovgr_rpr_history.db",
         "ovgr_rpr_history", "error_date"},
    };
    // The seed differs in each run; the trace prints it with a failure, as it fixes the reports
    // and delays drawn below.
    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const auto& store : stores) {
        SCOPED_TRACE(store.mode);
        std::string directory = store.directory();
        std::string file = directory + "/" + store.file;
        for (int round = 0; round < CrashRounds(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // The count below assumes that no rows remain from an earlier round.
            EmptyFolder(directory);
            int reports = std::uniform_int_distribution<int>(1, 6)(random);
            int delay = std::uniform_int_distribution<int>(0, 2000)(random);
            std::vector<long> commits = RunWriterAndKill({store.mode}, reports, delay);
            // At least one report is asked for, so passing this check also makes commits.back()
            // valid.
            ASSERT_GE(static_cast<int>(commits.size()), reports);

            // This first read also makes SQLite roll back a hot journal left by the kill, before
            // the rows are counted.
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            // If the last reported number is 4, the dates run from 1700000000 to 1700000004 and
            // five rows must exist. A later-dated row, committed but not yet reported at the kill,
            // is outside the range and does not upset the count.
            std::string stored = Sqlite(file, "SELECT COUNT(*) FROM " + std::string(store.table) + " WHERE " +
                                                   store.dateColumn + " BETWEEN " + std::to_string(kHistoryBase) +
                                                   " AND " + std::to_string(kHistoryBase + commits.back()));
            EXPECT_EQ(std::to_string(commits.back() + 1), stored);
        }
        EmptyFolder(directory);
    }
}

} // namespace
} // namespace test
} // namespace tarn
