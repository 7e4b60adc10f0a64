// The ECHONET Lite frame steps of one device read: building a Get of 20
// codes, accepting a Get_Res of 40 properties and taking every value out of
// it, and refusing a notification that is no reply.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "echonet/middleware/mid_frame.h"

namespace {

using namespace tarn;

// The three bytes of an ECHONET object code, packed high to low: 0x0EF001 stands as 0x0E, 0xF0,
// 0x01 in the frames below.
constexpr uint32_t kLocal = 0x0EF001;
constexpr uint32_t kBattery = 0x027D01;

// 40 storage-battery codes with their value sizes.
std::vector<std::pair<uint8_t, uint8_t>> BatteryCodes()
{
    // Each pair holds a property code and the size of its value in bytes. The entries add up to
    // exactly 40, so the resize at the end changes nothing; with fewer entries it would append
    // pairs of zeros.
    std::vector<std::pair<uint8_t, uint8_t>> codes;
    for (uint8_t epc = 0xA0; epc <= 0xA5; ++epc) codes.push_back({epc, 4});
    for (uint8_t epc = 0xA6; epc <= 0xA7; ++epc) codes.push_back({epc, 1});
    for (uint8_t epc = 0xA8; epc <= 0xAB; ++epc) codes.push_back({epc, 4});
    codes.push_back({0xC7, 4});
    for (uint8_t epc = 0xC8; epc <= 0xC9; ++epc) codes.push_back({epc, 8});
    for (uint8_t epc = 0xCA; epc <= 0xCB; ++epc) codes.push_back({epc, 4});
    for (uint8_t epc = 0xCC; epc <= 0xCF; ++epc) codes.push_back({epc, 1});
    codes.push_back({0xD0, 4});
    for (uint8_t epc = 0xD1; epc <= 0xD2; ++epc) codes.push_back({epc, 2});
    codes.push_back({0xD3, 4});
    for (uint8_t epc = 0xD4; epc <= 0xD5; ++epc) codes.push_back({epc, 2});
    codes.push_back({0xD6, 4});
    codes.push_back({0xD8, 4});
    for (uint8_t epc = 0xDA; epc <= 0xDB; ++epc) codes.push_back({epc, 1});
    codes.push_back({0xE2, 4});
    codes.push_back({0xE3, 2});
    for (uint8_t epc = 0xE4; epc <= 0xE6; ++epc) codes.push_back({epc, 1});
    for (uint8_t epc = 0xE7; epc <= 0xE8; ++epc) codes.push_back({epc, 4});
    for (uint8_t epc = 0xE9; epc <= 0xEA; ++epc) codes.push_back({epc, 2});
    codes.resize(40);
    return codes;
}

// Builds the reply that answers kGetSent: the same transaction number 0x0001, the two objects
// swapped, and 0x72 for Get_Res where the request has 0x62. The property count is a single byte,
// so the list must stay within 255 codes.
std::vector<unsigned char> GetRes(const std::vector<std::pair<uint8_t, uint8_t>>& codes)
{
    std::vector<unsigned char> frame = {0x10, 0x81, 0x00, 0x01, 0x02, 0x7D, 0x01, 0x0E, 0xF0, 0x01, 0x72,
                                        static_cast<unsigned char>(codes.size())};
    // Each property is its code, its size and that many bytes of 0x01. For the 40 battery codes
    // this gives 12 header bytes, 80 for codes and sizes and 121 of values, 213 in all.
    for (const auto& code : codes) {
        frame.push_back(code.first);
        frame.push_back(code.second);
        frame.insert(frame.end(), code.second, 0x01);
    }
    return frame;
}

// The request the checks compare a frame with. It ends in a property count of zero and lists no
// codes.
const unsigned char kGetSent[] = {0x10, 0x81, 0x00, 0x01, 0x0E, 0xF0, 0x01, 0x02, 0x7D, 0x01, 0x62, 0x00};

void BM_BuildGetOf20Codes(benchmark::State& state)
{
    std::vector<uint8_t> codes;
    for (const auto& code : BatteryCodes()) {
        codes.push_back(code.first);
    }
    // Keeps the first 20 codes, 0xA0 to 0xAB and 0xC7 to 0xCE.
    codes.resize(20);
    unsigned char frame[2048];
    uint16_t length = 0;
    for (auto _ : state) {
        const int result = MidCreateRequest(1, kLocal, kBattery, kMidEsvGet, codes.size(), codes.data(), 0, nullptr,
                                            nullptr, nullptr, frame, sizeof frame, &length);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_BuildGetOf20Codes);

void BM_AcceptAndExtractGetResOf40(benchmark::State& state)
{
    const auto codes = BatteryCodes();
    const std::vector<unsigned char> reply = GetRes(codes);
    unsigned char value[kMidValueSize];
    for (auto _ : state) {
        // The results are ORed together, so the sum stays zero only if the check and all 40
        // extractions return zero, and one test per iteration is enough.
        int result = MidRecvDeviceChk(reply.size(), reply.data(), kGetSent);
        for (const auto& code : codes) {
            uint8_t type = 0;
            size_t size = 0;
            // Every call writes into the same value buffer, so only the last property's bytes
            // remain after the loop.
            result |= MidRecvDevicePropGet(reply.data(), reply.size(), code.first, &type, &size, value, nullptr);
        }
        if (result != 0) {
            state.SkipWithError("a property was not taken");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_AcceptAndExtractGetResOf40);

void BM_RefuseNotification(benchmark::State& state)
{
    // Has the same two objects as the expected reply but differs in the transaction number, 0
    // instead of 1, and in the service code, 0x73 instead of 0x72. It carries one property, 0x80,
    // with a one-byte value.
    const unsigned char inf[] = {0x10, 0x81, 0x00, 0x00, 0x02, 0x7D, 0x01, 0x0E, 0xF0, 0x01, 0x73, 0x01, 0x80,
                                 0x01, 0x30};
    for (auto _ : state) {
        benchmark::DoNotOptimize(MidRecvDeviceChk(sizeof inf, inf, kGetSent));
    }
}
BENCHMARK(BM_RefuseNotification);

} // namespace
