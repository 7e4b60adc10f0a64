#pragma once

// Device controllers of the device fixtures in real device states, with
// reply slots made by hand; the backward-flow state, the self-consumption
// control and the plant settings each test starts from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/self_consumption_control.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "database/or_history_database.h"
#include "device/operation_info.h"
#include "rs485/device/device_controller_support.h"
#include "rs485/state/rs485_device_state_access_stop.h"
#include "rs485/state/rs485_device_state_connection_check.h"
#include "rs485/state/rs485_device_state_connection_error_check.h"
#include "rs485/state/rs485_device_state_get_serial.h"
#include "rs485/state/rs485_device_state_logging.h"
#include "rs485/state/rs485_device_state_o_control.h"
#include "rs485/state/rs485_device_state_restart.h"
#include "rs485/state/rs485_device_state_restarting.h"
#include "rs485/state/rs485_device_state_scan.h"
#include "rs485/state/rs485_device_state_send_recovery_command.h"
#include "rs485/state/rs485_device_state_send_stop_command.h"
#include "rs485/state/rs485_device_state_waiting_for_recovery.h"
#include "rs485/tarnwick_logger_state_manager.h"

namespace tarn {
namespace test {

// The twelve states by name, for tables and readable failures.
inline const std::map<std::string, RS485DeviceState*>& States()
{
    static const std::map<std::string, RS485DeviceState*> states = {
        {"Logging", RS485DeviceStateLogging::GetInstance()},
        {"ConnectionErrorCheck", RS485DeviceStateConnectionErrorCheck::GetInstance()},
        {"AccessStop", RS485DeviceStateAccessStop::GetInstance()},
        {"Restart", RS485DeviceStateRestart::GetInstance()},
        {"Restarting", RS485DeviceStateRestarting::GetInstance()},
        {"Scan", RS485DeviceStateScan::GetInstance()},
        {"GetSerial", RS485DeviceStateGetSerial::GetInstance()},
        {"ConnectionCheck", RS485DeviceStateConnectionCheck::GetInstance()},
        {"OControl", RS485DeviceStateOControl::GetInstance()},
        {"SendStopCommand", RS485DeviceStateSendStopCommand::GetInstance()},
        {"SendRecoveryCommand", RS485DeviceStateSendRecoveryCommand::GetInstance()},
        {"WaitingForRecovery", RS485DeviceStateWaitingForRecovery::GetInstance()},
    };
    return states;
}

inline RS485DeviceState* StateNamed(const std::string& name)
{
    const auto found = States().find(name);
    return found == States().end() ? nullptr : found->second;
}

inline std::string NameOf(const RS485DeviceState* state)
{
    for (const auto& entry : States()) {
        if (entry.second == state) {
            return entry.first;
        }
    }
    return state == nullptr ? "none" : "?";
}

inline int& VariantCount()
{
    static int serial = 0;
    return serial;
}

using TextEdits = std::vector<std::pair<std::string, std::string>>;

// The PCS fixture with what the other two fixtures lack: a "scan"
// operation 8 (the measurement registers; normal with run state 1), a
// "Reboot" operation 9, and a normal condition of operation 1 (run state 2)
// whose action is operation 7 (or the one given). The "O-control" sequence
// may be given (ids, in order), the "Restart" operation taken away, and the
// fixture's text edited first (each text once).
inline std::shared_ptr<DeviceOperation> LoadPcsVariant(const TempDir& dir, const std::vector<int>& oControl = {5, 1},
                                                       bool restart = true, const TextEdits& edits = {},
                                                       int action = 7)
{
    std::string text = ReadTextFile(FixturePath("devices/" + kRtuPcsFile));
    for (const auto& edit : edits) {
        const size_t at = text.find(edit.first);
        EXPECT_NE(at, std::string::npos) << edit.first;
        if (at == std::string::npos) {
            return nullptr;
        }
        text.replace(at, edit.first.size(), edit.second);
    }
    const std::string sequenceStart = "SequenceId=\"2\">";
    const size_t from = text.find(sequenceStart) + sequenceStart.size();
    const size_t to = text.find("</lggrdev:OperationSequence>", from);
    std::string ids;
    for (int id : oControl) {
        ids += "<lggrdev:OperationId>" + std::to_string(id) + "</lggrdev:OperationId>";
    }
    text.replace(from, to - from, ids);
    if (!restart) {
        const std::string mode = "Mode=\"Restart\"";
        text.replace(text.find(mode), mode.size(), "Mode=\"Resume\"");
    }
    const std::string actionCondition =
        "<lggrdev:Normal><lggrdev:Condition Mode=\"OR\"><lggrdev:CompareValue>"
        "<lggrdev:CompareVariableName>RunState</lggrdev:CompareVariableName>"
        "<lggrdev:CompareVariableValue>2</lggrdev:CompareVariableValue></lggrdev:CompareValue>"
        "</lggrdev:Condition><lggrdev:Action><lggrdev:OperationId>" +
        std::to_string(action) +
        "</lggrdev:OperationId></lggrdev:Action>"
        "</lggrdev:Normal>";
    const std::string firstNormal = "<lggrdev:Normal>";
    text.insert(text.find(firstNormal), actionCondition);
    const std::string operations =
        "<lggrdev:OperationInfo Mode=\"scan\" OperationId=\"8\">"
        "<lggrdev:Query QueryId=\"1\" Function=\"3\" Address=\"100\" Number=\"10\"/>"
        "<lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId><lggrdev:Normal>"
        "<lggrdev:Condition Mode=\"OR\"><lggrdev:CompareValue>"
        "<lggrdev:CompareVariableName>RunState</lggrdev:CompareVariableName>"
        "<lggrdev:CompareVariableValue>1</lggrdev:CompareVariableValue></lggrdev:CompareValue>"
        "</lggrdev:Condition></lggrdev:Normal></lggrdev:Response></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo Mode=\"Reboot\" OperationId=\"9\">"
        "<lggrdev:Query QueryId=\"3\" Function=\"6\" Address=\"513\" WriteData=\"1\"/>"
        "<lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId></lggrdev:Response></lggrdev:OperationInfo>";
    const std::string end = "</lggrdev:Operations>";
    text.insert(text.find(end), operations);
    const std::string path = dir / ("tarn_power_variant_" + std::to_string(++VariantCount()) + ".xml");
    if (!WriteTextFile(path, text)) {
        return nullptr;
    }
    return DeviceOperationFactory::CreateDeviceOperation("0101", path);
}

// Replies of the fixture devices at address 1.
// Edits of the fixture: the TIMEOUT condition of operation 1 (an error
// whose action is operation 7) taken away or given another action, and one
// added to the response of operation 4 or 5.
inline const std::string kOperation1Timeout =
    "          <lggrdev:Error>\n            <lggrdev:Condition Mode=\"TIMEOUT\"/>\n            <lggrdev:Action>\n"
    "              <lggrdev:OperationId>7</lggrdev:OperationId>\n            </lggrdev:Action>\n"
    "          </lggrdev:Error>\n";
inline std::pair<std::string, std::string> WithoutOperation1Timeout()
{
    return {kOperation1Timeout, ""};
}
inline std::pair<std::string, std::string> Operation1TimeoutAction(int action)
{
    return {"<lggrdev:OperationId>7</lggrdev:OperationId>",
            "<lggrdev:OperationId>" + std::to_string(action) + "</lggrdev:OperationId>"};
}
// error: under Error (a failed answer) or Normal (the device does not
// answer this operation); action -1: none.
inline std::pair<std::string, std::string> AddTimeout(int operationId, bool error, int action = -1)
{
    const std::string after = operationId == 4 ? "      <!-- Output limit" : "      <lggrdev:OperationInfo Mode=\"Restart\"";
    const std::string end = "        </lggrdev:Response>\n      </lggrdev:OperationInfo>\n" + after;
    const std::string kind = error ? "Error" : "Normal";
    std::string condition = "<lggrdev:" + kind + "><lggrdev:Condition Mode=\"TIMEOUT\"/>";
    if (action != -1) {
        condition += "<lggrdev:Action><lggrdev:OperationId>" + std::to_string(action) +
                     "</lggrdev:OperationId></lggrdev:Action>";
    }
    condition += "</lggrdev:" + kind + ">\n";
    return {end, condition + end};
}

inline Slot PcsGood()
{
    return ReplySlot(PcsReply());
}
// Alarm bit 1 (GridFault, E101): an error reply without a follow-up.
inline Slot PcsAlarm()
{
    PcsRegisters registers;
    registers.alarmWord = 0x0001;
    return ReplySlot(PcsReply(registers));
}
// Run state 0, no alarm: no condition matches.
inline Slot PcsNoMatch()
{
    PcsRegisters registers;
    registers.runState = 0;
    return ReplySlot(PcsReply(registers));
}
// Run state 2: the variant's normal condition with action 7.
inline Slot PcsAction()
{
    PcsRegisters registers;
    registers.runState = 2;
    return ReplySlot(PcsReply(registers));
}
// The answer to a write (Stop, Restart, Reboot, O-control): the device
// echoes the request (a multiple-register write its first six bytes). The
// slot only marks that; StateDevice::Reply puts the echo in.
inline constexpr int kEchoMark = -2;
inline Slot PcsWriteReply()
{
    return WithLength(Slot{}, kEchoMark);
}
inline bool IsEchoMark(const Slot& slot)
{
    return static_cast<int16_t>(slot[0] | (slot[1] << 8)) == kEchoMark;
}
// The serial registers: "TP55K001".
inline Slot PcsSerialReply()
{
    return ReplySlot(WithCrc({0x01, 0x03, 0x08, 'T', 'P', '5', '5', 'K', '0', '0', '1'}));
}
// Frequency 60.0 Hz in registers 200 and 201 (operation 2).
inline Slot PcsFrequencyReply()
{
    return ReplySlot(WithCrc({0x01, 0x04, 0x04, 0x42, 0x70, 0x00, 0x00}));
}
// A good answer to that operation of the PCS.
inline Slot PcsAnswer(int operationId)
{
    switch (operationId) {
    case 1:
    case 8:
        return PcsGood();
    case 2:
        return PcsFrequencyReply();
    case 4:
        return PcsSerialReply();
    default:
        return PcsWriteReply();
    }
}
inline Slot StatusSlot(int status)
{
    return ReplySlot({}, status);
}
inline Slot Unparsable()
{
    auto frame = PcsReply();
    frame.back() ^= 0xFF;
    return ReplySlot(frame);
}
inline Slot MeterGood()
{
    return ReplySlot({0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x03, 0x08, 0x44, 0xBB, 0x80, 0x00, 0x00, 0x01, 0xE2,
                      0x40});
}
inline Slot SensorGood()
{
    return ReplySlot(AsciiReply("01", "812,23.5,0"));
}

// A controller of a definition in a real state, and the steps of a cycle.
struct StateDevice
{
    StateDevice(const std::shared_ptr<DeviceOperation>& definition, RS485DeviceState* state, int waitingTimeMs = 60000,
                int emergencyStopMode = 1, int channel = 1, int address = 1)
    {
        LoggingInfoDevice::Fields fields;
        fields.rs485Address = address;
        fields.modbusAddress = 1;
        fields.deviceId = 7;
        fields.errorWaitingTimeMs = waitingTimeMs;
        fields.deviceName = "Device-" + std::to_string(address);
        fields.physicalId = LoggingInfoDevice::MakePhysicalId(channel, address);
        fields.channelNumber = channel;
        fields.responseTimeout = 1000;
        fields.emergencyStopMode = emergencyStopMode;
        fields.deviceOperation = definition;
        controller = std::make_unique<RS485DeviceController>(channel, std::make_shared<LoggingInfoDevice>(fields));
        controller->SetState(state);
    }

