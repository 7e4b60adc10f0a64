/*
 * Drives an RS485 device controller by hand through single request cycles and compares what it
 * writes, accepts and records. A cycle runs in the order BeginCycle, IsAccessTarget,
 * PutOutputStream, ReceiveData. Byte 0 of the request slot holds the device address, 0 meaning
 * that no device is asked, and the request block starts at byte 1. The tests attach a recording
 * state whose flags steer the cycle and whose event list shows the callbacks that were made.
 * Expected blocks are built through the definition's own operations, so some tests also compare
 * literal bytes to pin the content.
 */
#include "device_controller_support.h"

#include "acquisition/measurement_device.h"
#include "acquisition/summary_device.h"
#include "common/byte_data_holder.h"
#include "device/operation_info.h"
#include "rs485/device/communication_error_rate.h"
#include "rs485/device/rs485_device_connection_result.h"
#include "rs485/device/rs485_device_serial_result.h"
#include "rs485/operation_controller.h"
#include "rs485/rs485_device_set_port_params_utility.h"
#include "rs485/state/rs485_device_state_restart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

std::string SlotHex(const unsigned char* data, size_t n)
{
    return Hex(data, n);
}

// The request block an operation of the device builds.
std::vector<unsigned char> BlockOf(RS485DeviceController& controller, int operationId)
{
    // An unknown operation id or a build without a block gives an empty vector, not an error. The
    // bytes are copied so that they stay valid after the block is released.
    const auto operation = controller.GetDefinition()->GetOperationInfo(operationId);
    const auto block = operation ? operation->BuildRequest(controller) : nullptr;
    return block ? std::vector<unsigned char>(block->data, block->data + block->size) : std::vector<unsigned char>();
}

