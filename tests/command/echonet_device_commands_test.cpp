/*
 * Sends the write, read, reset and communication state work for ECHONET devices against a scripted
 * node that stands in for the real units. Plant settings and a device definition are prepared
 * first, then logging is started and polled until the units can be read, and after that requests
 * are executed and their replies compared. The number of write requests the node has received is
 * taken before and after a request, which shows whether a refusal happened in the host or at the
 * device. Logging and settings are held by singletons, so they are stopped and released after a
 * test.
 */
#include "acquisition/logging_manager.h"
#include "command/command_test_support.h"
#include "command/get_device_communication_state_command.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_device_info.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_channel_support.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_logging_info_device.h"
#include "echonet/middleware/mid_frame.h"
#include "support/test_support.h"

#include <Poco/Timer.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The three bytes of the object code, which appear in the frames below as "02 79 01" and "02 79
// 02".
constexpr uint32_t kSolarA = 0x027901;
constexpr uint32_t kSolarB = 0x027902;

// The last value has to match the identification given to SolarAddress in Plant, 0x79 here and
// 0x7A for the second unit, so that an address of the settings finds its object on the node.
const NodeObject kSolarObjectA{kSolarA, "TS-1", 'H', "PV-1", 0x79};
const NodeObject kSolarObjectB{kSolarB, "TS-1", 'H', "PV-2", 0x7A};

const std::string kResetFailed = "蓄電池リセットにてEPC書き込みに失敗しました。";

using Records = std::vector<std::pair<std::string, std::string>>;

std::string SolarAddress(int no, uint8_t identification)
{
    return AddressElement(no, kEchoTypeHouseHoldSolarPowerGeneration, "sol", IdentificationOf(identification));
}

// The household solar list of the plant settings with these serials.
std::string SolarList(const std::vector<std::string>& serials)
{
    std::string list = "<houseHoldSolarPowerGenerationDeviceList>";
    // Counts up before use, so the devices are named solar1, solar2 and so on. With no serials the
    // list element is still written but empty, which is a different case from having no list at
    // all.
    int n = 0;
    for (const std::string& serial : serials) {
        list += "<houseHoldSolarPowerGenerationDevice deviceName=\"solar" + std::to_string(++n) +
                "\" model=\"TS-1\"><serialNumber>" + serial + "</serialNumber></houseHoldSolarPowerGenerationDevice>";
    }
    return list + "</houseHoldSolarPowerGenerationDeviceList>";
}

// Channel 4 logging both solar units, with the household list given.
std::string Plant(const std::string& devices)
{
    return PlantSettings(SolarAddress(1, 0x79) + SolarAddress(2, 0x7A), 0, "", devices);
}

// Parameters 1 to 5 of an ECHONET access; an empty text leaves one out.
std::string Access(const std::string& serial, const std::string& epc, const std::string& data = "",
                   const std::string& classCode = kEchonetClassHouseholdSolar)
{
    // The position in this vector gives the parameter number, so the order must not change. A
    // skipped value leaves a gap and does not shift the others: Access("PV-1", "0xE5") gives
    // parameters 1 to 4 and no 5, while an empty epc leaves out 4 and 5.
    const std::vector<std::string> values = {classCode, kEchonetManufacturerCode, serial, epc, data};
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i].empty())
            text += Param(std::to_string(i + 1), values[i]);
    }
    return text;
}

// The SetC requests the node has got; the polling cycles only read.
size_t Writes(ScriptedNode& node)
{
    size_t count = 0;
    // The length is tested before the service byte is read, so a frame too short to have one
    // counts as no write. The conditional applies to the whole && expression, adding 1 or 0 per
    // request.
    for (const auto& request : node.Peer().Received())
        count += request.bytes.size() > kMidOffsetEsv && request.bytes[kMidOffsetEsv] == kMidEsvSetC ? 1 : 0;
    return count;
}

