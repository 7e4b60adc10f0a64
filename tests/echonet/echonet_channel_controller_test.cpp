#include <gtest/gtest.h>

#include <Poco/Timer.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_channel_support.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_logging_info_device.h"

namespace tarn {
namespace test {

[[maybe_unused]] ::testing::Environment* const g_channelBoxRoot = AddBoxRootEnvironment();

namespace {

constexpr uint32_t kBattery = 0x027D01;
constexpr uint32_t kSolar = 0x027901;
constexpr uint32_t kMeter = 0x028801;

const NodeObject kBatteryObject{kBattery, "TB-1", 'J', "SB-1", 0x7D};
const NodeObject kSolarObject{kSolar, "TS-1", 'H', "PV-1", 0x79};
const NodeObject kMeterObject{kMeter, "TM-1", 'F', "SM-1", 0x88};

const std::vector<std::string> kBatteryValue = {Property(0xE4, "32")};
const std::vector<std::string> kSolarValue = {Property(0xE0, "01 F4")};
// Without the meter's unit (0xE1) its energy cannot be scaled: the read
// fails at once.
const std::vector<std::string> kMeterValueWithoutUnit = {Property(0xE0, "00 00 30 39")};

std::string BatteryAddress(int no = 1)
{
    return AddressElement(no, "StorageBattery", "bat", IdentificationOf(0x7D));
}

std::string SolarAddress(int no = 2)
{
    return AddressElement(no, "HouseHoldSolarPowerGeneration", "sol", IdentificationOf(0x79));
}

std::string MeterAddress(int no = 3)
{
    return AddressElement(no, "SmartMeter", "met", IdentificationOf(0x88));
}

void Discover(EchonetChannelController& controller)
{
    Poco::Timer timer;
    controller.OnTimer(timer);
}

// The device controller that logs the object of that type.
std::shared_ptr<EchonetDeviceController> ControllerOf(const EchonetChannelController& controller,
                                                      const std::string& type)
{
    for (const auto& device : controller.GetDeviceControllers()) {
        if (device->GetLoggingInfoDevice()->GetType() == type) {
            return device;
        }
    }
    return nullptr;
}

EchonetChannelController::Parameters Read(const std::string& classCode, const std::string& maker,
                                          const std::string& serial, const std::string& epc)
{
    return {{kParamClassCode, classCode}, {kParamMakerCode, maker}, {kParamSerial, serial}, {kParamEPC, epc}};
}

class EchonetChannelControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreshDeviceXmlFolder();
        PutEchonetDefinition("bat", "StorageBattery", "TB-1", 'J', "0x7D",
                             "<lggrdev:Property Name=\"remaining\" Epc=\"0xE4\" Size=\"1\" Unit=\"%\" "
                             "MeasurementId=\"401101\"/>");
        PutEchonetDefinition("sol", "HouseHoldSolarPowerGeneration", "TS-1", 'H', "0x79",
                             "<lggrdev:Property Name=\"power\" Epc=\"0xE0\" Size=\"2\" Unit=\"W\" "
                             "MeasurementId=\"301201\"/>");
        PutEchonetDefinition("met", "SmartMeter", "TM-1", 'F', "0x88",
                             "<lggrdev:Property Name=\"energy\" Epc=\"0xE0\" Size=\"4\" Unit=\"kWh\" "
                             "MeasurementId=\"501101\"/>");
    }
};

TEST_F(EchonetChannelControllerTest, TheCycleIntervalComesFromTheLastEchonetChannel)
{
    const std::string channel4 = "<channel no=\"4\"><baudRate>254</baudRate>";
    const struct
    {
        const char* what;
        std::string channels;
        int expected;
        bool notFound;
    } rows[] = {
        {"sixty seconds", channel4 + "<receptionInterval>60</receptionInterval></channel>", 60000, false},
        // The default is ten minutes (a value read as seconds would be a week).
        {"no reception interval", channel4 + "</channel>", 600000, false},
        {"zero", channel4 + "<receptionInterval>0</receptionInterval></channel>", 600000, false},
        {"the later of two", channel4 + "<receptionInterval>30</receptionInterval></channel>" + channel4 +
                                 "<receptionInterval>60</receptionInterval></channel>",
         60000, false},
        {"no channel 4", "<channel no=\"1\"><receptionInterval>30</receptionInterval></channel>", 600000, true},
        // Milliseconds are held to the range of int.
        {"a month", channel4 + "<receptionInterval>2592000</receptionInterval></channel>", INT_MAX, false},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(UsePlantSettingsText("<logger><general/><deviceList/><channelList>" + row.channels +
                                         "</channelList></logger>"))
            << row.what;
        LogCapture log;
        EchonetChannelController controller;
        EXPECT_EQ(row.expected, controller.GetCycleInterval()) << row.what;
        EXPECT_TRUE(controller.IsContinue()) << row.what;
        EXPECT_EQ(row.notFound, log.Contains("EchonetChannelController echonet_channel not found")) << row.what;
    }
}

TEST_F(EchonetChannelControllerTest, CommandsTakeAWellFormedEpcOfALoggedDevice)
{
    ScriptedNode node;
    node.AddObject(kBatteryObject);
    node.AddObject(kSolarObject);
    node.AnswerRead(kBattery, {0xE4}, kBatteryValue);
    node.AnswerRead(kSolar, {0xE0}, kSolarValue);
    node.Peer().Answer(ScriptedNode::kNode, "02 7D 01 61 01 A6 01 50",
                       {{ScriptedNode::kNode, Frame("02 7D 01", "71", {Property(0xA6, "")})}});
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings(BatteryAddress() + SolarAddress())));
    EchonetChannelController controller;
    Discover(controller);
    ASSERT_EQ(2U, controller.GetDeviceControllers().size());

    const std::string maker = kEchonetManufacturerCode;
    const struct
    {
        const char* what;
        EchonetChannelController::Parameters parameters;
        std::string answer;
        bool exchange;
    } reads[] = {
        {"hex EPC", Read("0x7D", maker, "SB-1", "0xE4"), "0x32", true},
        {"decimal EPC", Read("0x7D", maker, "SB-1", "228"), "0x32", true},
        // The bytes as the read holds them, least significant first.
        {"solar", Read("0x79", maker, "PV-1", "0xE0"), "0xf401", true},
        {"class cut to 8 bits", Read("0x179", maker, "PV-1", "0xE0"), "0xf401", true},
        {"five characters", Read("0x7D", maker, "SB-1", "0x0E4"), "", false},
        {"two characters", Read("0x7D", maker, "SB-1", "E4"), "", false},
        // Three digits but no property code: it is not cut to 0xE7.
        {"above 0xFF", Read("0x7D", maker, "SB-1", "999"), "", false},
        {"below 0x80", Read("0x7D", maker, "SB-1", "0x7F"), "", false},
        {"not a number", Read("0x7D", maker, "SB-1", "0xZZ"), "", false},
        {"no EPC", {{kParamClassCode, "0x7D"}, {kParamMakerCode, maker}, {kParamSerial, "SB-1"}}, "", false},
        {"lower-case maker code", Read("0x7D", "0x0000fe", "SB-1", "0xE4"), "", false},
        {"other serial", Read("0x7D", maker, "SB-2", "0xE4"), "", false},
        {"other class", Read("0x79", maker, "SB-1", "0xE4"), "", false},
        {"no answer", Read("0x7D", maker, "SB-1", "0xE5"), "", true},
    };
    for (const auto& row : reads) {
        const size_t before = node.Requests();
        EXPECT_EQ(row.answer, controller.ReadEchonetDevice(row.parameters)) << row.what;
        EXPECT_EQ(row.exchange ? before + 1 : before, node.Requests()) << row.what;
    }

    auto write = Read("0x7D", maker, "SB-1", "0xA6");
    write[kParamWriteData] = "0x50";
    // The write confirms the device at its address first.
    node.AnswerRead(kBattery, {}, {});
    const size_t before = node.Requests();
    EXPECT_TRUE(controller.WriteEchonetDevice(write));
    EXPECT_EQ(before + 2, node.Requests());
    auto lowerCase = write;
    lowerCase[kParamMakerCode] = "0x0000fe";
    auto noData = write;
    noData[kParamWriteData] = "";
    auto wide = write;
    wide[kParamEPC] = "999";
    for (const auto& refused : {lowerCase, noData, wide}) {
        EXPECT_FALSE(controller.WriteEchonetDevice(refused));
    }
    EXPECT_EQ(before + 2, node.Requests());
}

