/*
 * Checks that the protocol name alone decides which implementation builds a request or parses a
 * reply, and that the arguments reach it unchanged. The first test runs one layout under several
 * names and tells the protocols apart by the bytes they produce; a name that is not known gives a
 * null result from all three calls. The second sends a small ASCII reply through the same entry
 * point to see that the base address arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/protocol/device_protocol_utility.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

// The same read layout under each protocol name: only the RTU builder adds
// a check code, only the ASCII walker maps texts.
TEST(DeviceProtocolUtility, ChoosesTheProtocolByItsExactName)
{
    const struct
    {
        std::string protocol;
        // Names are matched with their case, so "modbusrtu" is as unknown as an empty name, and
        // callers have to be ready for a null block or result.
        bool known;
        std::string frame;
        std::string scFrame;
    } rows[] = {
        {"ModbusRTU", true, "01 03 00 64 00 02 85 D4", "00 03 00 64 00 02 84 05"},
        {"ModbusTCP", true, "01 03 00 64 00 02", "00 03 00 64 00 02"},
        {"ASCII", true, "01 03 00 64 00 02", "00 03 00 64 00 02"},
        {"modbusrtu", false, "", ""},
        {"", false, "", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        FakeDevice device;
        FakeQuery query;
        query.address = 100;
        query.number = 2;
        // The RTU self-consumption builder prints its trace, so the output is captured around both
        // builders.
        testing::internal::CaptureStdout();
        const auto block = DeviceProtocolUtility::BuildRequest(device, row.protocol, "", query, RtuReadRequest());
        const auto sc = DeviceProtocolUtility::BuildRequestSC(device, row.protocol, "", query, RtuReadRequest());
        testing::internal::GetCapturedStdout();
        const auto reply = Bytes("01 03 04 00 0A 00 0B 9B F6");
        const auto parsed = DeviceProtocolUtility::ParseResponse(device, row.protocol, "", reply.data(), reply.size(),
                                                                 RtuReadReply(), 0);
        EXPECT_EQ(row.known, block != nullptr) << "row " << i << " [" << row.protocol << "]";
        EXPECT_EQ(row.known, sc != nullptr) << "row " << i << " [" << row.protocol << "]";
        // Just the presence of a result is compared. The reply is an RTU frame, and whether the
        // other protocols accept it is not the point here.
        EXPECT_EQ(row.known, parsed != nullptr) << "row " << i << " [" << row.protocol << "]";
        // An unknown name has no block whose frame could be read.
        if (row.known) {
            EXPECT_EQ(row.frame, Hex(FrameOf(block))) << "row " << i << " [" << row.protocol << "]";
            EXPECT_EQ(row.scFrame, Hex(FrameOf(sc))) << "row " << i << " [" << row.protocol << "]";
        }
    }
}

TEST(DeviceProtocolUtility, HandsTheBaseAddressToTheAsciiWalker)
{
    VariablesDefinition definition("<lggrdev:VariableInfo Name=\"A\" Type=\"string\" Number=\"2\" Address=\"40\"/>");
    FakeDevice device;
    device.definition = &definition;
    // Without a slave address field the reply consists of data and code alone.
    const auto fields = MakeFields({{"Values", "CSV", {}}, {"ErrorCheck", "hexBinary2", {}}});
    // BCC-3 adds 31+32 = 63 over everything before the code, but leaves the last of these
    // characters out of the data. One character, "1", remains.
    const auto frame = TextBytes("1263");
    const auto result =
        DeviceProtocolUtility::ParseResponse(device, "ASCII", "BCC-3", frame.data(), frame.size(), fields, 40);
    ASSERT_TRUE(result);
    EXPECT_EQ(1u, result->dataLength);
    EXPECT_FALSE(result->checkError);
    // The only variable is at address 40, so the text can arrive there only if the base address
    // was passed on.
    EXPECT_EQ("1", definition.GetVariables()->GetVariable("A")->GetReceivedText());
}

} // namespace
} // namespace test
} // namespace tarn
