// The figure of what a summary send costs over a full store, not a regular
// test (seeding 90 files takes a minute or more; run it with
// --gtest_also_run_disabled_tests --gtest_filter='SummarySendFigure*'):
// 90 day files of about 5 MB, laid out as the logger writes them (160 items,
// one transaction per five-minute period), all sent but a few rows. Each
// send is driven as the sender does it (read the oldest unsent rows, build
// the ReceiveLog request, exchange it with the cloud stand-in, mark what it
// took) on a store made fresh at each start, with the files out of the page
// cache. It prints, per send, the CPU time of the sending thread, the wall
// time, the longest wait of another thread for the store's lock (a probe
// asking for the cache count every 0.2 ms), the records and the bytes
// written (write calls, and what reached the disk).

#include "cloud/send_summary_log_controller.h"

#include "cloud/sender_test_support.h"
#include "cloud/server_send_command_request_creator.h"
#include "log/logger_log.h"
#include "support/test_support.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;
using namespace Poco::Data::Keywords;

constexpr int kFiles = 90;
constexpr int kDevices = 10;
constexpr int kItemsPerDevice = 16;

class FigureStore : public SummaryDatabase
{
public:
    FigureStore() = default;
};

class FigureSender : public SendSummaryLogController
{
public:
    using SendSummaryLogController::Exchange;
};

double ThreadCpuSeconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "wchar" (bytes handed to write calls) and "write_bytes" (bytes that reached
// the disk) of this process.
void WrittenBytes(std::uint64_t& handed, std::uint64_t& disk)
{
    handed = 0;
    disk = 0;
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "wchar:")
            handed = value;
        else if (name == "write_bytes:")
            disk = value;
    }
}

