// A writer process for the crash tests: it commits rows in a loop and writes
// the number of each commit, once it is committed, as one line to
// descriptor 3, until it is killed.
//
//   tarn_store_writer summary <rows per commit> [small-cache]
//   tarn_store_writer ochistory
//   tarn_store_writer orhistory
//   tarn_store_writer transaction <file> <table> <seed> <kill at> <read only>
//
// The transaction mode runs, on a day file of the status log or the
// measurement log, one transaction drawn from the seed (inserts that grow
// the file, updates and deletes, with a cache of one page or the default,
// one or two syncs per journal write) with the sqlite3 library, or (read
// only 1) just a read, which rolls back a hot journal left beside the file.
// It kills itself with SIGKILL just before its <kill at>-th write, sync,
// truncation or removal of a file (0: never) and exits 0 once done, after
// printing how many of those it made.
//
//   tarn_store_writer statements <file> <kill at> <statement>...
//
// runs the statements on the file in the same way.
//
//   tarn_store_writer flush <file> <table> <seed> <rows> <kill after statement> <kill in commit>
//
// runs one transaction shaped like the store's own flush: the store's page
// cache and synchronous FULL, <rows> single-row statements (INSERT OR
// REPLACE, or INSERT for the status log, of rows at the file's day's
// boundaries, the day before at 23:55, days back, the next day's first hour
// and keys the file already holds; UPDATE and DELETE of such keys) drawn
// from the seed. It kills itself right after its <kill after statement>-th
// statement, or at the <kill in commit>-th write, sync, truncation or
// removal of the COMMIT (0: never); done, it prints how many the COMMIT
// made (the last one removes the journal).
//
// small-cache gives the store's connections a cache of one page, so that a
// large write spills into the file before its commit, as on a small device.
// Commit i of the summary store holds the rows of item codes 100000, 100001,
// ... at 2024-01-05 00:00:00 plus i seconds; commit i of a history store is
// one row dated kHistoryBase plus i seconds.

