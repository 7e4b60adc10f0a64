#include "acquisition/logging_manager.h"

#include "acquisition/backward_flow_state_provider.h"
#include "acquisition/self_consumption_control.h"
#include "common/box_fixture.h"
#include "common/byte_data_holder.h"
#include "common/constants.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/or_history_database.h"
#include "log/error_rate_log.h"
#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/rs485_access_request.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/channel_test_support.h"
#include "rs485/rs485_test_support.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <ctif_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarn {
namespace test {
namespace {

using rs485d::ExchangeFault;
using Parameters = std::map<std::string, std::string>;

// A safety net for the waits on threads, not a timing check.
constexpr int kWaitMs = 30000;

LoggingManager* Manager()
{
    return LoggingManager::GetInstance();
}

// Changes the first match only, and fails the test when `from` is absent, so that an edit which no
// longer fits the fixture text shows up. The fatal assertion ends this helper alone: a caller goes
// on with the text unchanged unless it checks for fatal failures.
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
}

// A channel whose one device is switched off.
const std::string kDisabledChannel =
    "<channel no=\"5\"><baudRate>3</baudRate><receptionInterval>2</receptionInterval>"
    "<ipAddressSubnetAddress></ipAddressSubnetAddress><addressList><address no=\"3\"><deviceId>5</deviceId>"
    "<deviceName>PCS-3</deviceName><modbusAddress>3</modbusAddress><errorWaitingTime>6</errorWaitingTime>"
    "<type>PCS</type><manufacturer>Tarn Power</manufacturer><model>TP-55K</model><modelVersion>1.2</modelVersion>"
    "<deviceSettingFile>TarnPowerTP55K</deviceSettingFile><comEnabled>0</comEnabled></address></addressList>"
    "</channel>";

// The demo plant's settings, which match the daemon's demo plant (PCS and
// sensor on channel 1, a PCS on channel 2, the meter on channel 3), with
// the cloud off and the edits given.
std::string DemoSettings(const std::vector<std::pair<std::string, std::string>>& edits = {})
{
    std::string text = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    Replace(text, "<cloudCooperation>1</cloudCooperation>", "<cloudCooperation>0</cloudCooperation>");
    // Edits apply in order, each to the text left by the one before, with the cloud already
    // switched off.
    for (const auto& edit : edits)
        Replace(text, edit.first, edit.second);
    return text;
}

// Callers wrap this in ASSERT_NO_FATAL_FAILURE, since a failed load ends only this function and
// the test would otherwise go on with settings it did not ask for.
void UseSettings(const std::string& text)
{
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText(text)));
}

// Parameters naming a model and where it is.
Parameters Device(const std::string& manufacturer, const std::string& model, const std::string& version,
                  int channel = 1, int address = 1)
{
    // The one address goes in under both the RS485 and the Modbus key. The defaults, channel 1 and
    // address 1, are the first PCS of the demo plant.
    return {{kParamManufacture, manufacturer},         {kParamModelName, model},
            {kParamModelVersion, version},             {kParamChannelNumber, std::to_string(channel)},
            {kParamRs485Address, std::to_string(address)}, {kParamModbusAddress, std::to_string(address)}};
}

// Differs from the demo's Tarn Power, so that a scan for TP-55K under this name concerns the two
// scan definitions and not the installed demo definition of the same model.
const std::string kScanManufacturer = "Tarn Scan";

// The PCS definition under another maker, with a scan that asks registers
// the PCS has (its run state must be 1) or registers it does not have.
std::string ScanDefinition(bool answers, const std::string& subType)
{
    std::string text = ReadTextFile(FixturePath("devices/" + kRtuPcsFixture));
    Replace(text, "<lggrdev:Manufacturer>Tarn Power<", "<lggrdev:Manufacturer>" + kScanManufacturer + "<");
    // The subtype comes back in the scan result, which is how a test learns which of the two
    // definitions answered.
    Replace(text, "SubType=\"Hybrid\"", "SubType=\"" + subType + "\"");
    // Replacing the closing tag with the new operation plus that same tag makes the scan the last
    // entry of the block. It reads ten registers from 100 when it is to answer, or from 900 when
    // it is not.
    Replace(text, "</lggrdev:Operations>",
            "<lggrdev:OperationInfo Mode=\"scan\" OperationId=\"8\">"
            "<lggrdev:Query QueryId=\"1\" Function=\"3\" Address=\"" +
                std::string(answers ? "100" : "900") +
                "\" Number=\"10\"/>"
                "<lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId><lggrdev:Normal>"
                "<lggrdev:Condition Mode=\"OR\"><lggrdev:CompareValue>"
                "<lggrdev:CompareVariableName>RunState</lggrdev:CompareVariableName>"
                "<lggrdev:CompareVariableValue>1</lggrdev:CompareVariableValue></lggrdev:CompareValue>"
                "</lggrdev:Condition></lggrdev:Normal></lggrdev:Response></lggrdev:OperationInfo>"
                "</lggrdev:Operations>");
    return text;
}

