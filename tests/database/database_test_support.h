#pragma once

// Helpers of the store tests: the sqlite3 tool as an independent reader,
// the database reports, the openings of the stores, and the store folders.

#include "common/box_fixture.h"
#include "common/file_util.h"
#include "common/process_runner.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "database/store_connection.h"
#include "support/test_support.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {
namespace test {

inline const std::string kSqliteTool = "/usr/bin/sqlite3";

// What the sqlite3 tool prints for sql on the file (rows on lines, columns
// separated by "|"), without the last new line. It waits for a lock a store
// holds for a moment.
inline std::string Sqlite(const std::string& path, const std::string& sql)
{
    std::string output;
    int status = ProcessRunner::Run(kSqliteTool, {"-batch", "-cmd", ".timeout 30000", path, sql}, output);
    EXPECT_EQ(0, status) << "sqlite3 [" << path << "] [" << sql << "]";
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Counts the database system-error reports made while it lives.
class DbReports
{
public:
    DbReports()
    {
        // Reports an earlier test left queued are not this test's.
        SystemErrorHook::SetReporter([](SystemErrorHook::Kind) {});
        SystemErrorHook::SetReporter([this](SystemErrorHook::Kind kind) {
            if (kind == SystemErrorHook::Kind::Database)
                ++count_;
        });
    }
    ~DbReports() { SystemErrorHook::SetReporter(nullptr); }
    DbReports(const DbReports&) = delete;
    DbReports& operator=(const DbReports&) = delete;

    int Count() const { return count_; }

private:
    std::atomic<int> count_{0};
};

// Counts the fresh connections the stores open while it lives (each runs
// the table statement); `extra` runs on each of them first.
class OpenHook
{
public:
    explicit OpenHook(std::function<void(Poco::Data::Session&)> extra = nullptr) : extra_(std::move(extra))
    {
        StoreConnection::SetOpenHookForTest([this](Poco::Data::Session& session) {
            ++count_;
            std::lock_guard<std::mutex> lock(mutex_);
            last_ = std::make_unique<Poco::Data::Session>(session);
            if (extra_)
                extra_(session);
        });
    }
    ~OpenHook() { StoreConnection::SetOpenHookForTest(nullptr); }
    OpenHook(const OpenHook&) = delete;
    OpenHook& operator=(const OpenHook&) = delete;

    int Count() const { return count_; }
    // The connection opened last (a handle on the store's own connection).
    Poco::Data::Session& Last() { return *last_; }

private:
    std::function<void(Poco::Data::Session&)> extra_;
    std::atomic<int> count_{0};
    std::mutex mutex_;
    std::unique_ptr<Poco::Data::Session> last_;
};

// The busy time-out of the stores' new connections while it lives.
class ScopedBusyTimeout
{
public:
    explicit ScopedBusyTimeout(int seconds) { StoreConnection::SetBusyTimeoutForTest(seconds); }
    ~ScopedBusyTimeout() { StoreConnection::SetBusyTimeoutForTest(-1); }
    ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
    ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;
};

// The login time-out of the stores' new connections while it lives (a file
// that does not open is tried that long).
class ScopedLoginTimeout
{
public:
    explicit ScopedLoginTimeout(int seconds) { StoreConnection::SetLoginTimeoutForTest(seconds); }
    ~ScopedLoginTimeout() { StoreConnection::SetLoginTimeoutForTest(-1); }
    ScopedLoginTimeout(const ScopedLoginTimeout&) = delete;
    ScopedLoginTimeout& operator=(const ScopedLoginTimeout&) = delete;
};

// While it lives, the calling thread is held to the files' permission bits
// even when it runs as root: the effective capabilities that override them
// are dropped on this thread only, and given back at the end. Without them
// (not root) it changes nothing.
class ScopedPermissionChecks
{
public:
    ScopedPermissionChecks()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1U << (cap % 32));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ScopedPermissionChecks()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    ScopedPermissionChecks(const ScopedPermissionChecks&) = delete;
    ScopedPermissionChecks& operator=(const ScopedPermissionChecks&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

inline TimeStamp At(const std::string& dateTime)
{
    return *TimeStamp::ParseDateTimeString(dateTime);
}

// A shared time of the given epoch seconds.
inline TimeStampPtr Epoch(std::int64_t seconds)
{
    return std::make_shared<TimeStamp>(Poco::Timestamp(seconds * 1000000));
}

// The entries of a folder, sorted; none when it is missing.
inline std::vector<std::string> ListFiles(const std::string& directory)
{
    std::vector<std::string> names;
    try {
        names = FileUtil::ListDirectory(directory);
    } catch (...) {
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empties a folder (it stays).
inline void EmptyFolder(const std::string& directory)
{
    for (const std::string& name : ListFiles(directory))
        RemoveFile(directory + "/" + name);
}

// The ways a day file can be there and still not open, each made at path
// (over a file that may be there): garbage, a folder, a file (its rows
// kept) without read permission.
struct BadFile
{
    const char* what;
    std::function<void(const std::string& path)> make;
};

inline std::vector<BadFile> BadFiles()
{
    return {
        {"garbage", [](const std::string& path) { ASSERT_TRUE(WriteTextFile(path, std::string(8192, 'g'))); }},
        {"a folder",
         [](const std::string& path) {
             Poco::File file(path);
             if (file.exists())
                 file.remove(true);
             file.createDirectories();
         }},
        {"no read permission",
         [](const std::string& path) {
             if (!Poco::File(path).exists()) {
                 ASSERT_TRUE(WriteTextFile(path, ""));
             }
             ASSERT_EQ(0, ::chmod(path.c_str(), 0200));
         }},
    };
}

// While it lives every insert into the table of the file fails, as on a
// full disk; the store's connection is not touched.
class RefusedInserts
{
public:
    RefusedInserts(std::string file, const std::string& table) : file_(std::move(file))
    {
        Sqlite(file_, "CREATE TRIGGER refuse_inserts BEFORE INSERT ON " + table +
                          " BEGIN SELECT RAISE(ABORT, 'no space left'); END");
    }
    ~RefusedInserts() { Lift(); }
    RefusedInserts(const RefusedInserts&) = delete;
    RefusedInserts& operator=(const RefusedInserts&) = delete;

    // Inserts go in again.
    void Lift()
    {
        if (!lifted_)
            Sqlite(file_, "DROP TRIGGER refuse_inserts");
        lifted_ = true;
    }

private:
    std::string file_;
    bool lifted_ = false;
};

// Removes what BadFiles made at path, and any copy or journal the stores
// set aside from it.
inline void RemoveBadFile(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const std::string& entry : ListFiles(folder)) {
        if (entry == name || entry.rfind(name + ".damaged-", 0) == 0 || entry.rfind(name + ".replaced-", 0) == 0 ||
            entry.rfind(name + "-journal.foreign-", 0) == 0)
            Poco::File(folder + "/" + entry).remove(true);
    }
}

// The entries of folder that a store set aside (a journal not of its file,
// a damaged file, the rows of a replaced one).
inline std::vector<std::string> SetAsideEntries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : ListFiles(folder)) {
        for (const char* infix : {".foreign-", ".damaged-", ".replaced-"}) {
            if (name.find(infix) != std::string::npos)
                found.push_back(name);
        }
    }
    return found;
}

// Rows of the day of a "YYYY-MM-DD" text added with the sqlite3 tool in
// one transaction, enough for a file of many pages.
inline void AddManyRows(const std::string& file, bool measurement, const std::string& day)
{
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) ";
    if (measurement) {
        Sqlite(file, numbers + "INSERT INTO measurement_log SELECT printf('0199019%05d', i), '" + day +
                         " 10:00:00', '0199', '01', printf('9%05d', i), i, 2, 3, 1, 0 FROM n");
    } else {
        Sqlite(file, numbers + "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent) "
                               "SELECT '" + day + " 10:00:00', '2', '0199', 'E' || i, printf('%0200d', i), 0 FROM n");
    }
}

// A hot journal of another store's file placed beside file, as a copy or a
// restore can leave it.
inline void ForeignJournal(const std::string& file, bool measurement, const std::string& day)
{
    const std::string foreign = file + ".foreign";
    Sqlite(foreign, measurement ? "CREATE TABLE status_log (time VARCHAR(19), errorLevel VARCHAR(1), physicalId "
                                  "VARCHAR(4), errorCode VARCHAR(8), errorDetail VARCHAR(255), sent BOOLEAN DEFAULT 0, "
                                  "deviceName VARCHAR(64), deviceNumber VARCHAR(64))"
                                : "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId "
                                  "VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, "
                                  "fs INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time))");
    AddManyRows(foreign, !measurement, day);
    Poco::Data::SQLite::Connector::registerConnector();
    {
        using namespace Poco::Data::Keywords;
        Poco::Data::Session session("SQLite", foreign);
        session << "PRAGMA journal_mode=delete", now;
        // A cache this small spills: the journal is synced, with the schema
        // page first, as it is while a commit runs.
        session << "PRAGMA cache_size=2", now;
        session << "BEGIN", now;
        session << "CREATE TABLE scratch (a INTEGER)", now;
        session << std::string(measurement ? "UPDATE status_log" : "UPDATE measurement_log") + " SET sent = 1", now;
        Poco::File(foreign + "-journal").copyTo(file + "-journal");
        session << "ROLLBACK", now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    RemoveFile(foreign);
}

// The change counter in the header of a database file (bytes 24-27, also
// kept at 92-95 as the counter the header's page count is valid for).
inline std::uint32_t ChangeCounter(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char bytes[4] = {};
    in.seekg(24);
    in.read(reinterpret_cast<char*>(bytes), 4);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           bytes[3];
}

inline void SetChangeCounter(const std::string& file, std::uint32_t counter)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const char bytes[4] = {static_cast<char>(counter >> 24), static_cast<char>(counter >> 16),
                           static_cast<char>(counter >> 8), static_cast<char>(counter)};
    for (const std::streamoff at : {24, 92}) {
        io.seekp(at);
        io.write(bytes, 4);
    }
}

} // namespace test
} // namespace tarn