// The battery never answers and the solar unit after it marks each cycle:
// the battery's reads before the solar unit's second read show whether a
// failed read was sent again within the first interval.
TEST_F(EchonetChannelControllerTest, AFailedReadIsSentAgainOnlyWhileTheFirstIntervalLasts)
{
    struct Case
    {
        const char* name;
        unsigned replyTimeoutMs;
        int intervalSeconds;
        unsigned batteryReads;
    };
    const Case cases[] = {
        // Read three times in the first interval, once in the second.
        {"failing device, 2 s interval", 100, 2, 4},
        // A failed read waits 1.5 s for its reply; the interval is 1 s.
        {"first run longer than the interval", 1500, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node(c.replyTimeoutMs);
        node.AddObject(kBatteryObject);
        node.AddObject(kSolarObject);
        node.AnswerRead(kSolar, {0xE0}, kSolarValue);
        ASSERT_TRUE(UsePlantSettingsText(PlantSettings(BatteryAddress() + SolarAddress(), c.intervalSeconds)));
        EchonetChannelController controller;
        Discover(controller);
        ASSERT_EQ(2U, controller.GetDeviceControllers().size());
        controller.Start();
        ASSERT_TRUE(WaitUntil([&] { return node.ReadsOf(kSolar, {0xE0}) >= 2; }));
        controller.Stop();
        EXPECT_EQ(c.batteryReads, node.ReadsBefore(kBattery, {0xE4}, kSolar, {0xE0}, 2));
    }
}

TEST_F(EchonetChannelControllerTest, ADeviceAnsweringAtTheSecondTryCountsOneErrorAndOneSuccess)
{
    ScriptedNode node(1000);
    node.AddObject(kBatteryObject);
    node.AnswerReadInTurns(kBattery, {0xE4}, {{}, node.Answered(kBattery, kBatteryValue)});
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings(BatteryAddress(), 60)));
    EchonetChannelController controller;
    Discover(controller);
    const auto battery = ControllerOf(controller, "StorageBattery");
    ASSERT_TRUE(battery);
    LogCapture log;
    controller.Start();
    ASSERT_TRUE(WaitUntil([&] { return battery->IsAnswered(); }));
    EXPECT_EQ(2U, node.ReadsOf(kBattery, {0xE4}));
    controller.WriteErrorRate(TimeStamp::Now());
    controller.Stop();
    EXPECT_TRUE(log.Contains("PhysicalId:[0401] ErrorRate:[0.500000] SystemErrorRate:[0.000000]")) << log.Text();
}

