#include "database/crash_harness.h"
#include "database/database_test_support.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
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
// and no Error line. The histories write, beside the day's rows, a few in
// the first hour after it, as the period that closes a day is labelled.
// TARN_PROPERTY_SEED replays one history.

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


// A store's start on a day file ("YYYYMMDD"): a fresh store that opens the
// file by a read, as the first use after a start does.
struct DayStore
{
    const char* name;
    const char* table;
    std::function<std::string(const std::string& day)> file;
    // Makes the day's file with the store's own table and a few rows.
    std::function<void(const std::string& day)> create;
    std::function<bool(const std::string& day)> start;
};

// "YYYY-MM-DD" of "YYYYMMDD".
std::string DayText(const std::string& day)
{
    return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
}

const DayStore kStores[] = {
    {"status log", "status_log",
     [](const std::string& day) { return FileUtil::GetInstance()->GetStatusLogDirectory() + "/status_log_" + day + ".db"; },
     [](const std::string& day) {
         StartedStatusLog store;
         for (int row = 0; row < 5; ++row) {
             const TimeStamp time = At(DayText(day) + " 01:00:0" + std::to_string(row));
             EXPECT_TRUE(store.InsertStatusLogData(&time, "2", "0101", "E1", "", "", ""));
         }
         EXPECT_EQ(0u, store.GetPendingCount());
     },
     [](const std::string& day) {
         StartedStatusLog store;
         StatusLogDataList rows;
         return store.GetUnsentDataFromDateList(At(DayText(day) + " 00:00:00"), At(DayText(day) + " 23:59:59"), rows);
     }},
    {"measurement log", "measurement_log",
     [](const std::string& day) {
         return FileUtil::GetInstance()->GetSummaryDirectory() + "/measurement_log_" + day + ".db";
     },
     [](const std::string& day) {
         StartedSummary store;
         for (int row = 0; row < 5; ++row)
             EXPECT_TRUE(store.AddCacheLogData(At(DayText(day) + " 01:00:00"), "0101", "01",
                                               std::to_string(111200 + row), 2, 3, 1, 1.5));
         store.EndSummary(At(DayText(day) + " 01:00:00"), true);
         EXPECT_EQ(0u, store.GetCacheCount());
     },
     [](const std::string& day) {
         StartedSummary store;
         SummaryRecordElementList rows;
         return store.SelectSummaryDataFromDate(At(DayText(day) + " 00:00:00"), At(DayText(day) + " 23:59:59"), rows);
     }},
};

const std::string kDay = "20240305";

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
    const std::string file = store.file(kDay);
    const std::string folder = file.substr(0, file.rfind('/'));
    TempDir reference;
    EmptyFolder(folder);
    store.create(kDay);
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
            EXPECT_TRUE(store.start(kDay));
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

// Runs count rounds, each of its own seed from a random first one
// (TARN_PROPERTY_SEED: that round alone), each failing seed printed.
void RunSeeds(const DayStore& store, const std::string& kind, int count, const std::function<void(unsigned)>& round)
{
    const char* fixed = std::getenv("TARN_PROPERTY_SEED");
    const unsigned first = fixed != nullptr ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                                            : static_cast<unsigned>(std::random_device()());
    std::printf("%s: %s seeds from %u (TARN_PROPERTY_SEED replays one)\n", store.name, kind.c_str(), first);
    for (int i = 0; i < (fixed != nullptr ? 1 : count) && !::testing::Test::HasFailure(); ++i) {
        const unsigned seed = first + static_cast<unsigned>(i);
        SCOPED_TRACE(std::string(store.name) + ", " + kind + " seed " + std::to_string(seed) +
                     " (TARN_PROPERTY_SEED=" + std::to_string(seed) + " replays it)");
        round(seed);
        if (::testing::Test::HasFailure())
            std::printf("failing %s seed %u (%s)\n", kind.c_str(), seed, store.name);
    }
}

void RunHistories(const DayStore& store)
{
    Tally tally;
    RunSeeds(store, "history", 4, [&](unsigned seed) { RunHistory(store, seed, tally); });
    std::printf("%s: %d kills, %d hot journals at a start, %d rollbacks killed\n", store.name, tally.kills,
                tally.hotJournals, tally.rollbacksKilled);
}