// layout names the parts of the reply in one text, such as "status detail". It tells a reply
// without records from one that has a record with an empty value.
struct EchonetCase
{
    const char* what;
    std::string request;
    std::string status;
    std::string layout;
    std::string code;
    std::string message;
    Records records;
};

// Executes the request once and checks the same reply in two steps: status, code and message
// first, then the layout and records, which the first step is not given.
void ExpectCase(const EchonetCase& row)
{
    SCOPED_TRACE(row.what);
    const std::string reply = ExecuteText(row.request);
    ExpectReply(row.request, reply, row.status, row.code, row.message);
    const ReplyFields fields = ParseReply(reply);
    EXPECT_EQ(row.layout, fields.layout) << Describe(fields);
    EXPECT_EQ(row.records, fields.records) << Describe(fields);
}

class EchonetDeviceCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreshDeviceXmlFolder();
        // The addresses of the settings refer to this definition by the name "sol" and the model
        // "TS-1", so it has to be in place before settings are loaded and logging starts.
        PutEchonetDefinition("sol", kEchoTypeHouseHoldSolarPowerGeneration, "TS-1", 'H', "0x79",
                             "<lggrdev:Property Name=\"power\" Epc=\"0xE0\" Size=\"2\" Unit=\"W\" "
                             "MeasurementId=\"301201\"/>");
    }

    void TearDown() override
    {
        // Logging goes first, because it runs on the settings that the next line releases.
        LoggingManager::GetInstance()->StopLogging();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }
};

// Logging is never started here, so no controller exists that could reach a device. A read then
// still answers a record with an empty value, while a write answers the status alone.
TEST_F(EchonetDeviceCommandsTest, WithoutEchonetControllerOrParametersNothingIsWritten)
{
    const EchonetCase rows[] = {
        // A missing parameter of a write is answered by the status alone,
        // while a read names it.
        {"write without parameter 5", RequestText("1", kCommandWriteToEchonetDevice, Access("PV-1", "0xE5")),
         "FAILURE", "status", "", "", {}},
        {"write with parameter 1 empty",
         RequestText("2", kCommandWriteToEchonetDevice, Param("1", "") + Access("PV-1", "0xE5", "0x01", "")),
         "FAILURE", "status", "", "", {}},
        {"write while logging is stopped",
         RequestText("3", kCommandWriteToEchonetDevice, Access("PV-1", "0xE5", "0x01")), "FAILURE", "status", "", "",
         {}},
        {"read without parameter 4", RequestText("4", kCommandReadFromEchonetDevice, Access("PV-1", "")), "FAILURE",
         "status detail", "400", "Parameter error.", {}},
        {"read without requestData", RequestText("5", kCommandReadFromEchonetDevice), "FAILURE", "status detail",
         "400", "Parameter error.", {}},
        {"read while logging is stopped", RequestText("6", kCommandReadFromEchonetDevice, Access("PV-1", "0xE0")),
         "FAILURE", "status responseData", "", "", {{"1", ""}}},
        {"reset while logging is stopped", RequestText("7", kCommandResetStorageBattery), "FAILURE",
         "status detail", "500", kResetFailed, {}},
    };
    ASSERT_TRUE(UsePlantSettingsText(Plant(SolarList({"PV-1"}))));
    for (const EchonetCase& row : rows)
        ExpectCase(row);
}