// A reply of a cycle that came after the next cycle had begun woke that
// cycle early and was sent again within it.
TEST_F(EchonetChannelControllerTest, ALateReplyOfACycleLeavesTheNextCycleAlone)
{
    // The battery answers at once and tells whether a cycle has begun; the
    // solar unit after it answers only when released, so the test sees each
    // cycle's first run; the meter fails at once unless held.
    ScriptedNode node(4000);
    node.AddObject(kBatteryObject);
    node.AddObject(kSolarObject);
    node.AddObject(kMeterObject);
    const auto meterFails = node.Answered(kMeter, kMeterValueWithoutUnit);
    node.AnswerRead(kBattery, {0xE4}, kBatteryValue);
    node.AnswerReadInTurns(kSolar, {0xE0}, {node.Answered(kSolar, kSolarValue, true)});
    node.AnswerReadInTurns(kMeter, {0xE0}, {meterFails});
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings(BatteryAddress(1) + SolarAddress(2) + MeterAddress(3), 1)));
    EchonetChannelController controller;
    Discover(controller);
    const auto battery = ControllerOf(controller, "StorageBattery");
    const auto solar = ControllerOf(controller, "HouseHoldSolarPowerGeneration");
    ASSERT_TRUE(battery && solar);
    ASSERT_EQ(3U, controller.GetDeviceControllers().size());
    controller.Start();
    const auto solarHeld = [&] { return node.Peer().HeldCount() == 1 && !solar->IsAnswered(); };
    const auto solarReads = [&] { return node.ReadsOf(kSolar, {0xE0}); };
    // The start's discovery ends; each cycle begun meanwhile is let through.
    ASSERT_TRUE(WaitUntil([&] {
        if (solarHeld()) {
            node.Peer().Release();
        }
        return node.IdentityReadsOf(kMeter) == 2;
    }));
    // The cycle under way may have waited for the discovery: take the next.
    ASSERT_TRUE(WaitUntil(solarHeld));
    size_t solarBefore = solarReads();
    node.Peer().Release();
    ASSERT_TRUE(WaitUntil([&] { return solarReads() == solarBefore + 1 && solarHeld(); }));

    // This cycle's first run fails at the meter and sends again; the re-send
    // is held until the next cycle has begun.
    auto meterTurns = std::vector<EchonetPeer::Turn>{meterFails, meterFails, meterFails};
    meterTurns[1].hold = true;
    node.AnswerReadInTurns(kMeter, {0xE0}, meterTurns);
    const size_t meterBefore = node.ReadsOf(kMeter, {0xE0});
    node.Peer().Release();
    ASSERT_TRUE(WaitUntil([&] { return node.Peer().HeldCount() == 1 && solar->IsAnswered(); }));
    ASSERT_TRUE(WaitUntil([&] { return !solar->IsAnswered(); }));
    // The late reply comes while the next cycle waits for its first run.
    solarBefore = solarReads();
    node.Peer().Release();
    ASSERT_TRUE(WaitUntil([&] { return solarReads() == solarBefore + 1 && solarHeld(); }));
    EXPECT_EQ(meterBefore + 2, node.ReadsOf(kMeter, {0xE0}));
    // That run outlasts the interval: the cycle ends only with it, so no
    // next cycle begins meanwhile.
    Poco::Thread::sleep(2000);
    EXPECT_TRUE(battery->IsAnswered());
    node.Peer().Release();
    ASSERT_TRUE(WaitUntil([&] { return solarReads() == solarBefore + 2 && solarHeld(); }));
    EXPECT_EQ(meterBefore + 3, node.ReadsOf(kMeter, {0xE0}));
    controller.Stop();
    node.Peer().Release();
}

TEST_F(EchonetChannelControllerTest, StartTwiceOrAfterStopDoesNothing)
{
    ScriptedNode node(1000);
    node.AddObject(kBatteryObject);
    node.AnswerRead(kBattery, {0xE4}, kBatteryValue);
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings(BatteryAddress(), 1)));
    EchonetChannelController controller;
    Discover(controller);
    controller.Start();
    controller.Start();
    ASSERT_TRUE(WaitUntil([&] { return node.ReadsOf(kBattery, {0xE4}) >= 2 && node.Searches() >= 2; }));
    controller.Stop();
    // One discovery before the start, one at the start.
    EXPECT_EQ(2U, node.Searches());
    const size_t reads = node.ReadsOf(kBattery, {0xE4});
    controller.Start();
    // Two intervals without a cycle or a discovery.
    Poco::Thread::sleep(2000);
    EXPECT_EQ(reads, node.ReadsOf(kBattery, {0xE4}));
    EXPECT_EQ(2U, node.Searches());
}

} // namespace
} // namespace test
} // namespace tarn