// The rows a day file holds when a flush is cut, as the logger leaves them:
// 40 items at 100 boundaries of the day, some marked sent, and rows of other
// days (each item at 23:55 of the day before, written after midnight; a few
// of days back after a corrected clock; the next day's first hour).
std::string PrefillSql(const DayStore& store, const std::string& day)
{
    const std::string text = DayText(day);
    const std::string numbers = "WITH RECURSIVE i(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM i WHERE x < 40), "
                                "b(y) AS (SELECT 0 UNION ALL SELECT y + 1 FROM b WHERE y < 99), "
                                "t(time, sent) AS (SELECT printf('" + text + " %02d:%02d:00', y * 5 / 60, y * 5 % 60), "
                                "y < 60 FROM b UNION ALL SELECT datetime('" + text + "', '-5 minutes'), 0 UNION ALL "
                                "SELECT datetime('" + text + "', '-12 days', '+10 hours'), 1 UNION ALL SELECT "
                                "datetime('" + text + "', '+1 day', '+5 minutes'), 0) ";
    if (std::string(store.table) == "measurement_log")
        return numbers + "INSERT OR REPLACE INTO measurement_log SELECT '010101' || (111200 + x), time, '0101', '01', "
                         "111200 + x, x * 0.5, 2, 3, 1, sent FROM i, t";
    return numbers + "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent) SELECT "
                     "substr(time, 1, 17) || printf('%02d', 10 + x), '2', '0101', 'E' || x, printf('%0*d', x * 3, x), "
                     "sent FROM i, t";
}

struct FlushTally
{
    int flushes = 0;
    int killedInStatements = 0;
    int killedInCommit = 0;
    int hotJournals = 0;
    int withoutIdentity = 0;
    long rows = 0;
};

