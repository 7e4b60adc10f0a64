/*
 * Checks Modbus TCP requests and replies, where the frame starts with a transaction header and
 * carries no check code. The field list again drives both directions, and the data part is found
 * through the byte count. Since there is no code to verify, short or empty replies pass without an
 * error; an error comes from a byte count the frame cannot hold or from an exception reply. The
 * slave address is not compared, so matching a reply to its device is left to the caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/protocol/device_protocol_modbus_tcp.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

const std::string kTcp = "ModbusTCP";

TEST(DeviceProtocolModbusTCP, BuildsRequestBlocks)
{
    auto withCheck = TcpReadRequest();
    // The field reserves two bytes, so the block grows from 14 to 16, but the frame stays at 12
    // bytes as the protocol has no check code.
    withCheck.push_back(MakeField({"ErrorCheck", "uint16", {}}));
    struct Row
    {
        const char* what;
        VariableList fields;
        size_t blockSize;
        // The header's 00 06 counts the bytes after it: unit, function, two for the register
        // address and two for the register count.
        std::string frame;
    } rows[] = {
        {"read", TcpReadRequest(), 14, "00 01 00 00 00 06 07 03 00 64 00 02"},
        {"check field writes nothing", withCheck, 16, "00 01 00 00 00 06 07 03 00 64 00 02"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& row = rows[i];
        FakeDevice device;
        device.unitId = 7;
        FakeQuery query;
        query.address = 100;
        query.number = 2;
        const auto block = DeviceProtocolModbusTCP::BuildRequest(device, kTcp, "", query, row.fields);
        ASSERT_TRUE(block) << "row " << i << " " << row.what;
        EXPECT_EQ(row.blockSize, block->size) << "row " << i << " " << row.what;
        EXPECT_EQ(row.frame, Hex(FrameOf(block))) << "row " << i << " " << row.what;
    }
}

TEST(DeviceProtocolModbusTCP, SelfConsumptionZeroesTheFirstFrameByte)
{
    FakeDevice device;
    device.unitId = 7;
    FakeQuery query;
    query.address = 100;
    query.number = 2;
    // The list leaves out the transaction header so that the unit id 07 is the first byte. With
    // the full header the first byte is 00 already, and the change would not show.
    const auto fields = MakeFields({{"UnitID", "char", {}}, {"Function", "char", {}}, {"Address", "uint16", {}}});
    testing::internal::CaptureStdout();
    const auto block = DeviceProtocolModbusTCP::BuildRequestSC(device, kTcp, "", query, fields);
    // In contrast to the RTU builder, this one prints no trace.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("00 03 00 64", Hex(FrameOf(block)));
}

struct ParseRow
{
    const char* what;
    std::string reply;
    bool checkError;
    // Offset 9 in the rows below is the six header bytes plus unit, function and byte count.
    long dataOffset; // -1: no data
    size_t dataLength;
    size_t frameLength;
};

TEST(DeviceProtocolModbusTCP, WalksRepliesAlongTheFieldList)
{
    // The second row answers as unit 55 and is accepted. The reply that ends after the unit id and
    // the empty one give no data and no error, so callers must test the data pointer as well as
    // the flag.
    const ParseRow rows[] = {
        {"register reply", "00 01 00 00 00 07 07 03 04 00 0A 00 0B", false, 9, 4, 13},
        {"no slave address test", "00 01 00 00 00 07 55 03 04 00 0A 00 0B", false, 9, 4, 13},
        {"header only", "00 01 00 00 00 07 07", false, -1, 0, 7},
        {"zero byte count", "00 01 00 00 00 03 07 03 00", false, -1, 0, 9},
        {"empty reply", "", false, -1, 0, 0},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const ParseRow& row = rows[i];
        FakeDevice device;
        const auto reply = Bytes(row.reply);
        const auto result =
            DeviceProtocolModbusTCP::ParseResponse(device, kTcp, "", reply.data(), reply.size(), TcpReadReply());
        ASSERT_TRUE(result) << "row " << i << " " << row.what;
        EXPECT_EQ(row.checkError, result->checkError) << "row " << i << " " << row.what;
        ExpectWalked(*result, reply, row.dataOffset, row.dataLength, row.frameLength,
                     "row " + std::to_string(i) + " " + row.what);
    }
}

// A byte count beyond the bytes received used to hand on a data part reaching
// past the end of the frame.
TEST(DeviceProtocolModbusTCP, ByteCountBeyondTheFrameIsAParseError)
{
    FakeDevice device;
    // The first count is one too many, 5 with four bytes left, to catch a bound that is off by
    // one. The second announces 255 bytes where a single one follows.
    for (const char* reply : {"00 01 00 00 00 07 07 03 05 00 0A 00 0B", "00 01 00 00 00 07 07 03 FF 00"}) {
        const auto bytes = Bytes(reply);
        const auto result =
            DeviceProtocolModbusTCP::ParseResponse(device, kTcp, "", bytes.data(), bytes.size(), TcpReadReply());
        ASSERT_TRUE(result) << reply;
        EXPECT_TRUE(result->checkError) << reply;
        EXPECT_EQ(nullptr, result->data) << reply;
        EXPECT_EQ(0u, result->dataLength) << reply;
    }
}

// An exception reply used to count as neither a success nor an error reply.
TEST(DeviceProtocolModbusTCP, ExceptionReplyIsAnErrorReply)
{
    FakeDevice device;
    // 83 is function 03 with its high bit set, which marks an exception, and 02 is the exception
    // code. Taken as a byte count, 02 would ask for two bytes where none follow.
    const auto bytes = Bytes("00 01 00 00 00 03 07 83 02");
    const auto result =
        DeviceProtocolModbusTCP::ParseResponse(device, kTcp, "", bytes.data(), bytes.size(), TcpReadReply());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->checkError);
    EXPECT_EQ(nullptr, result->data);
}

TEST(DeviceProtocolModbusTCP, ReplyWithoutByteCountHasNoData)
{
    FakeDevice device;
    // Without a byte count the walk has no length for the data field, so it adds nothing.
    const auto fields = MakeFields({{"UnitID", "char", {}}, {"Function", "char", {}}, {"Data", "unknown", {}}});
    const auto bytes = Bytes("07 03 04 00 0A 00 0B");
    const auto result = DeviceProtocolModbusTCP::ParseResponse(device, kTcp, "", bytes.data(), bytes.size(), fields);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checkError);
    EXPECT_EQ(nullptr, result->data);
    EXPECT_EQ(0u, result->dataLength);
    // Only the unit and function are counted; the five bytes after them are left out of the frame
    // length.
    EXPECT_EQ(2u, result->frameLength);
}

} // namespace
} // namespace test
} // namespace tarn