// Shows that the reset fails for want of a device list and not for want of a device: in the first
// two rows PV-1 is logged and readable when the reset is requested.
TEST_F(EchonetDeviceCommandsTest, AResetWithoutHouseholdSolarDevicesWritesNothing)
{
    ScriptedNode node;
    node.AddObject(kSolarObjectA);
    node.AnswerRead(kSolarA, {0xE0}, {Property(0xE0, "01 F4")});
    const struct
    {
        const char* what;
        std::string settings; // empty: none loaded
    } rows[] = {
        {"no list", Plant("")},
        {"an empty list", Plant(SolarList({}))},
        {"settings not loaded", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // This row leaves logging stopped as well, since there are no settings to start it from.
        if (row.settings.empty()) {
            SystemSettingXmlManager::GetInstance()->ReleaseAll();
        } else {
            ASSERT_TRUE(UsePlantSettingsText(row.settings));
            LoggingManager::GetInstance()->StartLogging();
            // Discovery runs in the background, so the test repeats a read until it gives a value.
            // Without the wait the reset could fail just because no device had been found yet.
            ASSERT_TRUE(WaitUntil([] {
                return !LoggingManager::GetInstance()->ReadEchonetDevice(
                            {{kParamClassCode, "0x79"}, {kParamMakerCode, kEchonetManufacturerCode},
                             {kParamSerial, "PV-1"}, {kParamEPC, "0xE0"}})
                            .empty();
            }));
        }
        // Counted after the wait, and compared again after the reset. Polling in between does not
        // disturb the figure, because it sends no SetC.
        const size_t writes = Writes(node);
        const std::string request = RequestText("8", kCommandResetStorageBattery);
        ExpectReply(request, ExecuteText(request), "FAILURE", "500", kResetFailed);
        EXPECT_EQ(writes, Writes(node));
        // Ends the pass with logging stopped, so the next row can replace or release the settings.
        LoggingManager::GetInstance()->StopLogging();
    }
}

constexpr uint32_t kAnswers = 0x027901;
// Gets no scripted answer for its property below, so its read fails, unlike that of the first
// object.
constexpr uint32_t kFails = 0x027902;
// Its controller is created but never run through a cycle.
constexpr uint32_t kNotRead = 0x027903;

// Entries start at a state no device has, so an entry left alone shows.
constexpr unsigned kUntouched = 7;

std::shared_ptr<XmlDeviceInfo> Entry(int channel, int address)
{
    auto entry = std::make_shared<XmlDeviceInfo>("d", channel, address, "");
    entry->SetState(kUntouched);
    return entry;
}

// Writes the list as channel/address=state with a space after each entry, so one comparison covers
// states and order. An entry for channel 4, address 1 with state 1 gives "4/1=1 ".
std::string States(const GetDeviceCommunicationStateCommand::DeviceInfoList& list)
{
    std::string text;
    for (const auto& entry : list)
        text += std::to_string(entry->GetChannelNo()) + "/" + std::to_string(entry->GetAddressNo()) + "=" +
                std::to_string(entry->GetState()) + " ";
    return text;
}

// Works on the channel and device controllers directly, without the logging manager, so the test
// decides which device has been read when the states are collected.
TEST_F(EchonetDeviceCommandsTest, CommunicationStateOfEachEchonetDeviceGoesToItsFirstChannel4Entry)
{
    ScriptedNode node(1000);
    node.AddObject({kAnswers, "TS-1", 'H', "PV-1", 0x01});
    node.AddObject({kFails, "TS-1", 'H', "PV-2", 0x02});
    node.AddObject({kNotRead, "TS-1", 'H', "PV-3", 0x03});
    node.AnswerRead(kAnswers, {0xE0}, {Property(0xE0, "01 F4")});
    std::string addresses;
    for (int no : {1, 2, 3})
        addresses += AddressElement(no, kEchoTypeHouseHoldSolarPowerGeneration, "sol",
                                    IdentificationOf(static_cast<uint8_t>(no)), 0);
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings(addresses)));
    EchonetChannelController channel;
    Poco::Timer timer;
    // Called by hand with a timer that was never started, so the controllers exist as soon as the
    // call returns and no waiting is needed.
    channel.OnTimer(timer);
    const auto devices = channel.GetDeviceControllers();
    ASSERT_EQ(3U, devices.size());
    for (const auto& device : devices) {
        // Skipping address 3 leaves its controller in the state it had before a first read, which
        // the second list below looks at.
        const int no = device->GetLoggingInfoDevice()->GetNo();
        if (no == 3)
            continue;
        // Begins a cycle and then runs it, in this order, for addresses 1 and 2.
        device->BeginCycle();
        device->Execute();
    }

    // Address 3 has no entry; address 4 no controller; the RS485 entry of
    // the same address and the second entry of address 1 stay as they are.
    GetDeviceCommunicationStateCommand::DeviceInfoList list = {Entry(1, 1), Entry(4, 1), Entry(4, 2), Entry(4, 4),
                                                               Entry(4, 1)};
    GetDeviceCommunicationStateCommand::SetEchonetStates(list, devices);
    // Address 1 answered and gives 1, address 2 failed and gives 0. The other three entries keep
    // 7: one is on channel 1, one has no controller, and one repeats an address whose first entry
    // has already taken the state.
    EXPECT_EQ("1/1=7 4/1=1 4/2=0 4/4=7 4/1=7 ", States(list));

    list = {Entry(4, 3)};
    GetDeviceCommunicationStateCommand::SetEchonetStates(list, devices);
    // A controller that has not been read yet gives 255, so "not read" stays distinct from a
    // failed read, which gives 0.
    EXPECT_EQ("4/3=255 ", States(list));
}

