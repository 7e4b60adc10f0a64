#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/check_sum.h"
#include "common/string_util.h"

namespace {

void BM_Crc16(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> frame(length);
    for (size_t i = 0; i < length; ++i) {
        frame[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    for (auto _ : state) {
        auto crc = tarn::CheckSum::Crc16(frame.data(), frame.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
// A Modbus read request, and a long reply.
BENCHMARK(BM_Crc16)->Arg(8)->Arg(256);

void BM_ToInt(benchmark::State& state)
{
    // Texts as the settings files hold them: decimal, hexadecimal, octal,
    // negative, and a bad value that falls back to its default.
    const std::vector<std::string> texts = {"300000", "0x1F", "010", "-5", "8082", "2147483647", "12a"};
    for (auto _ : state) {
        for (const auto& text : texts) {
            int error = 0;
            benchmark::DoNotOptimize(tarn::StringUtil::ToInt(text, &error));
            benchmark::DoNotOptimize(error);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ToInt);

} // namespace
