#include "database/store_connection.h"

#include "common/process_runner.h"
#include "database/crash_harness.h"
#include "database/database_test_support.h"
#include "database/echonet_device_log_database.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "database/status_log_data_base.h"
#include "database/summary_database.h"

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/File.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

class FreshSummary : public SummaryDatabase
{
public:
    FreshSummary() = default;
};

class FreshStatusLog : public StatusLogDataBase
{
public:
    FreshStatusLog() = default;
};

class FreshOCHistory : public OCHistoryDatabase
{
public:
    FreshOCHistory() = default;
};

class FreshORHistory : public ORHistoryDatabase
{
public:
    FreshORHistory() = default;
};

class FreshEchonetDeviceLog : public EchonetDeviceLogDatabase
{
public:
    FreshEchonetDeviceLog() = default;
};

// A store of the test's own, kept open while its file is copied.
struct OpenStore
{
    std::shared_ptr<void> store;
    std::string file;
};

std::int64_t Now()
{
    return TimeStamp::GetEpochTime(TimeStamp::Now());
}

// Rows written by each store's running code; each store stays open.
const struct
{
    const char* name;
    std::function<OpenStore()> write;
    const char* count; // the statement that counts the rows written
    const char* rows;
} kStores[] = {
    {"measurement log after three flushes",
     [] {
         auto store = std::make_shared<FreshSummary>();
         for (int i = 0; i < 3; ++i) {
             const TimeStamp time = At(std::string("2024-01-05 10:") + (i == 0 ? "00" : i == 1 ? "05" : "10") + ":00");
             for (int item = 0; item < 50; ++item)
                 EXPECT_TRUE(store->AddCacheLogData(time, "0101", "01", std::to_string(111200 + item), 2, 3, 1, 1.5));
             store->EndSummary(time, true);
             EXPECT_EQ(0u, store->GetCacheCount());
         }
         return OpenStore{store, store->GetDatabaseFilePath(At("2024-01-05 00:00:00"))};
     },
     "SELECT COUNT(*) FROM measurement_log", "150"},
    {"status log of the day",
     [] {
         auto store = std::make_shared<FreshStatusLog>();
         for (int i = 0; i < 20; ++i) {
             const TimeStamp time = At("2024-01-05 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
             EXPECT_TRUE(store->InsertStatusLogData(&time, "2", "0101", "E" + std::to_string(i), "", "PCS", "1"));
         }
         const TimeStamp time = At("2024-01-05 10:00:00");
         EXPECT_TRUE(store->UpdateErrorRecordInSent(time, "2", "0101", "E0"));
         return OpenStore{store, store->GetDatabaseFilePath(time)};
     },
     "SELECT COUNT(*), SUM(sent) FROM status_log", "20|1"},
    {"output-control history",
     [] {
         auto store = std::make_shared<FreshOCHistory>();
         for (int i = 0; i < 20; ++i) {
             auto row = std::make_shared<OutputControlHistoryData>();
             row->date = Now() - 100 + i;
             row->rate = i;
             EXPECT_TRUE(store->InsertOutputControlHistory({row}));
         }
         return OpenStore{store, FileUtil::GetInstance()->GetOutputControlHistoryDirectory() +
                                     "/output_control_history.db"};
     },
     "SELECT COUNT(*) FROM output_control_history", "20"},
    {"relay-trip history",
     [] {
         auto store = std::make_shared<FreshORHistory>();
         for (int i = 0; i < 20; ++i) {
             auto row = std::make_shared<OvgrRprHistoryData>();
             row->error_date = Now() - 100 + i;
             row->error_type = 1 + i % 3;
             EXPECT_TRUE(store->InsertOvgrRprHistory({row}));
         }
         return OpenStore{store, FileUtil::GetInstance()->GetOvgrRprHistoryDirectory() + "/ovgr_rpr_history.db"};
     },
     "SELECT COUNT(*) FROM ovgr_rpr_history", "20"},
    {"ECHONET device log",
     [] {
         auto store = std::make_shared<FreshEchonetDeviceLog>();
         for (int i = 0; i < 20; ++i) {
             EchonetDeviceLogData row{"0x79", "0x0000FE", "S" + std::to_string(i), "0xe0", "0x01", "20240105100000"};
             EXPECT_TRUE(store->InsertData(row));
         }
         return OpenStore{store, FileUtil::GetInstance()->GetEchonetDeviceLogDirectory() +
                                     "/read_echonet_device_log.db"};
     },
     "SELECT COUNT(*) FROM read_echonet_device_log", "20"},
};

void EmptyStoreFolders()
{
    for (const std::string& folder :
         {FileUtil::GetInstance()->GetSummaryDirectory(), FileUtil::GetInstance()->GetStatusLogDirectory(),
          FileUtil::GetInstance()->GetOutputControlHistoryDirectory(),
          FileUtil::GetInstance()->GetOvgrRprHistoryDirectory(),
          FileUtil::GetInstance()->GetEchonetDeviceLogDirectory()})
        EmptyFolder(folder);
}

// Rows sat in the write-ahead log until a checkpoint, so a copy of the file
// alone (an upload, an operator's copy) lacked the table or its rows.
TEST(StoreConnectionTest, EachStoresFileCopiedAloneWhileOpenHoldsEveryCommittedRow)
{
    TempDir copies;
    EmptyStoreFolders();
    for (size_t i = 0; i < sizeof(kStores) / sizeof(kStores[0]); ++i) {
        SCOPED_TRACE("store " + std::to_string(i) + " " + kStores[i].name);
        const OpenStore open = kStores[i].write();
        const std::string copy = copies / ("copy" + std::to_string(i) + ".db");
        Poco::File(open.file).copyTo(copy);
        EXPECT_FALSE(FileUtil::Exists(copy + "-wal"));
        EXPECT_EQ("ok", Sqlite(copy, "PRAGMA integrity_check"));
        EXPECT_EQ(kStores[i].rows, Sqlite(copy, kStores[i].count));
        // Nothing is left beside the store's file between writes.
        for (const char* side : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(FileUtil::Exists(open.file + side)) << side;
    }
    EmptyStoreFolders();
}

// A file that plainly cannot be opened was retried by the connector for the
// whole login time-out (60 s) while the store's lock was held.
TEST(StoreConnectionTest, AFileThatCannotBeOpenedFailsAtOnceWithOneLineNamingIt)
{
    TempDir dir;
    const struct
    {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { Poco::File(path).createDirectories(); },
         "not a regular file"},
        {"no read permission",
         [](const std::string& path) {
             ASSERT_TRUE(WriteTextFile(path, ""));
             ASSERT_EQ(0, ::chmod(path.c_str(), 0200));
         },
         "Permission denied"},
        {"no folder", [](const std::string&) {}, "No such file or directory"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].what);
        const std::string path = i == 2 ? dir / "absent/store.db" : dir / ("store" + std::to_string(i) + ".db");
        cases[i].make(path);
        StoreConnection::Settings settings;
        settings.tag = "TestStore";
        settings.table = "t";
        settings.columns = "a INTEGER";
        StoreConnection connection(settings);
        DbReports reports;
        LogCapture log;
        {
            ScopedPermissionChecks checks;
            EXPECT_FALSE(connection.Open(path));
        }
        EXPECT_FALSE(connection.IsOpen());
        EXPECT_EQ(1, reports.Count());
        const std::string line = "[ERROR] TestStore InitDataBaseFile error. [";
        const std::string text = log.Text();
        EXPECT_EQ(1u, Count(text, "[ERROR]")) << text;
        EXPECT_TRUE(log.Contains(line)) << text;
        EXPECT_TRUE(log.Contains(cases[i].reason)) << text;
        EXPECT_TRUE(log.Contains("[" + path + "]")) << text;
    }
}


