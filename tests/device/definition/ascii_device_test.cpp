#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "definition_files.h"
#include "device/fake_device.h"
#include "device/response_condition.h"
#include "device/variable_maker.h"

namespace tarn {
namespace test {
namespace {

// STX, address, data, BCC-2 (8-bit sum of the bytes after STX, upper-case
// hexadecimal), ETX; the check is computed here independently.
std::vector<unsigned char> AsciiReply(const std::string& address, const std::string& data, bool breakCheck = false)
{
    const std::string body = address + data;
    unsigned sum = 0;
    for (char c : body) {
        sum += static_cast<unsigned char>(c);
    }
    char code[3];
    std::snprintf(code, sizeof code, "%02X", (sum + (breakCheck ? 1 : 0)) & 0xFF);
    std::vector<unsigned char> frame = {0x02};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), code, code + 2);
    frame.push_back(0x03);
    return frame;
}

TEST(AsciiDeviceTest, CsvRepliesDecodeIntoTheDevice)
{
    const auto definition = LoadFixture(kAsciiSensorFile);
    ASSERT_TRUE(definition);
    const auto operation = definition->GetOperationInfo(1);
    ASSERT_TRUE(operation);

    struct Case
    {
        std::string what;
        std::vector<unsigned char> reply;
        bool parseError;
        bool normal;
        std::string occurring;
        std::string values;  // item:value per decoded value
    };
    const std::vector<Case> cases = {
        {"sensor fine", AsciiReply("01", "812,23.5,0"), false, true, "[SensorStatus]", "401006:812 431005:23.5 "},
        {"heater fault", AsciiReply("01", "805,-3.5,1"), false, false, "[SensorStatus]",
         "401006:805 431005:-3.5 "},
        {"empty temperature", AsciiReply("01", "640,,0"), false, true, "[SensorStatus]", "401006:640 "},
        {"check code broken", AsciiReply("01", "812,23.5,0", true), true, false, "null", ""},
        {"other sensor", AsciiReply("02", "812,23.5,0"), true, false, "null", ""},
        {"a piece without a variable", AsciiReply("01", "812,23.5,0,9"), true, false, "null", ""},
        {"too short for its trailer", {0x02, 0x30, 0x31}, true, false, "null", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 1;
        auto reply = c.reply;
        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result) << i << " " << c.what;
        EXPECT_EQ(result->HasParseError(), c.parseError) << i << " " << c.what << " " << Hex(reply);
        EXPECT_EQ(result->IsNormal(), c.normal) << i << " " << c.what;
        EXPECT_EQ(Names(result->GetOccurringList()), c.occurring) << i << " " << c.what;
        EXPECT_EQ(result->GetOperationId(), 1) << i;
        if (c.parseError) {
            continue;
        }
        EXPECT_EQ(result->GetBaseAddress(), 10) << i;
        EXPECT_EQ(result->GetFrameLength(), reply.size()) << i;
        definition->GetVariables()->SetMeasurementData(device, result->GetDataStart(), result->GetDataLength(),
                                                       result->GetBaseAddress());
        std::string values;
        for (const auto& v : device.values) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", v.value);
            values += v.measurementId + ":" + number + " ";
            EXPECT_EQ(v.branchNumber, "00") << i;
        }
        EXPECT_EQ(values, c.values) << i << " " << c.what;
    }

    // The error record of a fault carries the variable's own code.
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 1;
    auto fault = AsciiReply("01", "805,-3.5,1");
    const auto result = operation->AnalyzeResponse(device, fault.data(), fault.size());
    ASSERT_TRUE(result && result->GetOccurringList() && !result->GetOccurringList()->empty());
    EXPECT_EQ(result->GetOccurringList()->front()->GetErrCode(), "E201");
    ASSERT_NE(result->GetNotOccurringList(), nullptr);
    EXPECT_TRUE(result->GetNotOccurringList()->empty());
}

} // namespace
} // namespace test
} // namespace tarn