// Adds a node with two units to the base fixture: both answer reads, but they treat a write
// differently. Tests call StartLogging themselves, since each needs its own device list.
class EchonetDeviceCommandsLoggingTest : public EchonetDeviceCommandsTest
{
protected:
    void SetUp() override
    {
        // The base part stores the definition that the settings need, so it runs before the node
        // is set up.
        EchonetDeviceCommandsTest::SetUp();
        node_.AddObject(kSolarObjectA);
        node_.AddObject(kSolarObjectB);
        node_.AnswerRead(kSolarA, {0xE0}, {Property(0xE0, "01 F4")});
        node_.AnswerRead(kSolarB, {0xE0}, {Property(0xE0, "00 64")});
        // Each write first confirms the device at its address.
        node_.AnswerRead(kSolarA, {}, {});
        node_.AnswerRead(kSolarB, {}, {});
        // PV-1 takes the write, PV-2 refuses it.
        node_.Peer().Answer(ScriptedNode::kNode, "02 79 01 61 01 E5 01 01",
                            {{ScriptedNode::kNode, Frame("02 79 01", "71", {Property(0xE5, "")})}});
        // Read from the object code on, the request is 61 for SetC, 01 for one property, E5 for
        // the property, 01 for its length and 01 for its value. The unit answers 51, the refusal
        // of a SetC, and returns the value, whereas the first unit answers 71 with the property
        // left empty.
        node_.Peer().Answer(ScriptedNode::kNode, "02 79 02 61 01 E5 01 01",
                            {{ScriptedNode::kNode, Frame("02 79 02", "51", {Property(0xE5, "01")})}});
    }

    // Starts logging and waits until discovery has made both devices
    // readable.
    void StartLogging(const std::string& settings)
    {
        ASSERT_TRUE(UsePlantSettingsText(settings));
        LoggingManager::GetInstance()->StartLogging();
        // Waiting for one unit would not be enough, because the other may be discovered later and
        // its rows would then fail as if it were not logged.
        for (const char* serial : {"PV-1", "PV-2"}) {
            ASSERT_TRUE(WaitUntil([serial] {
                return !LoggingManager::GetInstance()->ReadEchonetDevice(
                            {{kParamClassCode, "0x79"}, {kParamMakerCode, kEchonetManufacturerCode},
                             {kParamSerial, serial}, {kParamEPC, "0xE0"}})
                            .empty();
            })) << serial;
        }
    }

    // A member and not a local, so it outlives TearDown and is still there while logging is being
    // stopped.
    ScriptedNode node_{300};
};