// Two definitions of the scan model in the definition folder; the one the
// folder lists first answers as `firstAnswers` says, the other as
// `secondAnswers`. Subtypes "First" and "Second" tell them apart.
void InstallScanDefinitions(bool firstAnswers, bool secondAnswers)
{
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    const std::vector<std::string> names = {"scan_a.xml", "scan_b.xml"};
    // Placeholders come first: both names must exist before the folder is listed, because the
    // listing order, which is not taken to be alphabetical, decides which file counts as the
    // first.
    for (const auto& name : names)
        ASSERT_TRUE(WriteTextFile(folder + "/" + name, "-"));
    // Written in place, so the listing keeps its order.
    std::vector<std::string> listed;
    for (const auto& name : FileUtil::ListDirectory(folder)) {
        // Other files in the folder are passed over; only the order of these two against each
        // other matters.
        if (name == names[0] || name == names[1])
            listed.push_back(name);
    }
    // The two writes below index the list, so it has to hold exactly both names.
    ASSERT_EQ(2u, listed.size());
    ASSERT_TRUE(WriteTextFile(folder + "/" + listed[0], ScanDefinition(firstAnswers, "First")));
    ASSERT_TRUE(WriteTextFile(folder + "/" + listed[1], ScanDefinition(secondAnswers, "Second")));
}

// Reads the PCS's serial-number registers (300, four of them) at slave 1.
const std::vector<unsigned char> kReadSerial = Command({1, 3, 0x01, 0x2C, 0, 4});
// "TP5K0001" as the reply frame carries it.
const std::string kSerialReply = "01 03 08 54 50 35 4b 30 30 30 31";

// The frame itself always names slave 1; the address argument goes to the manager only. The result
// is null when logging is stopped, when the channel or address is unknown, or when the wait limit
// passes, as the tests below expect.
std::shared_ptr<ByteDataHolder> SendReadSerial(int channel, int address)
{
    return Manager()->SendDeviceCommand(channel, address, kReadSerial.data(), static_cast<int>(kReadSerial.size()));
}

// A missing reply becomes the text "none", so that a search for the expected bytes fails with a
// readable message instead of dereferencing null.
std::string HexOf(const std::shared_ptr<ByteDataHolder>& bytes)
{
    return bytes ? Hex(bytes->data, bytes->size) : "none";
}

// Keeps the order of the list. A null list and an empty one both give an empty vector, so a test
// that cares about the difference checks the pointer itself.
std::vector<int> ChannelNumbers(const std::shared_ptr<LoggingManager::RS485ControllerList>& controllers)
{
    std::vector<int> numbers;
    if (controllers) {
        for (const auto& controller : *controllers)
            numbers.push_back(controller->GetChannelNumber());
    }
    return numbers;
}

// Runs the operation on a thread of its own; should it outlast the safety
// net, the daemon's slow replies are ended so that the test fails instead
// of hanging.
template <typename F>
auto Bounded(rs485d::Rs485Daemon& daemon, F operation) -> decltype(operation())
{
    // The async policy is needed: a deferred future would never report ready in wait_for and would
    // be taken for an operation that did not end.
    auto future = std::async(std::launch::async, operation);
    if (future.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
        ADD_FAILURE() << "the operation did not end";
        // The faults go before the release, so that no further exchange is delayed once the held
        // ones are let go.
        daemon.ClearFaults();
        daemon.ReleaseDelays();
    }
    // Blocks until the operation returns, which is why the held replies have to be freed above
    // first. An exception thrown by the operation comes out here, in the test's own thread.
    return future.get();
}

// The default channel 0 is used where the replies of all channels are to be slow, while a number
// confines the delay to that channel. A delay of 600000 ms is twenty times kWaitMs, so such a
// reply is in effect held until a test releases it.
ExchangeFault SlowReplies(int ms, int channel = 0)
{
    return MakeExchangeFault(ExchangeFault::Kind::Delay, ms, channel);
}

// The demo plant's settings and definitions, no trips, the contact
// library's stand-in reset, the manager stopped with its default limit.
class LoggingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to precede the test body, which compares the library's call counts with exact
        // numbers such as one start.
        ctif_test_reset();
        TarnwickLoggerStateManager::InstallBackwardFlowStateProvider();
        ResetBackwardFlow();
        InstallDefinition(kRtuPcsFixture, "TarnPowerTP55K.xml");
        InstallDefinition(kAsciiSensorFixture, "TarnSensorIR2.xml");
        InstallDefinition(kTcpMeterFixture, "TarnMeterTM3T.xml");
        // A fatal failure here ends SetUp; GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_NO_FATAL_FAILURE(UseSettings(DemoSettings()));
        // What the manager installs when it is made; an earlier test of the
        // binary may have replaced it.
        TarnwickLoggerStateManager::SetBackwardFlowChangeListener(
            [] { return LoggingManager::GetInstance()->NotifyBackwardFlowChange(); });
    }
    void TearDown() override
    {
        // Stopping comes first, so that no controller is still running while the settings, limits
        // and contact library state are changed below. A stop while stopped does nothing, so tests
        // that have stopped logging themselves need no special case.
        Manager()->StopLogging();
        Manager()->SetOperationWaitLimitForTesting(0);
        Manager()->SetScanWaitLimitForTesting(0);
        RS485AccessRequest::SetTimeoutMsForTesting(0);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        // Runs after the settings are released, so that the control does not keep what a test's
        // settings gave it.
        SelfConsumptionControl::GetInstance()->InitSelfConsumptionControl();
        ctif_test_reset();
        ResetBackwardFlow();
        BackwardFlowStateProvider::Install(nullptr);
    }

    // Clears both places a trip leaves its mark: the state held by the state manager and the rows
    // of the history database. A row left over from an earlier test would at once satisfy the wait
    // for a recorded trip in the stop test.
    static void ResetBackwardFlow()
    {
        TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(0);
        ORHistoryDatabase::GetInstance()->DeleteAllORHistory();
    }
};

