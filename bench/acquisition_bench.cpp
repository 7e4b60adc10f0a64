// A burst of error events while the cloud does not answer: the job worker
// hangs in its exchange (as with a cloud that accepts the connection and
// never replies) while 10^5 events are reported. Reported: the growth of the
// resident memory over the burst, the jobs left waiting and the rows in the
// status log. Arg 1 runs the events through the error manager (the job
// queue is capped); Arg 0 queues every send straight on the channel, as
// the reports did before the cap, for comparison.

#include <benchmark/benchmark.h>

#include "bench_box_root.h"

#include <sqlite3.h>

#include <Poco/Event.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "acquisition/error_manager.h"
#include "acquisition/logger_job_queue.h"
#include "app/runtime/channel.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "database/status_log_data_base.h"
#include "log/logger_log.h"

namespace {

tarn::bench::BenchBoxRoot g_boxRoot;

constexpr int kEvents = 100000;

// The worker's exchange with a cloud that does not answer.
class HangingExchange : public tarn::Request
{
public:
    explicit HangingExchange(Poco::Event& released) : released_(released) {}
    void Execute() override { released_.wait(); }

private:
    Poco::Event& released_;
};

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// Rows of the status-log day files from the day of first to that of last,
// through sqlite3 itself.
long long StoredRows(std::int64_t first, std::int64_t last)
{
    long long total = 0;
    const std::string folder = tarn::FileUtil::GetInstance()->GetStatusLogDirectory();
    for (std::int64_t day = first - first % 86400; day <= last; day += 86400) {
        const tarn::TimeStamp time(Poco::Timestamp(day * 1000000LL));
        const std::string path = folder + "/status_log_" + time.Format("%Y%m%d") + ".db";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM status_log", -1, &count, nullptr) == SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW)
                total += sqlite3_column_int64(count, 0);
            sqlite3_finalize(count);
        }
        sqlite3_close(db);
    }
    return total;
}

void BM_ErrorBurstWhileTheCloudHangs(benchmark::State& state)
{
    const bool throughManager = state.range(0) != 0;
    tarn::LoggerLog::SetLogLevel(2);
    const std::int64_t base = throughManager ? 1704067200 : 1706745600; // 2024-01-01, 2024-02-01
    for (auto _ : state) {
        Poco::Event released;
        long before = 0;
        long after = 0;
        std::size_t waiting = 0;
        {
            tarn::Channel channel(1);
            channel.Start();
            channel.Enqueue(new HangingExchange(released));
            tarn::LoggerJobQueue::SetEnqueuer([&channel](tarn::Request::Ptr job) { channel.Enqueue(std::move(job)); });
            before = ResidentKb();
            for (int i = 0; i < kEvents; ++i) {
                const tarn::TimeStamp time(Poco::Timestamp((base + i) * 1000000LL));
                const std::string code = "E" + std::to_string(i % 1000);
                if (throughManager) {
                    tarn::ErrorManager::GetInstance()->ErrorDetect(time, "2", "0101", code, "", "", 0, "PCS", "1");
                } else {
                    tarn::StatusLogDataBase::GetInstance()->InsertStatusLogData(&time, "2", "0101", code, "", "PCS",
                                                                                "1");
                    channel.Enqueue(new tarn::ErrorManager::SendErrorLogRequest("0101", "2", code, time, "PCS", "1"));
                }
            }
            after = ResidentKb();
            waiting = throughManager ? tarn::LoggerJobQueue::GetQueuedCount() : static_cast<std::size_t>(kEvents);
            tarn::LoggerJobQueue::SetEnqueuer(nullptr);
            // The jobs run now and send nothing: no cloud is configured.
            released.set();
        }
        state.counters["rss_growth_kb"] = static_cast<double>(after - before);
        state.counters["rss_after_kb"] = static_cast<double>(after);
        state.counters["jobs_waiting"] = static_cast<double>(waiting);
    }
    state.counters["rows_stored"] = static_cast<double>(StoredRows(base, base + kEvents - 1));
}
BENCHMARK(BM_ErrorBurstWhileTheCloudHangs)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
