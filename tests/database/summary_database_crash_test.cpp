#include "database/summary_database.h"

#include "database/crash_harness.h"
#include "database/database_test_support.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

class StartedSummary : public SummaryDatabase
{
public:
    StartedSummary() = default;
};

// A journal SQLite rolls back: one whose first byte is not zero.
bool HotJournal(const std::string& journal)
{
    std::ifstream in(journal, std::ios::binary);
    char first = 0;
    return in.get(first) && first != 0;
}

// The writer's commits: rows each, and whether a cache of one page spills a
// large write into the file before its commit.
struct Write
{
    int rows;
    bool smallCache;
};

// Rounds of the writer killed while it commits, each followed by a start of
// the store on the file before anything else reads it. The store's own
// journal of a large write spilled before its commit was taken for
// another's and set aside, and the file kept rows never committed, or broke.
void KillWritesAndStart(const std::vector<Write>& writes)
{
    std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    std::string file = directory + "/measurement_log_20240105.db";
    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TimeStampPtr day = TimeStamp::ParseDateTimeString("2024-01-05 00:00:00");
    int hot = 0;
    int rounds = 0;

    for (const auto& write : writes) {
        SCOPED_TRACE(std::to_string(write.rows) + " rows a commit" + (write.smallCache ? ", a cache of one page" : ""));
        // Half as many rounds of the large writes, each after one or two
        // commits: each takes longer.
        const bool large = write.rows > 100;
        for (int round = 0; round < (large ? (CrashRounds() + 1) / 2 : CrashRounds()); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            EmptyFolder(directory);
            int reports = std::uniform_int_distribution<int>(1, large ? 2 : 4)(random);
            std::vector<std::string> args = {"summary", std::to_string(write.rows)};
            if (write.smallCache)
                args.push_back("small-cache");
            // A large write is killed 0-2 ms after its journal became hot.
            int delay = std::uniform_int_distribution<int>(0, large ? 2000 : 3000)(random);
            std::vector<long> commits =
                RunWriterAndKill(args, reports, delay, large ? file + "-journal" : std::string());
            ASSERT_GE(static_cast<int>(commits.size()), reports);
            hot += HotJournal(file + "-journal") ? 1 : 0;
            ++rounds;

            std::string text;
            {
                LogCapture log;
                StartedSummary store;
                SummaryRecordElementList rows;
                EXPECT_TRUE(store.SelectSummaryDataFromDate(*day, TimeStamp(day->GetTimestamp() + 86399000000LL),
                                                            rows));
                text = log.Text();
            }
            EXPECT_EQ(std::string::npos, text.find("[ERROR]")) << text;
            EXPECT_EQ(std::vector<std::string>(), SetAsideEntries(directory)) << text;
            EXPECT_FALSE(HotJournal(file + "-journal")) << Poco::File(file + "-journal").getSize();
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            for (long commit : commits) {
                TimeStamp time(day->GetTimestamp() + commit * 1000000LL);
                EXPECT_EQ(std::to_string(write.rows),
                          Sqlite(file, "SELECT COUNT(*) FROM measurement_log WHERE time = '" +
                                           time.ToDateTimeString() + "'"))
                    << "commit " << commit;
            }
            // Whole commits only: the reported ones, and the one that was
            // cut after its commit, before its report.
            const long stored = std::stol(Sqlite(file, "SELECT COUNT(*) FROM measurement_log"));
            const long reported = static_cast<long>(commits.size());
            EXPECT_EQ(0, stored % write.rows) << stored;
            EXPECT_TRUE(stored / write.rows == reported || stored / write.rows == reported + 1) << stored;
        }
    }
    std::printf("%d of %d rounds left a hot journal\n", hot, rounds);
    EmptyFolder(directory);
}

TEST(SummaryDatabaseCrash, EveryReportedCommitSurvivesAKillAtAnyMoment)
{
    KillWritesAndStart({{40, false}});
}

TEST(SummaryDatabaseCrash, EveryReportedCommitSurvivesAKillInsideALargeWrite)
{
    KillWritesAndStart({{3000, true}, {3000, false}});
}

} // namespace
} // namespace test
} // namespace tarn