TEST_F(LoggingManagerTest, StartBuildsAControllerPerChannelWithAnEnabledDeviceAndStopReleasesAll)
{
    DaemonStandIn daemon("demo/plant.xml");
    ASSERT_NO_FATAL_FAILURE(UseSettings(DemoSettings({{"</channelList>", kDisabledChannel + "</channelList>"}})));
    LogCapture log;
    Manager()->StartLogging();
    ASSERT_TRUE(Manager()->IsStarted());
    auto controllers = Manager()->GetRS485ChannelControllers();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ChannelNumbers(controllers)) << "channel 5 has no enabled device";
    EXPECT_EQ(1, ctif_test_is_started()) << "the contact controller runs";
    ASSERT_TRUE(daemon->WaitForExchanges(3, kWaitMs)) << "the channels poll";

    Manager()->StartLogging();
    // Compares the shared pointers, not the contents: the same list object after the second start
    // shows that nothing was rebuilt.
    EXPECT_EQ(controllers, Manager()->GetRS485ChannelControllers()) << "a second start does nothing";
    EXPECT_EQ(1, ctif_test_call_count(CTIF_CALL_START));

    // Weak pointers watch the controllers without keeping them alive. The test's own list has to
    // be dropped as well before the stop, or its references would hold every controller and none
    // would expire.
    std::vector<std::weak_ptr<RS485ChannelController>> released(controllers->begin(), controllers->end());
    controllers.reset();
    Manager()->StopLogging();
    EXPECT_FALSE(Manager()->IsStarted());
    EXPECT_EQ(nullptr, Manager()->GetRS485ChannelControllers());
    EXPECT_EQ(0, ctif_test_is_started());
    for (const auto& controller : released)
        EXPECT_TRUE(controller.expired());
    Manager()->StopLogging(); // while stopped: nothing
    EXPECT_FALSE(Manager()->IsStarted());
    EXPECT_TRUE(log.Contains("EchonetChannelController echonet_channel not found")) << "the ECHONET controller was made";
}

// Channel 5 is the only record here, so no RS485 controller is built, yet the manager counts as
// started. The list is then empty but not null, which sets this case apart from settings without a
// channelList, where the list stays null and nothing starts.
TEST_F(LoggingManagerTest, AChannelWithEveryDeviceDisabledGetsNoControllerTheOthersStillStart)
{
    ASSERT_NO_FATAL_FAILURE(UseSettings("<logger><channelList>" + kDisabledChannel + "</channelList></logger>"));
    LogCapture log;
    Manager()->StartLogging();
    EXPECT_TRUE(Manager()->IsStarted());
    const auto controllers = Manager()->GetRS485ChannelControllers();
    ASSERT_TRUE(controllers);
    EXPECT_TRUE(controllers->empty());
    EXPECT_EQ(1, ctif_test_is_started());
    EXPECT_TRUE(Manager()->NotifyBackwardFlowChange()) << "started, with an empty list";
    Manager()->StopLogging();
    EXPECT_TRUE(log.Contains("EchonetChannelController echonet_channel not found"));
}

// Beyond the refused start, each call made here has to cope with having no controllers: the result
// vector stays empty, the notice and the ECHONET write give false, and the ECHONET read gives an
// empty text.
TEST_F(LoggingManagerTest, WithoutAChannelListNothingStarts)
{
    ASSERT_NO_FATAL_FAILURE(UseSettings("<logger/>"));
    Manager()->StartLogging();
    EXPECT_FALSE(Manager()->IsStarted());
    EXPECT_EQ(nullptr, Manager()->GetRS485ChannelControllers());
    // The call count says more than the running state would, since that is also 0 after a start
    // followed by a stop.
    EXPECT_EQ(0, ctif_test_call_count(CTIF_CALL_START));
    std::vector<std::shared_ptr<RS485DeviceConnectionResult>> results;
    Manager()->ConfirmDeviceCommunication(results);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(Manager()->NotifyBackwardFlowChange());
    EXPECT_EQ("", Manager()->ReadEchonetDevice({}));
    EXPECT_FALSE(Manager()->WriteEchonetDevice({}));
}

