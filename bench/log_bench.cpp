#include <benchmark/benchmark.h>

#include "bench_box_root.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "config/logger_setting_hooks.h"
#include "config/logger_setting_xml_manager.h"
#include "log/log_text.h"
#include "log/logger_log.h"

namespace {

tarn::bench::BenchBoxRoot g_boxRoot;

// Console at WARN, so that Info lines go to InfoLogger.log only and the
// benchmark's own output stays readable; files buffered as on the box.
void StartLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tarn::LoggerSettingHooks::Install();
        tarn::LoggerSettingXmlManager* settings = tarn::LoggerSettingXmlManager::GetInstance();
        settings->SetValue(tarn::kLoggerSettingLogLevel, "2");
        settings->SetValue(tarn::kLoggerSettingEnableInfoLog, "1");
        settings->SetValue(tarn::kLoggerSettingEnableLogBufferedIO, "1");
        tarn::LoggerLog::Init();
    });
}

const std::string kTag = "SummaryManager";
const std::string kMessage = "Start Summary [2024-01-31 12:05:00]";

// A Debug line below the threshold: returns before any text is built.
void BM_DisabledDebugLine(benchmark::State& state)
{
    StartLogs();
    for (auto _ : state)
        tarn::LoggerLog::Debug(kTag, kMessage);
}
BENCHMARK(BM_DisabledDebugLine);

// The guarded form callers use around a message that is costly to build.
void BM_DisabledDebugGuard(benchmark::State& state)
{
    StartLogs();
    int value = 0;
    for (auto _ : state) {
        if (tarn::LoggerLog::IsDebugEnabled())
            tarn::LoggerLog::Debug(kTag, "value [" + std::to_string(value) + "]");
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_DisabledDebugGuard);

// An Info line written to the buffered InfoLogger.log (rolling included).
void BM_EnabledInfoLine(benchmark::State& state)
{
    StartLogs();
    for (auto _ : state)
        tarn::LoggerLog::Info(kTag, kMessage);
    tarn::LoggerLog::FlushLogs();
}
BENCHMARK(BM_EnabledInfoLine);

// The check every line passes: a whole line of printable UTF-8, written as
// it stands.
void BM_PrintableLineCheck(benchmark::State& state)
{
    std::string line;
    while (line.size() + 8 <= tarn::LogText::kMaxLineLength)
        line += "Z\xC3\xA4hler ";
    for (auto _ : state)
        benchmark::DoNotOptimize(tarn::LogText::FitsOneLine(line));
}
BENCHMARK(BM_PrintableLineCheck);

// A megabyte of control bytes: only the escaped part that is kept is built.
void BM_EscapedLineOfAMegabyte(benchmark::State& state)
{
    const std::string text(1024 * 1024, '\x1b');
    for (auto _ : state)
        benchmark::DoNotOptimize(tarn::LogText::OneLine(text));
}
BENCHMARK(BM_EscapedLineOfAMegabyte);

} // namespace
