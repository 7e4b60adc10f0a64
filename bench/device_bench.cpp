/*
 * Measures the time and the heap allocations it takes to decode one reply of 100 variables.
 * BuildReply prepares the variables and the raw register bytes once; each iteration then has every
 * variable read its value from those bytes and hand it to a SummingDevice. The global operator new
 * is replaced for the whole program to bump a shared counter, and the difference across the loop
 * gives the allocations per reply.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/device_operation_interface.h"
#include "device/variable/variable_char.h"
#include "device/variable/variable_float.h"
#include "device/variable/variable_int16.h"
#include "device/variable/variable_int32.h"
#include "device/variable/variable_int32s.h"
#include "device/variable/variable_int64.h"
#include "device/variable/variable_uint16.h"
#include "device/variable/variable_uint32.h"
#include "device/variable/variable_uint32s.h"
#include "device/variable/variable_uint64.h"
#include "device/variable/variableinformation.h"

// Counts every allocation of the process, so that a run can tell how many a
// decoded reply costs.
namespace {
// Atomic because operator new can run on any thread. It is constant-initialized, so allocations
// made by other static constructors before main already find it valid.
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a non-null pointer even for size zero. Hence the request for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// The replaced operator new allocates with malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

// Compilers may call this sized form instead of the plain one, so both must be replaced to match
// malloc; free needs no size.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace tarn;

// Takes the values as a summary would, without allocating.
class SummingDevice : public DeviceOperationInterface
{
public:
    void SetMeasurementData(const std::string&, const std::string&, int scaleFactor, double value,
                            const std::string&) override
    {
        sum += value + scaleFactor;
        ++count;
    }

    double sum = 0.0;
    // Grows over all iterations and is never reset; the benchmark divides it by the iteration
    // count at the end.
    long count = 0;
};

// A reply register block of 100 variables of every numeric type, some with
// masks and range bounds, laid out one after another from register 1000.
struct Reply
{
    std::vector<std::shared_ptr<Variableinformation>> variables;
    // Two bytes for each register, the first pair belonging to baseAddress.
    std::vector<unsigned char> data;
    int baseAddress = 1000;
};

std::shared_ptr<Variableinformation> MakeOne(int kind, int address)
{
    const std::string name = "v" + std::to_string(address);
    switch (kind) {
    case 0: return std::make_shared<VariableInt16>(name, "V", -1, "103202", address);
    case 1: return std::make_shared<VariableUInt16>(name, "A", -2, "104202", address);
    case 2: return std::make_shared<VariableInt32>(name, "W", 0, "603202", address);
    case 3: return std::make_shared<VariableUInt32>(name, "Wh", 0, "113202", address);
    case 4: return std::make_shared<VariableInt32S>(name, "W", 0, "605202", address);
    case 5: return std::make_shared<VariableUInt32S>(name, "Wh", 0, "114202", address);
    case 6: return std::make_shared<VariableInt64>(name, "Wh", 0, "115202", address);
    case 7: return std::make_shared<VariableUInt64>(name, "Wh", 0, "116202", address);
    case 8: return std::make_shared<VariableFloat>(name, "Hz", 1, "301202", address);
    default: return std::make_shared<VariableChar>(name, "", 0, "901202", address);
    }
}

Reply BuildReply()
{
    Reply reply;
    int address = reply.baseAddress;
    for (int i = 0; i < 100; ++i) {
        // The kinds repeat every ten variables, so each of them occurs ten times.
        auto variable = MakeOne(i % 10, address);
        auto attributes = std::make_unique<VariableAttributes>();
        // Masks fall on i = 0, 7, 14 up to 98, which reaches every kind because 7 and 10 share no
        // factor. Even i get the 16-bit mask, odd i the 32-bit one.
        if (i % 7 == 0) {
            (*attributes)["bitmask"] = i % 2 == 0 ? "0x7FFF" : "0x0000FFFF";
        }
        // Bounds fall on 20 variables, all of kind 0 or 5. Both bounds and a mask occur at i = 0,
        // 35 and 70.
        if (i % 5 == 0) {
            (*attributes)["minvalue"] = "-100000";
            (*attributes)["maxvalue"] = "1e12";
        }
        variable->SetAttributeMap(std::move(attributes));
        variable->SetBranchNumber(0);
        // A register holds two bytes: sizes of 1 or 2 take one register, 4 takes two and 8 takes
        // four. The next variable starts right behind, so none overlap.
        const int registers = variable->GetByteSize() <= 2 ? 1 : variable->GetByteSize() / 2;
        address += registers;
        reply.variables.push_back(std::move(variable));
    }
    // The address now lies one past the last register, so the difference is the number of
    // registers in the block.
    reply.data.resize(static_cast<size_t>(address - reply.baseAddress) * 2);
    for (size_t i = 0; i < reply.data.size(); ++i) {
        // A fixed pattern keeps runs comparable; the cast keeps the low byte, so i = 7 gives 270
        // and stores 14.
        reply.data[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    return reply;
}

void BM_DecodeReplyOf100Variables(benchmark::State& state)
{
    const Reply reply = BuildReply();
    SummingDevice device;
    // Read after BuildReply so that the setup's allocations stay out of the result.
    const long before = g_allocations.load();
    for (auto _ : state) {
        for (const auto& variable : reply.variables) {
            variable->SetMeasurementData(device, reply.data.data(), reply.data.size(), reply.baseAddress);
        }
        benchmark::DoNotOptimize(device.sum);
    }
    // Must be read before the counters are filled in, since their map entries allocate too.
    const long allocations = g_allocations.load() - before;
    state.counters["allocs_per_reply"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    // Comes to 100 when each variable delivers one value; another figure means the decoding did a
    // different amount of work.
    state.counters["values_per_reply"] =
        benchmark::Counter(static_cast<double>(device.count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeReplyOf100Variables);

} // namespace