TEST_F(LoggingManagerTest, ConnectionCheckRunsEveryChannelAtOnce)
{
    DaemonStandIn daemon("demo/plant.xml");
    // Held until released: a channel still inside its exchange while the
    // next one starts shows they run at the same time.
    daemon->AddExchangeFault(SlowReplies(600000));
    // A held exchange outlasts the wait for the other channels, however long
    // a loaded machine takes to start them.
    RS485AccessRequest::SetTimeoutMsForTesting(2 * kWaitMs);
    // A fault of the device and not of an exchange: it has to stay in force after ClearFaults
    // below, as 2/2 is expected to fail once the held replies are let go.
    rs485d::DeviceFault silent;
    silent.kind = rs485d::DeviceFault::Kind::Silence;
    ASSERT_TRUE(daemon->SetDeviceFault(2, 2, silent));
    // The check returns only when its channels are done, so it needs a thread of its own while
    // this one watches the daemon and then releases the replies.
    auto check = std::async(std::launch::async, [] {
        std::vector<std::shared_ptr<RS485DeviceConnectionResult>> results;
        Manager()->ConfirmDeviceCommunication(results);
        return results;
    });
    // EXPECT, not ASSERT: the release below has to happen even when a channel did not start,
    // because the future of a std::async call blocks in its destructor until the check has ended.
    for (int channel : {1, 2, 3})
        EXPECT_TRUE(daemon->WaitForActive(channel, 1, kWaitMs)) << channel;
    daemon->ClearFaults();
    daemon->ReleaseDelays();
    // The silent device's check waits out its retries, which a busy machine
    // and disk stretch well beyond the exchanges themselves.
    ASSERT_EQ(std::future_status::ready, check.wait_for(std::chrono::milliseconds(4 * kWaitMs)));
    // Each result becomes channel/address=connected, for example "2/2=0 ". Comparing one string
    // checks the number of results, their order and their outcome together.
    std::string text;
    for (const auto& result : check.get())
        text += std::to_string(result->GetChannelNumber()) + "/" + std::to_string(result->GetAddress()) + "=" +
                (result->IsConnected() ? "1 " : "0 ");
    EXPECT_EQ("1/1=1 1/5=1 2/2=0 3/1=1 ", text) << "one per device, channel by channel";
    EXPECT_FALSE(Manager()->IsStarted()) << "the check leaves logging alone";
}

// Logging is never started here: the serial read works from the settings and the definitions while
// the manager is stopped.
TEST_F(LoggingManagerTest, SerialOfOneDevice)
{
    DaemonStandIn daemon("demo/plant.xml");
    struct Case
    {
        const char* what;
        Parameters parameters;
        std::string serial;
        int status;
        std::string line;
    };
    // Status 0 goes with a serial, 1 with a definition or channel record that could not be made,
    // and 3 with a definition that has no serial operation. The last case differs from the first
    // only in its address, 0. Status 4, a wait that ran out, is covered by the test of the daemon
    // that never answers.
    const std::vector<Case> cases = {
        {"read", Device("Tarn Power", "TP-55K", "1.2"), "TP5K0001", 0, ""},
        {"the second PCS", Device("Tarn Power", "TP-55K", "1.3", 2, 2), "TP5K0002", 0, ""},
        {"no definition", Device("Tarn Power", "TP-99X", "1.0"), "", 1,
         "GetSerialFromDevice DeviceOperation could not create."},
        {"no serial operation", Device("Tarn Meter", "TM-3T", "4", 3, 1), "", 3,
         "GetSerialFromDevice Serial comannd not support."},
        {"no channel record", Device("Tarn Power", "TP-55K", "1.2", 1, 0), "", 1,
         "GetSerialFromDevice LoggingInfoChannel could not create."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const auto result = Manager()->GetSerialFromDevice(c.parameters);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.serial, result->GetSerial());
        EXPECT_EQ(c.status, result->GetStatus());
        // An empty line means that the log is not checked, not that it has to be silent.
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Contains("[DEBUG] LoggingManager " + c.line));
        }
    }
}