#include "common/time_stamp.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "database/store_connection.h"
#include "database/summary_database.h"

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Report(long commit)
{
    std::string line = std::to_string(commit) + "\n";
    if (::write(3, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::_Exit(3);
}

int RunSummary(int rows)
{
    tarn::SummaryDatabase* store = tarn::SummaryDatabase::GetInstance();
    tarn::TimeStampPtr day = tarn::TimeStamp::ParseDateTimeString("2024-01-05 00:00:00");
    for (long commit = 0; commit < 86400; ++commit) {
        tarn::TimeStamp time(day->GetTimestamp() + commit * 1000000LL);
        for (int row = 0; row < rows; ++row)
            store->AddCacheLogData(time, "0103", "01", std::to_string(100000 + row), 2, 3, 7, row + 0.5);
        store->EndSummary(time, true);
        if (store->GetCacheCount() == 0)
            Report(commit);
    }
    return 0;
}

const std::int64_t kHistoryBase = 1700000000;

int RunOCHistory()
{
    tarn::OCHistoryDatabase* store = tarn::OCHistoryDatabase::GetInstance();
    for (long commit = 0;; ++commit) {
        auto row = std::make_shared<tarn::OutputControlHistoryData>();
        row->date = kHistoryBase + commit;
        row->rate = static_cast<int>(commit % 101);
        if (store->InsertOutputControlHistory({row}))
            Report(commit);
    }
}

int RunORHistory()
{
    tarn::ORHistoryDatabase* store = tarn::ORHistoryDatabase::GetInstance();
    for (long commit = 0;; ++commit) {
        auto row = std::make_shared<tarn::OvgrRprHistoryData>();
        row->error_date = kHistoryBase + commit;
        row->error_type = 1 + static_cast<int>(commit % 3);
        if (store->InsertOvgrRprHistory({row}))
            Report(commit);
    }
}

// A file system that kills the process just before a chosen write, sync,
// truncation or removal.
namespace kill_vfs {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
long g_left = 0;
long g_steps = 0;

void Step()
{
    ++g_steps;
    if (g_left > 0 && --g_left == 0)
        ::raise(SIGKILL);
}

struct File
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->real;
}

int Close(sqlite3_file* file)
{
    return Real(file)->pMethods->xClose(Real(file));
}

int Read(sqlite3_file* file, void* data, int size, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xRead(Real(file), data, size, offset);
}

int Write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset)
{
    Step();
    return Real(file)->pMethods->xWrite(Real(file), data, size, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    Step();
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    Step();
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* arg)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    File* shim = reinterpret_cast<File*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    file->pMethods = rc == SQLITE_OK && shim->real->pMethods != nullptr ? &g_methods : nullptr;
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncFolder)
{
    Step();
    return g_real->xDelete(g_real, name, syncFolder);
}

void Install(long killAt)
{
    g_left = killAt;
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_vfs.zName = "kill";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_methods = sqlite3_io_methods{};
    g_methods.iVersion = 1;
    g_methods.xClose = Close;
    g_methods.xRead = Read;
    g_methods.xWrite = Write;
    g_methods.xTruncate = Truncate;
    g_methods.xSync = Sync;
    g_methods.xFileSize = FileSize;
    g_methods.xLock = Lock;
    g_methods.xUnlock = Unlock;
    g_methods.xCheckReservedLock = CheckReservedLock;
    g_methods.xFileControl = FileControl;
    g_methods.xSectorSize = SectorSize;
    g_methods.xDeviceCharacteristics = DeviceCharacteristics;
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace kill_vfs

void Execute(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string line = sql + ": " + (error != nullptr ? error : "") + "\n";
        if (::write(2, line.data(), line.size()) < 0)
            std::_Exit(5);
        std::_Exit(4);
    }
}

// The day of a day file's name ("..._YYYYMMDD.db") as "YYYY-MM-DD", and the
// day after it; 2024-03-05 for any other name.
void FileDays(const std::string& file, std::string& day, std::string& next)
{
    day = "2024-03-05";
    next = "2024-03-06";
    const std::string::size_type db = file.rfind(".db");
    if (db == std::string::npos || db < 9 || file[db - 9] != '_')
        return;
    const tarn::TimeStampPtr start = tarn::TimeStamp::TryParseCompactString(file.substr(db - 8, 8) + "000000");
    if (!start)
        return;
    day = start->Format("%Y-%m-%d");
    next = tarn::TimeStamp::AddMinutes(*start, 24 * 60)->Format("%Y-%m-%d");
}

// Rows of the store's table from 1 to count, their values drawn from salt,
// at times of the file's day; one in 25 lies in the first hour after it, as
// the period that closes a day is labelled.
std::string InsertSql(const std::string& file, const std::string& table, int count, unsigned salt)
{
    std::string day;
    std::string next;
    FileDays(file, day, next);
    const std::string numbers = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                std::to_string(count) + ") ";
    const std::string s = std::to_string(salt % 100000);
    const std::string text = "substr(replace(hex(zeroblob(130)), '0', char(65 + (x + " + s + ") % 26)), 1, 10 + (x * 37 + " +
                             s + ") % 240)";
    const std::string seconds = table == "measurement_log" ? "00" : "%02d";
    const std::string secondsArg = table == "measurement_log" ? "" : ", (x + " + s + ") % 60";
    const std::string time = "CASE WHEN (x + " + s + ") % 25 = 0 THEN printf('" + next + " 00:%02d:" + seconds +
                             "', x % 60" + secondsArg + ") ELSE printf('" + day + " %02d:%02d:" + seconds +
                             "', (x + " + s + ") % 24, x % 60" + secondsArg + ") END";
    if (table == "measurement_log")
        return numbers + "INSERT OR REPLACE INTO measurement_log SELECT printf('01990190%05d', (x * 7 + " + s +
               ") % 20000), " + time + ", '0199', '01', " + text + ", x * 0.5, 2, 3, 1, 0 FROM n";
    return numbers + "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent) SELECT " +
           time + ", '2', '0199', 'E' || x, " + text + ", 0 FROM n";
}

sqlite3* OpenKilled(const std::string& file, long killAt)
{
    kill_vfs::Install(killAt);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "kill") != SQLITE_OK)
        std::_Exit(3);
    sqlite3_busy_timeout(db, 30000);
    return db;
}

