/*
 * Checks Modbus RTU request blocks byte by byte and follows replies along a field list. A request
 * block begins with a two-byte length, low byte first, and the frame follows it; the block can be
 * larger than the frame because room is reserved by declared width. The reply walk takes the data
 * length from the byte count and reports data position, data length and frame length apart from
 * the error flag. A wrong check code therefore still leaves the data available, and callers have
 * to test checkError. Standard output is captured around self-consumption requests because these
 * print a trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

const std::string kRtu = "ModbusRTU";

// blockSize is the two length bytes plus the room reserved for the fields, while frame holds just
// the bytes written. A plain read gives 2 + 8 = 10.
struct BuildRow
{
    const char* what;
    VariableList fields;
    std::string checkName;
    bool sc;
    size_t blockSize;
    std::string frame;
};

TEST(DeviceProtocolModbusRTU, BuildsRequestBlocksFieldByField)
{
    auto withNone = RtuReadRequest();
    // Placed between the function and the register address, so a field that wrongly wrote or
    // reserved its two bytes would shift everything after it.
    withNone.insert(withNone.begin() + 2, MakeField({"Padding", "uint16", {{"DefaultValue", "NONE"}}}));
    auto withTime = RtuReadRequest();
    // Inserted before the check field. Its four bytes raise the block from 10 to 14, but the code
    // must still follow the register count directly.
    withTime.insert(withTime.end() - 1, MakeField({"CurrentUnixTime", "uint32", {}}));
    const BuildRow rows[] = {
        {"read", RtuReadRequest(), "", false, 10, "03 03 00 64 00 02 84 36"},
        {"CRC named explicitly", RtuReadRequest(), "CRC", false, 10, "03 03 00 64 00 02 84 36"},
        {"none field reserves nothing", withNone, "", false, 10, "03 03 00 64 00 02 84 36"},
        {"unix time reserves but writes nothing", withTime, "", false, 14, "03 03 00 64 00 02 84 36"},
        {"fcs in lower case", RtuReadRequest(), "fcs", false, 10, "03 03 00 64 00 02 00 A3"},
        {"fcc is one byte", RtuReadRequest(), "FCC", false, 10, "03 03 00 64 00 02 66"},
        {"self-consumption broadcast", RtuReadRequest(), "", true, 10, "00 03 00 64 00 02 84 05"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const BuildRow& row = rows[i];
        FakeDevice device;
        device.modbusAddress = 3;
        FakeQuery query;
        query.function = "3";
        query.address = 100;
        query.number = 2;
        testing::internal::CaptureStdout();
        // The broadcast row sends address 00 in place of the device's 3, and its CRC changes from
        // 84 36 to 84 05. The address has to be replaced before the code is computed.
        const auto block = row.sc ? DeviceProtocolModbusRTU::BuildRequestSC(device, kRtu, row.checkName, query, row.fields)
                                  : DeviceProtocolModbusRTU::BuildRequest(device, kRtu, row.checkName, query, row.fields);
        // The capture is ended before the assertions, because a failing ASSERT leaves the function
        // and would leave the output captured for later tests.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(block) << "row " << i << " " << row.what;
        EXPECT_EQ(row.blockSize, block->size) << "row " << i << " " << row.what;
        EXPECT_EQ(row.frame, Hex(FrameOf(block))) << "row " << i << " " << row.what;
        // The bytes after the frame stay zero.
        const auto frame = FrameOf(block);
        // Starts behind the length bytes and the frame. With the unix time field these are bytes
        // 10 to 13; with the one-byte FCC code it is byte 9 alone.
        for (size_t at = 2 + frame.size(); at < block->size; ++at) {
            EXPECT_EQ(0, block->data[at]) << "row " << i << " byte " << at;
        }
    }
}

TEST(DeviceProtocolModbusRTU, SelfConsumptionFrameTracesItsBlock)
{
    FakeDevice device;
    device.modbusAddress = 3;
    FakeQuery query;
    query.queryId = "12";
    query.address = 100;
    query.number = 2;
    testing::internal::CaptureStdout();
    const auto block = DeviceProtocolModbusRTU::BuildRequestSC(device, kRtu, "", query, RtuReadRequest());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(block);
    EXPECT_NE(std::string::npos, out.find(" write [")) << out;
    // The trace shows the query id and then the whole block: 08 00 is the frame length 8 with its
    // low byte first, followed by the eight frame bytes.
    EXPECT_NE(std::string::npos, out.find("[12][080000030064000284" "05]")) << out;
}

TEST(DeviceProtocolModbusRTU, EmptyFieldListGivesAnEmptyFrame)
{
    FakeDevice device;
    FakeQuery query;
    const auto block = DeviceProtocolModbusRTU::BuildRequest(device, kRtu, "", query, VariableList());
    ASSERT_TRUE(block);
    // Nothing but the length prefix is left, and no check code is added when the list has no field
    // for it.
    ASSERT_EQ(2u, block->size);
    EXPECT_TRUE(FrameOf(block).empty());
    testing::internal::CaptureStdout();
    const auto sc = DeviceProtocolModbusRTU::BuildRequestSC(device, kRtu, "", query, VariableList());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sc);
    EXPECT_EQ(2u, sc->size);
}

struct ParseRow
{
    const char* what;
    std::string reply;
    std::string checkName;
    bool checkError;
    // A negative offset stands for a null data pointer, since offset 0 would be a valid position.
    long dataOffset; // -1: no data
    size_t dataLength;
    size_t frameLength;
};

TEST(DeviceProtocolModbusRTU, WalksRepliesAlongTheFieldList)
{
    // With a byte count of 4 the data starts at offset 3 and the frame is 3 + 4 + 2 = 9 long. The
    // code's declared two bytes are counted even if one is missing or the FCC code is a single
    // byte, so frameLength can exceed the reply's size and is no bound for reading it. In the
    // exception reply 02 is taken as the byte count: the two CRC bytes become the data and no code
    // remains.
    const ParseRow rows[] = {
        {"register reply", "01 03 04 00 0A 00 0B 9B F6", "", false, 3, 4, 9},
        {"other slave address", "02 03 04 00 0A 00 0B A8 F6", "", true, -1, 0, 0},
        {"flipped CRC byte", "01 03 04 00 0A 00 0B 9B F7", "", true, 3, 4, 9},
        {"fcs matched ignoring case", "01 03 04 00 0A 00 0B 61 FF", "fcs", false, 3, 4, 9},
        {"CRC frame under fcs", "01 03 04 00 0A 00 0B 9B F6", "FCS", true, 3, 4, 9},
        {"fcc one-byte code", "01 03 04 00 0A 00 0B 07", "FCC", false, 3, 4, 9},
        {"reply shorter than its list", "01 03", "", true, -1, 0, 2},
        {"empty reply", "", "", true, -1, 0, 0},
        {"exception reply", "01 83 02 C0 F1", "", true, 3, 2, 5},
        {"zero byte count", "01 03 00 20 F0", "", false, -1, 0, 5},
        {"code cut short", "01 03 04 00 0A 00 0B 9B", "", true, 3, 4, 9},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const ParseRow& row = rows[i];
        FakeDevice device;
        device.modbusAddress = 1;
        const auto reply = Bytes(row.reply);
        // A different slave address stops the walk at the first field, hence frame length 0,
        // whereas a wrong code is found at the end, after the data has been located.
        const auto result =
            DeviceProtocolModbusRTU::ParseResponse(device, kRtu, row.checkName, reply.data(), reply.size(), RtuReadReply());
        ASSERT_TRUE(result) << "row " << i << " " << row.what;
        EXPECT_EQ(row.checkError, result->checkError) << "row " << i << " " << row.what << " [" << row.reply << "]";
        ExpectWalked(*result, reply, row.dataOffset, row.dataLength, row.frameLength,
                     "row " + std::to_string(i) + " " + row.what);
    }
}

// A byte count beyond the bytes received must not hand on a data part that
// lies outside the frame.
TEST(DeviceProtocolModbusRTU, ByteCountBeyondTheFrameIsRefused)
{
    FakeDevice device;
    device.modbusAddress = 1;
    // FA announces 250 data bytes, but six bytes follow it.
    const auto reply = Bytes("01 03 FA 00 0A 00 0B 9B F6");
    const auto result =
        DeviceProtocolModbusRTU::ParseResponse(device, kRtu, "", reply.data(), reply.size(), RtuReadReply());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->checkError);
    EXPECT_EQ(nullptr, result->data);
    EXPECT_EQ(0u, result->dataLength);
}

TEST(DeviceProtocolModbusRTU, WalkMovesHeaderFieldsToTheirOffsets)
{
    FakeDevice device;
    device.modbusAddress = 1;
    auto fields = RtuReadReply();
    // Two bytes wide if it were counted, which would put the byte count at offset 4 instead of 2.
    fields.insert(fields.begin() + 1, MakeField({"Skipped", "uint16", {{"DefaultValue", "none"}}}));
    const auto reply = Bytes("01 03 04 00 0A 00 0B 9B F6");
    const auto result = DeviceProtocolModbusRTU::ParseResponse(device, kRtu, "", reply.data(), reply.size(), fields);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checkError);
    // The walk writes the offsets into the field objects themselves, so a field list is changed by
    // parsing and does not stay a constant description.
    EXPECT_EQ(0, fields[0]->GetAddress());
    EXPECT_EQ(2, fields[3]->GetAddress());
}

TEST(DeviceProtocolModbusRTU, ReplyWithoutCheckFieldIsAlwaysAnError)
{
    FakeDevice device;
    device.modbusAddress = 1;
    const auto fields = MakeFields({{"SlaveAddress", "char", {}},
                                    {"Function", "char", {}},
                                    {"ByteCount", "char", {}},
                                    {"Data", "unknown", {}}});
    const auto reply = Bytes("01 03 04 00 0A 00 0B");
    const auto result = DeviceProtocolModbusRTU::ParseResponse(device, kRtu, "", reply.data(), reply.size(), fields);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->checkError);
    // Data and length are still worked out as usual. Just the flag reports that nothing confirmed
    // the frame.
    EXPECT_EQ(4u, result->dataLength);
    EXPECT_EQ(7u, result->frameLength);
}

} // namespace
} // namespace test
} // namespace tarn
