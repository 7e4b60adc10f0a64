#include <gtest/gtest.h>

#include <ctif_test.h>

#include <Poco/AutoPtr.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/measurement_device.h"
#include "acquisition/measurement_value.h"
#include "acquisition/measurement_value_manager.h"
#include "acquisition/self_consumption_control.h"
#include "acquisition/summary_channel.h"
#include "common/constants.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "config/logger_setting_xml_manager.h"
#include "rs485/access_block_layout.h"
#include "rs485/channel_test_support.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/rs485_access_request.h"

namespace tarn {
namespace test {
namespace {

using rs485d::ExchangeFault;

// Self-consumption control on or off, from plant settings holding only
// that switch; off again afterwards.
class ScopedSelfConsumption
{
public:
    explicit ScopedSelfConsumption(bool enabled)
    {
        const std::string general = "<general><selfConsumptionControl enabled=\"" + std::string(enabled ? "1" : "0") +
                                    "\"><purchaseMeter>4</purchaseMeter><threshold>30</threshold>"
                                    "<raiseRate>5</raiseRate><loweringRate>10</loweringRate>"
                                    "</selfConsumptionControl></general><deviceList/>";
        // The control takes its switch from the loaded settings, so it is initialised after the
        // load; the last check shows that the switch arrived.
        EXPECT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseText("<logger>" + general + "</logger>")));
        SelfConsumptionControl::GetInstance()->InitSelfConsumptionControl();
        EXPECT_EQ(enabled, SelfConsumptionControl::GetInstance()->IsSelfConsumptionControlEnabled());
    }
    ~ScopedSelfConsumption()
    {
        // Settings with the switch off are loaded and taken over before ReleaseAll, since
        // initialising again is what turns the control off.
        SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseText("<logger><general><selfConsumptionControl enabled=\"0\"/></general></logger>"));
        SelfConsumptionControl::GetInstance()->InitSelfConsumptionControl();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }
    ScopedSelfConsumption(const ScopedSelfConsumption&) = delete;
    ScopedSelfConsumption& operator=(const ScopedSelfConsumption&) = delete;
};

class RS485ChannelControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Frames, forced results and call counts in the contact library outlive a test, so it is
        // reset on both sides of each one.
        ctif_test_reset();
        pcs_ = LoadDefinition(kRtuPcsFixture);
        meter_ = LoadDefinition(kTcpMeterFixture);
        ASSERT_TRUE(pcs_ && meter_);
    }
    void TearDown() override { ctif_test_reset(); }

    // Starts the controller, waits for the mode's cycles, stops it.
    static void RunCycles(RS485ChannelController& controller, CountingMode& mode, int cycles)
    {
        controller.Start();
        // A non-fatal check, so that the controller is stopped even when the wait runs out.
        EXPECT_TRUE(WaitUntil([&] { return mode.ends >= cycles; }));
        controller.Stop();
    }

    // Shared pointers, because one definition serves several devices and controllers in a test.
    std::shared_ptr<DeviceOperation> pcs_;
    std::shared_ptr<DeviceOperation> meter_;
};

TEST_F(RS485ChannelControllerTest, EachCycleSendsOneBlockAndTheValuesReachSummaryAndCatalogue)
{
    DaemonStandIn daemon;
    RecordingState state;
    // The test looks for decoded values; HasReceivedData alone also turns true in tests that leave
    // this off.
    state.decodes = true;
    RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
    auto owned = std::make_unique<CountingMode>(&state, true, 2);
    // Taken before the move: the controller owns the mode afterwards, and this reference is good
    // only for as long as the controller keeps it.
    CountingMode& mode = *owned;
    controller.SetChannelState(std::move(owned));
    RunCycles(controller, mode, 2);

    const std::vector<rs485d::ExchangeRecord> records = daemon->Records();
    ASSERT_GE(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(1, record.channel);
        EXPECT_EQ(1, record.kind);
        EXPECT_EQ(1, record.headerChannel);
        EXPECT_EQ(kSerialBaudCode, record.headerBaud);
        const auto* slot = record.FindSlot(1);
        ASSERT_NE(nullptr, slot) << record.ToLine();
        EXPECT_EQ(1, slot->addressByte);
        EXPECT_EQ(7u, slot->line.size());
        EXPECT_NE(0, slot->line[0]) << "line parameters of the device";
        EXPECT_TRUE(slot->asked);
    }

    const auto& devices = *controller.GetDeviceControllers();
    ASSERT_EQ(1u, devices.size());
    EXPECT_TRUE(devices[0]->HasReceivedData());
    // 5000 W output power of the fixture plant, in the catalogue the
    // maintenance page reads and in the device's summary.
    MeasurementDevice::ValueList catalogued;
    ASSERT_TRUE(MeasurementValueManager::GetInstance()->GetDeviceMeasurementValues(devices[0]->GetPhysicalId(),
                                                                                 kDeviceClassPcs, catalogued));
    // The loops check the item only where they find it, so these flags fail the test when it is
    // missing altogether.
    bool shown = false;
    for (const auto& value : catalogued) {
        if (value && value->GetItemCode() == "111202") {
            shown = true;
            EXPECT_DOUBLE_EQ(5000.0, value->GetValue());
        }
    }
    EXPECT_TRUE(shown);
    const auto summary = devices[0]->GetSummaryDevice()->SnapshotData();
    bool summarised = false;
    for (const auto& entry : summary) {
        summarised = summarised || (entry.second && entry.second->GetItemCode() == "111202");
    }
    EXPECT_TRUE(summarised);
}