TEST(RS485DeviceControllerTest, ConstructionOfTheFixtureDevices)
{
    struct Row
    {
        std::string file;
        int firstOperation;
        bool oControl;
        bool pcs;
        bool stop;
        bool serial;
        bool statusCodes;
        bool restart;
    };
    const std::vector<Row> rows = {
        {kRtuPcsFile, 1, true, true, true, true, true, true},
        {kTcpMeterFile, 1, false, false, false, false, false, false},
        {kAsciiSensorFile, 1, false, false, false, false, false, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const auto definition = LoadFixture(row.file);
        ASSERT_TRUE(definition) << row.file;
        RecordOptions options;
        options.channel = 2;
        options.address = 5;
        RS485DeviceController controller(2, MakeRecord(definition, options));
        EXPECT_EQ(controller.GetCurrentOperation()->GetOperationId(), row.firstOperation) << i << " " << row.file;
        EXPECT_TRUE(controller.GetCurrentOperation()->IsSequenceOperation()) << i;
        ASSERT_NE(controller.GetOperationController(), nullptr) << i;
        EXPECT_EQ(controller.GetOControlOperationController() != nullptr, row.oControl) << i;
        EXPECT_EQ(controller.GetOControlCurrentOperation() != nullptr, row.oControl) << i;
        // Without output control both pointers are null, so only the rows that have it may be
        // dereferenced. There the current operation exists from the start but has id -1, the same
        // id that a device without a definition reports.
        if (row.oControl) {
            EXPECT_EQ(controller.GetOControlCurrentOperation()->GetOperationId(), -1) << i;
        }
        EXPECT_EQ(controller.IsPcs(), row.pcs) << i;
        EXPECT_EQ(controller.HasStopOperation(), row.stop) << i;
        EXPECT_EQ(controller.HasSerialOperation(), row.serial) << i;
        EXPECT_EQ(controller.IsSetStatusCode(), row.statusCodes) << i;
        // This call is a request and not a plain query: when it is accepted, the controller
        // switches to the restart state at the next request. No cycle runs in this test, so
        // nothing follows from it.
        EXPECT_EQ(controller.RequestRestart(), row.restart) << i;
        // None of the fixtures has a "Reboot" operation.
        EXPECT_FALSE(controller.RequestReboot()) << i;

        // Channel 2 and address 5 become two digits each, channel first. The Modbus address is a
        // separate value: it reads 1 here although the device address is 5.
        EXPECT_EQ(controller.GetPhysicalId(), "0205") << i;
        EXPECT_EQ(controller.GetChannelNumber(), 2) << i;
        EXPECT_EQ(controller.GetAddress(), 5) << i;
        EXPECT_EQ(controller.GetOffsetAddress(), 21) << i;
        EXPECT_EQ(controller.GetModbusAddress(), 1) << i;
        EXPECT_EQ(controller.GetErrorWaitingTime(), 60000) << i;
        EXPECT_EQ(controller.GetDeviceOperation(), definition.get()) << i;
        // The constructor attaches no state. SetState has to come before a cycle that is meant to
        // ask the device, because a controller without a state is not an access target.
        EXPECT_EQ(controller.GetState(), nullptr) << i;
        EXPECT_EQ(controller.GetSavedState(), nullptr) << i;
        EXPECT_FALSE(controller.HasReceivedData()) << i;
        EXPECT_FALSE(controller.IsAnswered()) << i;
        EXPECT_FALSE(controller.GetResponseCondition()) << i;
        EXPECT_FALSE(controller.GetCurrentOperationInfo()) << i;
        ASSERT_NE(controller.GetDeviceError(), nullptr) << i;
        EXPECT_FALSE(controller.GetDeviceError()->IsRaised()) << i;
        EXPECT_FALSE(controller.GetDeviceError()->HasOperationErrors()) << i;
        ASSERT_TRUE(controller.GetSummaryDevice()) << i;
        EXPECT_EQ(controller.GetSummaryDevice()->GetDeviceKey(), "0205") << i;
        ASSERT_TRUE(controller.GetMeasurementDevice()) << i;
        EXPECT_EQ(controller.GetMeasurementDevice()->GetName(), "0205") << i;
        // The output rate reads 100 while output control has set none.
        EXPECT_EQ(controller.GetOutputRate(), 100) << i;
        EXPECT_EQ(controller.GetOutputRateDivisor(), 100) << i;
        EXPECT_EQ(controller.GetOutputRateMultiplier(), 100) << i;
    }
}

TEST(RS485DeviceControllerTest, DeviceWithoutDefinitionHasNoOperation)
{
    RS485DeviceController controller(1, MakeRecord(nullptr));
    // The current operation is an object even without a definition, marked by id -1, so it can be
    // dereferenced without a null check. The operation controllers and the measurement device are
    // null in that case and need one.
    EXPECT_EQ(controller.GetCurrentOperation()->GetOperationId(), -1);
    EXPECT_EQ(controller.GetOperationController(), nullptr);
    EXPECT_EQ(controller.GetOControlOperationController(), nullptr);
    EXPECT_EQ(controller.GetMeasurementDevice(), nullptr);
    EXPECT_FALSE(controller.IsPcs());
    EXPECT_FALSE(controller.RequestRestart());
    EXPECT_FALSE(controller.RequestReboot());
    EXPECT_FALSE(controller.IsSetStatusCode());
    EXPECT_EQ(controller.GetDeviceOperation(), nullptr);

    RecordingState state;
    controller.SetState(&state);
    RequestSlot request;
    // The filler 0xEE differs from 0, so a byte that was cleared can be told from one that was
    // never touched.
    request.fill(0xEE);
    controller.BeginCycle();
    EXPECT_TRUE(controller.IsAccessTarget());
    controller.PutOutputStream(request.data());
    EXPECT_EQ(request[0], 0);
    EXPECT_EQ(request[1], 0xEE);
}

// The definitions hold the same operations and differ only in their type, so the type decides the
// outcome. The comparison is case-sensitive: PCS is accepted and pcs is not. RequestRestart is
// refused in every row, so a Reboot operation does not count as one for a restart.
TEST(RS485DeviceControllerTest, RebootOnlyForAPcsWithARebootOperation)
{
    TempDir dir;
    const std::string operations =
        "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>TYPE</lggrdev:Type>"
        "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>"
        "<lggrdev:OperationInfo Mode=\"measure\" OperationId=\"1\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
        "Address=\"0\" Number=\"1\"/></lggrdev:OperationInfo>"
        "<lggrdev:OperationInfo Mode=\"Reboot\" OperationId=\"9\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
        "Address=\"0\" Number=\"1\"/></lggrdev:OperationInfo>"
        "</lggrdev:Operations></lggrdev:Device>";
    struct Row
    {
        std::string type;
        bool accepted;
    };
    const std::vector<Row> rows = {{"PCS", true}, {"UniversalMeter", false}, {"pcs", false}};
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string body = operations;
        // The search is case-sensitive, so it passes over the Type tags and finds the four-letter
        // placeholder between them. The number in the file name keeps the definitions apart in the
        // shared directory.
        body.replace(body.find("TYPE"), 4, rows[i].type);
        const auto definition = LoadText(dir, body, "reboot" + std::to_string(i) + ".xml");
        ASSERT_TRUE(definition) << i;
        RS485DeviceController controller(1, MakeRecord(definition));
        EXPECT_EQ(controller.RequestReboot(), rows[i].accepted) << i << " type " << rows[i].type;
        EXPECT_FALSE(controller.RequestRestart()) << i;
    }
}