// One history: the day file made by the store (now and then as a file made
// before files carried an identity) with the rows of PrefillSql, then
// flushes shaped like the store's own, most cut after a random statement or
// inside COMMIT by a kill; after each cut one the store starts on the file.
void RunFlushHistory(const DayStore& store, unsigned seed, FlushTally& tally)
{
    std::mt19937 random(seed);
    auto draw = [&random](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
    const std::string file = store.file(kDay);
    const std::string folder = file.substr(0, file.rfind('/'));
    TempDir reference;
    EmptyFolder(folder);
    store.create(kDay);
    Sqlite(file, PrefillSql(store, kDay));
    if (draw(0, 3) == 0) {
        Sqlite(file, "PRAGMA application_id = 0");
        ++tally.withoutIdentity;
    }
    for (int step = 0; step < 4 && !::testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // 1 to 20,000 rows, as many small flushes as large ones.
        const double logRows = std::uniform_real_distribution<double>(0, std::log(20000.0))(random);
        const long rows = static_cast<long>(std::exp(logRows));
        const long shape = draw(0, 9);
        const long killAfter = shape >= 1 && shape <= 5 ? draw(1, rows) : 0;
        const long killInCommit = shape >= 6 ? draw(1, 12) : 0;
        std::string output;
        const int status = RunWriter({"flush", file, store.table, std::to_string(draw(0, 1 << 30)),
                                      std::to_string(rows), std::to_string(killAfter), std::to_string(killInCommit)},
                                     output);
        ASSERT_TRUE(status == 0 || status == kKilled) << "writer status " << status << " " << output;
        ++tally.flushes;
        tally.rows += rows;
        if (status == 0 || !FileUtil::Exists(file + "-journal"))
            continue;
        ++tally.hotJournals;
        ++(killAfter > 0 ? tally.killedInStatements : tally.killedInCommit);
        bool left = false;
        const std::string expected = RolledBackRows(file, store.table, reference.Path(), left);
        std::string text;
        {
            LogCapture log;
            store.start(kDay);
            text = log.Text();
        }
        EXPECT_EQ(std::string::npos, text.find("[ERROR]")) << text;
        EXPECT_EQ(std::vector<std::string>(), SetAsideEntries(folder)) << text;
        EXPECT_EQ(left, FileUtil::Exists(file + "-journal"));
        EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
        const std::string rowsAfter = Rows(file, store.table);
        EXPECT_TRUE(rowsAfter == expected) << "rows after the start differ from SQLite's rollback: "
                                           << std::count(rowsAfter.begin(), rowsAfter.end(), '\n') << " against "
                                           << std::count(expected.begin(), expected.end(), '\n') << " lines";
    }
    EmptyFolder(folder);
}

void RunFlushHistories(const DayStore& store)
{
    // TARN_PROPERTY_FLUSHES runs more histories.
    const char* asked = std::getenv("TARN_PROPERTY_FLUSHES");
    const int more = asked != nullptr ? std::atoi(asked) : 0;
    FlushTally tally;
    RunSeeds(store, "flush history", more > 0 ? more : 3, [&](unsigned seed) { RunFlushHistory(store, seed, tally); });
    std::printf("%s: %d flushes of %ld rows, %d hot journals at a start (%d cut after a statement, %d inside "
                "COMMIT), %d histories on a file without an identity\n",
                store.name, tally.flushes, tally.rows, tally.hotJournals, tally.killedInStatements,
                tally.killedInCommit, tally.withoutIdentity);
}

// Every row of the table by the sqlite3 tool, or its failure on a file made
// malformed (by another file's pages, or a write cut short).
std::string RowsOrFailure(const std::string& file, const std::string& table)
{
    std::string rows;
    const int status =
        ProcessRunner::Run(kSqliteTool, {"-batch", file, "SELECT rowid, * FROM " + table + " ORDER BY rowid"}, rows);
    if (status != 0)
        rows = "failed " + std::to_string(status) + ": " + rows;
    while (!rows.empty() && rows.back() == '\n')
        rows.pop_back();
    return rows;
}

// What SQLite's rollback of the file and the journal beside it holds, read
// from copies in folder by the sqlite3 tool (whatever it makes of them).
std::string RollbackOfCopies(const std::string& file, const std::string& table, const std::string& folder)
{
    const std::string copy = folder + "/pair-reference.db";
    RemoveFile(copy);
    RemoveFile(copy + "-journal");
    Poco::File(file).copyTo(copy);
    Poco::File(file + "-journal").copyTo(copy + "-journal");
    const std::string rows = RowsOrFailure(copy, table);
    RemoveFile(copy);
    RemoveFile(copy + "-journal");
    return rows;
}

// What the sqlite3 tool prints for sql on file, whatever it makes of it.
std::string ToolOutput(const std::string& file, const std::string& sql)
{
    std::string output;
    const int status = ProcessRunner::Run(kSqliteTool, {"-batch", file, sql}, output);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return status == 0 ? output : "failed: " + output;
}

// The application_id bytes of a file's header, read as they stand (a file
// that SQLite finds malformed still has them).
std::string HeaderIdentity(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    char bytes[4] = {};
    in.seekg(68);
    in.read(bytes, 4);
    return in ? std::string(bytes, 4) : std::string("unread");
}

// SQLite's own rollback of copies of the file and the journal beside it.
struct Rollback
{
    std::string rows;
    std::string identity;
    bool sound = false;
};

Rollback RollbackOfPair(const std::string& file, const std::string& table, const std::string& folder)
{
    const std::string copy = folder + "/pair-reference.db";
    RemoveFile(copy);
    RemoveFile(copy + "-journal");
    Poco::File(file).copyTo(copy);
    Poco::File(file + "-journal").copyTo(copy + "-journal");
    Rollback rollback;
    rollback.rows = RowsOrFailure(copy, table);
    rollback.identity = HeaderIdentity(copy);
    rollback.sound = ToolOutput(copy, "PRAGMA integrity_check") == "ok" && rollback.rows.rfind("failed", 0) != 0;
    RemoveFile(copy);
    RemoveFile(copy + "-journal");
    return rollback;
}

std::uint32_t ReadBigEndian32(std::fstream& io, std::streamoff at)
{
    unsigned char bytes[4] = {};
    io.seekg(at);
    io.read(reinterpret_cast<char*>(bytes), 4);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           bytes[3];
}

void WriteBigEndian32(std::fstream& io, std::streamoff at, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    io.seekp(at);
    io.write(bytes, 4);
}

// The change counter of the copy of page 1 in the journal's first segment;
// false when it holds none.
bool JournalPageOneCounter(const std::string& journal, std::uint32_t& counter)
{
    std::fstream io(journal, std::ios::in | std::ios::binary);
    const std::uint32_t sector = ReadBigEndian32(io, 20);
    const std::uint32_t pageSize = ReadBigEndian32(io, 24);
    const std::streamoff size = static_cast<std::streamoff>(Poco::File(journal).getSize());
    if (sector == 0 || pageSize == 0)
        return false;
    for (std::streamoff at = sector; at + pageSize + 8 <= size; at += pageSize + 8) {
        if (ReadBigEndian32(io, at) == 1) {
            counter = ReadBigEndian32(io, at + 4 + 24);
            return true;
        }
    }
    return false;
}

struct PairTally
{
    int pairs = 0;
    int setAside = 0;
    // Journals without a copy of page 1 that SQLite plays back: rolled in.
    int rolledIn = 0;
    // Of those, the ones whose rollback leaves a file that fails the check.
    int damaged = 0;
    int noJournal = 0;
};

// One pair: the day file of kDay and a file of another day of the store,
// each with committed random rows; the other one's interrupted transaction
// leaves its journal, which is moved beside the day file, now and then with
// the day file's change counter brought to the journal's copy of page 1
// (equal or one above) and the journal's page count to the day file's.
void RunPair(const DayStore& store, unsigned seed, PairTally& tally)
{
    std::mt19937 random(seed);
    auto draw = [&random](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
    const char* const others[] = {"20240304", "20240306", "20240229", "20240311"};
    const std::string other = others[draw(0, 3)];
    const std::string file = store.file(kDay);
    const std::string otherFile = store.file(other);
    const std::string folder = file.substr(0, file.rfind('/'));
    EmptyFolder(folder);
    store.create(kDay);
    store.create(other);
    // The day file mostly the larger, so that the other file's pages fall
    // inside it.
    for (long commits = draw(1, 4); commits > 0; --commits)
        ASSERT_EQ(0, RunTransaction(file, store.table, static_cast<unsigned>(draw(0, 1 << 30)), 0, false));
    for (long commits = draw(0, 2); commits > 0; --commits)
        ASSERT_EQ(0, RunTransaction(otherFile, store.table, static_cast<unsigned>(draw(0, 1 << 30)), 0, false));
    // A journal whose rollback changes the other file's rows: one that
    // changes none (killed before a row's page was written) is rolled back and
    // the transaction tried again.
    for (int attempt = 0; attempt < 20 && !FileUtil::Exists(otherFile + "-journal"); ++attempt) {
        const long killAt = draw(0, 1) == 0 ? draw(1, 40) : draw(1, 3000);
        const int status = RunTransaction(otherFile, store.table, static_cast<unsigned>(draw(0, 1 << 30)), killAt, false);
        ASSERT_TRUE(status == 0 || status == kKilled) << "writer status " << status;
        if (!FileUtil::Exists(otherFile + "-journal"))
            continue;
        const std::string otherAlone = folder + "/alone.db";
        Poco::File(otherFile).copyTo(otherAlone);
        const bool changes =
            RollbackOfCopies(otherFile, store.table, folder) != RowsOrFailure(otherAlone, store.table);
        RemoveFile(otherAlone);
        // SQLite rolls it back at the next read; one it does not (its header
        // not yet synced) it leaves, and it goes.
        if (!changes) {
            ASSERT_EQ(0, RunTransaction(otherFile, store.table, 0, 0, true));
            RemoveFile(otherFile + "-journal");
        }
    }
    if (!FileUtil::Exists(otherFile + "-journal")) {
        ++tally.noJournal;
        return;
    }
    ++tally.pairs;
    const std::string journal = file + "-journal";
    Poco::File(otherFile + "-journal").renameTo(journal);
    std::uint32_t counter = 0;
    // Mostly one above: the shape a journal's own page 1 leaves.
    const long counterShape = draw(0, 3);
    if (counterShape > 0 && JournalPageOneCounter(journal, counter))
        SetChangeCounter(file, counter + (counterShape < 3 ? 1u : 0u));
    if (draw(0, 1) == 0) {
        // The page count the header of the day file gives.
        std::fstream day(file, std::ios::in | std::ios::binary);
        const std::uint32_t pages = ReadBigEndian32(day, 28);
        std::fstream placed(journal, std::ios::in | std::ios::out | std::ios::binary);
        WriteBigEndian32(placed, 16, pages);
    }
    // What the file holds alone, without the journal, and SQLite's own
    // rollback of a copy of the pair: the journal tells another file only
    // where SQLite plays back its copy of page 1, which carries the other
    // file's identity.
    const std::string aloneCopy = folder + "/alone.db";
    Poco::File(file).copyTo(aloneCopy);
    const std::string committed = Rows(aloneCopy, store.table);
    const std::string identity = HeaderIdentity(aloneCopy);
    RemoveFile(aloneCopy);
    const Rollback reference = RollbackOfPair(file, store.table, folder);
    const bool foreign = reference.identity != identity;

    std::string text;
    {
        LogCapture log;
        store.start(kDay);
        text = log.Text();
    }
    const std::size_t errors = Count(text, "[ERROR]");
    const std::size_t setAside = Count(text, "Journal not of this database set aside. [" + journal + "]");
    EXPECT_FALSE(FileUtil::Exists(journal)) << text;
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check")) << text;
    if (foreign) {
        ++tally.setAside;
        EXPECT_EQ(1u, errors) << text;
        EXPECT_EQ(1u, setAside) << text;
        EXPECT_TRUE(Rows(file, store.table) == committed)
            << text << "the day file's rows changed by the other file's journal";
        EXPECT_NE(std::string::npos, text.find("[its identity ")) << text;
    } else if (reference.sound) {
        // Nothing tells it from the file's own: rolled in, as SQLite does.
        ++tally.rolledIn;
        EXPECT_EQ(0u, errors) << text;
        EXPECT_TRUE(Rows(file, store.table) == reference.rows) << text << "rows differ from SQLite's rollback";
    } else {
        // Rolled in, as SQLite does, the file it leaves fails the full check.
        ++tally.damaged;
        EXPECT_EQ(0u, setAside) << text;
        EXPECT_EQ(1u, Count(text, "Damaged database moved aside. [" + file + "]")) << text;
    }
    for (const std::string& entry : SetAsideEntries(folder))
        EXPECT_NE(std::string::npos, entry.find(foreign ? ".foreign-" : ".damaged-")) << entry << "\n" << text;
    EmptyFolder(folder);
}

void RunPairs(const DayStore& store)
{
    // TARN_PROPERTY_PAIRS runs more.
    const char* asked = std::getenv("TARN_PROPERTY_PAIRS");
    const int more = asked != nullptr ? std::atoi(asked) : 0;
    PairTally tally;
    RunSeeds(store, "pair", more > 0 ? more : 4, [&](unsigned seed) { RunPair(store, seed, tally); });
    std::printf("%s: %d pairs, %d journals set aside, %d rolled in (%d leaving a damaged file), %d without a "
                "journal\n",
                store.name, tally.pairs, tally.setAside, tally.rolledIn + tally.damaged, tally.damaged,
                tally.noJournal);
}

TEST(JournalRollbackProperty, AStartOnAStatusLogDayFileLeavesWhatSQLitesOwnRollbackOfItsJournalLeaves)
{
    RunHistories(kStores[0]);
}

TEST(JournalRollbackProperty, AStartOnAMeasurementDayFileLeavesWhatSQLitesOwnRollbackOfItsJournalLeaves)
{
    RunHistories(kStores[1]);
}

// A flush cut by a power cut left the day file's own journal, and the file
// held rows of another day (the day before at 23:55, days back, the next
// day's first hour, replaced rows): the judgement counted them in the file
// as it stood, through an index the cut write tore, and set the journal
// aside (14 of 30 cut flushes), leaving a file that failed the quick check
// or kept an index missing rows. The file's own journal is rolled back
// exactly as SQLite does, whatever rows the file holds.
TEST(JournalRollbackProperty, ACutFlushOnAStatusLogDayFileHoldingOtherDaysRowsIsRolledBackAsSQLiteDoes)
{
    RunFlushHistories(kStores[0]);
}

TEST(JournalRollbackProperty, ACutFlushOnAMeasurementDayFileHoldingOtherDaysRowsIsRolledBackAsSQLiteDoes)
{
    RunFlushHistories(kStores[1]);
}

// The journal of a flush shaped like the store's own on file, cut just
// before its COMMIT removes the journal: it holds every page the flush
// changed, page 1 among them.
void CutFlushBeforeTheJournalGoes(const std::string& file, const std::string& table, unsigned seed, long rows)
{
    const std::string trial = file + ".trial";
    Poco::File(file).copyTo(trial);
    std::string output;
    ASSERT_EQ(0, RunWriter({"flush", trial, table, std::to_string(seed), std::to_string(rows), "0", "0"}, output));
    RemoveFile(trial);
    ASSERT_EQ(kKilled, RunWriter({"flush", file, table, std::to_string(seed), std::to_string(rows), "0",
                                  std::to_string(std::stol(output))},
                                 output));
    ASSERT_TRUE(FileUtil::Exists(file + "-journal")) << file;
}

// A table of journals made by the stores for other files, placed beside a
// day file before a start. SQLite rolls any hot journal into the file,
// whoever wrote it; each file the store makes carries an identity that the
// journal's copy of page 1 carries too, so a journal of another file is set
// aside with one Error line and the file's rows kept. A journal of an older
// copy of the same file carries the file's identity: nothing tells it from
// the file's own, and it is rolled in, as SQLite does.
TEST(JournalRollbackProperty, JournalsTheStoresMadeForOtherFilesAreSetAsideAndAnOlderCopysIsRolledIn)
{
    enum class Source { OtherDay, OtherStore, OtherBox, OlderCopy, OlderCopyMarkedSince };
    const struct
    {
        const char* name;
        Source source;
    } sources[] = {
        {"another day's file of the same store", Source::OtherDay},
        {"the other store's file of the same day", Source::OtherStore},
        {"another box's file of the same day", Source::OtherBox},
        {"an older copy of the same file", Source::OlderCopy},
        {"an older copy of the same file, rows marked sent since", Source::OlderCopyMarkedSince},
    };
    for (std::size_t index = 0; index < 2; ++index) {
        const DayStore& store = kStores[index];
        const DayStore& otherStore = kStores[1 - index];
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(store.name) + ", " + source.name);
            const std::string file = store.file(kDay);
            const std::string folder = file.substr(0, file.rfind('/'));
            EmptyFolder(folder);
            store.create(kDay);
            Sqlite(file, PrefillSql(store, kDay));
            std::string other;
            const char* table = store.table;
            switch (source.source) {
            case Source::OtherDay:
                other = store.file("20240304");
                store.create("20240304");
                Sqlite(other, PrefillSql(store, "20240304"));
                break;
            case Source::OtherStore:
                other = otherStore.file(kDay);
                EmptyFolder(other.substr(0, other.rfind('/')));
                otherStore.create(kDay);
                Sqlite(other, PrefillSql(otherStore, kDay));
                table = otherStore.table;
                break;
            case Source::OtherBox:
                // Made by the store as this one was, with the same rows.
                other = folder + "/other-box.db";
                ASSERT_EQ(0, std::rename(file.c_str(), other.c_str()));
                store.create(kDay);
                Sqlite(file, PrefillSql(store, kDay));
                break;
            case Source::OlderCopy:
            case Source::OlderCopyMarkedSince:
                other = folder + "/older.db";
                Poco::File(file).copyTo(other);
                if (source.source == Source::OlderCopyMarkedSince)
                    Sqlite(file, std::string("UPDATE ") + store.table + " SET sent = 1");
                break;
            }
            CutFlushBeforeTheJournalGoes(other, table, 20240305u, 300);
            if (::testing::Test::HasFatalFailure())
                return;
            // Read before the journal is beside it: the tool rolls it in.
            const std::string committed = Rows(file, store.table);
            const std::string journal = file + "-journal";
            Poco::File(other + "-journal").renameTo(journal);
            RemoveFile(other);
            const bool older = source.source == Source::OlderCopy || source.source == Source::OlderCopyMarkedSince;
            TempDir reference;
            std::string expected;
            bool sound = false;
            if (older) {
                const Rollback rollback = RollbackOfPair(file, store.table, reference.Path());
                expected = rollback.rows;
                sound = rollback.sound;
            }

            std::string text;
            {
                LogCapture log;
                store.start(kDay);
                text = log.Text();
            }
            const std::size_t setAside = Count(text, "Journal not of this database set aside. [" + journal + "]");
            EXPECT_FALSE(FileUtil::Exists(journal)) << text;
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check")) << text;
            if (!older) {
                EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
                EXPECT_EQ(1u, setAside) << text;
                EXPECT_NE(std::string::npos, text.find("[its identity ")) << text;
                EXPECT_TRUE(Rows(file, store.table) == committed) << text << "the file's rows changed";
                const std::vector<std::string> aside = SetAsideEntries(folder);
                ASSERT_EQ(1u, aside.size()) << text;
                EXPECT_EQ(0u, aside.front().find(file.substr(file.rfind('/') + 1) + "-journal.foreign-"))
                    << aside.front();
            } else {
                EXPECT_EQ(0u, setAside) << text;
                if (sound) {
                    EXPECT_EQ(0u, Count(text, "[ERROR]")) << text;
                    EXPECT_TRUE(Rows(file, store.table) == expected) << text << "rows differ from SQLite's rollback";
                } else {
                    // What SQLite's rollback leaves fails the full check.
                    EXPECT_EQ(1u, Count(text, "Damaged database moved aside. [" + file + "]")) << text;
                }
                std::printf("%s, %s: rolled in, %s\n", store.name, source.name,
                            sound ? "the rows SQLite's rollback leaves" : "the file it leaves moved aside as damaged");
            }
            EmptyFolder(folder);
            EmptyFolder(otherStore.file(kDay).substr(0, otherStore.file(kDay).rfind('/')));
        }
    }
}