// A failed exchange gives the devices nothing, but the cycle still ends:
// the end step runs and the wake-up lets the next cycle start.
TEST_F(RS485ChannelControllerTest, AFailedExchangeIsLoggedAndStillEndsTheCycle)
{
    struct Case
    {
        const char* name;
        bool daemonRuns;
        int statusWord;
        std::string line;
    };
    // There are two levels of failure. With status word 3 the exchange itself worked, so
    // error_code is 0 and status carries the word. With no listener the exchange fails with -2 and
    // there is no word to report, so status is 0.
    const std::vector<Case> cases = {
        {"daemon status word 3", true, 3, "tarncd communication failed. error_code:[0] status:[3]"},
        {"no daemon on the socket", false, 0, "tarncd communication failed. error_code:[-2] status:[0]"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.name);
        std::unique_ptr<DaemonStandIn> daemon;
        // Declared for both cases so that the directory lasts as long as the controller that tries
        // the path in it.
        TempDir nowhere;
        if (c.daemonRuns) {
            daemon = std::make_unique<DaemonStandIn>();
            (*daemon)->AddExchangeFault(MakeExchangeFault(ExchangeFault::Kind::Status, c.statusWord));
        } else {
            DaemonStandIn::UseSocket(nowhere / "none.sock");
        }
        RecordingState state;
        LogCapture log(1);
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
        auto owned = std::make_unique<CountingMode>(&state, false, 2);
        CountingMode& mode = *owned;
        controller.SetChannelState(std::move(owned));
        RunCycles(controller, mode, 2);

        EXPECT_GE(mode.starts.load(), 2) << "the wake-up started the second cycle";
        const auto& device = *controller.GetDeviceControllers()->front();
        // The fault has to hold for each exchange of the run, as a single good one would set this
        // flag.
        EXPECT_FALSE(device.HasReceivedData());
        EXPECT_EQ(std::string::npos, state.Events().find("OnReceiveSuccess")) << state.Events();
        EXPECT_TRUE(log.Contains("RS485ChannelController " + c.line));
    }
}

