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

#include <Poco/Data/Session.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {
namespace test {

inline const std::string kSqliteTool = "/usr/bin/sqlite3";

// What the sqlite3 tool prints for sql on the file (rows on lines, columns
// separated by "|"), without the last new line.
inline std::string Sqlite(const std::string& path, const std::string& sql)
{
    std::string output;
    int status = ProcessRunner::Run(kSqliteTool, {"-batch", path, sql}, output);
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

} // namespace test
} // namespace tarn
