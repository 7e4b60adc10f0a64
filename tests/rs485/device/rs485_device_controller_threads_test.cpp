#include "device_controller_support.h"

#include "rs485/device/communication_error_rate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarn {
namespace test {
namespace {

// The channel's threads handle cycles while the summary timer writes the
// error rates and commands set requests and read the device's state; run
// under ThreadSanitizer this shows the shared fields are guarded.
TEST(RS485DeviceControllerThreadsTest, CyclesRatesAndRequestsFromOtherThreads)
{
    Device device(LoadFixture(kRtuPcsFile));
    const Slot good = ReplySlot(PcsReply());
    const Slot timeout = ReplySlot({}, 0x04);
    constexpr int kCycles = 2000;
    std::atomic<bool> done{false};
    test::LogCapture capture(-1);

    std::thread timer([&] {
        while (!done) {
            device.controller->WriteErrorRate(TimeStamp::Now());
        }
    });
    std::thread command([&] {
        int seen = 0;
        while (!done) {
            device.controller->SetBackwardFlowChangedFlag();
            seen += device.controller->HasReceivedData() ? 1 : 0;
            seen += device.controller->GetDeviceError()->IsRaised() ? 1 : 0;
            seen += device.controller->GetOutputRate() == 100 ? 1 : 0;
        }
        (void)seen;
    });
    for (int i = 0; i < kCycles; ++i) {
        device.Cycle(i % 4 == 0 ? timeout : good);
    }
    done = true;
    timer.join();
    command.join();
    EXPECT_TRUE(device.controller->HasReceivedData());
    device.controller->WriteErrorRate(TimeStamp::Now());
    const auto counts = device.controller->GetCommunicationErrorRate()->GetCounts();
    EXPECT_EQ(counts.total + counts.attempts, 0u);
}

} // namespace
} // namespace test
} // namespace tarn