// How often part occurs in text.
int Occurrences(const std::string& text, const std::string& part)
{
    // The search goes on one character after each hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Fault: with the daemon away every cycle of every channel logged the
// failure, some 46,000 lines a day per channel. A run of failed exchanges
// is said when it begins and, with its count, when it ends: at the first
// good exchange, or at the stop while it lasts.
TEST_F(RS485ChannelControllerTest, ARunOfFailedExchangesIsSaidAtItsStartAndWithItsCountAtItsEnd)
{
    // Each text stops just before a number, so it can be counted alone for any number, or with a
    // number added to pick out a single line.
    const std::string failed = "RS485ChannelController tarncd communication failed. error_code:[";
    const std::string recovered = "RS485ChannelController tarncd communication recovered on channel [1] after [";
    const std::string atStop = "RS485ChannelController tarncd communication still failing on channel [1] at the stop after [";
    {
        SCOPED_TRACE("two runs, each ended by a good exchange");
        DaemonStandIn daemon;
        // Three failed exchanges, good ones, then two more failed.
        daemon->AddExchangeFault(MakeExchangeFault(ExchangeFault::Kind::Status, 3, 0, 3));
        RecordingState state;
        LogCapture log(1);
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
        auto owned = std::make_unique<CountingMode>(&state, false, 12);
        CountingMode& mode = *owned;
        // The hook can run as soon as the controller starts, so it is set before the mode is
        // handed over. When ends reads 6 the three failures are past and good exchanges have
        // followed, so the two new failures form a run of their own. The rest of the 12 cycles
        // leaves room for that run to end.
        mode.onEnd = [&](RS485ChannelController&) {
            if (mode.ends == 6)
                daemon->AddExchangeFault(MakeExchangeFault(ExchangeFault::Kind::Status, 3, 0, 2));
        };
        controller.SetChannelState(std::move(owned));
        RunCycles(controller, mode, 12);

        const std::string text = log.Text();
        // Five exchanges fail, 3 + 2, but only the first of each run is logged as a failure.
        EXPECT_EQ(2, Occurrences(text, failed)) << text;
        EXPECT_EQ(1, Occurrences(text, recovered + "3] failed exchanges in [")) << text;
        EXPECT_EQ(1, Occurrences(text, recovered + "2] failed exchanges in [")) << text;
        EXPECT_EQ(2, Occurrences(text, recovered)) << text;
        EXPECT_LT(text.find(recovered + "3]"), text.find(recovered + "2]")) << text;
        EXPECT_EQ(0, Occurrences(text, atStop)) << text;
        EXPECT_TRUE(controller.GetDeviceControllers()->front()->HasReceivedData());
    }
    {
        SCOPED_TRACE("no daemon until the stop");
        TempDir nowhere;
        DaemonStandIn::UseSocket(nowhere / "none.sock");
        RecordingState state;
        LogCapture log(1);
        {
            // The controller ends inside this block, so the text is read after both its stop and
            // its destruction, and the line at the stop must not be repeated by the destructor.
            RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
            auto owned = std::make_unique<CountingMode>(&state, false, 4);
            CountingMode& mode = *owned;
            controller.SetChannelState(std::move(owned));
            RunCycles(controller, mode, 4);
        }
        const std::string text = log.Text();
        EXPECT_EQ(1, Occurrences(text, failed + "-2] status:[0]")) << text;
        EXPECT_EQ(0, Occurrences(text, recovered)) << text;
        // The count is exact, so the 4 given to the mode and the 4 waited for belong together.
        EXPECT_EQ(1, Occurrences(text, atStop + "4] failed exchanges in [")) << text;
    }
}

// The reply is split by address: each device reads its own 441-byte slot.
TEST_F(RS485ChannelControllerTest, ReplySlotsAreReadByAddress)
{
    DaemonStandIn daemon;
    RecordingState state;
    state.decodes = true;
    // The fixture plant's PCS answers as slave 1 at address 1; address 31 has
    // no device, so its reply slot says time-out.
    RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}, {pcs_, At(31, 1)}}));
    auto owned = std::make_unique<CountingMode>(&state, false, 1);
    CountingMode& mode = *owned;
    controller.SetChannelState(std::move(owned));
    RunCycles(controller, mode, 1);

    const auto& devices = *controller.GetDeviceControllers();
    ASSERT_EQ(2u, devices.size());
    EXPECT_TRUE(devices[0]->HasReceivedData());
    EXPECT_FALSE(devices[1]->HasReceivedData());
    size_t offset = 0;
    // A header of 68 bytes and 30 slots of 441 come before the slot of address 31: 68 + 30 * 441 =
    // 13298.
    ASSERT_TRUE(AccessBlockLayout::ReplySlotOffset(31, offset));
    EXPECT_EQ(13298u, offset);
    ASSERT_TRUE(AccessBlockLayout::DeviceSlotOffset(1, 31, offset));
    EXPECT_EQ(4156u, offset);
    const auto records = daemon->Records();
    ASSERT_FALSE(records.empty());
    const auto* slot = records.front().FindSlot(31);
    // A device that does not answer is still asked: its slot is in the block with its address byte
    // set.
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(31, slot->addressByte);
}

// A state that asks its device in the first cycle only.
class FirstCycleOnlyState : public RecordingState
{
public:
    bool BeforeAccess(RS485DeviceController& device) override
    {
        // The base is called for its record only, and its answer is dropped.
        RecordingState::BeforeAccess(device);
        // The count runs over all calls, not per device, so on a channel with two devices only the
        // first would be asked.
        return ++calls == 1;
    }
    std::atomic<int> calls{0};
};

