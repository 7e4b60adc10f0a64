#include "database/summary_database.h"

#include "database/crash_harness.h"
#include "database/database_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

TEST(SummaryDatabaseCrash, EveryReportedCommitSurvivesAKillAtAnyMoment)
{
    const int kRows = 40;
    std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    std::string file = directory + "/measurement_log_20240105.db";
    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TimeStampPtr day = TimeStamp::ParseDateTimeString("2024-01-05 00:00:00");

    for (int round = 0; round < CrashRounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EmptyFolder(directory);
        int reports = std::uniform_int_distribution<int>(1, 4)(random);
        int delay = std::uniform_int_distribution<int>(0, 3000)(random);
        std::vector<long> commits = RunWriterAndKill({"summary", std::to_string(kRows)}, reports, delay);
        ASSERT_GE(static_cast<int>(commits.size()), reports);

        EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
        for (long commit : commits) {
            TimeStamp time(day->GetTimestamp() + commit * 1000000LL);
            EXPECT_EQ(std::to_string(kRows), Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE time = '" +
                                                              time.ToDateTimeString() + "'"))
                << "commit " << commit;
        }
    }
    EmptyFolder(directory);
}

} // namespace
} // namespace test
} // namespace tarn