TEST_F(LoggingManagerTest, ScanTriesEveryDefinitionUntilOneAnswers)
{
    DaemonStandIn daemon("demo/plant.xml");
    struct Case
    {
        const char* what;
        bool firstAnswers;
        bool secondAnswers;
        int code;
        std::string subType;
    };
    // In the first case the first definition asks for registers from 900 and fails, then the
    // second asks from 100, finds RunState 1 and gives code 0 with subtype "Second". In the other
    // case both ask from 900, so the list is exhausted and the subtype stays empty.
    const std::vector<Case> cases = {
        {"only the second answers", false, true, 0, "Second"},
        {"neither answers", false, false, RS485DeviceScanInfo::kResultNotIdentified, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case, so the manager has to take the definitions from the files as
        // they are at the time of the scan.
        ASSERT_NO_FATAL_FAILURE(InstallScanDefinitions(c.firstAnswers, c.secondAnswers));
        const auto info = Manager()->GetDeviceConnectionInfo(Device(kScanManufacturer, "TP-55K", "1.2"));
        ASSERT_TRUE(info);
        EXPECT_EQ(c.code, info->GetResult());
        EXPECT_EQ(c.subType, info->GetSubType());
        if (c.code == 0) {
            EXPECT_EQ(kScanManufacturer, info->GetManufacturer());
            EXPECT_EQ("TP5K0001", info->GetSerial()) << "read after the scan";
        }
    }
    // With no definition to try at all, the caller still gets a result object with the
    // not-identified code, not a null pointer.
    const auto none = Manager()->GetDeviceConnectionInfo(Device("Nobody", "X", "1"));
    ASSERT_TRUE(none);
    EXPECT_EQ(RS485DeviceScanInfo::kResultNotIdentified, none->GetResult());
}

// One limit covered the whole scan and the loop stopped once a definition
// timed out, so the later definitions were never tried: each has its own
// limit now, and the whole scan its own.
TEST_F(LoggingManagerTest, ScanGoesOnAfterADefinitionTimesOut)
{
    DaemonStandIn daemon("demo/plant.xml");
    ASSERT_NO_FATAL_FAILURE(InstallScanDefinitions(true, true));
    // The exchange waits for the slow reply: the scan's limits end the
    // waits, not the socket.
    RS485AccessRequest::SetTimeoutMsForTesting(12000);
    struct Case
    {
        const char* what;
        int replyDelayMs; // of the first exchange only
        int definitionMs;
        int scanMs;
        int code;
        std::string subType;
        std::vector<std::string> warnings;
    };
    // In the first case the reply takes 9000 ms against a limit of 6000, so the first definition
    // is given up. The delay covers one exchange only, and the second definition's own 6000 ms
    // leave room even for the 3000 still to run. In the second case the scan's 1000 ms are gone
    // before the 3000 ms reply, leaving one definition untried; the number in its first warning is
    // left open. A scanMs of 0 means the default.
    const std::vector<Case> cases = {
        {"the first times out, the second answers", 9000, 6000, 0, 0, "Second",
         {"GetDeviceConnectionInfo timeout. wait[6000]"}},
        {"the whole scan's limit ends it", 3000, 6000, 1000, RS485DeviceScanInfo::kResultNotIdentified, "",
         {"GetDeviceConnectionInfo timeout. wait[", "GetDeviceConnectionInfo scan timeout. wait[1000] not tried[1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Manager()->SetOperationWaitLimitForTesting(c.definitionMs);
        Manager()->SetScanWaitLimitForTesting(c.scanMs);
        daemon->AddExchangeFault(MakeExchangeFault(ExchangeFault::Kind::Delay, c.replyDelayMs, 0, 1));
        LogCapture log(2);
        const auto info = Bounded(*daemon, [] {
            return Manager()->GetDeviceConnectionInfo(Device(kScanManufacturer, "TP-55K", "1.2"));
        });
        // Removed after each case, so that a delay which was not used up cannot reach the next
        // one.
        daemon->ClearFaults();
        ASSERT_TRUE(info);
        EXPECT_EQ(c.code, info->GetResult());
        EXPECT_EQ(c.subType, info->GetSubType());
        for (const std::string& line : c.warnings)
            EXPECT_TRUE(log.Contains("[WARN] LoggingManager " + line)) << line << "\n" << log.Text();
    }
    // Zero takes the override off and does not set a limit of no time at all; TearDown relies on
    // the same meaning.
    Manager()->SetScanWaitLimitForTesting(0);
    EXPECT_EQ(LoggingManager::kScanWaitLimitMs, Manager()->GetScanWaitLimit());
}

TEST_F(LoggingManagerTest, RawFrameBetweenThePollingCycles)
{
    DaemonStandIn daemon("demo/plant.xml");
    EXPECT_EQ(nullptr, SendReadSerial(1, 1)) << "none while stopped";
    Manager()->StartLogging();
    const auto reply = SendReadSerial(1, 1);
    // The bytes looked for are slave 1, function 3, a count of 8 for the four registers, then the
    // eight characters. The check bytes that end an RTU frame are not compared.
    EXPECT_NE(std::string::npos, HexOf(reply).find(kSerialReply)) << HexOf(reply);
    EXPECT_EQ(nullptr, SendReadSerial(9, 1)) << "unknown channel";
    EXPECT_EQ(nullptr, SendReadSerial(1, 3)) << "unknown address";
    // Two bytes hold just the slave and the function, so the command is refused although the
    // channel and the address exist.
    EXPECT_EQ(nullptr, Manager()->SendDeviceCommand(1, 1, kReadSerial.data(), 2)) << "too short";
}

TEST_F(LoggingManagerTest, RestartByChannelAndAddress)
{
    DaemonStandIn daemon("demo/plant.xml");
    EXPECT_FALSE(Manager()->RestartPcs(1, 1)) << "while stopped";
    Manager()->StartLogging();
    EXPECT_TRUE(Manager()->RestartPcs(1, 1));
    EXPECT_TRUE(Manager()->RestartPcs(2, 2));
    EXPECT_FALSE(Manager()->RestartPcs(1, 5)) << "the sensor has no restart";
    EXPECT_FALSE(Manager()->RestartPcs(1, 2)) << "no such address on the channel";
    EXPECT_FALSE(Manager()->RestartPcs(9, 1)) << "no such channel";
    // Needed before the new settings: a start while logging runs does nothing, so the changed
    // channel list would not be taken up.
    Manager()->StopLogging();

    // Two channel records numbered 1: only the first one answers.
    std::string settings = DemoSettings();
    // Cuts out the record of channel 2, up to where channel 3 begins, and puts it back in front of
    // channel 1 under the number 1. The first controller numbered 1 then has the PCS at address 2,
    // and the PCS at address 1 sits behind the second.
    const size_t from = settings.find("<channel no=\"2\">");
    const size_t to = settings.find("<channel no=\"3\">");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    std::string second = settings.substr(from, to - from);
    settings.erase(from, to - from);
    // Renumbered while it is outside the settings text, so that the search for the insertion point
    // below meets the original channel 1.
    Replace(second, "<channel no=\"2\">", "<channel no=\"1\">");
    settings.insert(settings.find("<channel no=\"1\">"), second);
    ASSERT_NO_FATAL_FAILURE(UseSettings(settings));
    Manager()->StartLogging();
    ASSERT_EQ((std::vector<int>{1, 1, 3}), ChannelNumbers(Manager()->GetRS485ChannelControllers()));
    EXPECT_TRUE(Manager()->RestartPcs(1, 2));
    EXPECT_FALSE(Manager()->RestartPcs(1, 1)) << "the second controller numbered 1 is not asked";
}

TEST_F(LoggingManagerTest, RebootSequenceDisabledDoesNothing)
{
    DaemonStandIn daemon("demo/plant.xml");
    ASSERT_NO_FATAL_FAILURE(UseSettings(DemoSettings({{"enabled=\"1\"", "enabled=\"0\""}})));
    LogCapture log;
    Manager()->RebootDeviceSelfConsumption();
    // The enabled sequence logs a start line. Finding neither a line of the manager nor an
    // exchange shows that the disabled one ends before it does anything.
    EXPECT_EQ(std::string::npos, log.Text().find("LoggingManager")) << log.Text();
    EXPECT_EQ(0u, daemon->ExchangeCount());
}

TEST_F(LoggingManagerTest, RebootSequenceWritesRateZeroToEveryPcs)
{
    DaemonStandIn daemon("demo/plant.xml");
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    control->InitSelfConsumptionControl();
    ASSERT_TRUE(control->IsSelfConsumptionControlEnabled());
    // Any rate above 0 would do: the sequence has to bring it down, and from a rate of 0 the check
    // at the end would prove nothing.
    control->SetOutputRate(60);
    // Logging still runs: its controllers are stopped before the reboot
    // ones replace them.
    Manager()->StartLogging();
    auto logging = Manager()->GetRS485ChannelControllers();
    ASSERT_TRUE(logging);
    std::vector<std::weak_ptr<RS485ChannelController>> released(logging->begin(), logging->end());
    logging.reset();

    LogCapture log(1);
    Manager()->RebootDeviceSelfConsumption();
    const std::string text = log.Text();
    std::string missing;
    // The pieces are split around the old rate, which is not checked; only the new rate of 0 is.
    EXPECT_TRUE(InOrder(text, {"[INFO] LoggingManager Reboot Device SelfConsumption Setting Start",
                               "[INFO] SelfConsumptionControl Set Output Rate [",
                               "] -> [0]",
                               "[INFO] LoggingManager Reboot Device SelfConsumption Setting End"},
                        &missing))
        << missing << "\n" << text;
    EXPECT_EQ(std::string::npos, text.find("GetOControlResultResult timeout")) << text;
    EXPECT_EQ(0, control->GetOutputRate());
    // These are the plant's two PCS. The value is read from the daemon's registers, so it shows
    // what arrived at the device and not what the manager believes it sent. The expected 100
    // tenths are 10 per cent.
    for (const auto& pcs : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}) {
        uint16_t limit = 0;
        ASSERT_TRUE(daemon->GetRegister(pcs.first, pcs.second, rs485d::ModbusRegisters::Table::Holding, 0x100, limit));
        // Rate 0 as the definition writes it: its floor of 100 (tenths of a per cent).
        EXPECT_EQ(100, limit) << "PCS " << pcs.first << "/" << pcs.second;
    }
    for (const auto& controller : released)
        EXPECT_TRUE(controller.expired());
    EXPECT_EQ(nullptr, Manager()->GetRS485ChannelControllers()) << "the reboot controllers are released";
    // Logging ran before the sequence, but the sequence does not bring it back: the manager and
    // the contact library are both left stopped.
    EXPECT_FALSE(Manager()->IsStarted());
    EXPECT_EQ(0, ctif_test_is_started());
}

TEST_F(LoggingManagerTest, RebootSequenceAgainstASilentDaemonEndsWithTheTimeoutLine)
{
    DaemonStandIn daemon("demo/plant.xml");
    // One-second cycles keep the wait budget (eleven cycles) short.
    ASSERT_NO_FATAL_FAILURE(UseSettings(
        DemoSettings({{"<receptionInterval>2</receptionInterval>", "<receptionInterval>1</receptionInterval>"}})));
    SelfConsumptionControl::GetInstance()->InitSelfConsumptionControl();
    // An exchange gives up after two seconds, so that the end of the reboot controllers does not
    // hang on a reply that is held for 600000 ms.
    RS485AccessRequest::SetTimeoutMsForTesting(2000);
    daemon->AddExchangeFault(SlowReplies(600000));
    LogCapture log(1);
    Bounded(*daemon, [] { Manager()->RebootDeviceSelfConsumption(); });
    const std::string text = log.Text();
    // The timeout is a warning and not an abort: the end line still has to follow, and the
    // controllers still have to be released.
    EXPECT_NE(std::string::npos, text.find("[WARN] RebootOControlResult GetOControlResultResult timeout")) << text;
    EXPECT_NE(std::string::npos, text.find("Reboot Device SelfConsumption Setting End")) << text;
    EXPECT_EQ(nullptr, Manager()->GetRS485ChannelControllers());
}

// Against a daemon that never answers, every one-off operation gives its
// failure result once its wait limit has passed, instead of holding its
// caller for ever.
TEST_F(LoggingManagerTest, ANeverAnsweringDaemonGivesEachOperationItsFailureWithinTheLimit)
{
    DaemonStandIn daemon("demo/plant.xml");
    ASSERT_NO_FATAL_FAILURE(InstallScanDefinitions(true, true));
    Manager()->SetOperationWaitLimitForTesting(500);
    // Longer than the limit: the limit ends the waits, not the socket.
    RS485AccessRequest::SetTimeoutMsForTesting(1500);
    daemon->AddExchangeFault(SlowReplies(600000));
    // Needed for the raw frame at the end, which is refused while logging is stopped. The
    // connection check, the serial read and the scan would work without it.
    Manager()->StartLogging();
    LogCapture log(1);

    const auto results = Bounded(*daemon, [] {
        std::vector<std::shared_ptr<RS485DeviceConnectionResult>> list;
        Manager()->ConfirmDeviceCommunication(list);
        return list;
    });
    std::string text;
    for (const auto& result : results)
        text += std::to_string(result->GetChannelNumber()) + "/" + std::to_string(result->GetAddress()) + "=" +
                (result->IsConnected() ? "1 " : "0 ");
    // A timeout does not shorten the list: every device is reported, marked as not connected.
    EXPECT_EQ("1/1=0 1/5=0 2/2=0 3/1=0 ", text);

    const auto serial = Bounded(*daemon, [] { return Manager()->GetSerialFromDevice(Device("Tarn Power", "TP-55K", "1.2")); });
    ASSERT_TRUE(serial);
    EXPECT_EQ("", serial->GetSerial());
    // Status 4 is the wait limit, as against 1 and 3, which stand for a missing definition, record
    // or operation.
    EXPECT_EQ(4, serial->GetStatus());

    const auto scan =
        Bounded(*daemon, [] { return Manager()->GetDeviceConnectionInfo(Device(kScanManufacturer, "TP-55K", "1.2")); });
    ASSERT_TRUE(scan);
    // A scan that ran out of time gives the same code as one in which no definition matched; only
    // the warning in the log tells them apart.
    EXPECT_EQ(RS485DeviceScanInfo::kResultNotIdentified, scan->GetResult());

    EXPECT_EQ(nullptr, Bounded(*daemon, [] { return SendReadSerial(1, 1); }));

    // The held replies go before the stop, so that stopping the channels does not run into an
    // exchange that is still being delayed.
    daemon->ClearFaults();
    daemon->ReleaseDelays();
    Manager()->StopLogging();
    // The connection check waits per channel and so logs one line for each, while the serial read
    // and the scan log their limit without naming a channel.
    const std::string& lines = log.Text();
    for (const std::string line :
         {"ConfirmDeviceCommunication timeout. channel[1] wait[500]", "ConfirmDeviceCommunication timeout. channel[2] "
                                                                        "wait[500]",
          "ConfirmDeviceCommunication timeout. channel[3] wait[500]", "GetSerialFromDevice timeout. wait[500]",
          "GetDeviceConnectionInfo timeout. wait[500]", "SendDeviceCommand timeout. channel[1] address[1] wait[500]"})
        EXPECT_NE(std::string::npos, lines.find("[WARN] LoggingManager " + line)) << line << "\n" << lines;
}

// A stop used to release the controllers under a command waiting for its
// raw frame and under a backward-flow notice of the contact thread: the
// command and the notice work on their own copy, the stop waits for
// neither.
TEST_F(LoggingManagerTest, AStopWhileARawFrameWaitsAndTheContactThreadSendsANotice)
{
    DaemonStandIn daemon("demo/plant.xml");
    LoggerSettingXmlManager* loggerSettings = LoggerSettingXmlManager::GetInstance();
    // OVGR gets input 1, the input that is switched on and off further down. This is set before
    // the start, so that the contact controller runs with it from the beginning.
    ASSERT_TRUE(loggerSettings->SetValue(kLoggerSettingOVGRInputContactNumber, "1"));
    ASSERT_TRUE(loggerSettings->SetValue(kLoggerSettingUPRInputContactNumber, "0"));
    ASSERT_TRUE(loggerSettings->SetValue(kLoggerSettingRPRInputContactNumber, "0"));
    Manager()->StartLogging();
    ASSERT_TRUE(daemon->WaitForExchanges(3, kWaitMs));

    // Slow replies on channel 1: the frame waits behind a cycle's exchange.
    daemon->AddExchangeFault(SlowReplies(1500, 1));
    // An exchange has to be under way before the frame is sent; otherwise the frame could go out
    // at once and there would be no wait for the stop to meet.
    ASSERT_TRUE(daemon->WaitForActive(1, 1, kWaitMs));
    auto frame = std::async(std::launch::async, [] { return SendReadSerial(1, 1); });

    std::atomic<bool> stopped{false};
    std::atomic<int> notices{0};
    // Sends notices without pause until after the stop, so that they can fall into the moment when
    // the controllers are released. Only those that the manager accepted are counted.
    std::thread notifier([&] {
        while (!stopped) {
            if (Manager()->NotifyBackwardFlowChange())
                ++notices;
            std::this_thread::yield();
        }
    });
    // OVGR on, then off: the drop starts the contact controller's detection
    // thread, which sends the notice right after it records the trip.
    const int reads = ctif_test_call_count(CTIF_CALL_GET_CONTACT);
    ASSERT_EQ(0, ctif_test_switch_input(1, 1));
    // Waits until the contacts are read again, so that the controller gets to see the input on.
    // Switched off sooner, the pulse could fall between two reads and leave no drop to detect.
    ASSERT_TRUE(WaitUntil([&] { return ctif_test_call_count(CTIF_CALL_GET_CONTACT) > reads; }, kWaitMs));
    ASSERT_EQ(0, ctif_test_switch_input(1, 0));
    // A row that has no recovery date yet shows that the trip is recorded. The stop below is thus
    // timed close to the notice that the detection thread sends after it.
    ASSERT_TRUE(WaitUntil([] {
        std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
        return !rows.empty();
    }, kWaitMs));

    // Runs on its own thread, so that a stop that hangs is reported by the timed wait.
    auto stop = std::async(std::launch::async, [] { Manager()->StopLogging(); });
    EXPECT_EQ(std::future_status::ready, stop.wait_for(std::chrono::milliseconds(kWaitMs))) << "the stop hangs";
    // The flag goes before the join, as nothing else ends the notifier's loop.
    stopped = true;
    notifier.join();
    ASSERT_EQ(std::future_status::ready, frame.wait_for(std::chrono::milliseconds(kWaitMs)));
    const auto reply = frame.get();
    EXPECT_NE(std::string::npos, HexOf(reply).find(kSerialReply)) << "the stopped channel still answers it";
    // At least one notice must have been accepted while the controllers were there, or the stop
    // would have been tested against none. After the stop the answer has to be false.
    EXPECT_GT(notices.load(), 0);
    EXPECT_FALSE(Manager()->NotifyBackwardFlowChange());
    // The state raised by the trip outlives the stop; TearDown puts it back to 0.
    EXPECT_EQ(1, TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState());
    daemon->ClearFaults();
}

// The summary's error-rate lines used to leave out the RS485 devices.
TEST_F(LoggingManagerTest, ErrorRatesOfEveryRS485DeviceAtEachSummary)
{
    DaemonStandIn daemon("demo/plant.xml");
    ErrorRateLog::Init();
    Manager()->StartLogging();
    const std::string path = FileUtil::GetInstance()->GetLogDirectory() + "/" + ErrorRateLog::kFileName;
    // Flushed before the size is taken, so that older lines still waiting to be written are
    // counted in `before` and not mistaken for lines of this summary.
    ErrorRateLog::Flush();
    const size_t before = ReadTextFile(path).size();
    Manager()->WriteErrorRate(TimeStamp::Now());
    ErrorRateLog::Flush();
    const std::string text = ReadTextFile(path).substr(before);
    // Each id is the channel and the address with two digits each: 0105 is the sensor at address 5
    // of channel 1, and 0202 the PCS at address 2 of channel 2.
    for (const std::string device : {"0101", "0105", "0202", "0301"})
        EXPECT_NE(std::string::npos, text.find("PhysicalId:[" + device + "] ErrorRate:[")) << device << "\n" << text;
}

} // namespace
} // namespace test
} // namespace tarn