// A network channel asks its devices whether they take part too; one left
// out after a cycle in which it was asked sends no stale frame.
TEST_F(RS485ChannelControllerTest, ANetworkDeviceLeftOutClearsItsAddressByte)
{
    DaemonStandIn daemon;
    FirstCycleOnlyState state;
    RecordOptions meter = At(1);
    meter.unitId = 1;
    RS485ChannelController controller(MakeChannel(2, kNetworkBaudCode, {{meter_, meter}}));
    auto owned = std::make_unique<CountingMode>(&state, false, 2);
    CountingMode& mode = *owned;
    controller.SetChannelState(std::move(owned));
    RunCycles(controller, mode, 2);

    // Without a second call, a missing frame below could also mean that the device was not
    // consulted at all.
    EXPECT_GE(state.calls.load(), 2);
    const auto records = daemon->Records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(2, records[0].kind);
    ASSERT_NE(nullptr, records[0].FindSlot(1));
    EXPECT_EQ(1, records[0].FindSlot(1)->addressByte);
    EXPECT_TRUE(records[0].FindSlot(1)->asked);
    // Either form means that nothing is sent for the address: no slot in the record, or a slot
    // whose address byte is 0.
    const auto* second = records[1].FindSlot(1);
    EXPECT_TRUE(second == nullptr || second->addressByte == 0) << records[1].ToLine();
    // The good exchange of the first cycle still counts after a cycle in which the device was left
    // out.
    EXPECT_TRUE(controller.GetDeviceControllers()->front()->HasReceivedData()) << records[0].ToLine();
}

TEST_F(RS485ChannelControllerTest, StopFrameRegistration)
{
    struct Case
    {
        const char* name;
        bool selfConsumption;
        bool logging;
        std::vector<ChannelDevice> devices;
        int uprInput;
        int frames;
        unsigned int trigger; // 0: not set
    };
    RecordOptions emergency = At(2);
    emergency.emergencyStopMode = 1;
    // Each PCS with a stop operation adds one frame, so two give 2; the meter and the PCS in
    // emergency-stop mode 1 add none. The trigger does not depend on frames: the second case has 0
    // frames and still sets the mask of input 5, which is 0x8. With the control off, or on a
    // channel that does not log, neither is set.
    const std::vector<Case> cases = {
        {"two PCS with a stop operation", true, true, {{pcs_, At(1)}, {pcs_, At(2)}}, 3, 2, 0x4},
        {"emergency-stop mode 1 and no stop operation", true, true, {{pcs_, emergency}, {meter_, At(3)}}, 5, 0, 0x8},
        {"self-consumption control off", false, true, {{pcs_, At(1)}}, 1, 0, 0},
        {"not a logging channel", true, false, {{pcs_, At(1)}}, 1, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + c.name);
        // SetUp runs once for the whole test, so each case clears the frames and counts of the one
        // before.
        ctif_test_reset();
        ScopedSelfConsumption control(c.selfConsumption);
        // The trigger mask follows from this number, so it has to be in place before Start.
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingUPRInputContactNumber,
                                                         std::to_string(c.uprInput));
        TempDir nowhere;
        DaemonStandIn::UseSocket(nowhere / "none.sock");
        RecordingState state;
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, c.devices));
        controller.SetChannelState(std::make_unique<CountingMode>(&state, c.logging, 1));
        // No cycle is waited for: registration has to be complete once Start and Stop have
        // returned.
        controller.Start();
        controller.Stop();

        ctif_frame frames[8];
        ASSERT_EQ(c.frames, ctif_test_stop_frames(frames, 8));
        for (int f = 0; f < c.frames; ++f) {
            EXPECT_EQ(1, frames[f].id) << "the channel number";
            // A broadcast write of 0 to register 512, without its two length bytes.
            ASSERT_EQ(8, frames[f].length);
            EXPECT_EQ("00 06 02 00 00 00 89 a3", Hex(frames[f].data, 8));
        }
        EXPECT_EQ(c.trigger, ctif_test_trigger_mask());
        EXPECT_EQ(c.trigger != 0 ? 1 : 0, ctif_test_call_count(CTIF_CALL_SET_TRIGGER));
        // The reset belongs to the start of logging, not to each channel.
        EXPECT_EQ(0, ctif_test_call_count(CTIF_CALL_RESET_STOP_CMD));
    }
    // The settings object is shared with other tests, so the last case's number is not left in it.
    LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingUPRInputContactNumber, "3");
}