// Another day file's journal whose copy of page 1 had a change counter one
// below the day file's or equal, or that held no page 1, was rolled in, and
// the rolled copy passed the quick check: the day's rows were replaced by the
// other file's, or the indexes lost rows; later, judged by the rows of a
// rolled-in copy, one beside a status log day file whose rows lay in the
// day's span was still rolled in (TARN_PROPERTY_SEED=110414898). Here pairs
// of day files of a store with random rows and random interrupted
// transactions: the journal of one, placed beside the other before a start,
// is set aside wherever SQLite would play back its copy of page 1 (which
// carries the other file's identity); one without such a copy cannot be told
// from the file's own, and is rolled in as SQLite does.
TEST(JournalRollbackProperty, AnotherDayFilesJournalBesideAStatusLogDayFileIsSetAsideByItsIdentityElseRolledInAsSQLiteDoes)
{
    RunPairs(kStores[0]);
}

TEST(JournalRollbackProperty, AnotherDayFilesJournalBesideAMeasurementDayFileIsSetAsideByItsIdentityElseRolledInAsSQLiteDoes)
{
    RunPairs(kStores[1]);
}

// The next day's file's journal, its rows at 01:00:00 of that day, was
// rolled into a measurement day file: the first hour after a day was read
// with its end included, so those rows passed for the day's own.
TEST(JournalRollbackProperty, TheNextDayFilesJournalWithRowsAtOneOClockIsNotRolledIn)
{
    PairTally tally;
    RunPair(kStores[1], 3550147380u, tally);
    EXPECT_EQ(1, tally.pairs);
    EXPECT_EQ(1, tally.setAside);
}

// The pair of the status log that the judgement by rows rolled in without
// a line: the other file's rows lay in the day's span.
TEST(JournalRollbackProperty, AStatusLogPairWithTheOtherFilesRowsInTheDaysSpanIsSetAside)
{
    PairTally tally;
    RunPair(kStores[0], 110414898u, tally);
    EXPECT_EQ(1, tally.pairs);
    EXPECT_EQ(1, tally.setAside);
}

} // namespace
} // namespace test
} // namespace tarn