    // One access: the id of the operation whose request was written, -1
    // when the device wrote none.
    int Ask()
    {
        request = RequestSlot{};
        controller->BeginCycle();
        controller->IsAccessTarget();
        controller->PutOutputStream(request.data());
        const auto operation = controller->GetCurrentOperationInfo();
        return request[0] != 0 && operation ? operation->GetOperationId() : -1;
    }
    // The reply to the request just written.
    void Reply(const Slot& slot, const TimeStampPtr& time = TimeStamp::Now())
    {
        controller->ReceiveData(IsEchoMark(slot) ? Echo() : slot.data(), time);
    }
    // The echo of the request in the request slot (address, two length
    // bytes, frame).
    const unsigned char* Echo()
    {
        const size_t length = std::min<size_t>(request[1] | (request[2] << 8), request.size() - 3);
        std::vector<unsigned char> frame(request.begin() + 3, request.begin() + 3 + static_cast<long>(length));
        if (frame.size() > 8 && frame[1] == 0x10) {
            frame.resize(6);
            frame = WithCrc(frame);
        }
        echo = ReplySlot(frame);
        return echo.data();
    }
    // A whole cycle; the id of the operation asked.
    int Cycle(const Slot& slot, const TimeStampPtr& time = TimeStamp::Now())
    {
        const int asked = Ask();
        Reply(slot, time);
        return asked;
    }
    std::string State() const { return NameOf(controller->GetState()); }