// Resetting per channel wiped the frames of the channels set up before, so
// their PCS did not stop on a relay trip: one reset, then every channel's.
TEST_F(RS485ChannelControllerTest, EveryChannelKeepsItsStopFramesAfterOneReset)
{
    ScopedSelfConsumption control(true);
    TempDir nowhere;
    DaemonStandIn::UseSocket(nowhere / "none.sock");
    // One recording state per channel: the two workers run at once.
    RecordingState states[2];
    // Has to come before the first Start; a reset between the two starts would drop the frame of
    // channel 1.
    RS485ChannelController::ResetStopCommands();
    RS485ChannelController first(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
    RS485ChannelController second(MakeChannel(2, kSerialBaudCode, {{pcs_, At(2)}}));
    RS485ChannelController* controllers[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        controllers[i]->SetChannelState(std::make_unique<CountingMode>(&states[i], true, 1));
        controllers[i]->Start();
    }
    first.Stop();
    second.Stop();
    ctif_frame frames[8];
    // One frame per channel, in the order of the starts; the id tells which channel it belongs to.
    ASSERT_EQ(2, ctif_test_stop_frames(frames, 8));
    EXPECT_EQ(1, frames[0].id);
    EXPECT_EQ(2, frames[1].id);
    EXPECT_EQ(1, ctif_test_call_count(CTIF_CALL_RESET_STOP_CMD));
}

// With self-consumption control off at a start the reset was skipped, so
// the frames of an earlier start stayed armed in the contact library.
TEST_F(RS485ChannelControllerTest, EveryStartResetsTheStopFramesWhetherOrNotTheControlIsOn)
{
    TempDir nowhere;
    DaemonStandIn::UseSocket(nowhere / "none.sock");
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "control on at the second start" : "control off at the second start");
        ctif_test_reset();
        {
            // The control is on for the first start in both rounds, because otherwise no frame
            // would be registered and the reset would have nothing to clear.
            ScopedSelfConsumption control(true);
            RecordingState state;
            RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
            controller.SetChannelState(std::make_unique<CountingMode>(&state, true, 1));
            controller.Start();
            controller.Stop();
        }
        ctif_frame frames[8];
        ASSERT_EQ(1, ctif_test_stop_frames(frames, 8)) << "the first start's frame";
        // The earlier guard has already switched the control off, so this one alone decides the
        // state at the second start.
        ScopedSelfConsumption control(enabled);
        RS485ChannelController::ResetStopCommands();
        // The library was reset at the top of the round and the first start does not call the
        // reset, so this 1 is the call just above.
        EXPECT_EQ(1, ctif_test_call_count(CTIF_CALL_RESET_STOP_CMD));
        EXPECT_EQ(0, ctif_test_stop_frames(frames, 8));
    }
}

// Failed library calls are logged and the setup goes on.
TEST_F(RS485ChannelControllerTest, ContactLibraryErrorsAreLoggedAndSetupGoesOn)
{
    ScopedSelfConsumption control(true);
    TempDir nowhere;
    DaemonStandIn::UseSocket(nowhere / "none.sock");
    // Each forced result lasts for one call. The frame of the first PCS therefore fails with -4
    // and that of the second registers, which leaves 1 frame instead of 2.
    ctif_test_force_result(CTIF_CALL_RESET_STOP_CMD, -3, 1);
    ctif_test_force_result(CTIF_CALL_SET_MULITCAST, -4, 1);
    ctif_test_force_result(CTIF_CALL_SET_TRIGGER, -5, 1);
    LogCapture log(1);
    RS485ChannelController::ResetStopCommands();
    RecordingState state;
    RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}, {pcs_, At(2)}}));
    controller.SetChannelState(std::make_unique<CountingMode>(&state, true, 1));
    controller.Start();
    controller.Stop();
    ctif_frame frames[8];
    EXPECT_EQ(1, ctif_test_stop_frames(frames, 8)) << "the second PCS still registers";
    const std::string text = log.Text();
    for (const std::string line : {"ctif_485_all_reset_stop_cmd error:-3", "ctif_485_set_mulitcast error:-4",
                                   "ctif_485_set_trigger error:-5"}) {
        EXPECT_NE(std::string::npos, text.find("RS485ChannelController SetupSelfConsumptionPramSettings " + line))
            << line << "\n" << text;
    }
}