// Takes the file's pages out of the page cache, as after a start of the box.
void Evict(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A day file as the logger lays it out: one INSERT OR REPLACE transaction per
// five-minute period, every item of every device, all sent.
void Seed(const std::string& path, const TimeStamp& day, bool index)
{
    static const bool registered = (Poco::Data::SQLite::Connector::registerConnector(), true);
    (void)registered;
    Poco::Data::Session session("SQLite", path, 30);
    session << "PRAGMA journal_mode=MEMORY", now;
    session << "PRAGMA synchronous=OFF", now;
    session << "CREATE TABLE IF NOT EXISTS measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId "
               "VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, "
               "deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) )",
        now;
    if (index)
        session << "CREATE INDEX IF NOT EXISTS measurement_log_unsent ON measurement_log (time, commonId) WHERE "
                   "sent = 0",
            now;
    // Each period's rows in the order the flush writes them, made by SQLite
    // itself: binding them one by one takes minutes in a sanitizer build.
    const std::string rows = "WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < " +
                             std::to_string(kDevices) + "), i(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM i WHERE k < " +
                             std::to_string(kItemsPerDevice - 1) +
                             ") INSERT OR REPLACE INTO measurement_log SELECT printf('%04d01%d', 100 + n, 111201 + k), "
                             "?, printf('%04d', 100 + n), '01', CAST(111201 + k AS TEXT), 1000.0 + ? * 3.125 + k, 2, "
                             "3, n, 1 FROM d, i ORDER BY n, k";
    for (int period = 0; period < 288; ++period) {
        std::string time =
            TimeStamp(day.GetTimestamp() + period * 300LL * Poco::Timestamp::resolution()).ToDateTimeString();
        session.begin();
        session << rows, useRef(time), bind(period), now;
        session.commit();
    }
}

void Sql(const std::string& path, const std::string& statement)
{
    Poco::Data::Session session("SQLite", path, 30);
    session << statement, now;
}

// Samples how long another thread waits for the store's lock.
class LockWatch
{
public:
    explicit LockWatch(SummaryDatabase& store) : store_(store), thread_([this] { Run(); }) {}
    ~LockWatch()
    {
        stop_ = true;
        thread_.join();
    }
    // The longest wait since the last call, in milliseconds.
    double TakeLongest() { return longestMicros_.exchange(0) / 1000.0; }

private:
    void Run()
    {
        while (!stop_) {
            const auto start = std::chrono::steady_clock::now();
            store_.GetCacheCount();
            const long long waited =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            long long longest = longestMicros_.load();
            while (waited > longest && !longestMicros_.compare_exchange_weak(longest, waited)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    SummaryDatabase& store_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> longestMicros_{0};
    std::thread thread_;
};

struct Figure
{
    double cpu = 0, wall = 0, hold = 0;
    std::size_t records = 0, requests = 0;
    std::uint64_t handed = 0, disk = 0;
};

// One send as the sender makes it: requests until the store has none left,
// each marked after its success; a refused request ends the send.
Figure Send(SummaryDatabase& store, FigureSender& sender, LockWatch& watch)
{
    Figure figure;
    std::uint64_t handed = 0, disk = 0;
    WrittenBytes(handed, disk);
    watch.TakeLongest();
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (bool first = true;; first = false) {
        SummaryDatabase::UnsentRows rows;
        if (!store.GetOldestSummaryDataNotSent(SendSummaryLogController::GetBatchSize(), rows)) {
            ADD_FAILURE() << "read failed";
            break;
        }
        if (rows.records.empty() && !first)
            break;
        const PVXMLElementList elements(rows.records.begin(), rows.records.end());
        ++figure.requests;
        const SendRequestResultPtr result = sender.Exchange(ServerSendCommandRequestCreator::CreateReceiveLog(elements));
        if (!result || !result->IsSuccess())
            break;
        figure.records += rows.records.size();
        EXPECT_TRUE(store.UpdateSummaryDataInSent(rows));
        if (!rows.more)
            break;
    }
    figure.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figure.cpu = ThreadCpuSeconds() - cpu;
    figure.hold = watch.TakeLongest();
    std::uint64_t handedAfter = 0, diskAfter = 0;
    WrittenBytes(handedAfter, diskAfter);
    figure.handed = handedAfter - handed;
    figure.disk = diskAfter - disk;
    return figure;
}

void Print(const char* what, const Figure& figure)
{
    std::printf("%-58s cpu %7.1f ms  wall %7.1f ms  lock held <= %6.1f ms  requests %zu  records marked %4zu  "
                "written %7.1f KB (disk %7.1f KB)\n",
                what, figure.cpu * 1000, figure.wall * 1000, figure.hold, figure.requests, figure.records,
                static_cast<double>(figure.handed) / 1024, static_cast<double>(figure.disk) / 1024);
    std::fflush(stdout);
}

class SummarySendFigure : public SummarySendSuite
{
protected:
    void Refuse() { cloud_->SetRule("ReceiveLog", CloudRule(Action::Failure)); }
    void Answer() { cloud_->ClearRules(); }
};

TEST_F(SummarySendFigure, DISABLED_WhatASendCostsOverNinetyDayFilesOfFiveMegabytes)
{
    LoggerLog::SetLogLevel(2);
    const std::string folder = FileUtil::GetInstance()->GetSummaryDirectory();
    std::vector<std::string> files;
    const auto seedStart = std::chrono::steady_clock::now();
    for (int back = kFiles - 1; back >= 0; --back) {
        const TimeStamp day = *TimeStamp::GetDayStart(TimeStamp(), -back);
        const std::string file = folder + "/measurement_log_" + day.Format("%Y%m%d") + ".db";
        Seed(file, day, true);
        files.push_back(file);
    }
    std::uint64_t bytes = 0;
    for (const std::string& file : files)
        bytes += Poco::File(file).getSize();
    std::printf("seeded %d files, %.1f MB each on average, in %.0f s\n", kFiles,
                static_cast<double>(bytes) / kFiles / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count());
    const auto unsend = [&](int every) {
        for (std::size_t f = 0; f < files.size(); f += static_cast<std::size_t>(every))
            Sql(files[f], "UPDATE measurement_log SET sent = 0 WHERE rowid IN (7001, 23001, 41001)");
    };
    const auto start = [&] {
        for (const std::string& file : files)
            Evict(file);
        return std::make_unique<FigureStore>();
    };
    FigureSender sender;

    {
        std::printf("-- 3 unsent rows in every 9th file, 30 in all\n");
        unsend(9);
        auto store = start();
        LockWatch watch(*store);
        Refuse();
        Print("first send after a start, cloud refusing", Send(*store, sender, watch));
        Print("later send, cloud refusing", Send(*store, sender, watch));
        Print("later send, cloud refusing", Send(*store, sender, watch));
        Answer();
        const Figure marked = Send(*store, sender, watch);
        Print("later send, cloud answering", marked);
        EXPECT_EQ(30u, marked.records);
        Print("later send, cloud answering, nothing left", Send(*store, sender, watch));
    }
    {
        std::printf("-- all sent\n");
        auto store = start();
        LockWatch watch(*store);
        Print("first send after a start, cloud answering", Send(*store, sender, watch));
        Print("later send, cloud answering", Send(*store, sender, watch));
    }
    {
        std::printf("-- 3 unsent rows in each of the 90 files, 270 in all\n");
        unsend(1);
        auto store = start();
        LockWatch watch(*store);
        Refuse();
        Print("first send after a start, cloud refusing", Send(*store, sender, watch));
        Print("later send, cloud refusing", Send(*store, sender, watch));
        Answer();
        const Figure marked = Send(*store, sender, watch);
        Print("later send, cloud answering", marked);
        EXPECT_EQ(270u, marked.records);
        if (marked.records > 0)
            std::printf("written per row marked: %.1f KB (disk %.1f KB)\n",
                        static_cast<double>(marked.handed) / 1024 / static_cast<double>(marked.records),
                        static_cast<double>(marked.disk) / 1024 / static_cast<double>(marked.records));
    }
    {
        std::printf("-- files of older logic (no index of the unsent rows), 30 unsent\n");
        for (const std::string& file : files)
            Sql(file, "DROP INDEX IF EXISTS measurement_log_unsent");
        unsend(9);
        auto store = start();
        LockWatch watch(*store);
        Print("first send after a start, cloud answering", Send(*store, sender, watch));
        Print("later send, cloud answering", Send(*store, sender, watch));
    }
    {
        std::printf("-- a day file beside them whose 46,080 rows are unsent, their time a BLOB\n");
        const TimeStamp day = *TimeStamp::GetDayStart(TimeStamp(), -kFiles);
        const std::string odd = folder + "/measurement_log_" + day.Format("%Y%m%d") + ".db";
        Seed(odd, day, true);
        Sql(odd, "UPDATE measurement_log SET time = CAST(time AS BLOB), sent = 0");
        files.push_back(odd);
        auto store = start();
        LockWatch watch(*store);
        std::string text;
        Figure figure;
        {
            LogCapture log(2);
            figure = Send(*store, sender, watch);
            text = log.Text();
        }
        Print("first send after a start, cloud answering", figure);
        std::printf("log lines of the send: %zu\n", Count(text, "\n"));
        Print("later send, cloud answering", Send(*store, sender, watch));
    }
    for (const std::string& file : files)
        EXPECT_EQ("0", TextColumn(file, "SELECT COUNT(*) FROM measurement_log WHERE sent = 0").front()) << file;
}

} // namespace
} // namespace test
} // namespace tarn