TEST(RS485DeviceControllerTest, PutOutputStreamWritesTheCurrentOperationsRequest)
{
    RecordOptions options;
    options.address = 3;
    options.modbusAddress = 3;
    Device device(LoadFixture(kRtuPcsFile), options);
    const std::vector<unsigned char> block = BlockOf(*device.controller, 1);
    ASSERT_FALSE(block.empty());

    RequestSlot request;
    request.fill(0xEE);
    device.controller->BeginCycle();
    ASSERT_TRUE(device.controller->IsAccessTarget());
    test::LogCapture capture;
    device.controller->PutOutputStream(request.data());
    const std::string text = capture.Text();
    EXPECT_EQ(request[0], 3);
    EXPECT_EQ(SlotHex(request.data() + 1, block.size()), Hex(block));
    EXPECT_EQ(request[1 + block.size()], 0xEE) << "bytes after the block stay";
    // Block: two length bytes, then slave 3, function 3, address 100, number 10.
    EXPECT_EQ(Hex(block), "08 00 03 03 00 64 00 0a " + Hex(std::vector<unsigned char>(block.end() - 2, block.end())));
    ASSERT_TRUE(device.controller->GetCurrentOperationInfo());
    EXPECT_EQ(device.controller->GetCurrentOperationInfo()->GetOperationId(), 1);
    EXPECT_NE(text.find("RS485DeviceController [0103] PutOutputStream [1][0800030300640"), std::string::npos) << text;
    EXPECT_EQ(device.state.Events(), "BeforeAccess,MakeQuery");
}

