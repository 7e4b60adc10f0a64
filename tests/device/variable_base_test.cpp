/*
 * Pins down the behaviour of the variable base class: attribute access, name and type checks,
 * locating a field in a reply, range limits and error code rules. Tests about attributes use a
 * bare base object from Plain, while those that need a field width or decoding get a typed
 * variable from MakeVariable. The last test records which answers the base class gives by itself,
 * which is what a derived type inherits where it does not override. Most tests walk a table and
 * trace the row, so a failure names its input.
 */
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/variable/variableinformation.h"
#include "fake_device.h"
#include "variable_maker.h"

namespace tarn {
namespace test {
namespace {

// Builds the base class itself, not a derived type, so the results show its own behaviour. The
// attributes are copied into a new holder because SetAttributeMap takes ownership of the one it is
// given.
std::shared_ptr<Variableinformation> Plain(const VariableAttributes& attributes, const std::string& name = "Value")
{
    auto variable = std::make_shared<Variableinformation>(name, "V", 1, "103202", 7);
    variable->SetAttributeMap(std::make_unique<VariableAttributes>(attributes));
    return variable;
}

TEST(VariableinformationTest, StartsEmptyAndHoldsItsAttributes)
{
    Variableinformation variable("Status", "V", -2, "103202", 7);
    EXPECT_EQ(variable.GetName(), "Status");
    EXPECT_EQ(variable.GetUnit(), "V");
    EXPECT_EQ(variable.GetScaleFactor(), -2);
    EXPECT_EQ(variable.GetMeasurementId(), "103202");
    EXPECT_EQ(variable.GetAddress(), 7);
    // Before any attribute map is set, the getters return empty or zero values instead of failing.
    EXPECT_EQ(variable.GetVariableOffset(), 0.0);
    EXPECT_EQ(variable.GetBranchNumber(), "");
    EXPECT_EQ(variable.GetReceivedText(), "");
    EXPECT_EQ(variable.GetBit(), 0);
    EXPECT_EQ(variable.GetErrorCodes(), nullptr);
    EXPECT_TRUE(variable.GetAttributes().empty());
    EXPECT_EQ(variable.GetByteSize(), 0);

    // Branch numbers are kept as text of at least two digits, so 3 becomes 03 and 12 stays as it
    // is.
    variable.SetBranchNumber(3);
    EXPECT_EQ(variable.GetBranchNumber(), "03");
    variable.SetBranchNumber(12);
    EXPECT_EQ(variable.GetBranchNumber(), "12");

    variable.SetAttributeMap(std::make_unique<VariableAttributes>(VariableAttributes{
        {"ErrCode", "E1"}, {"ErrLevel", "2"}, {"Desc", "Fan"}, {"DeviceNumber", "4"}, {"StatusCode", "S"},
        {"DefaultValue", "9"}, {"Number", "3"}, {"ErrCodeList", "L"}, {"Index", "5"}, {"target", "0x10"}}));
    EXPECT_EQ(variable.GetErrCode(), "E1");
    EXPECT_EQ(variable.GetErrLevel(), "2");
    EXPECT_EQ(variable.GetDesc(), "Fan");
    EXPECT_EQ(variable.GetDeviceNumber(), "4");
    EXPECT_EQ(variable.GetStatusCode(), "S");
    EXPECT_EQ(variable.GetDefaultValue(), "9");
    EXPECT_EQ(variable.GetNumber(), "3");
    EXPECT_EQ(variable.GetErrCodeList(), "L");
    EXPECT_EQ(variable.GetIndex(), "5");
    // The target is parsed as a number with a base prefix allowed, so the text 0x10 gives 16.
    EXPECT_EQ(variable.GetTarget(), 16);
    // A name that is not in the map reads as empty text, the same answer as for an attribute that
    // is present but empty.
    EXPECT_EQ(variable.GetAttribute("absent"), "");

    // Replaces the entry in the current map, and the named getter sees the new value at once.
    variable.SetAttribute("ErrCode", "E2");
    EXPECT_EQ(variable.GetErrCode(), "E2");

    // an empty holder leaves no attributes
    variable.SetAttributeMap(nullptr);
    EXPECT_TRUE(variable.GetAttributes().empty());
    EXPECT_EQ(variable.GetErrCode(), "");
    // With the map gone, the number falls back to 0 just as the text getters fall back to empty.
    EXPECT_EQ(variable.GetTarget(), 0);
}

// Names and types are compared with their case: bytecount is not a ByteCount, and the type csv
// does not count as CSV. The default value none is the exception, since NONE matches too, while
// nonex does not.
TEST(VariableinformationTest, NameAndTypeChecks)
{
    // {name, Type, DefaultValue or "-" for none, expected flags BSDEU CKS N}
    struct Case
    {
        std::string name;
        std::string type;
        std::string defaultValue;
        std::string flags;  // ByteCount SlaveAddress Data ErrorCheck unit Csv UnknownBinary String DefaultNone
    };
    const std::vector<Case> cases = {
        {"ByteCount", "char", "-", "100000000"},
        {"SlaveAddress", "char", "-", "010000000"},
        {"Data", "csv", "-", "001000000"},
        {"ErrorCheck", "uint16", "-", "000100000"},
        {"unit", "unit", "-", "000010000"},
        {"Unit", "CSV", "-", "000001000"},
        {"bytecount", "unknownbinary", "-", "000000100"},
        {"x", "string", "-", "000000010"},
        {"x", "String", "NONE", "000000001"},
        {"x", "int16", "none", "000000001"},
        {"x", "int16", "nonex", "000000000"},
        {"x", "int16", "", "000000000"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.name + " " + c.type + " " + c.defaultValue);
        VariableAttributes attributes = {{"Type", c.type}};
        // The dash leaves the attribute out altogether, which lets the table tell a missing
        // DefaultValue from an empty one.
        if (c.defaultValue != "-") {
            attributes["DefaultValue"] = c.defaultValue;
        }
        const auto v = Plain(attributes, c.name);
        // Each check adds one digit in the column order given at the flags field, so a row also
        // proves that the other checks stay false. The first operand must be a std::string,
        // because two bare literals cannot be joined with +.
        const std::string flags = std::string(v->IsByteCount() ? "1" : "0") + (v->IsSlaveAddress() ? "1" : "0") +
                                  (v->IsData() ? "1" : "0") + (v->IsErrorCheck() ? "1" : "0") +
                                  (v->IsUnit() ? "1" : "0") + (v->IsCsv() ? "1" : "0") +
                                  (v->IsUnknownBinary() ? "1" : "0") + (v->IsString() ? "1" : "0") +
                                  (v->IsDefaultValueNone() ? "1" : "0");
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(VariableinformationTest, LocatesFieldsInsideTheData)
{
    // {type, address, base, bytes per address, expected offset}
    const std::vector<std::tuple<std::string, int, int, int, int64_t>> offsets = {
        {"char", 5, 5, 2, 1},
        {"int16", 5, 5, 2, 0},
        {"char", 4, 5, 2, -1},
        {"char", 5, 5, 1, 0},
        {"int32", 8, 5, 2, 6},
        {"int32", 8, 5, 1, 3},
        {"int32", INT_MAX, INT_MIN, 2, 8589934590LL},
        {"int32", INT_MIN, INT_MAX, 2, -1},
    };
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The offset is (address - base) times the bytes per address, plus 1 for a one-byte type
        // in a two-byte register: int32 at 8 with base 5 gives 3 * 2 = 6, and char at 5 gives 0 +
        // 1 = 1. A field before the base gives -1, however far before it lies. The rows with
        // INT_MAX and INT_MIN need 64-bit arithmetic, as (2147483647 + 2147483648) * 2 =
        // 8589934590 does not fit an int.
        const auto& [type, address, base, perAddress, expected] = offsets[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + type + " address " + std::to_string(address) + " base " +
                     std::to_string(base) + " per address " + std::to_string(perAddress));
        EXPECT_EQ(MakeVariable(type, address)->GetByteOffset(base, perAddress), expected);
    }

    // {type, address, base, data, raw bytes or "-" for none}
    const std::vector<std::tuple<std::string, int, int, std::string, std::string>> raws = {
        {"int16", 6, 5, "01 02 03 04", "03 04"},
        {"char", 6, 5, "01 02 03 04", "04"},
        {"int32", 5, 5, "01 02 03 04", "01 02 03 04"},
        {"int32", 6, 5, "01 02 03 04 05", "-"},
        {"int16", 4, 5, "01 02 03 04", "-"},
        {"int16", 5, 5, "", "-"},
        {"csv", 5, 5, "01 02", "-"},
        {"uint64", INT_MAX, 0, "01 02 03 04 05 06 07 08", "-"},
    };
    // A field is returned only if it lies wholly inside the data. The int32 at address 6 starts at
    // byte 2 and would end at byte 6 of 5, so there is none. A csv has no fixed width to cut out.
    // For the uint64 at INT_MAX the offset is 4294967294, which would turn into -2 if it were
    // narrowed to 32 bits.
    for (size_t i = 0; i < raws.size(); ++i) {
        const auto& [type, address, base, data, expected] = raws[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + type + " address " + std::to_string(address) + " base " +
                     std::to_string(base) + " data [" + data + "]");
        const auto variable = MakeVariable(type, address);
        const auto frame = Bytes(data);
        const auto raw = variable->GetRawBytes(frame.data(), frame.size(), base);
        // A null result is shown as a dash, so one comparison covers both the found and the
        // missing field.
        EXPECT_EQ(raw ? Hex(raw->data, raw->size) : "-", expected);
        // HasData must agree with GetRawBytes for the same arguments, because both answer whether
        // the field is inside the data.
        EXPECT_EQ(variable->HasData(frame.data(), frame.size(), base), expected != "-");
    }
    const auto variable = MakeVariable("int16", 0);
    // A null pointer is refused even though the size claims four bytes.
    EXPECT_EQ(variable->GetRawBytes(nullptr, 4, 0), nullptr);
    EXPECT_FALSE(variable->HasData(nullptr, 4, 0));
}

TEST(VariableinformationTest, AndBytesCombinesHoldersOfEqualSize)
{
    // The holder is created with the exact byte count, and that size is what AndBytes compares.
    auto make = [](const std::string& hex) {
        const auto bytes = Bytes(hex);
        auto holder = std::make_shared<ByteDataHolder>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), holder->data);
        return holder;
    };
    auto a = make("F0 3C");
    // The result is written into the first holder: F0 & 0F = 00 and 3C & FF = 3C.
    EXPECT_TRUE(Variableinformation::AndBytes(a, make("0F FF")));
    EXPECT_EQ(Hex(a->data, a->size), "00 3C");
    // Unequal sizes are refused before any byte is changed, so the first holder still shows the
    // earlier result.
    EXPECT_FALSE(Variableinformation::AndBytes(a, make("00")));
    EXPECT_EQ(Hex(a->data, a->size), "00 3C");
    EXPECT_FALSE(Variableinformation::AndBytes(nullptr, a));
    EXPECT_FALSE(Variableinformation::AndBytes(a, nullptr));
}

TEST(VariableinformationTest, ChecksTheRange)
{
    // {minvalue, maxvalue ("-" for absent), value, passes}
    const std::vector<std::tuple<std::string, std::string, double, bool>> cases = {
        {"-", "-", 1e300, true},
        {"-", "100", 100.0, true},
        {"-", "100", 100.5, false},
        {"-5", "-", -5.0, true},
        {"-5", "-", -5.01, false},
        {"0", "1e3", 1000.0, true},
        {"0", "1e3", -0.0, true},
        {"", "", 42.0, true},
        {" 10 ", "-", 10.0, true},
        {"-", "0x10", 16.0, true},
        {"-", "0x10", 17.0, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Both limits are inclusive: 100 passes a maximum of 100 and 100.5 does not. An empty
        // bound counts as no bound, spaces around a number are ignored, and hexadecimal text is
        // accepted, so 0x10 limits at 16. Negative zero passes a minimum of 0.
        const auto& [minValue, maxValue, value, passes] = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": min \"" + minValue + "\" max \"" + maxValue + "\" value " +
                     std::to_string(value));
        VariableAttributes attributes;
        // The dash means the attribute is not set at all, whereas an empty string in the table
        // sets an empty one.
        if (minValue != "-") attributes["minvalue"] = minValue;
        if (maxValue != "-") attributes["maxvalue"] = maxValue;
        EXPECT_EQ(Plain(attributes)->CheckRange(value), passes);
    }
}

// A bound that was no number threw out of the decoding of the whole reply.
TEST(VariableinformationTest, ABoundThatIsNoNumberRefusesTheValueAndIsLoggedOnce)
{
    // Common parsers accept nan and inf, and some stop quietly at the letters of 12abc or at the
    // comma of 1,5. All five texts must be refused as a whole instead of yielding a partial or
    // non-finite limit.
    for (const char* bound : {"abc", "12abc", "nan", "inf", "1,5"}) {
        SCOPED_TRACE(bound);
        const auto variable = MakeVariable("int16", 0, {{"maxvalue", bound}}, 0, "Power");
        const auto frame = Bytes("00 01");
        FakeDevice device;
        // The capture starts before the first check, because that check is the one that writes the
        // warning.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(variable->CheckRange(1.0));
        // Decoding twice after the direct check gives three evaluations of the same bad bound, of
        // which only the first may log. A new variable for each bound shows that this memory
        // belongs to the variable and is not shared.
        variable->SetMeasurementData(device, frame.data(), frame.size(), 0);
        variable->SetMeasurementData(device, frame.data(), frame.size(), 0);
        const std::string log = testing::internal::GetCapturedStdout();
        // The frame holds the value 1, which would be reported if the bad bound were merely
        // ignored.
        EXPECT_TRUE(device.values.empty());
        const std::string line = "Variableinformation range bound is not a number, values refused [Power] [" +
                                 std::string(bound) + "]";
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        // Searching on from just after the first hit finds a second copy of the line, if there is
        // one.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    }
}

// An error code counts only together with a level that is not empty. A list id is enough without
// either of them.
TEST(VariableinformationTest, HasErrorCodeNeedsCodeAndLevelOrAList)
{
    const std::vector<std::pair<VariableAttributes, bool>> cases = {
        {{{"ErrCode", "E1"}, {"ErrLevel", "1"}}, true},
        {{{"ErrCode", "E1"}, {"ErrLevel", ""}}, false},
        {{{"ErrCode", "E1"}}, false},
        {{{"ErrLevel", "1"}}, false},
        {{{"ErrCodeListId", "3"}}, true},
        {{{"ErrCode", "E1"}, {"ErrCodeListId", "3"}}, true},
        {{}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ":" + Describe(cases[i].first));
        EXPECT_EQ(Plain(cases[i].first)->HasErrorCode(), cases[i].second);
    }
}

TEST(VariableinformationTest, PlainVariableAnswersNothing)
{
    // The attributes and the code list are set up so that a variable able to read its field would
    // have something to report, match or write.
    const auto variable = Plain({{"ErrCodeList", "1"}, {"Index", "0"}, {"DefaultValue", "5"}});
    auto codes = std::make_shared<ErrorCodes>();
    // The third argument is what GetErrCode returns, as the check on the not occurring entry
    // shows.
    codes->push_back(std::make_shared<ErrorCode>("0", "d", "E", "1"));
    variable->SetErrorCodes(codes);
    const auto frame = Bytes("00 00 00 00");
    std::vector<unsigned char> buffer(4, 0xAA);
    FakeDevice device;
    VariableList occurring;
    VariableList notOccurring;
    int error = 0;
    variable->SetMeasurementData(device, frame.data(), frame.size(), 0);
    variable->EvaluateErrorCode(frame.data(), frame.size(), 0, occurring, notOccurring, variable);
    EXPECT_TRUE(device.values.empty());
    EXPECT_TRUE(occurring.empty());
    EXPECT_TRUE(notOccurring.empty());
    // The data is all zero and the text is 0, yet the base class has no value to compare and
    // answers false.
    EXPECT_FALSE(variable->IsEqualValue(frame.data(), frame.size(), 0, "0"));
    EXPECT_FALSE(variable->IsBitSet(frame.data(), frame.size(), 0, "1"));
    // A return of 0 means that no bytes were written into the request.
    EXPECT_EQ(variable->SetValueText("1", buffer.data(), buffer.size(), 0), 0);
    EXPECT_EQ(variable->SetValueInt(1, buffer.data(), buffer.size(), 0), 0);
    EXPECT_EQ(variable->SetValueLong(1, buffer.data(), buffer.size(), 0), 0);
    EXPECT_EQ(variable->ReadValue(frame.data(), frame.size(), 0, &error), 0);
    // Having no value is not treated as a read error, so the caller's variable keeps its 0.
    EXPECT_EQ(error, 0);
    // the list evaluation of a plain variable never matches, so every entry is not occurring
    variable->EvaluateErrorCodeList(frame.data(), frame.size(), 0, occurring, notOccurring);
    EXPECT_TRUE(occurring.empty());
    // Asserted because the next line reads the first element.
    ASSERT_EQ(notOccurring.size(), 1u);
    EXPECT_EQ(notOccurring[0]->GetErrCode(), "E");

    // A clone keeps the name but neither attributes nor error codes, so whoever clones a variable
    // has to set those again.
    const auto copy = variable->Clone();
    EXPECT_EQ(copy->GetName(), "Value");
    EXPECT_TRUE(copy->GetAttributes().empty());
    EXPECT_EQ(copy->GetErrorCodes(), nullptr);
}

} // namespace
} // namespace test
} // namespace tarn
