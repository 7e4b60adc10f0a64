// Writing one "ReceiveLog" document of N measurement records, as the summary
// sender builds it on the cloud worker: the record elements, the request
// around them and the text. Goal: time per record stays flat from 10^3 to
// 10^5 records (the fitted complexity is O(N)); "bytes" is the text's size.

#include <benchmark/benchmark.h>

#include "bench_box_root.h"

#include <cstdint>
#include <string>

#include "cloud/document/summary_record_element.h"
#include "cloud/server_send_command_request.h"
#include "cloud/server_send_command_request_creator.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

namespace {

tarn::bench::BenchBoxRoot g_boxRoot;

tarn::PVXMLElementList MakeRecords(std::int64_t count)
{
    tarn::PVXMLElementList records;
    records.reserve(static_cast<std::size_t>(count));
    const std::int64_t start = 1704067200; // 2024-01-01 00:00:00 UTC
    for (std::int64_t i = 0; i < count; ++i) {
        // Twenty items per five-minute period.
        const std::int64_t period = i / 20;
        const std::string commonId = "0101011112" + std::to_string(10 + i % 20);
        auto time = std::make_shared<tarn::TimeStamp>(
            Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(start + period * 300)));
        records.push_back(std::make_shared<tarn::SummaryRecordElement>(static_cast<std::int32_t>(i * 7), "02", 3,
                                                                       static_cast<int>(period + 1), commonId, time));
    }
    return records;
}

void BM_ReceiveLogDocument(benchmark::State& state)
{
    tarn::LoggerLog::SetLogLevel(4);
    const tarn::PVXMLElementList records = MakeRecords(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        tarn::ServerSendCommandRequest::Ptr request = tarn::ServerSendCommandRequestCreator::CreateReceiveLog(records);
        const std::string text = request->GetRequestXml();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReceiveLogDocument)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