// A day store as the table test drives it: five rows of a batch written
// through the store's own code, its connection left open on the day file.
struct DayStore
{
    const char* name;
    const char* table;
    bool measurement;
    std::function<std::shared_ptr<void>()> make;
    std::function<void(void* store, int batch)> write;
    std::function<std::string()> file;
};

const char* const kDay = "2024-03-05";

std::string BatchTime(int batch, int row)
{
    return std::string(kDay) + " 1" + std::to_string(batch) + ":0" + std::to_string(row) + ":00";
}

const DayStore kDayStores[] = {
    {"status log", "status_log", false, [] { return std::make_shared<FreshStatusLog>(); },
     [](void* store, int batch) {
         auto* status = static_cast<FreshStatusLog*>(store);
         for (int row = 0; row < 5; ++row) {
             const TimeStamp time = At(BatchTime(batch, row));
             EXPECT_TRUE(status->InsertStatusLogData(&time, "2", "0101", "E" + std::to_string(batch), "", "", ""));
         }
         EXPECT_EQ(0u, status->GetPendingCount());
     },
     [] { return FileUtil::GetInstance()->GetStatusLogDirectory() + "/status_log_20240305.db"; }},
    {"measurement log", "measurement_log", true, [] { return std::make_shared<FreshSummary>(); },
     [](void* store, int batch) {
         auto* summary = static_cast<FreshSummary*>(store);
         for (int row = 0; row < 5; ++row)
             EXPECT_TRUE(summary->AddCacheLogData(At(BatchTime(batch, 0)), "0101", "01",
                                                  std::to_string(111200 + row), 2, 3, 1, 1.5));
         summary->EndSummary(At(BatchTime(batch, 0)), true);
         EXPECT_EQ(0u, summary->GetCacheCount());
     },
     [] { return FileUtil::GetInstance()->GetSummaryDirectory() + "/measurement_log_20240305.db"; }},
};

// Two rows of the store's table added with the sqlite3 tool.
void AddTwoRows(const std::string& file, bool measurement)
{
    if (measurement) {
        Sqlite(file, "INSERT INTO measurement_log VALUES ('0199019001', '2024-03-05 09:00:00', '0199', '01', '9001', "
                     "1, 2, 3, 1, 0), ('0199019002', '2024-03-05 09:00:00', '0199', '01', '9002', 1, 2, 3, 1, 0)");
    } else {
        Sqlite(file, "INSERT INTO status_log (time, errorLevel, physicalId, sent) VALUES ('2024-03-05 09:00:00', "
                     "'2', '0199', 0), ('2024-03-05 09:00:01', '2', '0199', 0)");
    }
}

// The one entry of folder whose name starts with prefix; empty when there is
// none or more than one.
std::string OnlyEntry(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& name : ListFiles(folder)) {
        if (name.rfind(prefix, 0) == 0)
            found.push_back(folder + "/" + name);
    }
    return found.size() == 1 ? found.front() : std::string();
}

std::string ErrorLines(const std::string& text)
{
    std::string lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("[ERROR]") != std::string::npos)
            lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

// One case of a day store: a fresh store with its first batch written, its
// file, folder, file name and the statement that counts its rows.
struct DayCase
{
    std::shared_ptr<void> store;
    std::string file;
    std::string folder;
    std::string name;
    std::string count;
};

