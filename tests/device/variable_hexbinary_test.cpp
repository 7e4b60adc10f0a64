/*
 * Checks the four hexBinary variable types, whose measured value comes from a text set beforehand
 * and not from the frame. MakeHex sets that text with SetReceivedText, after which
 * SetMeasurementData, IsEqualValue, IsBitSet and EvaluateErrorCode are called with a null frame of
 * length 0. ReadValue is a separate path: it takes characters from the passed data and reads them
 * as decimal. Writes go into a caller's buffer as characters, except that the one-byte type stores
 * a number as a raw byte. Widths depend on the path, as hexBinary4 reads four characters but
 * writes six.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/variable/variable_hexbinary.h"
#include "device/variable/variable_hexbinary2.h"
#include "device/variable/variable_hexbinary3.h"
#include "device/variable/variable_hexbinary4.h"
#include "fake_device.h"
#include "variable_maker.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

// Gives null when MakeTyped does, so that the ASSERT_TRUE in the tests reports it instead of a
// crash here. The text has to be set before a call that uses the value; an empty text counts as no
// value and not as zero.
std::shared_ptr<Variableinformation> MakeHex(const std::string& type, const std::string& received,
                                             const AttributeList& attributes = {})
{
    auto variable = MakeTyped(type, 0, attributes);
    if (variable) {
        variable->SetReceivedText(received);
    }
    return variable;
}

// Width and sign depend on the type: hexBinary keeps the low 8 bits of 1FF and gives 255, while
// hexBinary2 takes 8000 as a signed 16-bit number, -32768. hexBinary4 accepts 7FFFFFFF, but
// 80000000 silences it instead of turning negative. A mask text with a leading 0 is octal, so 017
// is 15 and FF masked with it gives 15.
TEST(VariableHexbinaryTest, ReportsTheReceivedHexadecimalValue)
{
    struct Case
    {
        std::string type;
        std::string received;
        AttributeList attributes;
        bool reported;
        double value;
    };
    const std::vector<Case> cases = {
        {"hexBinary2", "00FF", {{"bitmask", "0x0F"}}, true, 15.0},
        {"hexBinary2", "FFFF", {}, true, -1.0},
        {"hexBinary2", "8000", {}, true, -32768.0},
        {"hexBinary", "FF", {}, true, 255.0},
        {"hexBinary", "1FF", {}, true, 255.0},
        {"hexBinary3", "FFF", {}, true, 4095.0},
        {"hexBinary4", "7FFFFFFF", {}, true, 2147483647.0},
        {"hexBinary4", "0x10", {}, true, 16.0},
        // the mask is cut to the type's width; one that is no number is not applied
        {"hexBinary", "FF", {{"bitmask", "0x10F"}}, true, 15.0},
        {"hexBinary", "FF", {{"bitmask", "017"}}, true, 15.0},
        {"hexBinary", "FF", {{"bitmask", "0x0Fz"}}, true, 255.0},
        {"hexBinary", "0A", {{"VariableOffset", "0.5"}}, true, 9.5},
        {"hexBinary", "FF", {{"maxvalue", "100"}}, false, 0.0},
        {"hexBinary", "64", {{"maxvalue", "100"}}, true, 100.0},
        // an empty or unreadable text silences the variable
        {"hexBinary2", "", {}, false, 0.0},
        {"hexBinary2", "G1", {}, false, 0.0},
        {"hexBinary4", "80000000", {}, false, 0.0},
        {"hexBinary3", "1 ", {}, false, 0.0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " [" + c.received + "]");
        const auto variable = MakeHex(c.type, c.received, c.attributes);
        ASSERT_TRUE(variable);
        // Branch number 2 must reach the device as the two-character text "02".
        variable->SetBranchNumber(2);
        FakeDevice device;
        // Null data and length 0 are no obstacle for these types, since the received text alone
        // supplies the value.
        variable->SetMeasurementData(device, nullptr, 0, 0);
        ASSERT_EQ(device.values.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // An exact comparison works here because whole numbers of this size and 9.5 have exact
            // doubles.
            EXPECT_EQ(device.values[0].value, c.value);
            EXPECT_EQ(device.values[0].branchNumber, "02");
            EXPECT_EQ(device.values[0].measurementId, "103202");
            EXPECT_EQ(device.values[0].unit, "kW");
        }
    }
}

// Bits count from 1: 80 is binary 1000 0000, so bit 8 is set and bit 9 lies beyond the type. The
// sign must not leak into bit tests: 8000 is -32768 as a value, but its bit 17 stays clear.
// hexBinary2 compares in 16 bits, so FFFF equals both -1 and 65535.
TEST(VariableHexbinaryTest, ComparesAndTestsBitsOfTheReceivedValue)
{
    struct Case
    {
        std::string type;
        std::string received;
        std::string text;
        // The same text is used in two meanings, as a value here and as a bit number below. For
        // 0001 and "1" both hold, as the value is 1 and bit 1 is set.
        bool equal;
        bool bitSet;  // text taken as a bit number
    };
    const std::vector<Case> cases = {
        // the one-byte type compares its low 8 bits with the whole number
        {"hexBinary", "1FF", "255", true, false},
        {"hexBinary", "1FF", "511", false, false},
        {"hexBinary", "80", "128", true, false},
        {"hexBinary", "80", "8", false, true},
        {"hexBinary", "80", "9", false, false},
        {"hexBinary", "80", "0x8", false, false},
        {"hexBinary", "", "0", false, false},
        {"hexBinary", "G1", "0", false, false},
        {"hexBinary2", "FFFF", "-1", true, false},
        {"hexBinary2", "FFFF", "65535", true, false},
        {"hexBinary2", "8000", "16", false, true},
        {"hexBinary2", "8000", "17", false, false},
        {"hexBinary3", "10", "16", true, false},
        {"hexBinary3", "10", "5", false, true},
        {"hexBinary4", "40000000", "31", false, true},
        {"hexBinary4", "40000000", "1073741824", true, false},
        {"hexBinary4", "0001", "0", false, false},
        {"hexBinary4", "0001", "1", true, true},
        {"hexBinary4", "0001", "33", false, false},
        {"hexBinary4", "0001", "1.0", false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " [" + c.received + "] [" + c.text + "]");
        const auto variable = MakeHex(c.type, c.received);
        ASSERT_TRUE(variable);
        EXPECT_EQ(variable->IsEqualValue(nullptr, 0, 0, c.text), c.equal);
        EXPECT_EQ(variable->IsBitSet(nullptr, 0, 0, c.text), c.bitSet);
    }
}

// Text must have exactly the type's width and is not padded: hexBinary2 takes "0A" and refuses
// "A". For the wider types a number becomes decimal digits with leading zeros, so hexBinary3
// writes 12 as "012" and refuses 1234, which has four digits. A refused write returns 0 and
// changes nothing.
TEST(VariableHexbinaryTest, WritesCharactersOfTheExactWidth)
{
    // Picks the setter for the row: kText uses the text column, the other two use number.
    enum class Op { kText, kInt, kLong };
    struct Case
    {
        std::string type;
        Op op;
        std::string text;
        long number;
        size_t bufferLength;
        size_t offset;
        int written;
        std::string buffer;  // the whole buffer afterwards, hex
    };
    const std::vector<Case> cases = {
        {"hexBinary2", Op::kText, "0A", 0, 4, 0, 2, "30 41 00 00"},
        {"hexBinary2", Op::kText, "A", 0, 4, 0, 0, "00 00 00 00"},
        {"hexBinary2", Op::kText, "0A", 0, 4, 2, 2, "00 00 30 41"},
        {"hexBinary2", Op::kText, "0A", 0, 4, 3, 0, "00 00 00 00"},
        {"hexBinary2", Op::kText, "0A", 0, 0, 0, 0, ""},
        {"hexBinary4", Op::kText, "00000A", 0, 6, 0, 6, "30 30 30 30 30 41"},
        {"hexBinary4", Op::kText, "000A", 0, 6, 0, 0, "00 00 00 00 00 00"},
        {"hexBinary", Op::kText, "A", 0, 2, 1, 1, "00 41"},
        {"hexBinary", Op::kText, "", 0, 2, 0, 0, "00 00"},
        {"hexBinary2", Op::kInt, "", 7, 3, 0, 2, "30 37 00"},
        {"hexBinary3", Op::kInt, "", 7, 3, 0, 3, "30 30 37"},
        {"hexBinary3", Op::kLong, "", 12, 3, 0, 3, "30 31 32"},
        {"hexBinary3", Op::kInt, "", 1234, 4, 0, 0, "00 00 00 00"},
        // four zero-padded digits never make the six characters the type writes
        {"hexBinary4", Op::kInt, "", 7, 6, 0, 0, "00 00 00 00 00 00"},
        {"hexBinary4", Op::kLong, "", 123456, 6, 0, 6, "31 32 33 34 35 36"},
        // the one-byte type writes a number as a raw byte
        {"hexBinary", Op::kInt, "", 7, 1, 0, 1, "07"},
        {"hexBinary", Op::kLong, "", 0x1FF, 2, 1, 1, "00 FF"},
        {"hexBinary", Op::kInt, "", 7, 1, 1, 0, "00"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " [" + c.text + "] " + std::to_string(c.number) +
                     " into " + std::to_string(c.bufferLength) + " at " + std::to_string(c.offset));
        const auto variable = MakeHex(c.type, "");
        ASSERT_TRUE(variable);
        // One spare byte sits behind the length told to the setter and must still be zero
        // afterwards. It also keeps the vector non-empty when bufferLength is 0.
        std::vector<unsigned char> buffer(c.bufferLength + 1, 0);
        // With length 0 the setter gets a null buffer, so it has to check for room before it
        // touches the memory.
        unsigned char* target = c.bufferLength == 0 ? nullptr : buffer.data();
        int written = 0;
        if (c.op == Op::kText) {
            written = variable->SetValueText(c.text, target, c.bufferLength, c.offset);
        } else if (c.op == Op::kInt) {
            written = variable->SetValueInt(static_cast<int>(c.number), target, c.bufferLength, c.offset);
        } else {
            written = variable->SetValueLong(c.number, target, c.bufferLength, c.offset);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(Hex(buffer.data(), c.bufferLength), c.buffer);
        EXPECT_EQ(buffer[c.bufferLength], 0) << "wrote past the buffer";
    }
}

// Address 12 with base 10 starts at index 2 of "0123" and reads "2". The type sets how many
// characters are taken, so "300" is 30 for hexBinary2 and 300 for hexBinary3. "-1" comes back as
// 255, its low 8 bits. Errors are -1 for a field before the data, -2 for one running past its end
// and -3 for characters that form no decimal number, each with the value 0.
TEST(VariableHexbinaryTest, ReadsDecimalCharactersOnePerAddress)
{
    struct Case
    {
        std::string type;
        int address;
        int baseAddress;
        std::string characters;
        int value;
        int error;
    };
    const std::vector<Case> cases = {
        {"hexBinary2", 0, 0, "12", 12, 0},
        {"hexBinary2", 0, 0, "1A", 0, -3},
        {"hexBinary2", 0, 0, "99", 99, 0},
        {"hexBinary2", 0, 0, "-1", 255, 0},
        {"hexBinary3", 0, 0, "300", 300, 0},
        {"hexBinary2", 0, 0, "300", 30, 0},
        {"hexBinary4", 0, 0, "1234", 1234, 0},
        {"hexBinary", 0, 0, "7", 7, 0},
        {"hexBinary", 12, 10, "0123", 2, 0},
        {"hexBinary2", 9, 10, "12", 0, -1},
        {"hexBinary3", 0, 0, "12", 0, -2},
        {"hexBinary4", 2, 0, "12345", 0, -2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " @" + std::to_string(c.address) + " base " +
                     std::to_string(c.baseAddress) + " [" + c.characters + "]");
        const auto variable = MakeTyped(c.type, c.address);
        ASSERT_TRUE(variable);
        // The bytes belong to the string in the table, which outlives the call, and reading them
        // as unsigned char is allowed by the aliasing rules.
        const auto* data = reinterpret_cast<const unsigned char*>(c.characters.data());
        int error = 0;
        EXPECT_EQ(variable->ReadValue(data, c.characters.size(), c.baseAddress, &error), c.value);
        EXPECT_EQ(error, c.error);
    }
}

// Bit picks the flag, counted from 1: 0010 is hex for 16, so bit 5 is set and the variable goes to
// the occurring list, while 0000 sends it to the other. Bit 0 and an empty text give no record in
// either list. A bit beyond the type, such as 9 for the 8-bit hexBinary, counts as clear and not
// as missing.
TEST(VariableHexbinaryTest, ReportsItsBitAsAnErrorFlag)
{
    struct Case
    {
        std::string type;
        std::string bit;
        std::string received;
        int occurring;
        int notOccurring;
    };
    const std::vector<Case> cases = {
        {"hexBinary4", "5", "0010", 1, 0},
        {"hexBinary4", "5", "0000", 0, 1},
        {"hexBinary4", "0", "0010", 0, 0},
        {"hexBinary4", "5", "", 0, 0},
        {"hexBinary", "1", "01", 1, 0},
        {"hexBinary", "9", "FF", 0, 1},
        // the two- and three-character types have no error evaluation
        {"hexBinary2", "1", "01", 0, 0},
        {"hexBinary3", "1", "01", 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.type + " bit " + c.bit + " [" + c.received + "]");
        const auto variable = MakeHex(c.type, c.received, {{"Bit", c.bit}, {"ErrCode", "E5"}, {"ErrLevel", "1"}});
        ASSERT_TRUE(variable);
        VariableList occurring;
        VariableList notOccurring;
        variable->EvaluateErrorCode(nullptr, 0, 0, occurring, notOccurring, variable);
        ASSERT_EQ(static_cast<int>(occurring.size()), c.occurring);
        ASSERT_EQ(static_cast<int>(notOccurring.size()), c.notOccurring);
        for (const auto& record : occurring) {
            // This compares pointers: the record is the very variable passed as the last argument,
            // not a copy of it.
            EXPECT_EQ(record, variable);
        }
    }
}

// hexBinary4 is the one type here whose two sizes differ: GetByteSize gives 4, the characters
// ReadValue takes, and GetSize gives 6, the characters the setters write. Code that reserves room
// for a write therefore cannot rely on GetByteSize.
TEST(VariableHexbinaryTest, SizesAndClones)
{
    struct Case
    {
        std::string type;
        int byteSize;
        int size;
        // A reference, because std::type_info cannot be copied; the objects that typeid yields
        // live until the program ends.
        const std::type_info& cls;
    };
    const std::vector<Case> cases = {
        {"hexBinary", 1, 1, typeid(VariableHexbinary)},
        {"hexBinary2", 2, 2, typeid(VariableHexbinary2)},
        {"hexBinary3", 3, 3, typeid(VariableHexbinary3)},
        {"hexBinary4", 4, 6, typeid(VariableHexbinary4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto variable = MakeTyped(c.type, 3, {{"Bit", "2"}});
        ASSERT_TRUE(variable);
        EXPECT_EQ(variable->GetByteSize(), c.byteSize);
        EXPECT_EQ(variable->GetSize(), c.size);
        const auto copy = variable->Clone();
        EXPECT_EQ(DynamicType(copy), c.cls);
        EXPECT_EQ(copy->GetAddress(), 3);
        // Bit was given as "2", but the clone drops the attributes together with the bit number
        // read from them, while the address survives.
        EXPECT_EQ(copy->GetBit(), 0);
        EXPECT_TRUE(copy->GetAttributes().empty());
    }
}

} // namespace
} // namespace test
} // namespace tarn