// The refused write and the write to PV-9 give the same reply. They differ only in what the node
// receives: one frame for the first, none for the second.
TEST_F(EchonetDeviceCommandsLoggingTest, ReadsAndWritesReachTheLoggedDevice)
{
    ASSERT_NO_FATAL_FAILURE(StartLogging(Plant(SolarList({"PV-1", "PV-2"}))));
    struct Row
    {
        EchonetCase expected;
        std::string sent; // the request the node gets once more, from the DEOJ on; empty: none
    };
    // In the read row 224 is the decimal form of 0xE0. The node answers the bytes 01 F4, and the
    // record shows them last byte first, as "0xf401".
    const Row rows[] = {
        {{"write", RequestText("11", kCommandWriteToEchonetDevice, Access("PV-1", "0xE5", "0x01")), "SUCCESS",
          "status", "", "", {}},
         "02 79 01 61 01 E5 01 01"},
        {{"write refused by the device", RequestText("12", kCommandWriteToEchonetDevice, Access("PV-2", "0xE5", "0x01")),
          "FAILURE", "status", "", "", {}},
         "02 79 02 61 01 E5 01 01"},
        {{"write without parameter 5", RequestText("13", kCommandWriteToEchonetDevice, Access("PV-1", "0xE5")),
          "FAILURE", "status", "", "", {}},
         ""},
        {{"write to a device not logged", RequestText("14", kCommandWriteToEchonetDevice, Access("PV-9", "0xE5", "0x01")),
          "FAILURE", "status", "", "", {}},
         ""},
        // The parameters go on unchanged: the channel reads the decimal EPC.
        {{"read", RequestText("15", kCommandReadFromEchonetDevice, Access("PV-1", "224")), "SUCCESS",
          "status responseData", "", "", {{"1", "0xf401"}}},
         ""},
        {{"read of a device not logged", RequestText("16", kCommandReadFromEchonetDevice, Access("PV-9", "0xE0")),
          "FAILURE", "status responseData", "", "", {{"1", ""}}},
         ""},
        {{"read without parameter 4", RequestText("17", kCommandReadFromEchonetDevice, Access("PV-2", "")), "FAILURE",
          "status detail", "400", "Parameter error.", {}},
         ""},
    };
    for (const Row& row : rows) {
        const size_t writes = Writes(node_);
        // Compared as a difference, because the same frame may have been received before the row
        // ran.
        const size_t sentBefore = row.sent.empty() ? 0 : node_.CountOf(row.sent);
        ExpectCase(row.expected);
        // Counts SetC requests of any content, so a second or unexpected write fails the row even
        // when the expected frame was sent once. A write the device refuses still counts as one.
        EXPECT_EQ(writes + (row.sent.empty() ? 0 : 1), Writes(node_)) << row.expected.what;
        if (!row.sent.empty()) {
            EXPECT_EQ(sentBefore + 1, node_.CountOf(row.sent)) << row.expected.what;
        }
    }
}

// Every device of the list is written, also after a failed one.
TEST_F(EchonetDeviceCommandsLoggingTest, AResetWritesEveryDeviceAlthoughTheFirstFails)
{
    // PV-9 stands first in the list on purpose: if the reset stopped at its failure, the refusals
    // for the other two would be missing from the log.
    ASSERT_NO_FATAL_FAILURE(StartLogging(Plant(SolarList({"PV-9", "PV-1", "PV-2"}))));
    const size_t writes = Writes(node_);
    // Created after logging is running, so it captures the reset and not the start.
    LogCapture log;
    const std::string request = RequestText("21", kCommandResetStorageBattery);
    ExpectReply(request, ExecuteText(request), "FAILURE", "500", kResetFailed);
    // PV-9 is not logged and fails at once; the household solar class has
    // no property 0xF1, so the host refuses each write of the others before
    // it is sent.
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Write of an unknown property refused [027901][f1]")) << text;
    EXPECT_NE(std::string::npos, text.find("Write of an unknown property refused [027902][f1]")) << text;
    // Shows that the list order is followed. If the second text were missing, find would return
    // npos, the largest value, and this check would pass, so it relies on the two checks before
    // it.
    EXPECT_LT(text.find("[027901][f1]"), text.find("[027902][f1]")) << text;
    // The node must not have received a write for either unit, which confirms that the refusals in
    // the log happened before sending.
    EXPECT_EQ(writes, Writes(node_));
}

} // namespace
} // namespace test
} // namespace tarn