DayCase StartDayCase(const DayStore& day)
{
    DayCase started;
    started.file = day.file();
    started.folder = started.file.substr(0, started.file.rfind('/'));
    started.name = started.file.substr(started.file.rfind('/') + 1);
    started.count = std::string("SELECT COUNT(*) FROM ") + day.table;
    started.store = day.make();
    day.write(started.store.get(), 1);
    return started;
}

// The status log keeps its connection on the day file all day and the
// measurement log for up to twelve calls. A file changed under it
// meanwhile went unnoticed: SQLite rolled a journal another store left
// beside it into the file at the next statement (the day's rows gone, the
// file holding the other store's table), and after the file was renamed or
// replaced every insert failed as read-only until the day changed.
TEST(StoreConnectionTest, ADayFileChangedUnderTheOpenConnectionIsNoticedBeforeTheNextStatement)
{
    enum class Change { ForeignJournal, Renamed, Replaced };
    const struct
    {
        const char* name;
        Change change;
    } changes[] = {
        {"a foreign hot journal placed beside it", Change::ForeignJournal},
        {"renamed away", Change::Renamed},
        {"replaced by another sound file", Change::Replaced},
    };
    EmptyStoreFolders();
    for (const DayStore& day : kDayStores) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(day.name) + ", " + change.name);
            auto [store, file, folder, name, count] = StartDayCase(day);
            ASSERT_EQ("5", Sqlite(file, count));

            switch (change.change) {
            case Change::ForeignJournal:
                ForeignJournal(file, day.measurement, kDay);
                ASSERT_TRUE(FileUtil::Exists(file + "-journal"));
                break;
            case Change::Renamed:
                ASSERT_EQ(0, std::rename(file.c_str(), (file + ".moved").c_str()));
                break;
            case Change::Replaced:
                Poco::File(file).copyTo(file + ".new");
                AddTwoRows(file + ".new", day.measurement);
                ASSERT_EQ(0, std::rename((file + ".new").c_str(), file.c_str()));
                break;
            }

            std::string text;
            {
                DbReports reports;
                LogCapture log;
                day.write(store.get(), 2);
                day.write(store.get(), 3);
                text = log.Text();
                EXPECT_EQ(1, reports.Count()) << text;
            }
            // One Error line, naming the file.
            const std::string errors = ErrorLines(text);
            EXPECT_EQ(1u, Count(errors, "[ERROR]")) << text;
            EXPECT_NE(std::string::npos, errors.find("[" + file)) << text;

            // The next rows are in a sound file of the store's own.
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            EXPECT_EQ(day.table, Sqlite(file, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"));
            // The day's earlier rows are still there, or moved aside intact.
            switch (change.change) {
            case Change::ForeignJournal: {
                EXPECT_EQ("15", Sqlite(file, count));
                EXPECT_FALSE(FileUtil::Exists(file + "-journal"));
                EXPECT_FALSE(OnlyEntry(folder, name + "-journal.foreign-").empty()) << text;
                break;
            }
            case Change::Renamed:
                EXPECT_EQ("10", Sqlite(file, count));
                EXPECT_EQ("ok", Sqlite(file + ".moved", "PRAGMA integrity_check"));
                EXPECT_EQ("5", Sqlite(file + ".moved", count));
                break;
            case Change::Replaced: {
                EXPECT_EQ("17", Sqlite(file, count));
                const std::string aside = OnlyEntry(folder, name + ".replaced-");
                ASSERT_FALSE(aside.empty()) << text;
                EXPECT_NE(std::string::npos, errors.find("[" + aside + "]")) << text;
                EXPECT_EQ("ok", Sqlite(aside, "PRAGMA integrity_check"));
                EXPECT_EQ("5", Sqlite(aside, count));
                break;
            }
            }
            store.reset();
            EmptyFolder(folder);
        }
    }
}


// The sqlite3 tool runs sql in a transaction with a cache of two pages, so
// that its changes spill into the file, and is killed before it commits: the
// file is left half written with a hot journal of its own.
void KillWriterInTransaction(const std::string& file, const std::string& sql)
{
    const std::string script = file + ".sql";
    ASSERT_TRUE(WriteTextFile(script, "PRAGMA cache_size=2;\nBEGIN;\n" + sql + ";\n.system kill -9 $PPID\n"));
    ProcessRunner::Run("/bin/sh", {"-c", "exec " + kSqliteTool + " \"$0\" < \"$1\"", file, script});
    RemoveFile(script);
    ASSERT_TRUE(FileUtil::Exists(file + "-journal")) << file;
}

// Many rows of the store's table, from one statement.
std::string ManyRowsSql(bool measurement, int rows)
{
    const std::string numbers =
        "(WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(rows) + ") "
        "SELECT x FROM n)";
    if (measurement)
        return "INSERT INTO measurement_log SELECT '0199' || x, '2024-03-05 08:00:00', '0199', '01', 'v' || x, x, 0, "
               "0, 1, 0 FROM " + numbers;
    return "INSERT INTO status_log (time, errorLevel, physicalId, errorDetail, sent) SELECT '2024-03-05 08:00:00', "
           "'2', '0199', hex(randomblob(100)), 0 FROM " + numbers;
}

// The bytes this process has written so far (each write call counted).
long long BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return -1;
}

