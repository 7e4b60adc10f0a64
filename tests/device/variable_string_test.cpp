/*
 * Exercises the variable made for the type name "string", whose value is normally a text handed
 * over by SetReceivedText and not the registers of a frame. Each test builds one through
 * MakeTyped, sets the text where it matters and asks for a size, a measurement, a comparison, a
 * bit or an error code. Most calls therefore pass a null frame of length 0. The comparison test
 * alone supplies register bytes, which count when the received text is empty.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/error_code.h"
#include "device/variable/variable_string.h"
#include "fake_device.h"
#include "variable_maker.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

// Places the variable at address 0. A null from MakeTyped is handed on, so that a caller's
// ASSERT_TRUE can report it.
std::shared_ptr<Variableinformation> MakeString(const std::string& received, const AttributeList& attributes = {})
{
    auto variable = MakeTyped("string", 0, attributes);
    if (variable) {
        variable->SetReceivedText(received);
    }
    return variable;
}

TEST(VariableStringTest, SizeComesFromNumberOfRegisters)
{
    struct Case
    {
        AttributeList attributes;
        int size;
    };
    // A register holds two bytes, so "4" gives 8, and "0x10" is read as 16 and gives 32. A Number
    // that is missing, not numeric, zero or negative gives size 0.
    const std::vector<Case> cases = {
        {{{"Number", "4"}}, 8}, {{}, 0},   {{{"Number", "abc"}}, 0},   {{{"Number", "0"}}, 0},
        {{{"Number", "-2"}}, 0}, {{{"Number", "0x10"}}, 32}, {{{"Number", "256"}}, 512},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto variable = MakeString("", cases[i].attributes);
        ASSERT_TRUE(variable);
        EXPECT_EQ(variable->GetByteSize(), cases[i].size);
        EXPECT_EQ(variable->GetSize(), cases[i].size);
    }
}

TEST(VariableStringTest, ReportsTheNumberBeforeTheUnit)
{
    struct Case
    {
        std::string received;
        AttributeList attributes;
        bool reported;
        double value;
    };
    // A unit or blanks may follow the number, but a second decimal point spoils it: "12.5.1V"
    // reports nothing, not 12.5. VariableOffset is subtracted, so 100 with offset 1 gives 99, and
    // a value below minvalue is dropped, not raised to the bound.
    const std::vector<Case> cases = {
        {"12.5kW", {}, true, 12.5},
        {"-3 V", {}, true, -3.0},
        {" 42 ", {}, true, 42.0},
        {"1.5e3W", {}, true, 1500.0},
        {"100", {{"VariableOffset", "1"}}, true, 99.0},
        {"100", {{"minvalue", "100.5"}}, false, 0.0},
        {"abc", {}, false, 0.0},
        {"12.5.1V", {}, false, 0.0},
        {"", {}, false, 0.0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": [" + c.received + "]");
        const auto variable = MakeString(c.received, c.attributes);
        ASSERT_TRUE(variable);
        FakeDevice device;
        // With no frame at all, the value can only come from the received text.
        variable->SetMeasurementData(device, nullptr, 0, 0);
        // The count has to be fatal when wrong, because values[0] is read next.
        ASSERT_EQ(device.values.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_DOUBLE_EQ(device.values[0].value, c.value);
        }
    }
}

TEST(VariableStringTest, ComparesTheReceivedTextOrTheRegisterBytes)
{
    struct Case
    {
        std::string received;
        int address;
        std::string frame;
        std::string text;
        bool equal;
    };
    // Number 2 makes a four-byte field. Trailing zeros are not part of the text, a full field
    // needs no terminator, and three bytes are too few for any match. A zero in front does not
    // make the field empty: "00 42 00 00" differs from "". Once a text such as "XY" was received,
    // it is compared and the frame is ignored.
    const std::vector<Case> cases = {
        {"", 0, "41 42 00 00", "AB", true},
        {"", 0, "41 42 43 44", "ABCD", true},
        {"", 1, "00 00 41 42 43 00", "ABC", true},
        {"", 0, "41 42 00", "AB", false},
        {"", 0, "00 42 00 00", "", false},
        {"XY", 0, "41 42 00 00", "AB", false},
        {"XY", 0, "", "XY", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": [" + c.received + "] [" + c.frame + "] [" + c.text + "]");
        auto variable = MakeTyped("string", c.address, {{"Number", "2"}});
        ASSERT_TRUE(variable);
        variable->SetReceivedText(c.received);
        const auto data = Bytes(c.frame);
        // The base address is 0, so address 1 starts one register, or two bytes, into the frame.
        EXPECT_EQ(variable->IsEqualValue(data.data(), data.size(), 0, c.text), c.equal);
    }
}

TEST(VariableStringTest, TestsBitsOfTheReceivedNumber)
{
    struct Case
    {
        std::string received;
        std::string bit;
        bool set;
    };
    // Bits count from 1: 5 is binary 101, so bits 1 and 3 are set and bit 2 is not. For "-1" bit
    // 32 is set and bit 33 is not, so the number is taken as 32 bits wide. A text or a bit that is
    // no number gives false.
    const std::vector<Case> cases = {
        {"5", "1", true}, {"5", "2", false}, {"5", "3", true},  {"0x8", "4", true},
        {"abc", "1", false}, {"5", "abc", false}, {"-1", "32", true}, {"-1", "33", false},
        {"", "1", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": [" + c.received + "] bit " + c.bit);
        EXPECT_EQ(MakeString(c.received)->IsBitSet(nullptr, 0, 0, c.bit), c.set);
    }
}

TEST(VariableStringTest, ReportsTheReceivedTextAsErrorCode)
{
    struct Case
    {
        AttributeList attributes;
        bool hasErrorCode;
    };
    // ErrLevel or ErrCodeListId is enough alone. ErrCode alone is not, since the received text
    // serves as the code.
    const std::vector<Case> cases = {
        {{{"ErrLevel", "2"}}, true},
        {{{"ErrCodeListId", "1"}}, true},
        {{{"ErrCode", "E1"}}, false},
        {{}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(MakeString("", cases[i].attributes)->HasErrorCode(), cases[i].hasErrorCode);
    }

    const auto variable = MakeString("E12", {{"ErrLevel", "2"}});
    VariableList occurring;
    VariableList notOccurring;
    variable->EvaluateErrorCode(nullptr, 0, 0, occurring, notOccurring, variable);
    ASSERT_EQ(occurring.size(), 1u);
    EXPECT_EQ(occurring[0], variable);
    EXPECT_EQ(variable->GetErrCode(), "E12");
    EXPECT_TRUE(notOccurring.empty());

    // An empty text puts the variable in neither list, which differs from an error that is not
    // occurring. notOccurring needs no clearing, as it was just found empty.
    occurring.clear();
    variable->SetReceivedText("");
    variable->EvaluateErrorCode(nullptr, 0, 0, occurring, notOccurring, variable);
    EXPECT_TRUE(occurring.empty());
    EXPECT_TRUE(notOccurring.empty());
}

TEST(VariableStringTest, HandsAnErrorCodeListTheReceivedText)
{
    // With a list set, the received text is matched against the first argument of each ErrorCode,
    // and the records carry the third: "E12" yields "101" as occurring, while the unmatched entry
    // yields "102" as not occurring. The variable's own code stays empty here, unlike the case
    // without a list.
    const auto variable = MakeString("E12", {{"ErrLevel", "2"}, {"ErrCodeList", "1"}, {"Number", "2"}});
    auto codes = std::make_shared<ErrorCodes>();
    codes->push_back(std::make_shared<ErrorCode>("E12", "overheat", "101", "3"));
    codes->push_back(std::make_shared<ErrorCode>("E13", "fan", "102", "2"));
    variable->SetErrorCodes(codes);
    VariableList occurring;
    VariableList notOccurring;
    variable->EvaluateErrorCode(nullptr, 0, 0, occurring, notOccurring, variable);
    ASSERT_EQ(occurring.size(), 1u);
    ASSERT_EQ(notOccurring.size(), 1u);
    EXPECT_EQ(occurring[0]->GetErrCode(), "101");
    EXPECT_EQ(notOccurring[0]->GetErrCode(), "102");
    EXPECT_EQ(variable->GetErrCode(), "");
}

TEST(VariableStringTest, ClonesAsAString)
{
    // The clone keeps the exact type but neither the size nor the text: the source has 8 bytes and
    // "x", the copy 0 and "".
    const auto copy = MakeString("x", {{"Number", "4"}})->Clone();
    EXPECT_EQ(DynamicType(copy), typeid(VariableString));
    EXPECT_EQ(copy->GetByteSize(), 0);
    EXPECT_EQ(copy->GetReceivedText(), "");
}

} // namespace
} // namespace test
} // namespace tarn