    std::unique_ptr<RS485DeviceController> controller;
    RequestSlot request{};
    Slot echo{};
};

// Plant settings with a self-consumption section (on or off), and the
// control initialised from them; the purchase meter is no device of the
// tests, so decoded values never move the rate.
inline void UseSelfConsumption(bool enabled, int rate = 60)
{
    const std::string general = std::string("<general><selfConsumptionControl enabled=\"") + (enabled ? "1" : "0") +
                                "\"><purchaseMeter>99</purchaseMeter><consumptionMeter>98</consumptionMeter>"
                                "<threshold>5</threshold><raiseRate>2</raiseRate><loweringRate>2</loweringRate>"
                                "</selfConsumptionControl></general>";
    const std::string devices = "<deviceList><pcsList><pcs pcsName=\"PCS\"><pcsGeneral><ratedOutput>4950"
                                "</ratedOutput><solarBatteryPower>5500</solarBatteryPower></pcsGeneral></pcs>"
                                "</pcsList></deviceList>";
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseText("<logger>" + general + devices + "</logger>")));
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    control->InitSelfConsumptionControl();
    ASSERT_EQ(control->IsSelfConsumptionControlEnabled(), enabled);
    if (enabled) {
        control->SetOutputRate(rate);
    }
}

inline void SetBackwardFlow(int state)
{
    TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(state);
}

// Every test starts in backward-flow state 0 without open trips, with the
// self-consumption control off.
class DeviceStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TarnwickLoggerStateManager::InstallBackwardFlowStateProvider();
        Reset();
        ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(false));
    }
    void TearDown() override
    {
        Reset();
        UseSelfConsumption(false);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }
    static void Reset()
    {
        SetBackwardFlow(0);
        ORHistoryDatabase::GetInstance()->DeleteAllORHistory();
    }
};

} // namespace test
} // namespace tarn