// SQLite rolls a hot journal into the file at the next statement, whoever
// wrote it: a journal of another file of the same store, copied beside a
// day file in use, passed the check of a copy rolled in, and the day's rows
// were replaced by the other file's without a line.
TEST(StoreConnectionTest, OnlyAJournalThatCanBeTheDayFilesOwnIsRolledIn)
{
    enum class Journal { Own, OtherFileOfTheStore, OtherStore };
    const struct
    {
        const char* name;
        Journal journal;
    } journals[] = {
        {"its own hot journal", Journal::Own},
        {"a hot journal of another file of the same store", Journal::OtherFileOfTheStore},
        {"a hot journal of another store's file", Journal::OtherStore},
    };
    EmptyStoreFolders();
    for (const DayStore& day : kDayStores) {
        for (const auto& journal : journals) {
            SCOPED_TRACE(std::string(day.name) + ", " + journal.name);
            auto [store, file, folder, name, count] = StartDayCase(day);
            ASSERT_EQ("5", Sqlite(file, count));

            switch (journal.journal) {
            case Journal::Own:
                // Left by the logger's own run, killed: found at the start.
                store.reset();
                KillWriterInTransaction(file, ManyRowsSql(day.measurement, 600));
                store = day.make();
                break;
            case Journal::OtherFileOfTheStore: {
                // A file of the store of as many pages, left in an update
                // that did not end.
                const std::string other = folder + "/other.db";
                Poco::File(file).copyTo(other);
                Sqlite(other, std::string("DELETE FROM ") + day.table);
                AddTwoRows(other, day.measurement);
                ASSERT_EQ(Poco::File(file).getSize(), Poco::File(other).getSize());
                // The new table's page spills the cache, so the journal is
                // synced, hot, with the table's page in it.
                KillWriterInTransaction(other, std::string("UPDATE ") + day.table +
                                                   " SET sent = 1;\nCREATE TABLE scratch (a INTEGER)");
                Poco::File(other + "-journal").copyTo(file + "-journal");
                RemoveFile(other + "-journal");
                RemoveFile(other);
                break;
            }
            case Journal::OtherStore:
                ForeignJournal(file, day.measurement, kDay);
                break;
            }

            std::string text;
            {
                LogCapture log;
                day.write(store.get(), 2);
                day.write(store.get(), 3);
                text = log.Text();
            }
            const std::string errors = ErrorLines(text);
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            EXPECT_EQ(day.table, Sqlite(file, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"));
            // The day's rows and no other: a transaction that did not end
            // is undone, another file's is not done to this one.
            EXPECT_EQ("15", Sqlite(file, count)) << text;
            EXPECT_EQ("0", Sqlite(file, std::string("SELECT COUNT(*) FROM ") + day.table + " WHERE physicalId = '0199'"));
            EXPECT_FALSE(FileUtil::Exists(file + "-journal"));
            const std::string aside = OnlyEntry(folder, name + "-journal.foreign-");
            if (journal.journal == Journal::Own) {
                EXPECT_EQ("", errors) << text;
                EXPECT_TRUE(aside.empty()) << aside;
            } else {
                EXPECT_EQ(1u, Count(errors, "[ERROR]")) << text;
                EXPECT_NE(std::string::npos, errors.find("Journal not of this database set aside. [" + file)) << text;
                EXPECT_FALSE(aside.empty()) << text;
            }
            store.reset();
            EmptyFolder(folder);
        }
    }
}

// The writer process runs statements on file and is killed just before the
// journal is removed at the commit: the file holds the whole transaction,
// the journal every page it changed, all synced.
void KillWriterBeforeTheJournalGoes(const std::string& file, const std::vector<std::string>& statements)
{
    const std::string trial = file + ".trial";
    Poco::File(file).copyTo(trial);
    std::vector<std::string> args = {"statements", trial, "0"};
    args.insert(args.end(), statements.begin(), statements.end());
    std::string output;
    ASSERT_EQ(0, RunWriter(args, output));
    RemoveFile(trial);
    args[1] = file;
    args[2] = std::to_string(std::stol(output));
    ASSERT_EQ(256 + SIGKILL, RunWriter(args, output));
    ASSERT_TRUE(FileUtil::Exists(file + "-journal")) << file;
}

// Short rows of the store's table, physicalId 0177.
std::string MarkedRowsSql(bool measurement, int rows)
{
    const std::string numbers = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                std::to_string(rows) + ") ";
    if (measurement)
        return numbers + "INSERT INTO measurement_log SELECT printf('0177%05d', x), '2024-03-05 07:00:00', '0177', "
                         "'01', 'v' || x, x, 0, 0, 1, 0 FROM n";
    return numbers + "INSERT INTO status_log (time, errorLevel, physicalId, errorDetail, sent) SELECT "
                     "'2024-03-05 07:00:00', '2', '0177', printf('%0150d', x), 0 FROM n";
}

// SQLite rolls a hot journal into the file at the next statement, whoever
// wrote it. Another file's journal whose copy of page 1 had a change counter
// one below the day file's was rolled in, and a journal holding every page
// of the other file passed the check of the rolled copy: the day's rows were
// replaced by the other file's without a line, also while the logger ran.
// Each journal of the table is placed beside a day file before the store
// starts on it, or while the store has it in use.
void PlaceJournalsNotTheDayFilesOwn(bool running)
{
    enum class Kind { OtherFile, OtherStore, OlderOwn, Zeroed };
    const struct
    {
        const char* name;
        Kind kind;
        // Of another file: of many pages, the transaction changing some, or
        // of a few, the transaction changing every one.
        bool everyPage;
        // Its copy of page 1's change counter against the day file's.
        int counter;
    } journals[] = {
        {"another file's, some pages, counter equal", Kind::OtherFile, false, 0},
        {"another file's, some pages, counter one below", Kind::OtherFile, false, -1},
        {"another file's, some pages, counter one above", Kind::OtherFile, false, 1},
        {"another file's, every page, counter equal", Kind::OtherFile, true, 0},
        {"another file's, every page, counter one below", Kind::OtherFile, true, -1},
        {"another file's, every page, counter one above", Kind::OtherFile, true, 1},
        {"another store's", Kind::OtherStore, false, 0},
        {"an older one of the same file", Kind::OlderOwn, false, 0},
        {"a zeroed one", Kind::Zeroed, false, 0},
    };
    EmptyStoreFolders();
    for (const DayStore& day : kDayStores) {
        for (const auto& journal : journals) {
            // Before the start nothing tells an older copy's journal from
            // the file's own: rolled in, as SQLite does (the table of
            // journals at a start holds it).
            if (!running && journal.kind == Kind::OlderOwn)
                continue;
            SCOPED_TRACE(std::string(day.name) + (running ? ", while the logger runs, " : ", before the start, ") +
                         journal.name);
            auto [store, file, folder, name, count] = StartDayCase(day);
            // A journal of the file itself, from two commits ago.
            const std::string older = folder + "/older.db";
            if (journal.kind == Kind::OlderOwn || journal.kind == Kind::Zeroed) {
                Poco::File(file).copyTo(older);
                KillWriterBeforeTheJournalGoes(
                    older, {"BEGIN", std::string("UPDATE ") + day.table + " SET sent = 1", "COMMIT"});
                RemoveFile(older);
            }
            AddManyRows(file, day.measurement, kDay);
            Sqlite(file, std::string("UPDATE ") + day.table + " SET sent = 1 WHERE rowid = 1");
            const std::string all = std::string("SELECT rowid, * FROM ") + day.table + " ORDER BY rowid";
            const std::string rows = Sqlite(file, all);
            const std::string kept = Sqlite(file, count);
            if (!running)
                store.reset();

            const std::string placed = file + "-journal";
            switch (journal.kind) {
            case Kind::OtherFile: {
                const std::string other = folder + "/other.db";
                Sqlite(other, Sqlite(file, "SELECT sql FROM sqlite_master WHERE type = 'table'"));
                Sqlite(other, MarkedRowsSql(day.measurement, journal.everyPage ? 10 : 300));
                SetChangeCounter(other, ChangeCounter(file) + static_cast<std::uint32_t>(journal.counter));
                KillWriterBeforeTheJournalGoes(
                    other, {"BEGIN",
                            std::string("UPDATE ") + day.table + " SET sent = 1" +
                                (journal.everyPage ? "" : " WHERE rowid % 100 = 0"),
                            journal.everyPage ? ManyRowsSql(day.measurement, 1) : "SELECT 1", "COMMIT"});
                Poco::File(other + "-journal").renameTo(placed);
                RemoveFile(other);
                break;
            }
            case Kind::OtherStore:
                ForeignJournal(file, day.measurement, kDay);
                break;
            case Kind::OlderOwn:
            case Kind::Zeroed:
                Poco::File(older + "-journal").renameTo(placed);
                if (journal.kind == Kind::Zeroed) {
                    std::fstream zeroed(placed, std::ios::in | std::ios::out | std::ios::binary);
                    zeroed.write(std::string(512, '\0').data(), 512);
                }
                break;
            }
            ASSERT_TRUE(FileUtil::Exists(placed));

            std::string text;
            {
                LogCapture log;
                if (!running)
                    store = day.make();
                day.write(store.get(), 2);
                text = log.Text();
            }
            const std::string errors = ErrorLines(text);
            const std::string aside = OnlyEntry(folder, name + "-journal.foreign-");
            if (journal.kind == Kind::Zeroed) {
                // SQLite never rolls it in: left, and replaced at the
                // next commit.
                EXPECT_EQ("", errors) << text;
                EXPECT_TRUE(aside.empty()) << aside;
            } else {
                EXPECT_EQ(1u, Count(errors, "[ERROR]")) << text;
                EXPECT_NE(std::string::npos, errors.find("Journal not of this database set aside. [" + file))
                    << text;
                EXPECT_FALSE(aside.empty()) << text;
            }
            // The day's rows, and the next ones.
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            EXPECT_EQ(day.table, Sqlite(file, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"));
            EXPECT_EQ(std::to_string(std::stoi(kept) + 5), Sqlite(file, count)) << text;
            EXPECT_EQ(rows, Sqlite(file, all + " LIMIT " + kept));
            EXPECT_FALSE(FileUtil::Exists(placed));
            store.reset();
            EmptyFolder(folder);
        }
    }
}

// The rolled-in copy of a day file is judged by its rows as well: a day
// file that already holds rows of other days (a restore, an older version's
// writes) or times stored as NULL or a BLOB still has its own journal of a
// write cut short rolled in, whatever that write changed of them.
TEST(StoreConnectionTest, ADayFilesOwnJournalIsRolledInWhateverDaysItsRowsAlreadyHold)
{
    EmptyStoreFolders();
    for (const DayStore& day : kDayStores) {
        SCOPED_TRACE(day.name);
        auto [store, file, folder, name, count] = StartDayCase(day);
        if (day.measurement)
            Sqlite(file, "INSERT INTO measurement_log VALUES ('0199019001', '2023-11-20 10:00:00', '0199', '01', "
                         "'9001', 1, 2, 3, 1, 0), ('0199019002', NULL, '0199', '01', '9002', 1, 2, 3, 1, 0), "
                         "('0199019003', CAST('2024-03-05 10:00:00' AS BLOB), '0199', '01', '9003', 1, 2, 3, 1, 0)");
        else
            Sqlite(file, "INSERT INTO status_log (time, errorLevel, physicalId, sent) VALUES ('2023-11-20 10:00:00', "
                         "'2', '0199', 0), (NULL, '2', '0199', 0), (CAST('2024-03-05 10:00:00' AS BLOB), '2', '0199', 0)");
        store.reset();
        // The logger's own writes: marks sent and new rows of the day.
        KillWriterInTransaction(file, std::string("UPDATE ") + day.table + " SET sent = 1;\n" +
                                          ManyRowsSql(day.measurement, 600));
        const std::string reference = folder + "/reference.db";
        Poco::File(file).copyTo(reference);
        Poco::File(file + "-journal").copyTo(reference + "-journal");
        const std::string all = std::string("SELECT rowid, * FROM ") + day.table + " ORDER BY rowid";
        const std::string expected = Sqlite(reference, all);
        RemoveFile(reference);

        std::string text;
        {
            LogCapture log;
            store = day.make();
            day.write(store.get(), 2);
            text = log.Text();
        }
        EXPECT_EQ("", ErrorLines(text)) << text;
        EXPECT_TRUE(OnlyEntry(folder, name + "-journal.foreign-").empty()) << text;
        EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
        EXPECT_EQ(expected, Sqlite(file, all + " LIMIT 8"));
        EXPECT_EQ("13", Sqlite(file, count)) << text;
        store.reset();
        EmptyFolder(folder);
    }
}

// A file kept in use after a side file was judged beside it was checked by
// the quick check alone (a journal rolled in at a start), or not at all (a
// journal set aside while in use): an index missing rows, which a cut write
// can leave and the quick check does not read, went unnoticed. Here the file
// holds such an index, and its own journal is rolled in at a start, or
// another's set aside while it is in use: the full check finds it damaged.
TEST(StoreConnectionTest, AFileBesideWhichASideFileWasJudgedIsCheckedWhole)
{
    EmptyStoreFolders();
    for (const DayStore& day : kDayStores) {
        for (const bool running : {false, true}) {
            SCOPED_TRACE(std::string(day.name) + (running ? ", another's journal while in use" : ", its own at a start"));
            auto [store, file, folder, name, count] = StartDayCase(day);
            AddManyRows(file, day.measurement, kDay);
            // An index that no longer says what its entries are.
            const std::string index = std::string(day.table) + "_torn";
            Sqlite(file, "CREATE INDEX " + index + " ON " + day.table + " (time) WHERE sent = 0");
            Sqlite(file, "UPDATE " + std::string(day.table) + " SET sent = 1 WHERE rowid % 2 = 0");
            Sqlite(file, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'sent = 0', "
                         "'sent = 1') WHERE name = '" + index + "'");
            ASSERT_EQ("ok", Sqlite(file, "PRAGMA quick_check"));
            ASSERT_NE("ok", Sqlite(file, "PRAGMA integrity_check(1)"));
            if (running) {
                ForeignJournal(file, day.measurement, kDay);
            } else {
                store.reset();
                KillWriterInTransaction(file, std::string("UPDATE ") + day.table + " SET physicalId = '0198'");
                store = day.make();
            }
            std::string text;
            {
                LogCapture log;
                day.write(store.get(), 2);
                text = log.Text();
            }
            EXPECT_NE(std::string::npos, text.find("integrity_check: ")) << text;
            EXPECT_EQ(1u, Count(text, "Damaged database moved aside. [" + file + "]")) << text;
            EXPECT_FALSE(OnlyEntry(folder, name + ".damaged-").empty()) << text;
            EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
            EXPECT_EQ("5", Sqlite(file, count));
            store.reset();
            EmptyFolder(folder);
        }
    }
}

TEST(StoreConnectionTest, AJournalNotTheDayFilesOwnPlacedBeforeTheStartIsNeverRolledIn)
{
    PlaceJournalsNotTheDayFilesOwn(false);
}

TEST(StoreConnectionTest, AJournalThatAppearsWhileTheLoggerRunsIsNeverRolledIn)
{
    PlaceJournalsNotTheDayFilesOwn(true);
}

// A journal SQLite does not roll in (a zeroed header, as one kept after its
// commit is left) was judged again at every use: the whole day file copied
// at each open or reuse, about 5 GB an hour beside a 5 MB file.
TEST(StoreConnectionTest, AJournalThatIsNotRolledInIsJudgedOnceAndNotCopiedAtEachUse)
{
    EmptyStoreFolders();
    const DayStore& day = kDayStores[0];
    const std::string file = day.file();
    const std::string folder = file.substr(0, file.rfind('/'));
    auto store = std::make_shared<FreshStatusLog>();
    day.write(store.get(), 1);
    // About 5 MB of rows, all sent.
    Sqlite(file, ManyRowsSql(false, 20000));
    Sqlite(file, "UPDATE status_log SET sent = 1 WHERE physicalId = '0199'");
    struct stat info;
    ASSERT_EQ(0, ::stat(file.c_str(), &info));
    ASSERT_LT(4000000, info.st_size);

    // A real journal of the file, its header zeroed.
    const std::string copy = folder + "/copy.db";
    Poco::File(file).copyTo(copy);
    KillWriterInTransaction(copy, "UPDATE status_log SET sent = 0 WHERE rowid < 100");
    {
        std::fstream journal(copy + "-journal", std::ios::in | std::ios::out | std::ios::binary);
        journal.write(std::string(512, '\0').data(), 512);
    }
    Poco::File(copy + "-journal").copyTo(file + "-journal");
    RemoveFile(copy + "-journal");
    RemoveFile(copy);

    const TimeStamp from = At("2024-03-05 00:00:00");
    const TimeStamp to = At("2024-03-05 23:59:59");
    constexpr int kUses = 10;
    std::string text;
    long long written = 0;
    {
        LogCapture log;
        const long long before = BytesWritten();
        for (int use = 0; use < kUses; ++use) {
            StatusLogDataList rows;
            EXPECT_TRUE(store->GetUnsentDataFromDateList(from, to, rows));
            EXPECT_EQ(5u, rows.size());
        }
        written = BytesWritten() - before;
        text = log.Text();
    }
    std::printf("bytes written per use beside a %lld-byte day file: %lld\n", static_cast<long long>(info.st_size),
                written / kUses);
    // No copy of the file: far less than one page per use.
    EXPECT_GT(4096, written / kUses);
    EXPECT_EQ("", ErrorLines(text)) << text;
    // Left where it is: SQLite ignores it, and the next commit replaces it.
    EXPECT_TRUE(FileUtil::Exists(file + "-journal"));
    day.write(store.get(), 2);
    EXPECT_FALSE(FileUtil::Exists(file + "-journal"));
    EXPECT_EQ("10", Sqlite(file, "SELECT COUNT(*) FROM status_log WHERE physicalId = '0101'"));
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
    store.reset();
    EmptyFolder(folder);
}

// Clears the immutable flag of a file when it goes.
class ScopedImmutable
{
public:
    explicit ScopedImmutable(std::string file) : file_(std::move(file))
    {
        set_ = ProcessRunner::Run("/usr/bin/chattr", {"+i", file_}) == 0;
    }
    ~ScopedImmutable() { Clear(); }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool IsSet() const { return set_; }
    void Clear()
    {
        if (set_)
            ProcessRunner::Run("/usr/bin/chattr", {"-i", file_});
        set_ = false;
    }

private:
    std::string file_;
    bool set_ = false;
};

// A day file replaced by a folder, or made immutable, gave one Error line
// per row (8 in 8 s, 17 in 8 s) instead of one while the path stayed
// unusable.
TEST(StoreConnectionTest, AnUnusableDayFileGivesOneErrorLinePerEpisodeAndOneLineWhenWritingResumes)
{
    enum class Fault { Folder, Immutable };
    const struct
    {
        const char* name;
        Fault fault;
    } faults[] = {{"replaced by a folder", Fault::Folder}, {"made immutable", Fault::Immutable}};
    EmptyStoreFolders();
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const DayStore& day = kDayStores[0];
        const std::string file = day.file();
        const std::string folder = file.substr(0, file.rfind('/'));
        auto store = std::make_shared<FreshStatusLog>();
        day.write(store.get(), 1);
        std::unique_ptr<ScopedImmutable> immutable;
        if (fault.fault == Fault::Folder) {
            RemoveFile(file);
            Poco::File(file).createDirectories();
        } else {
            immutable = std::make_unique<ScopedImmutable>(file);
            if (!immutable->IsSet()) {
                std::printf("chattr cannot make files immutable here; case skipped\n");
                continue;
            }
        }
        std::string text;
        {
            LogCapture log;
            for (int row = 0; row < 8; ++row) {
                const TimeStamp time = At(BatchTime(2, row));
                EXPECT_FALSE(store->InsertStatusLogData(&time, "2", "0101", "E2", "", "", ""));
            }
            text = log.Text();
        }
        const std::string errors = ErrorLines(text);
        // The file's change, then the path that does not open: no line per
        // row.
        EXPECT_LE(1u, Count(errors, "[ERROR]")) << text;
        EXPECT_GE(2u, Count(errors, "[ERROR]")) << text;
        EXPECT_NE(std::string::npos, errors.find(file)) << text;
        EXPECT_EQ(8u, store->GetPendingCount());

        if (fault.fault == Fault::Folder)
            Poco::File(file).remove(true);
        else
            immutable->Clear();
        {
            LogCapture log;
            const TimeStamp time = At(BatchTime(3, 0));
            EXPECT_TRUE(store->InsertStatusLogData(&time, "2", "0101", "E3", "", "", ""));
            text = log.Text();
        }
        EXPECT_EQ("", ErrorLines(text)) << text;
        EXPECT_EQ(1u, Count(text, "Database file usable again. [" + file + "]")) << text;
        EXPECT_EQ(0u, store->GetPendingCount());
        EXPECT_EQ("8", Sqlite(file, "SELECT COUNT(*) FROM status_log WHERE errorCode = 'E2'"));
        EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
        store.reset();
        EmptyFolder(folder);
    }
}

// The first opening of each day file in the run ran SQLite's quick check over
// the whole file, so a summary send that opened 90 day files checked them all
// at once. A deferred opening leaves the check to the next opening that asks
// for it; the settings' index is made at the opening either way, and one that
// cannot be made is told once and leaves the file usable.
TEST(StoreConnectionTest, ADeferredOpeningLeavesTheCheckToTheNextOpeningThatAsksForIt)
{
    TempDir dir;
    const std::string path = dir / "store.db";
    // Another store's table fails the check.
    Sqlite(path, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1); CREATE TABLE other (b INTEGER)");
    StoreConnection::Settings settings;
    settings.tag = "TestStore";
    settings.table = "t";
    settings.columns = "a INTEGER";
    settings.indexes = {"CREATE INDEX IF NOT EXISTS t_a ON t (a)", "CREATE INDEX IF NOT EXISTS t_c ON t (c)"};
    StoreConnection connection(settings);
    LogCapture log;
    DbReports reports;
    for (int use = 0; use < 2; ++use) {
        ASSERT_TRUE(connection.Open(path, StoreConnection::Check::Deferred));
        // A fresh connection each time: each opening makes the indexes again.
        connection.Close();
    }
    EXPECT_EQ(0u, connection.GetMovedAsideCount());
    EXPECT_EQ("1", Sqlite(path, "SELECT a FROM t"));
    EXPECT_EQ("t_a", Sqlite(path, "SELECT name FROM sqlite_master WHERE type = 'index'"));
    ASSERT_TRUE(connection.Open(path, StoreConnection::Check::Deferred));
    // Open on the file, not yet checked: the check is made now.
    ASSERT_TRUE(connection.Open(path));
    EXPECT_EQ(1u, connection.GetMovedAsideCount());
    EXPECT_EQ("", Sqlite(path, "SELECT a FROM t"));
    const std::string text = log.Text();
    EXPECT_EQ(1u, Count(text, "[WARN] TestStore Index not made, reads scan the table. [" + path + "]")) << text;
    EXPECT_EQ(1u, Count(text, "Damaged database moved aside.")) << text;
}

TEST(StoreConnectionTest, AHeldConnectionsPageCacheStaysWithinItsBoundWhileTheFileGrows)
{
    TempDir dir;
    const std::string path = dir / "store.db";
    StoreConnection::Settings settings;
    settings.tag = "TestStore";
    settings.table = "t";
    settings.columns = "a INTEGER, b BLOB";
    settings.reuse = StoreConnection::Reuse::SamePath;
    StoreConnection connection(settings);
    // A page is the page and a header of its own in the cache.
    const int bound = StoreConnection::kCacheKiB * 1024 * 5 / 4;
    int rows = 0, most = 0;
    // 40 writes of 25 rows of 1 KiB: a 1 MiB file, each write followed by a
    // read of the whole table on the one held connection.
    using namespace Poco::Data::Keywords;
    for (int write = 0; write < 40; ++write) {
        // The write opens the path (the held connection after the first).
        ASSERT_TRUE(connection.WriteInTransaction(path, "Test", [&](Poco::Data::Session& session) {
            for (int row = 0; row < 25; ++row, ++rows)
                session << "INSERT INTO t VALUES (?, zeroblob(1024))", use(rows), now;
            return true;
        }));
        Poco::Int64 bytes = 0;
        connection.GetSession() << "SELECT SUM(LENGTH(b)) FROM t", into(bytes), now;
        ASSERT_EQ(static_cast<Poco::Int64>(1024) * rows, bytes);
        int used = 0, highest = 0;
        ASSERT_EQ(SQLITE_OK, ::sqlite3_db_status(Poco::Data::SQLite::Utility::dbHandle(connection.GetSession()),
                                                 SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0));
        most = std::max(most, used);
        EXPECT_LE(used, bound) << "after " << rows << " rows";
    }
    EXPECT_GT(Poco::File(path).getSize(), 1000000u);
    EXPECT_GT(most, bound / 2);
}

// The bound is on what a connection keeps, not on what a transaction may
// change: a transaction's changed pages are not written to the file before
// its commit (each such spill is one more journal sync), whether the store
// writes through WriteInTransaction or its own begin and commit, and the
// commit gives the cache back to its bound.
TEST(StoreConnectionTest, ATransactionKeepsItsChangedPagesUntilItsCommitAndTheCommitGivesThemBack)
{
    TempDir dir;
    const std::string path = dir / "store.db";
    StoreConnection::Settings settings;
    settings.tag = "TestStore";
    settings.table = "t";
    settings.columns = "a INTEGER, b BLOB";
    settings.reuse = StoreConnection::Reuse::SamePath;
    StoreConnection connection(settings);
    const int bound = StoreConnection::kCacheKiB * 1024 * 5 / 4;
    using namespace Poco::Data::Keywords;
    // 1,000 rows of 1 KiB: a 1 MiB transaction, well above the kept cache.
    auto insert = [](Poco::Data::Session& session, int first) {
        for (int row = first; row < first + 1000; ++row)
            session << "INSERT INTO t VALUES (?, zeroblob(1024))", use(row), now;
    };
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the store's own begin and commit" : "WriteInTransaction");
        ASSERT_TRUE(connection.Open(path));
        sqlite3* db = Poco::Data::SQLite::Utility::dbHandle(connection.GetSession());
        int spilled = 0, highest = 0;
        ASSERT_EQ(SQLITE_OK, ::sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_SPILL, &spilled, &highest, 1));
        if (own) {
            Poco::Data::Session& session = connection.GetSession();
            session.begin();
            insert(session, 1000);
            session.commit();
        } else {
            ASSERT_TRUE(connection.WriteInTransaction(path, "Test", [&](Poco::Data::Session& session) {
                insert(session, 0);
                return true;
            }));
        }
        ASSERT_EQ(SQLITE_OK, ::sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_SPILL, &spilled, &highest, 0));
        EXPECT_EQ(0, spilled);
        int used = 0;
        ASSERT_EQ(SQLITE_OK, ::sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0));
        EXPECT_LE(used, bound);
    }
    EXPECT_EQ("2000", Sqlite(path, "SELECT COUNT(*) FROM t"));
}

} // namespace
} // namespace test
} // namespace tarn