// A device that writes no request in a cycle used to keep the frame of an
// earlier cycle in its slot, so the daemon asked it again and its reply was
// judged against the wrong operation.
TEST(RS485DeviceControllerTest, DeviceWithoutRequestGetsAddressZeroAndItsReplyIsNotRead)
{
    TempDir dir;
    // Operation 1 names a query layout that does not exist: no frame.
    const auto noFrame = LoadText(dir,
                                  "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
                                  "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo>"
                                  "<lggrdev:Operations><lggrdev:OperationInfo Mode=\"measure\" OperationId=\"1\">"
                                  "<lggrdev:Query QueryId=\"9\" Function=\"3\" Address=\"0\" Number=\"1\"/>"
                                  "</lggrdev:OperationInfo></lggrdev:Operations></lggrdev:Device>",
                                  "noframe.xml");
    ASSERT_TRUE(noFrame);
    // Operation 1's layout holds 65 two-byte fields: a 132-byte block, past the slot.
    std::string fields;
    // 65 fields of two bytes make 130, and the two length bytes bring the block to 132, the length
    // that the warning below reports. With 63 fields the block would be exactly 128 bytes long.
    for (int i = 0; i < 65; ++i) {
        fields += "<lggrdev:VariableInfo Type=\"uint16\" Name=\"F" + std::to_string(i) + "\" DefaultValue=\"1\"/>";
    }
    const auto tooLong = LoadText(dir,
                                  "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
                                  "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo>"
                                  "<lggrdev:Operations><lggrdev:OperationInfo Mode=\"measure\" OperationId=\"1\">"
                                  "<lggrdev:Query QueryId=\"1\" Function=\"3\" Address=\"0\" Number=\"1\"/>"
                                  "</lggrdev:OperationInfo></lggrdev:Operations><lggrdev:Properties>"
                                  "<lggrdev:Queries><lggrdev:QueryInfo Name=\"Long\" QueryId=\"1\">" +
                                      fields + "</lggrdev:QueryInfo></lggrdev:Queries></lggrdev:Properties>"
                                               "</lggrdev:Device>",
                                  "toolong.xml");
    ASSERT_TRUE(tooLong);

    struct Row
    {
        std::string what;
        std::shared_ptr<DeviceOperation> definition;
        bool accessed;
        bool asks;
        bool withState;
        std::string warning;
        bool keepsOperationInfo;
    };
    const std::vector<Row> rows = {
        {"left out by its state", LoadFixture(kRtuPcsFile), false, true, true, "", true},
        {"no state", LoadFixture(kRtuPcsFile), true, true, false, "", true},
        {"empty query", LoadFixture(kRtuPcsFile), true, false, true, "", true},
        {"no frame", noFrame, true, true, true, "[0101] Could not create query data.", false},
        {"frame over 128 bytes", tooLong, true, true, true,
         "[0101] Query data too long for the request slot. [1] length[132]", false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        Device device(row.definition);
        // A first cycle writes a request, so the slot holds an old frame.
        RequestSlot request{};
        device.controller->BeginCycle();
        device.controller->IsAccessTarget();
        device.controller->PutOutputStream(request.data());
        const bool wroteFirst = request[0] == 1;

        // The flags change only after the first cycle, which has to run with the state's defaults
        // to leave a frame behind. The events are cleared as well, so the checks below see the
        // second cycle alone.
        device.state.accessed = row.accessed;
        device.state.asks = row.asks;
        if (!row.withState) {
            device.controller->SetState(nullptr);
        }
        device.state.events.clear();
        const RequestSlot before = request;
        test::LogCapture capture;
        device.controller->BeginCycle();
        EXPECT_EQ(device.controller->IsAccessTarget(), row.accessed && row.withState) << i << " " << row.what;
        // Called even when access was refused, so the controller itself has to remember the
        // refusal and clear the address byte. The reply that follows is a good one for the PCS
        // fixture and must be dropped because nothing was asked, not because of its content.
        device.controller->PutOutputStream(request.data());
        device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
        const std::string text = capture.Text();

        EXPECT_EQ(request[0], 0) << i << " " << row.what;
        // Only byte 0 changes; the old block stays in place. A reader of the slot therefore has to
        // test the address first, as the bytes behind it may belong to an earlier cycle.
        EXPECT_EQ(SlotHex(request.data() + 1, 128), SlotHex(before.data() + 1, 128)) << i << " " << row.what;
        EXPECT_EQ(device.state.Events().find("On"), std::string::npos)
            << i << " " << row.what << ": " << device.state.Events();
        EXPECT_FALSE(device.controller->HasReceivedData()) << i << " " << row.what;
        EXPECT_EQ(device.controller->GetDeviceError()->IsRaised(), false) << i;
        if (!row.warning.empty()) {
            EXPECT_NE(text.find("RS485DeviceController " + row.warning), std::string::npos) << i << " " << text;
        }
        // The two definitions without a usable frame have no earlier request, so there is no
        // operation info to keep or lose. In the fixture rows the info of the first cycle survives
        // a cycle that sends nothing.
        if (wroteFirst) {
            EXPECT_EQ(device.controller->GetCurrentOperationInfo() != nullptr, row.keepsOperationInfo)
                << i << " " << row.what;
        }
    }
}

TEST(RS485DeviceControllerTest, AnsweredDeviceIsNotAskedAgainInTheSameCycle)
{
    Device device(LoadFixture(kRtuPcsFile));
    RequestSlot request = device.Ask();
    ASSERT_EQ(request[0], 1);
    device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
    ASSERT_TRUE(device.controller->IsAnswered());
    const RequestSlot before = request;
    device.state.events.clear();
    // There is no BeginCycle in between, so this is a second turn of the same cycle and the
    // answered mark still holds.
    device.controller->PutOutputStream(request.data());
    EXPECT_EQ(request[0], 0);
    EXPECT_EQ(SlotHex(request.data() + 1, 128), SlotHex(before.data() + 1, 128));
    // Its second reply in the cycle is ignored.
    device.controller->ReceiveData(ReplySlot(PcsReply()).data(), TimeStamp::Now());
    EXPECT_EQ(device.state.Events(), "");
    // One success for two replies: the repeated one must not count, or the error rate would look
    // better than the line is.
    EXPECT_EQ(device.controller->GetCommunicationErrorRate()->GetCounts().successes, 1u);
    // The next cycle asks again.
    request = device.Ask();
    EXPECT_EQ(request[0], 1);
}

TEST(RS485DeviceControllerTest, RestartRequestSwitchesToTheRestartStateAtTheNextRequest)
{
    Device device(LoadFixture(kRtuPcsFile));
    // The request only sets a flag. The switch happens inside the following Ask, where the restart
    // state replaces the recording state before the request is built; that is why the slot already
    // holds operation 7.
    ASSERT_TRUE(device.controller->RequestRestart());
    RequestSlot request = device.Ask();
    EXPECT_EQ(device.controller->GetState(), RS485DeviceStateRestart::GetInstance());
    ASSERT_TRUE(device.controller->GetCurrentOperationInfo());
    EXPECT_EQ(device.controller->GetCurrentOperationInfo()->GetOperationId(), 7);
    const std::vector<unsigned char> block = BlockOf(*device.controller, 7);
    EXPECT_EQ(SlotHex(request.data() + 1, block.size()), Hex(block));
    // The flag was cleared: a later request stays in the state it finds.
    device.controller->SetState(&device.state);
    device.Ask();
    EXPECT_EQ(device.controller->GetState(), &device.state);
}

TEST(RS485DeviceControllerTest, StopFrameForTheContactLibrary)
{
    Device pcs(LoadFixture(kRtuPcsFile));
    std::array<unsigned char, 128> buffer{};
    // The start value -1 shows whether the call writes a length at all. Unlike PutOutputStream,
    // the call fills the buffer from byte 0, with no address byte in front.
    int length = -1;
    pcs.controller->PutOutputStreamSC(buffer.data(), &length);
    const auto stop = pcs.controller->GetDefinition()->GetOperationInfoByMode("Stop");
    ASSERT_TRUE(stop);
    // BuildRequestSC addresses the frame to slave 0 instead of the record's Modbus address. The
    // comparison with its result checks the copy into the buffer, and the literal bytes check the
    // content.
    const auto frame = stop->BuildRequestSC(*pcs.controller);
    ASSERT_TRUE(frame);
    ASSERT_EQ(length, static_cast<int>(frame->size));
    EXPECT_EQ(SlotHex(buffer.data(), frame->size), Hex(frame->data, frame->size));
    // Two length bytes, then the broadcast address 0, function 6, register 512, value 0.
    EXPECT_EQ(SlotHex(buffer.data(), 8), "08 00 00 06 02 00 00 00");

    Device meter(LoadFixture(kTcpMeterFile));
    length = -1;
    meter.controller->PutOutputStreamSC(buffer.data(), &length);
    // The meter has no stop operation, so the call returns without touching the length. A caller
    // has to preset it to a value that cannot be a length.
    EXPECT_EQ(length, -1);
    EXPECT_EQ(meter.controller->GetEmergencyStopMode(), 0);
}

TEST(RS485DeviceControllerTest, LineParameterSlotsComeFromTheRecord)
{
    LoggingInfoDevice::Fields fields;
    fields.rs485Address = 4;
    fields.physicalId = "0304";
    fields.ipAddress = "192.0.2.20";
    fields.tcpPort = 502;
    fields.unitId = 9;
    fields.responseTimeout = 3000;
    fields.dataBitsCode = 3;
    fields.parityCode = 0xFF;
    fields.comInterval = 10;
    const auto record = std::make_shared<LoggingInfoDevice>(fields);
    RS485DeviceController controller(3, record);

    // Both arrays start as zeros, so bytes that neither call writes compare equal. The utility
    // gives the expected bytes from the same record; the literal checks below pin the address in
    // byte 0 and the text after it.
    std::array<unsigned char, 29> network{};
    std::array<unsigned char, 29> expectedNetwork{};
    controller.SetNetworkParams(network.data());
    RS485DeviceSetPortParamsUtility::SetNetworkParams(expectedNetwork.data(), *record);
    EXPECT_EQ(SlotHex(network.data(), network.size()), SlotHex(expectedNetwork.data(), expectedNetwork.size()));
    EXPECT_EQ(network[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(network.data() + 1)), "192.0.2.20");

    std::array<unsigned char, 7> port{};
    std::array<unsigned char, 7> expectedPort{};
    controller.SetPortParams(port.data());
    RS485DeviceSetPortParamsUtility::SetPortParams(expectedPort.data(), *record);
    EXPECT_EQ(SlotHex(port.data(), port.size()), SlotHex(expectedPort.data(), expectedPort.size()));
    EXPECT_EQ(port[0], 4);

    // Null slots must be accepted. There is nothing to compare, so the test passes if both calls
    // return.
    controller.SetNetworkParams(nullptr);
    controller.SetPortParams(nullptr);
}

TEST(RS485DeviceControllerTest, OutputRateIgnoredMeasurementsAndResults)
{
    RecordOptions options;
    options.ignored = {104, 200};
    Device device(LoadFixture(kRtuPcsFile), options);
    RS485DeviceController& controller = *device.controller;
    EXPECT_TRUE(controller.IsIgnoreMeasurement(104));
    EXPECT_FALSE(controller.IsIgnoreMeasurement(100));
    controller.SetOutputRate(60);
    EXPECT_EQ(controller.GetOutputRate(), 60);
    // Zero is a real rate and must not fall back to the 100 that is read while no rate has been
    // set.
    controller.SetOutputRate(0);
    EXPECT_EQ(controller.GetOutputRate(), 0);

    test::LogCapture capture;
    // The log names the arguments in the opposite order: the second one, 60, is printed first as
    // rate with six decimals, and the first one, 600, follows as set_rate.
    controller.ChangeOutputRateToDevice(600, 60.0f);
    EXPECT_NE(capture.Text().find("RS485DeviceController ChangeOutputRateToDevice [0101] rate:60.000000 set_rate600"),
              std::string::npos)
        << capture.Text();

    controller.SetConnectionResult(std::make_shared<RS485DeviceConnectionResult>(1, 1, true));
    controller.SetConnectionResult(std::make_shared<RS485DeviceConnectionResult>(1, 1, false));
    ASSERT_TRUE(controller.GetConnectionResult());
    EXPECT_FALSE(controller.GetConnectionResult()->IsConnected());
    EXPECT_EQ(controller.GetConnectionResult()->GetChannelNumber(), 1);
    controller.SetSerialResult(std::make_shared<RS485DeviceSerialResult>("TP55-0001", 0));
    ASSERT_TRUE(controller.GetSerialResult());
    EXPECT_EQ(controller.GetSerialResult()->GetSerial(), "TP55-0001");
    EXPECT_EQ(controller.GetSerialResult()->GetStatus(), 0);
    controller.SetScanInfo(nullptr);
    EXPECT_FALSE(controller.GetScanInfo());
}

} // namespace
} // namespace test
} // namespace tarn
