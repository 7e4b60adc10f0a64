/*
 * Covers bit fields of one and two bytes and the single bits attached to them. A field reads its
 * bytes from a reply, tests a bit named by text, and sorts its attached bits into occurring and
 * not occurring records. Bits are numbered from 1 at the least significant end, and a number
 * outside the field counts as not set. Bits have to be attached with AddBitVariable before the
 * evaluation, since a field without them yields no records.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/variable/variable_bit.h"
#include "device/variable/variable_bitfield16.h"
#include "device/variable/variable_bitfield8.h"
#include "fake_device.h"
#include "variable_maker.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

// The bit number is stored through SetBit and not taken from an attribute, so the attributes can
// be limited to the error code entries a test needs.
std::shared_ptr<VariableBit> MakeBit(int bit, const AttributeList& attributes = {})
{
    auto variable = std::make_shared<VariableBit>("Bit" + std::to_string(bit), "", 0, "", 0);
    auto map = std::make_unique<VariableAttributes>(attributes.begin(), attributes.end());
    variable->SetAttributeMap(std::move(map));
    variable->SetBit(bit);
    return variable;
}

// Keeps the order of the records, so comparing the result also checks the order in which the bits
// were sorted.
std::vector<int> BitNumbers(const VariableList& records)
{
    std::vector<int> numbers;
    for (const auto& record : records) {
        numbers.push_back(record->GetBit());
    }
    return numbers;
}

TEST(VariableBitfieldTest, TestsTheNamedBitOfTheField)
{
    struct Case
    {
        std::string type;
        int address;
        int baseAddress;
        std::string frame;
        std::string bitText;
        bool set;
    };
    // The bit text is a number with an optional base prefix: 0x10 and the octal 020 both mean bit
    // 16, which 80 01 has set. Text that is no number, such as 1x, matches nothing. For bitfield8,
    // 259 modulo 256 is 3, and 05 has bit 3 set (mask 04). At address 21 with base 20 the field is
    // byte 1 * 2 + 1 = 3, so it reads 80 and finds bit 8.
    const std::vector<Case> cases = {
        // a one-byte field is the second byte of its register
        {"bitfield8", 20, 20, "00 04", "3", true},
        {"bitfield8", 20, 20, "04 00", "3", false},
        {"bitfield8", 20, 20, "04", "3", false},
        {"bitfield8", 21, 20, "00 00 00 80", "8", true},
        {"bitfield8", 19, 20, "00 FF", "1", false},
        {"bitfield8", 20, 20, "00 05", "3", true},
        {"bitfield8", 20, 20, "00 05", "2", false},
        {"bitfield8", 20, 20, "00 05", "9", false},
        // the bit number is taken modulo 256
        {"bitfield8", 20, 20, "00 05", "259", true},
        {"bitfield8", 20, 20, "00 05", "1x", false},
        {"bitfield16", 0, 0, "80 01", "16", true},
        {"bitfield16", 0, 0, "80 01", "1", true},
        {"bitfield16", 0, 0, "80 01", "2", false},
        {"bitfield16", 0, 0, "80 01", "0", false},
        {"bitfield16", 0, 0, "80 01", "17", false},
        {"bitfield16", 0, 0, "80 01", "0x10", true},
        {"bitfield16", 0, 0, "80 01", "020", true},
        {"bitfield16", 0, 0, "80 01", "abc", false},
        {"bitfield16", 0, 0, "80 01", "", false},
        {"bitfield16", 0, 0, "80", "8", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " @" + std::to_string(c.address) + " base " +
                     std::to_string(c.baseAddress) + " [" + c.frame + "] bit [" + c.bitText + "]");
        const auto field = MakeTyped(c.type, c.address);
        ASSERT_TRUE(field);
        const auto data = Bytes(c.frame);
        EXPECT_EQ(field->IsBitSet(data.data(), data.size(), c.baseAddress, c.bitText), c.set);
        // For a bit field, being equal to a text means having that bit set, so both calls must
        // give the same answer.
        EXPECT_EQ(field->IsEqualValue(data.data(), data.size(), c.baseAddress, c.bitText), c.set);
    }
}

TEST(VariableBitfieldTest, SortsItsBitsIntoOccurringAndNotOccurring)
{
    struct Case
    {
        std::string type;
        std::vector<int> bits;
        std::string frame;
        std::vector<int> occurring;
        std::vector<int> notOccurring;
    };
    // Two-byte fields are read high byte first: 08 00 is 0x0800, whose only set bit is 12, while
    // 00 08 has only bit 4 set and leaves 12 not occurring.
    const std::vector<Case> cases = {
        {"bitfield8", {1, 3}, "00 05", {1, 3}, {}},
        {"bitfield8", {1, 3}, "00 04", {3}, {1}},
        {"bitfield16", {12}, "08 00", {12}, {}},
        {"bitfield16", {12}, "00 08", {}, {12}},
        {"bitfield16", {1, 16}, "80 01", {1, 16}, {}},
        // bits outside the field are never occurring
        {"bitfield8", {0, -1, 9}, "00 FF", {}, {0, -1, 9}},
        {"bitfield16", {17}, "FF FF", {}, {17}},
        // a field outside the data gives no records at all
        {"bitfield16", {1}, "01", {}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " [" + c.frame + "]");
        const auto field = MakeTyped(c.type, 0);
        ASSERT_TRUE(field);
        for (int bit : c.bits) {
            field->AddBitVariable(MakeBit(bit));
        }
        const auto data = Bytes(c.frame);
        VariableList occurring;
        VariableList notOccurring;
        // The field is passed again as a shared pointer, but the records that come back are its
        // bits.
        field->EvaluateErrorCode(data.data(), data.size(), 0, occurring, notOccurring, field);
        EXPECT_EQ(BitNumbers(occurring), c.occurring);
        EXPECT_EQ(BitNumbers(notOccurring), c.notOccurring);
    }
}

TEST(VariableBitfieldTest, IsAnErrorVariableOnlyThroughItsBits)
{
    for (const std::string type : {"bitfield8", "bitfield16"}) {
        SCOPED_TRACE(type);
        // The field gets a complete code and level of its own to show that these are ignored: only
        // the attached bits decide whether it is an error variable.
        const auto field = MakeTyped(type, 0, {{"ErrCode", "E1"}, {"ErrLevel", "2"}});
        EXPECT_FALSE(field->HasErrorCode());
        VariableList occurring;
        VariableList notOccurring;
        const auto data = Bytes("FF FF");
        field->EvaluateErrorCode(data.data(), data.size(), 0, occurring, notOccurring, field);
        EXPECT_TRUE(occurring.empty());
        EXPECT_TRUE(notOccurring.empty());

        // A null bit is dropped without effect, which is why three calls leave two bits in the
        // count below.
        field->AddBitVariable(nullptr);
        // A code without a level does not make the bit an error variable, so the field is not one
        // yet either.
        field->AddBitVariable(MakeBit(1, {{"ErrCode", "E1"}}));
        EXPECT_FALSE(field->HasErrorCode());
        field->AddBitVariable(MakeBit(2, {{"ErrCodeListId", "3"}}));
        EXPECT_TRUE(field->HasErrorCode());
        EXPECT_EQ(dynamic_cast<VariableBitfield&>(*field).GetBitVariables().size(), 2u);
    }
}

// Clones keep their dynamic type and address but lose the attached bits and the bit number, so
// both must be set again on the copy.
TEST(VariableBitfieldTest, CloneHasNoBits)
{
    const auto field = MakeTyped("bitfield16", 7, {{"Bit", "4"}});
    field->AddBitVariable(MakeBit(1));
    const std::unique_ptr<Variableinformation> copy = field->Clone();
    EXPECT_EQ(DynamicType(copy), typeid(VariableBitfield16));
    EXPECT_EQ(copy->GetAddress(), 7);
    EXPECT_EQ(copy->GetBit(), 0);
    EXPECT_TRUE(dynamic_cast<VariableBitfield&>(*copy).GetBitVariables().empty());
    EXPECT_EQ(DynamicType(MakeTyped("bitfield8", 0)->Clone()), typeid(VariableBitfield8));
    EXPECT_EQ(DynamicType(MakeBit(3)->Clone()), typeid(VariableBit));
    EXPECT_EQ(MakeBit(3)->Clone()->GetBit(), 0);
}

TEST(VariableBitfieldTest, NeitherMeasuresNorWritesIntoRequests)
{
    for (const std::string type : {"bitfield8", "bitfield16"}) {
        SCOPED_TRACE(type);
        // A default value is present, so the zero results below do not come from having nothing to
        // write.
        const auto field = MakeTyped(type, 0, {{"DefaultValue", "5"}});
        FakeDevice device;
        const auto data = Bytes("12 34");
        field->SetMeasurementData(device, data.data(), data.size(), 0);
        EXPECT_TRUE(device.values.empty());
        EXPECT_EQ(field->ReadValue(data.data(), data.size(), 0, nullptr), 0);

        unsigned char buffer[8] = {};
        EXPECT_EQ(field->SetValueText("5", buffer, sizeof buffer, 0), 0);
        EXPECT_EQ(field->SetValueInt(5, buffer, sizeof buffer, 0), 0);
        FakeQuery query;
        EXPECT_EQ(field->BuildRequestField(buffer, sizeof buffer, device, query, "ModbusRTU", "", buffer, 0), 0);
        // The buffer started as zeros and must still be zeros, which shows that the write calls
        // left it alone as well as returning 0.
        EXPECT_EQ(Hex(buffer, sizeof buffer), "00 00 00 00 00 00 00 00");
    }
}

TEST(VariableBitTest, FindsItsBitInTheBytes)
{
    struct Case
    {
        int bit;
        std::string bytes;
        bool set;
    };
    // Here the first byte holds bits 1 to 8 and the second bits 9 to 16, so bit 9 is the lowest
    // bit of the second byte. This is the reverse of the byte order in a two-byte field of a
    // reply, where 80 01 has bit 16 in its first byte. Numbers below 1 or beyond the given bytes
    // are not set.
    const std::vector<Case> cases = {
        {1, "01", true},   {8, "80", true},    {2, "01", false}, {9, "00 01", true},
        {16, "00 80", true}, {9, "01", false}, {0, "FF", false}, {-3, "FF", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": bit " + std::to_string(c.bit) + " [" + c.bytes + "]");
        const auto bytes = Bytes(c.bytes);
        EXPECT_EQ(MakeBit(c.bit)->IsBitSetIn(bytes.data(), bytes.size()), c.set);
    }
}

} // namespace
} // namespace test
} // namespace tarn