int Done(sqlite3* db)
{
    sqlite3_close(db);
    const std::string line = std::to_string(kill_vfs::g_steps) + "\n";
    return ::write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 5;
}

int RunStatements(const std::string& file, long killAt, char** statements, int count)
{
    sqlite3* db = OpenKilled(file, killAt);
    for (int i = 0; i < count; ++i)
        Execute(db, statements[i]);
    return Done(db);
}

int RunTransaction(const std::string& file, const std::string& table, unsigned seed, long killAt, bool readOnly)
{
    sqlite3* db = OpenKilled(file, killAt);
    if (readOnly) {
        Execute(db, "SELECT COUNT(*) FROM " + table);
        return Done(db);
    }
    std::mt19937 random(seed);
    auto draw = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Execute(db, draw(0, 1) == 0 ? "PRAGMA cache_size=1" : "PRAGMA cache_size=-2000");
    Execute(db, draw(0, 1) == 0 ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    Execute(db, "BEGIN");
    for (int op = draw(1, 4); op > 0; --op) {
        const std::string modulo = std::to_string(draw(2, 7));
        const std::string rest = std::to_string(draw(0, 1));
        switch (draw(0, 3)) {
        case 0:
        case 1:
            Execute(db, InsertSql(file, table, draw(0, 1) == 0 ? draw(1, 40) : draw(200, 1500), seed + op));
            break;
        case 2:
            Execute(db, "UPDATE " + table + " SET sent = 1 - sent WHERE rowid % " + modulo + " = " + rest);
            break;
        default:
            Execute(db, "DELETE FROM " + table + " WHERE rowid % " + modulo + " = " + rest);
            break;
        }
    }
    Execute(db, "COMMIT");
    return Done(db);
}

// A time of the file's day ("YYYY-MM-DD") or near it, as the store's rows
// have them: mostly the day's five-minute boundaries, now and then the day
// before at 23:55, a day back or the next day's first hour.
std::string FlushTime(const std::string& day, std::mt19937& random, bool seconds)
{
    auto draw = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const tarn::TimeStampPtr start = tarn::TimeStamp::ParseDateTimeString(day + " 00:00:00");
    long minutes = 0;
    switch (draw(0, 9)) {
    case 0:
        minutes = -5;
        break;
    case 1:
        minutes = -24 * 60 * draw(1, 30) + draw(0, 287) * 5;
        break;
    case 2:
        minutes = 24 * 60 + draw(0, 11) * 5;
        break;
    default:
        minutes = draw(0, 287) * 5;
        break;
    }
    std::string time = tarn::TimeStamp::AddMinutes(*start, static_cast<int>(minutes))->ToDateTimeString();
    if (seconds)
        time = time.substr(0, 17) + std::to_string(draw(10, 59));
    return time;
}

void Bind(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Step(sqlite3* db, sqlite3_stmt* statement)
{
    if (sqlite3_step(statement) != SQLITE_DONE) {
        const std::string line = std::string("flush: ") + sqlite3_errmsg(db) + "\n";
        if (::write(2, line.data(), line.size()) < 0)
            std::_Exit(5);
        std::_Exit(4);
    }
    sqlite3_reset(statement);
}

int RunFlush(const std::string& file, const std::string& table, unsigned seed, long rows, long killAfter,
             long killInCommit)
{
    sqlite3* db = OpenKilled(file, 0);
    Execute(db, "PRAGMA cache_size=-" + std::to_string(tarn::StoreConnection::kCacheKiB));
    Execute(db, "PRAGMA synchronous=FULL");
    std::string day;
    std::string next;
    FileDays(file, day, next);
    std::mt19937 random(seed);
    auto draw = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool measurement = table == "measurement_log";
    // The keys the file holds, to replace, mark or delete.
    std::vector<std::string> commonIds;
    std::vector<std::string> times;
    {
        sqlite3_stmt* keys = nullptr;
        // Spread over the file, the same at each run on the same file.
        const std::string sql = std::string(measurement ? "SELECT commonId, time" : "SELECT '', time") + " FROM " +
                                table + " ORDER BY (rowid * 7919) % 10007 LIMIT 5000";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &keys, nullptr) != SQLITE_OK)
            std::_Exit(4);
        while (sqlite3_step(keys) == SQLITE_ROW) {
            const unsigned char* id = sqlite3_column_text(keys, 0);
            const unsigned char* time = sqlite3_column_text(keys, 1);
            commonIds.push_back(id != nullptr ? reinterpret_cast<const char*>(id) : "");
            times.push_back(time != nullptr ? reinterpret_cast<const char*>(time) : "");
        }
        sqlite3_finalize(keys);
    }
    const std::string insertSql =
        measurement ? "INSERT OR REPLACE INTO measurement_log VALUES (?, ?, '0101', '01', ?, ?, 2, 3, 1, 0)"
                    : "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent) VALUES (?, "
                      "'2', '0101', ?, ?, 0)";
    const std::string where = measurement ? " WHERE commonId = ? AND time = ?" : " WHERE time = ?";
    const std::string updateSql = "UPDATE " + table + " SET sent = 1 - sent" + where;
    const std::string deleteSql = "DELETE FROM " + table + where;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    if (sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, updateSql.c_str(), -1, &update, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, deleteSql.c_str(), -1, &remove, nullptr) != SQLITE_OK)
        std::_Exit(4);
    Execute(db, "BEGIN");
    for (long row = 1; row <= rows; ++row) {
        const int kind = draw(0, 9);
        const bool known = !times.empty() && (kind >= 7 || draw(0, 3) == 0);
        const std::size_t at = known ? static_cast<std::size_t>(draw(0, static_cast<int>(times.size()) - 1)) : 0;
        const std::string item = std::to_string(111200 + draw(0, 49));
        const std::string commonId = known ? commonIds[at] : "010101" + item;
        const std::string time = known ? times[at] : FlushTime(day, random, !measurement);
        if (kind < 7) {
            if (measurement) {
                Bind(insert, 1, commonId);
                Bind(insert, 2, time);
                Bind(insert, 3, item);
                sqlite3_bind_double(insert, 4, draw(0, 1000000) / 8.0);
            } else {
                Bind(insert, 1, time);
                Bind(insert, 2, "E" + std::to_string(draw(0, 99)));
                const char letter = static_cast<char>('a' + draw(0, 25));
                Bind(insert, 3, std::string(static_cast<std::size_t>(draw(0, 200)), letter));
            }
            Step(db, insert);
        } else {
            sqlite3_stmt* statement = kind < 9 ? update : remove;
            if (measurement) {
                Bind(statement, 1, commonId);
                Bind(statement, 2, time);
            } else {
                Bind(statement, 1, time);
            }
            Step(db, statement);
        }
        if (row == killAfter)
            ::raise(SIGKILL);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(remove);
    // What it prints: the steps of the COMMIT.
    kill_vfs::g_steps = 0;
    kill_vfs::g_left = killInCommit;
    Execute(db, "COMMIT");
    return Done(db);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "flush") == 0)
        return RunFlush(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
                        std::atol(argv[5]), std::atol(argv[6]), std::atol(argv[7]));
    if (argc == 7 && std::strcmp(argv[1], "transaction") == 0)
        return RunTransaction(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
                              std::atol(argv[5]), std::strcmp(argv[6], "1") == 0);
    if (argc >= 4 && std::strcmp(argv[1], "statements") == 0)
        return RunStatements(argv[2], std::atol(argv[3]), argv + 4, argc - 4);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "summary") == 0) {
        if (argc == 4 && std::strcmp(argv[3], "small-cache") == 0) {
            tarn::StoreConnection::SetOpenHookForTest([](Poco::Data::Session& session) {
                session << "PRAGMA cache_size=1", Poco::Data::Keywords::now;
            });
        }
        return RunSummary(std::atoi(argv[2]));
    }
    if (argc == 2 && std::strcmp(argv[1], "ochistory") == 0)
        return RunOCHistory();
    if (argc == 2 && std::strcmp(argv[1], "orhistory") == 0)
        return RunORHistory();
    return 2;
}