// Needs no fixture because the method is static. Inputs 1 to 4 give one bit each, 1 << (n - 1), so
// 3 gives 0x4; the other numbers tried, such as 0, -1 and 5, fall back to the bit of input 4.
TEST(RS485ChannelControllerTriggerMask, FollowsTheUprInputNumber)
{
    const std::vector<std::pair<int, unsigned int>> cases = {{1, 0x1}, {2, 0x2}, {3, 0x4}, {4, 0x8},
                                                             {0, 0x8}, {5, 0x8}, {8, 0x8}, {-1, 0x8}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, RS485ChannelController::GetTriggerMask(c.first)) << c.first;
    }
}

TEST_F(RS485ChannelControllerTest, LifecycleAndRequests)
{
    TempDir nowhere;
    DaemonStandIn::UseSocket(nowhere / "none.sock");
    RecordingState state;
    RS485ChannelController idle(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
    idle.Stop(); // never started: nothing to stop
    // Device controllers are created by Start, not by the constructor.
    EXPECT_TRUE(idle.GetDeviceControllers()->empty());

    RS485ChannelController controller(MakeChannel(3, kSerialBaudCode, {{pcs_, At(1)}, {meter_, At(4)}}));
    auto owned = std::make_unique<CountingMode>(&state, false, 0);
    CountingMode& mode = *owned;
    controller.SetChannelState(std::move(owned));
    controller.Start();
    controller.Start(); // a second start changes nothing
    EXPECT_EQ(2u, controller.GetDeviceControllers()->size());
    EXPECT_EQ(3, controller.GetChannelNumber());
    EXPECT_EQ(kTestIntervalMs, controller.GetCycleInterval());
    // The argument is the device's address, not its place in the list.
    EXPECT_TRUE(controller.RequestRestart(1)) << "the PCS definition has a restart operation";
    EXPECT_FALSE(controller.RequestRestart(4)) << "the meter has none";
    EXPECT_FALSE(controller.RequestRestart(9)) << "no device at that address";
    EXPECT_TRUE(controller.NotifyBackwardFlowChanged());
    EXPECT_TRUE(WaitUntil([&] { return mode.ends >= 2; }));
    controller.Stop();
    controller.Stop();

    // The block can still be copied after the stop, with the header and line parameters in it.
    const auto copy = controller.CloneAccessData();
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<int>(AccessBlockLayout::kSerialBlockLength), copy->GetLength());
    EXPECT_EQ(3u, AccessBlockLayout::ReadLe32(copy->GetData() + AccessBlockLayout::kHeaderChannelOffset));
    EXPECT_NE(0, copy->GetPortParamSlot(4)[0]) << "line parameters set up for the meter";
}

// The destructor freed the devices while an exchange could still call
// back into them: now it waits for the exchange first.
TEST_F(RS485ChannelControllerTest, DestroyingDuringAnExchangeWaitsForItsCallback)
{
    DaemonStandIn daemon;
    daemon->AddExchangeFault(MakeExchangeFault(ExchangeFault::Kind::Delay, 20000, 0, 1));
    RecordingState state;
    // The state, this counter and the command callback are declared before the inner block,
    // because calls may arrive up to the end of the controller's destructor.
    std::atomic<int> ends{0};
    // Outlives the controller, whose job channel answers it.
    RecordingCallback command;
    {
        RS485ChannelController controller(MakeChannel(1, kSerialBaudCode, {{pcs_, At(1)}}));
        auto owned = std::make_unique<CountingMode>(&state, false, 0);
        owned->onEnd = [&ends](RS485ChannelController& c) {
            // The devices are still there when the late callback comes.
            EXPECT_EQ(1u, c.GetDeviceControllers()->size());
            ++ends;
        };
        controller.SetChannelState(std::move(owned));
        controller.Start();
        // The daemon must hold the exchange first, otherwise the request below would not be queued
        // behind it.
        ASSERT_TRUE(daemon->WaitForActive(1, 1, kChannelWaitMs));
        // Commands queued behind the exchange are failed, not lost.
        auto* request = new RS485AccessRequest(&command);
        // The controller takes over the request; the test does not release it. A null request has
        // to be accepted as well.
        controller.EnqueueRequest(request);
        controller.EnqueueRequest(nullptr);
        // Stop comes while the daemon still holds the exchange, and the release only after it, so
        // the wait for the callback falls to the destructor at the end of this block.
        controller.Stop();
        daemon->ReleaseDelays();
    }
    // The held exchange may or may not get to end its cycle; what must not happen is a second
    // cycle.
    EXPECT_LE(ends.load(), 1);
    const auto calls = command.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(0, calls[0].status);
}

} // namespace
} // namespace test
} // namespace tarn
