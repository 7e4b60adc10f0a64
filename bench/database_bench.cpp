// The measurement store's flush against a plain sqlite3 prepared insert of
// the same rows with the same pragmas (rollback journal, synchronous FULL),
// in the same run. Goal: the flush reaches at least 0.8 of the raw rate
// ("ratio").

#include <benchmark/benchmark.h>

#include "bench_box_root.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "config/logger_setting_xml_manager.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

namespace {

tarn::bench::BenchBoxRoot g_boxRoot;

class BenchStore : public tarn::SummaryDatabase
{
public:
    BenchStore() = default;
};

const char* const kCreate =
    "CREATE TABLE IF NOT EXISTS measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
    "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, "
    "sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) )";
// The store's index of the unsent rows, which every insert keeps.
const char* const kIndex =
    "CREATE INDEX IF NOT EXISTS measurement_log_unsent ON measurement_log (time, commonId) WHERE sent = 0";
const char* const kInsert = "INSERT OR REPLACE INTO measurement_log VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The raw baseline, doing what a flush into a new day file does: close the
// previous file, open the day's file with the same pragmas and table
// statement, insert the rows in one transaction.
class RawStore
{
public:
    ~RawStore() { sqlite3_close(db_); }

    bool Insert(const std::string& path, const std::vector<tarn::MeasurementLogDataInfo>& rows)
    {
        sqlite3_close(db_);
        db_ = nullptr;
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            return false;
        sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kCreate, nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kIndex, nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, kInsert, -1, &insert, nullptr);
        bool ok = true;
        for (const tarn::MeasurementLogDataInfo& row : rows) {
            sqlite3_bind_text(insert, 1, row.commonId.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, row.time.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, row.physicalId.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, row.branchNo.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, row.valueId.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 6, row.value);
            sqlite3_bind_int(insert, 7, row.scale);
            sqlite3_bind_int(insert, 8, row.fs);
            sqlite3_bind_int(insert, 9, row.deviceId);
            sqlite3_bind_int(insert, 10, row.sent);
            ok = sqlite3_step(insert) == SQLITE_DONE && ok;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

private:
    sqlite3* db_ = nullptr;
};

// Rows of one period: `count` items of a few devices, values with decimals.
std::vector<tarn::MeasurementLogDataInfo> MakeRows(const tarn::TimeStamp& time, int count)
{
    std::vector<tarn::MeasurementLogDataInfo> rows(count);
    for (int i = 0; i < count; ++i) {
        tarn::MeasurementLogDataInfo& row = rows[i];
        row.physicalId = "01" + std::to_string(10 + i % 20);
        row.branchNo = "01";
        row.valueId = std::to_string(100000 + i);
        row.commonId = row.physicalId + row.branchNo + row.valueId;
        row.time = time.ToDateTimeString();
        row.value = i * 1.375;
        row.scale = 2;
        row.fs = 3;
        row.deviceId = 1 + i % 20;
    }
    return rows;
}

// Each iteration writes one day's file (a fresh file, as the first flush of
// a day does), so the files stay the size a day file has.
void BM_FlushAgainstRawInsert(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    tarn::LoggerLog::SetLogLevel(2); // no Info line per flush on the console
    BenchStore store;
    RawStore raw;
    std::string folder = tarn::FileUtil::GetInstance()->GetSummaryDirectory();
    // Apart from the other sizes' days.
    tarn::TimeStampPtr day = tarn::TimeStamp::ParseDateTimeString(count < 5000 ? "2024-01-01 10:00:00"
                                                                                : "2025-01-01 10:00:00");
    double flushSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        day = tarn::TimeStamp::GetDayStart(*day, 1);
        tarn::TimeStamp time(day->GetTimestamp() + 36000LL * 1000000LL);
        std::vector<tarn::MeasurementLogDataInfo> rows = MakeRows(time, count);
        for (const tarn::MeasurementLogDataInfo& row : rows)
            store.AddCacheLogData(time, row.physicalId, row.branchNo, row.valueId, row.scale, row.fs, row.deviceId,
                                  row.value);
        std::string rawPath = folder + "/raw_" + time.Format("%Y%m%d") + ".db";
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        store.EndSummary(time, true);
        auto flushed = std::chrono::steady_clock::now();
        if (store.GetCacheCount() != 0)
            state.SkipWithError("flush failed");

        state.PauseTiming();
        auto rawStart = std::chrono::steady_clock::now();
        if (!raw.Insert(rawPath, rows))
            state.SkipWithError("raw insert failed");
        auto rawEnd = std::chrono::steady_clock::now();
        state.ResumeTiming();

        flushSeconds += std::chrono::duration<double>(flushed - start).count();
        rawSeconds += std::chrono::duration<double>(rawEnd - rawStart).count();
    }
    double rows = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["flush_rows_per_s"] = rows / flushSeconds;
    state.counters["raw_rows_per_s"] = rows / rawSeconds;
    state.counters["ratio"] = rawSeconds / flushSeconds;
}
BENCHMARK(BM_FlushAgainstRawInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
