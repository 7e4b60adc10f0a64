/*
 * Takes ASCII sensor replies through both decoding stages of one definition and checks what comes
 * out of each. Operation 1 first analyzes a raw reply into a result that holds the parse state,
 * the variable lists and the position of the data. For an accepted reply, that position and base
 * address then go to the definition's variables, which write the decoded values into the fake
 * device. The definition is shared across the table of cases, while each case gets its own device,
 * so values can't carry over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "definition_files.h"
#include "device/fake_device.h"
#include "device/response_condition.h"
#include "device/variable_maker.h"
#include "support/device_frames.h"

namespace tarn {
namespace test {
namespace {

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
        // False for a reported fault and for a rejected reply alike; parseError tells the two
        // apart.
        bool normal;
        // "null" means there is no list at all, whereas an empty list would read "[]". A filled
        // list doesn't imply a fault: the fine sensor also lists SensorStatus.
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
        // The case is const, so the analysis gets a mutable copy, which must outlive the use of
        // GetDataStart below.
        auto reply = c.reply;
        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        // Even a rejected reply must yield a result object, with the failure flagged inside it.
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
            // %g drops trailing zeros, so 812.0 becomes "812" and 23.5 stays "23.5", as the
            // expected strings have them.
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
    // Stops the test here if the list is missing or empty, since front() below needs an element.
    ASSERT_TRUE(result && result->GetOccurringList() && !result->GetOccurringList()->empty());
    EXPECT_EQ(result->GetOccurringList()->front()->GetErrCode(), "E201");
    ASSERT_NE(result->GetNotOccurringList(), nullptr);
    EXPECT_TRUE(result->GetNotOccurringList()->empty());
}

} // namespace
} // namespace test
} // namespace tarn
