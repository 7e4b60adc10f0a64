/*
 * Checks when the channel modes deliver their results and when they end. Tests built on
 * IdleChannel step a mode by hand: they plant results or states on the devices of a stopped
 * channel, call OnDeviceCycleEnd in place of the channel's thread, and ask
 * IsChannelOperationActive whether another cycle follows. In the one-off modes that question can
 * itself move the mode on, so the number and order of calls matter. The last test runs two modes
 * on live threads against a daemon.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "rs485/channel_test_support.h"
#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/state/rs485_channel_state_connection_check.h"
#include "rs485/state/rs485_channel_state_get_serial.h"
#include "rs485/state/rs485_channel_state_logging.h"
#include "rs485/state/rs485_channel_state_reboot.h"
#include "rs485/state/rs485_channel_state_scan.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_o_control.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {
namespace test {
namespace {

// Validity comes first because waiting on a future without a shared state is undefined. The zero
// wait polls without blocking.
template <typename T>
bool IsReady(std::future<T>& future)
{
    return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A channel whose devices exist and whose threads have ended, so that a
// test drives a mode's steps by hand on it. Its one cycle fails (no daemon).
class IdleChannel
{
public:
    explicit IdleChannel(const std::vector<ChannelDevice>& devices)
        : controller(MakeChannel(1, kSerialBaudCode, devices))
    {
        DaemonStandIn::UseSocket(nowhere_ / "none.sock");
        // The controller takes over the mode, so a reference is kept to watch its counter; moving
        // the unique_ptr leaves the object where it is. Stopping after the first counted cycle end
        // leaves the devices in place and no thread competing with the test for them.
        auto mode = std::make_unique<CountingMode>(&state_, false, 1);
        CountingMode& counting = *mode;
        controller.SetChannelState(std::move(mode));
        controller.Start();
        EXPECT_TRUE(WaitUntil([&] { return counting.ends >= 1; }));
        controller.Stop();
    }
    RS485DeviceController& Device(size_t i) { return *controller.GetDeviceControllers()->at(i); }

    RS485ChannelController controller;

private:
    TempDir nowhere_;
    RecordingState state_;
};

class RS485ChannelStateTest : public ::testing::Test
{
protected:
    // A failed assertion in SetUp skips the test body, so no channel is built from a null
    // definition.
    void SetUp() override
    {
        pcs_ = LoadDefinition(kRtuPcsFixture);
        meter_ = LoadDefinition(kTcpMeterFixture);
        ASSERT_TRUE(pcs_ && meter_);
    }

    std::shared_ptr<DeviceOperation> pcs_;
    std::shared_ptr<DeviceOperation> meter_;
};

TEST_F(RS485ChannelStateTest, LoggingStartsDevicesWaitingForRecoveryDuringARelayTrip)
{
    RS485ChannelStateLogging mode;
    IdleChannel channel({{pcs_, At(1)}});
    EXPECT_TRUE(mode.IsLoggingState(channel.controller));
    EXPECT_TRUE(mode.IsChannelOperationActive(channel.controller));
    // Backward-flow state 0 starts devices in logging, while both 1 and 2 start them waiting for
    // recovery. The states are shared instances, so comparing pointers is enough.
    const std::vector<std::pair<int, RS485DeviceState*>> cases = {
        {0, RS485DeviceStateLogging::GetInstance()},
        {2, RS485DeviceStateWaitingForRecovery::GetInstance()},
        {1, RS485DeviceStateWaitingForRecovery::GetInstance()},
    };
    for (const auto& c : cases) {
        TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(c.first);
        EXPECT_EQ(c.second, mode.FirstDeviceState()) << "backward-flow state " << c.first;
    }
    // The manager is a singleton, so the last state of the loop would otherwise carry over into
    // later tests of the same process.
    TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(0);
}

TEST_F(RS485ChannelStateTest, GetSerialDeliversTheFirstDevicesResultOnce)
{
    IdleChannel channel({{pcs_, At(1)}, {pcs_, At(2)}});
    RS485ChannelStateGetSerial mode;
    auto future = mode.GetResult()->GetFuture();
    // A second request yields an invalid future, where a bare std::promise would throw.
    EXPECT_FALSE(mode.GetResult()->GetFuture().valid()) << "one future only";
    // The second device gets its result first, so receiving OTHER would mean the mode went by
    // arrival and not by position in the channel.
    channel.Device(1).SetSerialResult(std::make_shared<RS485DeviceSerialResult>("OTHER", 0));
    channel.Device(0).SetSerialResult(std::make_shared<RS485DeviceSerialResult>("TP5K0001", 0));
    mode.OnDeviceCycleEnd(channel.controller);
    channel.Device(0).SetSerialResult(std::make_shared<RS485DeviceSerialResult>("LATER", 0));
    mode.OnDeviceCycleEnd(channel.controller); // ignored
    ASSERT_TRUE(IsReady(future));
    const auto result = future.get();
    ASSERT_TRUE(result);
    EXPECT_EQ("TP5K0001", result->GetSerial());
    // No cycle end lies between these two calls, yet the answer changes: the first allows the one
    // cycle the mode needs, the second ends it. A caller should therefore ask once per cycle.
    EXPECT_TRUE(mode.IsChannelOperationActive(channel.controller));
    EXPECT_FALSE(mode.IsChannelOperationActive(channel.controller));
    EXPECT_FALSE(mode.IsLoggingState(channel.controller));
}

TEST_F(RS485ChannelStateTest, ScanPhases)
{
    struct Case
    {
        const char* name;
        bool pcs;          // the PCS definition has a "serial" operation, the meter's not
        bool info;         // the device holds scan information
        int deliveredAfter; // cycles; the result code then
        int code;
        std::string serial;
    };
    // Scan information alone completes a device without a serial operation in one cycle. With the
    // operation, a second cycle is needed to add the serial. Without scan information there is no
    // device to ask, so the PCS row also ends after one cycle, with the no-device code.
    const std::vector<Case> cases = {
        {"no serial operation", false, true, 1, 0, ""},
        {"serial operation: serial read in the second cycle", true, true, 2, 0, "TP5K0001"},
        {"no device found", true, false, 1, RS485ChannelStateScan::kNoDeviceResult, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.name);
        IdleChannel channel({{c.pcs ? pcs_ : meter_, At(1)}});
        RS485ChannelStateScan mode;
        auto future = mode.GetResult()->GetFuture();
        if (c.info) {
            channel.Device(0).SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, 0));
        }
        int cycles = 0;
        // At most two cycles are expected; the limit of five keeps a mode that does not end from
        // hanging the test.
        while (mode.IsChannelOperationActive(channel.controller) && cycles < 5) {
            ++cycles;
            EXPECT_FALSE(IsReady(future)) << "delivered before cycle " << cycles;
            // On the first pass no serial result exists yet, so the PCS row must hold its scan
            // information back. On the second pass the serial planted below is there and the
            // delivery follows.
            mode.OnDeviceCycleEnd(channel.controller);
            // The serial read of the second cycle.
            channel.Device(0).SetSerialResult(std::make_shared<RS485DeviceSerialResult>("TP5K0001", 0));
        }
        EXPECT_EQ(c.deliveredAfter, cycles);
        ASSERT_TRUE(IsReady(future));
        const auto info = future.get();
        // Finding no device is reported through the code of a real object, not through a null
        // pointer.
        ASSERT_TRUE(info);
        EXPECT_EQ(c.code, info->GetResult());
        EXPECT_EQ(c.serial, info->GetSerial());
    }
}

// Part of the caller's contract: one entry per device, channel by channel.
TEST_F(RS485ChannelStateTest, ConnectionCheckReportsEveryDevice)
{
    IdleChannel channel({{pcs_, At(1)}, {pcs_, At(2)}, {meter_, At(7)}});
    RS485ChannelStateConnectionCheck mode;
    auto future = mode.GetResult()->GetFuture();
    // Index 1 is the device at address 2. The other two get no result, yet must appear in the list
    // as not connected, with channel number and address filled in.
    channel.Device(1).SetConnectionResult(std::make_shared<RS485DeviceConnectionResult>(1, 2, true));
    mode.OnDeviceCycleEnd(channel.controller);
    ASSERT_TRUE(IsReady(future));
    const auto results = future.get();
    ASSERT_TRUE(results);
    ASSERT_EQ(3u, results->size());
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {2, true}, {7, false}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(1, results->at(i)->GetChannelNumber()) << i;
        EXPECT_EQ(expected[i].first, results->at(i)->GetAddress()) << i;
        EXPECT_EQ(expected[i].second, results->at(i)->IsConnected()) << i;
    }
    EXPECT_TRUE(mode.IsChannelOperationActive(channel.controller));
    EXPECT_FALSE(mode.IsChannelOperationActive(channel.controller));
}

// A PCS without an "O-control" sequence (nothing to write, so it never
// left output control) held the reboot for all ten attempts: it takes no
// part.
TEST_F(RS485ChannelStateTest, RebootEndsWhenEveryPcsHasLeftOutputControlOrAfterTenAttempts)
{
    TempDir dir;
    std::string text = ReadTextFile(FixturePath("devices/" + kRtuPcsFixture));
    const size_t from = text.find("<lggrdev:OperationSequence Mode=\"O-control\"");
    const std::string end = "</lggrdev:OperationSequence>";
    ASSERT_NE(from, std::string::npos);
    // Erases from the opening tag through the end of the first closing tag after it, so the rest
    // stays well-formed XML.
    text.erase(from, text.find(end, from) + end.size() - from);
    ASSERT_TRUE(WriteTextFile(dir / "no_o_control.xml", text));
    const auto plain = DeviceOperationFactory::CreateDeviceOperation("0102", dir / "no_o_control.xml");
    ASSERT_TRUE(plain);
    struct Case
    {
        const char* name;
        int leaveAfter; // cycles after which the first PCS (and the second, with a sequence) leave; 0 never
        bool secondHasSequence;
        int done;
    };
    // In the last row the second device stays in output control throughout. Were it counted, the
    // mode would run to ten cycles instead of ending at three.
    for (const Case& c : std::vector<Case>{{"both leave after the third cycle", 3, true, 3},
                                           {"they never leave", 0, true, 10},
                                           {"the second has no sequence", 3, false, 3}}) {
        SCOPED_TRACE(c.name);
        IdleChannel channel({{pcs_, At(1)}, {c.secondHasSequence ? pcs_ : plain, At(2)}});
        RS485ChannelStateReboot mode;
        for (size_t i = 0; i < 2; ++i) {
            // No thread is running to put the devices into the mode's first state, so the test
            // does it.
            channel.Device(i).SetState(mode.FirstDeviceState());
        }
        EXPECT_EQ(RS485DeviceStateOControl::GetInstance(), mode.FirstDeviceState());
        int cycles = 0;
        do {
            ++cycles;
            // Counting starts at 1, so a leaveAfter of 0 never matches. With 3, the devices change
            // state just before the third cycle end, which finds them gone, and the loop stops
            // with cycles at 3.
            if (cycles == c.leaveAfter) {
                channel.Device(0).SetState(RS485DeviceStateLogging::GetInstance());
                if (c.secondHasSequence) {
                    channel.Device(1).SetState(RS485DeviceStateLogging::GetInstance());
                }
            }
            EXPECT_FALSE(mode.GetResult()->IsDone());
            // The limit of 20 lies above the ten attempts, so a mode that overran them would show
            // up as a wrong count and not as a hang.
            mode.OnDeviceCycleEnd(channel.controller);
        } while (mode.IsChannelOperationActive(channel.controller) && cycles < 20);
        EXPECT_EQ(c.done, cycles);
        EXPECT_TRUE(mode.GetResult()->IsDone());
        // The vector keeps its devices for the readers; those that left are not asked again.
        ASSERT_EQ(2u, channel.controller.GetDeviceControllers()->size());
        // The mode takes a device that has left out of the cycle by clearing its state, which also
        // stops it being an access target.
        if (c.leaveAfter != 0) {
            EXPECT_EQ(nullptr, channel.Device(0).GetState());
            EXPECT_FALSE(channel.Device(0).IsAccessTarget());
        }
    }
}

TEST_F(RS485ChannelStateTest, RebootWaitBudget)
{
    IdleChannel channel({{pcs_, At(1)}});
    RS485ChannelController slow(MakeChannel(1, kSerialBaudCode, {}, 5000));
    RS485ChannelStateReboot mode;
    mode.SetupTimeout(slow);
    // Ten attempts at 5000 make 50000, so this budget outlasts them by 5000 and the waiter does
    // not give up before the mode has used its attempts.
    EXPECT_EQ(55000, mode.GetResult()->GetTimeout());

    RebootOControlResult result;
    EXPECT_EQ(RebootOControlResult::kDefaultTimeoutMs, result.GetTimeout());
    // A short timeout replaces the default so that the expiry below takes a quarter of a second.
    result.SetTimeout(250);
    LogCapture log(1);
    // Nobody calls SetDone, so the wait expires and returns 2. Expiry also marks the result as
    // done, as the next check shows.
    EXPECT_EQ(2, result.GetOControlResultResult());
    EXPECT_TRUE(result.IsDone());
    EXPECT_TRUE(log.Contains("[WARN] RebootOControlResult GetOControlResultResult timeout"));

    RebootOControlResult done;
    // Done before the wait begins, so the call returns 0 without using up the default timeout.
    done.SetDone();
    EXPECT_EQ(0, done.GetOControlResultResult());
}

// The modes run in a real controller against the daemon stand-in: the
// one-off modes end by themselves and deliver once.
TEST_F(RS485ChannelStateTest, OneOffModesEndByThemselvesAndDeliver)
{
    DaemonStandIn daemon;
    {
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}, {pcs_, At(2)}}));
        auto mode = std::make_unique<RS485ChannelStateConnectionCheck>();
        // The future is taken while the test still owns the mode; after the move below, this
        // pointer is empty.
        auto future = mode->GetResult()->GetFuture();
        controller.SetChannelState(std::move(mode));
        controller.Start();
        // The bounded wait makes a mode that never delivers fail the test here instead of blocking
        // in get().
        ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::milliseconds(kChannelWaitMs)));
        EXPECT_EQ(2u, future.get()->size());
        controller.Stop();
    }
    {
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
        auto mode = std::make_unique<RS485ChannelStateReboot>();
        // The result belongs to the mode, which the controller owns from SetChannelState on, so
        // this raw pointer is good no longer than the controller's hold on the mode. The timeout
        // is set before the handover, while no thread is using the mode.
        RebootOControlResult* result = mode->GetResult();
        mode->SetupTimeout(controller);
        controller.SetChannelState(std::move(mode));
        controller.Start();
        result->GetOControlResultResult();
        EXPECT_TRUE(result->IsDone());
        controller.Stop();
    }
    // Both controllers talked to this one daemon, so the count covers the two blocks together. It
    // is a lower bound because the number of cycles depends on timing.
    EXPECT_GE(daemon->ExchangeCount(), 2u);
}

} // namespace
} // namespace test
} // namespace tarn
