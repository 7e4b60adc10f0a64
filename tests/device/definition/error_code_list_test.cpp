/*
 * Loads one inline device definition and checks how register values turn into lists of occurring
 * and not occurring errors. The test captures the log while the definition loads, then feeds
 * big-endian register bytes to EvaluateErrors and compares the resulting codes in order. Small
 * helpers convert plain vectors to the byte and text forms that the calls and failure messages
 * need. The closing checks search the text captured during loading, so the capture has to exist
 * before the definition is read.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "definition_files.h"
#include "device/device_operation.h"

namespace tarn {
namespace test {
namespace {

// Two lists, one before the variables and one in a later property, so the
// link does not depend on where a list stands. StateZ names a list the
// definition lacks; OnlyList is no error variable.
const std::string kDefinition =
    "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
    "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo>"
    "<lggrdev:Properties><lggrdev:Property>"
    "<lggrdev:ErrCodeList Id=\"A\">"
    "<lggrdev:Code Value=\"1\" ErrCode=\"E1\" ErrLevel=\"2\" Desc=\"Grid fault\"/>"
    "<lggrdev:Code Value=\"2\" ErrCode=\"E2\" ErrLevel=\"1\" Desc=\"Fan stopped\"/>"
    "<lggrdev:Code ErrCode=\"E0\" ErrLevel=\"1\"/>"
    "</lggrdev:ErrCodeList>"
    "<lggrdev:Variables>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"StateA\" Address=\"100\" ErrCodeListId=\"A\" ErrCodeList=\"A\" "
    "DeviceNumber=\"3\"/>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"StateB\" Address=\"101\" ErrCodeListId=\"B\" ErrCodeList=\"B\"/>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"StateZ\" Address=\"102\" ErrCodeListId=\"Z\" ErrCodeList=\"Z\"/>"
    "<lggrdev:VariableInfo Type=\"uint16\" Name=\"OnlyList\" Address=\"103\" ErrCodeList=\"A\"/>"
    "</lggrdev:Variables>"
    "</lggrdev:Property><lggrdev:Property>"
    "<lggrdev:ErrCodeList Id=\"B\">"
    "<lggrdev:Code Value=\"7\" ErrCode=\"E7\" ErrLevel=\"3\" Desc=\"Insulation\"/>"
    "</lggrdev:ErrCodeList>"
    "</lggrdev:Property></lggrdev:Properties></lggrdev:Device>";

// Packs register values as Modbus carries them, high byte first: {1, 258} becomes 00 01 01 02. The
// casts drop whatever lies above the low sixteen bits, so a value must fit one register.
std::vector<unsigned char> Registers(const std::vector<int>& values)
{
    std::vector<unsigned char> data;
    for (int value : values) {
        data.push_back(static_cast<unsigned char>(value >> 8));
        data.push_back(static_cast<unsigned char>(value & 0xFF));
    }
    return data;
}

// Keeps the order of the records, so comparing the result also checks the order in which errors
// are listed.
std::vector<std::string> Codes(const VariableList& records)
{
    std::vector<std::string> codes;
    for (const auto& record : records) {
        codes.push_back(record->GetErrCode());
    }
    return codes;
}

std::string Joined(const std::vector<int>& values)
{
    std::string text;
    for (int value : values) {
        // std::to_string never returns an empty string, so text is empty just before the first
        // value and no leading comma appears.
        text += (text.empty() ? "" : ",") + std::to_string(value);
    }
    return text;
}

// Variables naming an error-code list used to get no codes, so a
// definition's listed error codes were never reported.
TEST(ErrorCodeListTest, VariablesReportTheCodesOfTheirList)
{
    TempDir dir;
    LogCapture log;
    const auto definition = LoadText(dir, kDefinition);
    const std::string lines = log.Text();
    ASSERT_TRUE(definition);
    Variables* variables = definition->GetVariables();
    ASSERT_NE(variables, nullptr);

    // In the second row StateA holds 1 and StateB holds 7, giving E1 and E7, while E2 is listed as
    // not occurring. StateZ also holds 7 and OnlyList holds 1, yet neither adds a record. E0 has
    // no Value to compare with, so it is expected in neither list, even when the registers are
    // zero.
    const struct
    {
        std::vector<int> registers; // at 100, 101, 102, 103
        std::vector<std::string> occurring;
        std::vector<std::string> notOccurring;
    } rows[] = {
        {{0, 0, 0, 1}, {}, {"E1", "E2", "E7"}},
        {{1, 7, 7, 1}, {"E1", "E7"}, {"E2"}},
        {{2, 3, 1, 2}, {"E2"}, {"E1", "E7"}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto data = Registers(rows[i].registers);
        VariableList occurring;
        VariableList notOccurring;
        variables->EvaluateErrors(data.data(), data.size(), 100, occurring, notOccurring);
        EXPECT_EQ(Codes(occurring), rows[i].occurring) << "row " << i << " [" << Joined(rows[i].registers) << "]";
        EXPECT_EQ(Codes(notOccurring), rows[i].notOccurring)
            << "row " << i << " [" << Joined(rows[i].registers) << "]";
    }

    // A record is the variable with the entry's code, level and description.
    const auto data = Registers({1, 0, 0, 0});
    VariableList occurring;
    VariableList notOccurring;
    variables->EvaluateErrors(data.data(), data.size(), 100, occurring, notOccurring);
    // The call to front() below needs an element, so a wrong count has to end the test here.
    ASSERT_EQ(occurring.size(), 1u);
    const auto& record = *occurring.front();
    EXPECT_EQ(record.GetName(), "StateA");
    EXPECT_EQ(record.GetAddress(), 100);
    EXPECT_EQ(record.GetErrLevel(), "2");
    EXPECT_EQ(record.GetDesc(), "Grid fault");
    EXPECT_EQ(record.GetDeviceNumber(), "3");

    // The variable of the missing list stays, without codes, and is named once.
    const auto missing = variables->GetVariable("StateZ");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->GetErrorCodes());
    const std::string notFound = "ErrCodeList not found. key:[0101] name:[StateZ] id:[Z]";
    EXPECT_NE(lines.find(notFound), std::string::npos) << lines;
    // Equal first and last positions mean a single occurrence. The check above is needed too,
    // because two failed searches would also compare equal.
    EXPECT_EQ(lines.find(notFound), lines.rfind(notFound)) << lines;
    // The shorter text would also match a message about StateA or StateB. Finding it first at
    // StateZ's message shows that neither was reported ahead of it, although list B stands after
    // the variables.
    EXPECT_EQ(lines.find("ErrCodeList not found. key:[0101] name:[State"), lines.find(notFound)) << lines;
    EXPECT_NE(lines.find("ErrCodeList of a variable without ErrCodeListId is not evaluated. key:[0101] "
                         "name:[OnlyList] id:[A]"),
              std::string::npos)
        << lines;
}

} // namespace
} // namespace test
} // namespace tarn
