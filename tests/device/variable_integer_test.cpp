/*
 * Checks the integer variable types along the ways a field is used: reported to a device, read as
 * a raw number, compared with a text, tested for a bit, written into a request and evaluated as an
 * error flag. Most tests are tables whose rows give a type keyword, a hex frame and the expected
 * outcome; MakeVariable and Bytes turn them into a variable and a frame. The types differ in how
 * they parse text and in what they support, so a change for one type should be checked against the
 * rows of the others.
 */
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "device/error_code.h"
#include "device/variable/variable_int32.h"
#include "device/variable/variable_uint32.h"
#include "fake_device.h"
#include "variable_maker.h"

namespace tarn {
namespace test {
namespace {

// One decoded field: what the device receives from SetMeasurementData.
struct DecodeCase
{
    std::string type;
    // Register address of the field. Its distance from baseAddress, times two, is the byte offset
    // in the frame: 11 with base 10 skips two bytes.
    int address;
    int baseAddress;
    VariableAttributes attributes;
    std::string frame;  // register data, hex
    int scaleFactor;
    bool reported;
    double value;
};

// The value is decoded, reduced by the offset and then checked against the range. With int16 00
// 66, offset 2 and maxvalue 100, the raw 102 becomes 100 and passes. Mask 0x0000FF00 on 12 34 56
// 78 leaves 56 00, which is 22016. A char occupies a whole register and uses its low byte, so a
// lone 7F is too short and reports nothing.
TEST(VariableIntegerTest, DecodesFieldsIntoTheDevice)
{
    // Mask text is parsed by type: "010" is octal 8 for int32, so 0F becomes 8, but decimal 10 for
    // uint16, so 0F becomes 10. For int16 "255abc" works as 255, and "xyz" leaves the value
    // unmasked. The last rows stretch the address difference: INT_MAX minus INT_MIN is 4294967295,
    // which would wrap to -1 in 32 bits, so it needs a wider type.
    const std::vector<DecodeCase> cases = {
        // network order, sign handling
        {"int32", 10, 10, {}, "12 34 56 78", 0, true, 305419896.0},
        {"int32", 11, 10, {}, "00 00 12 34 56 78", 0, true, 305419896.0},
        {"int32", 10, 10, {}, "FF FF FF FF", 0, true, -1.0},
        {"int16", 10, 10, {}, "FF 38", 0, true, -200.0},
        {"uint16", 10, 10, {}, "FF 38", 0, true, 65336.0},
        {"char", 10, 10, {}, "00 FF", 0, true, 255.0},
        {"char", 11, 10, {}, "00 01 00 7F", 0, true, 127.0},
        {"int64", 0, 0, {}, "00 00 00 01 80 00 00 00", 0, true, 6442450944.0},
        {"uint64", 0, 0, {}, "00 00 00 01 80 00 00 00", 0, true, 6442450944.0},
        {"int64", 0, 0, {}, "FF FF FF FF FF FF FF FF", 0, true, -1.0},
        {"uint64", 0, 0, {}, "FF FF FF FF FF FF FF FF", 0, true, 18446744073709551615.0},
        // word-swapped: the low register comes first
        {"int32s", 0, 0, {}, "03 04 01 02", 0, true, 16909060.0},
        {"int32s", 0, 0, {}, "00 01 80 00", 0, true, -2147483647.0},
        {"uint32s", 0, 0, {}, "00 01 80 00", 0, true, 2147483649.0},
        // the scale factor is passed on, never applied
        {"int16", 0, 0, {}, "00 7B", 2, true, 123.0},
        {"int16", 0, 0, {{"VariableOffset", "0.5"}}, "00 0A", 0, true, 9.5},
        // bit masks
        {"int32", 0, 0, {{"bitmask", "0x0000FF00"}}, "12 34 56 78", 0, true, 22016.0},
        {"int32", 0, 0, {{"bitmask", "0xFFFFFFFF"}}, "12 34 56 78", 0, true, 305419896.0},
        {"int32", 0, 0, {{"bitmask", "010"}}, "00 00 00 0F", 0, true, 8.0},
        {"int16", 0, 0, {{"bitmask", "0X00ff"}}, "12 34", 0, true, 52.0},
        {"int16", 0, 0, {{"bitmask", "255abc"}}, "12 34", 0, true, 52.0},
        {"int16", 0, 0, {{"bitmask", "xyz"}}, "12 34", 0, true, 4660.0},
        {"uint16", 0, 0, {{"bitmask", "010"}}, "00 0F", 0, true, 10.0},
        {"char", 0, 0, {{"bitmask", "0x0F"}}, "00 FF", 0, true, 15.0},
        {"int64", 0, 0, {{"bitmask", "0x7FFFFFFF00000000"}}, "00 00 00 01 80 00 00 00", 0, true, 4294967296.0},
        {"uint64", 0, 0, {{"bitmask", "-1"}}, "00 00 00 01 80 00 00 00", 0, true, 6442450944.0},
        // range checks see the value after the offset; a bound itself passes
        {"int16", 0, 0, {{"maxvalue", "100"}}, "00 64", 0, true, 100.0},
        {"int16", 0, 0, {{"maxvalue", "100"}}, "00 65", 0, false, 0.0},
        {"int16", 0, 0, {{"minvalue", "-10"}}, "FF 38", 0, false, 0.0},
        {"int16", 0, 0, {{"minvalue", "-10"}, {"maxvalue", "10"}}, "FF F6", 0, true, -10.0},
        {"int16", 0, 0, {{"maxvalue", "100"}, {"VariableOffset", "2"}}, "00 66", 0, true, 100.0},
        // no measurement from uint24; fields outside the data give nothing
        {"uint24", 0, 0, {}, "00 00 01", 0, false, 0.0},
        {"int32", 10, 10, {}, "00 00 01", 0, false, 0.0},
        {"int32", 9, 10, {}, "00 00 00 01", 0, false, 0.0},
        {"char", 10, 10, {}, "7F", 0, false, 0.0},
        {"uint64", 0, 0, {}, "00 00 00 00 00 00 00", 0, false, 0.0},
        {"int16", 0, 0, {}, "", 0, false, 0.0},
        // an address taken from a definition file never reads outside the frame
        {"int32", INT_MAX, 0, {}, "00 00 00 01", 0, false, 0.0},
        {"int32", INT_MAX, INT_MIN, {}, "00 00 00 01", 0, false, 0.0},
        {"int16", INT_MIN, INT_MIN, {}, "00 01", 0, true, 1.0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const DecodeCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " address " + std::to_string(c.address) +
                     " base " + std::to_string(c.baseAddress) + " frame [" + c.frame + "]" + Describe(c.attributes));
        auto variable = MakeVariable(c.type, c.address, c.attributes, c.scaleFactor);
        ASSERT_NE(variable, nullptr);
        // Branch number 0 must arrive as "00", which differs from the empty string of a variable
        // whose branch number was not set.
        variable->SetBranchNumber(0);
        const auto frame = Bytes(c.frame);
        FakeDevice device;
        variable->SetMeasurementData(device, frame.data(), frame.size(), c.baseAddress);
        if (!c.reported) {
            EXPECT_TRUE(device.values.empty());
            continue;
        }
        ASSERT_EQ(device.values.size(), 1u);
        // The comparison tolerates a few units in the last place. The largest uint64,
        // 18446744073709551615, has no exact double and is rounded to 2^64 on both sides.
        EXPECT_DOUBLE_EQ(device.values[0].value, c.value);
        EXPECT_EQ(device.values[0].scaleFactor, c.scaleFactor);
        EXPECT_EQ(device.values[0].branchNumber, "00");
        EXPECT_EQ(device.values[0].measurementId, kTestMeasurementId);
        EXPECT_EQ(device.values[0].unit, kTestUnit);
    }
}

// uint32 handed 0xFFFFFFFF to the device as -1: energy counters past 2^31 went negative.
TEST(VariableIntegerTest, Uint32DeliversItsUnsignedValue)
{
    // 80 00 00 00 is the smallest pattern with the top bit set: signed it would be -2147483648,
    // unsigned it is 2147483648. 7F FF FF FF lies just below and is the same number either way.
    const std::vector<std::pair<std::string, double>> cases = {
        {"FF FF FF FF", 4294967295.0},
        {"80 00 00 00", 2147483648.0},
        {"7F FF FF FF", 2147483647.0},
    };
    for (const char* type : {"uint32", "uint32s"}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(type) + " row " + std::to_string(i) + " frame [" + cases[i].first + "]");
            auto frame = Bytes(cases[i].first);
            // The rows are in network order, so for the word-swapped type the two registers change
            // places: 80 00 00 00 becomes 00 00 80 00. The keyword is wrapped in std::string
            // because comparing a const char pointer with a literal would compare addresses.
            if (std::string(type) == "uint32s") {
                std::swap(frame[0], frame[2]);
                std::swap(frame[1], frame[3]);
            }
            FakeDevice device;
            MakeVariable(type, 0)->SetMeasurementData(device, frame.data(), frame.size(), 0);
            ASSERT_EQ(device.values.size(), 1u);
            EXPECT_DOUBLE_EQ(device.values[0].value, cases[i].second);
        }
    }
}

// A counter in an unsigned register wraps at its width: the summaries are
// told it, and told none for a signed or masked field.
TEST(VariableIntegerTest, TellsTheWidthOfAWholeUnsignedRegister)
{
    // The last column is the expected registerBits, with 0 for no width. char gives 8 and not 16,
    // because its value is just the low byte of the register. Mask 0x00FF takes a uint16 from 16
    // to 0, as the masked part would wrap earlier than the register.
    const std::vector<std::tuple<std::string, VariableAttributes, std::string, int>> cases = {
        {"uint16", {}, "FF 38", 16},
        {"uint32", {}, "00 01 00 00", 32},
        {"uint32s", {}, "00 00 00 01", 32},
        {"uint64", {}, "00 00 00 00 00 00 00 01", 64},
        {"char", {}, "00 01", 8},
        {"int16", {}, "00 01", 0},
        {"int32", {}, "00 00 00 01", 0},
        {"int64", {}, "00 00 00 00 00 00 00 01", 0},
        {"uint16", {{"bitmask", "0x00FF"}}, "00 01", 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + std::get<0>(c) + Describe(std::get<1>(c)));
        const auto frame = Bytes(std::get<2>(c));
        FakeDevice device;
        MakeVariable(std::get<0>(c), 0, std::get<1>(c))->SetMeasurementData(device, frame.data(), frame.size(), 0);
        ASSERT_EQ(device.values.size(), 1u);
        EXPECT_EQ(device.values[0].registerBits, std::get<3>(c));
    }
}

// One ReadValue call with its return value and error code; in the rows that fail the value is 0.
struct ReadCase
{
    std::string type;
    int address;
    int baseAddress;
    std::string frame;
    // The result has 32 bits for the 64-bit types too, so they are cut to their low half: a uint64
    // with all bits set reads as -1.
    int32_t value;
    int error;
};

// Error -1 means that the field starts before the data, -2 that it does not fit before the end.
// The int64 00 00 00 01 80 00 00 05 keeps its low half 80 00 00 05, which is INT32_MIN + 5. char
// differs from the device path: here it takes the single byte at its address distance, so 7F 01
// gives 7F, while a reported char is the low byte of a register.
TEST(VariableIntegerTest, ReadValueGivesTheRawValueOrAnError)
{
    const std::vector<ReadCase> cases = {
        {"int32", 10, 10, "01 02 03 04", 0x01020304, 0},
        {"int32", 10, 10, "01 02 03", 0, -2},
        {"int32", 9, 10, "01 02 03 04", 0, -1},
        {"uint32", 10, 10, "01 02 03", 0, -2},
        {"uint32", 9, 10, "01 02 03 04", 0, -1},
        {"uint64", 10, 10, "01 02 03 04 05 06 07", 0, -2},
        {"uint64", 9, 10, "01 02 03 04 05 06 07 08", 0, -1},
        // one byte per address: the byte at Address - baseAddress
        {"char", 10, 10, "7F 01", 0x7F, 0},
        {"char", 11, 10, "7F 01", 0x01, 0},
        {"char", 12, 10, "7F 01", 0, -2},
        {"int16", 0, 0, "FF 38", -200, 0},
        {"uint16", 0, 0, "FF 38", 65336, 0},
        {"uint24", 0, 0, "01 11 70", 70000, 0},
        {"uint24", 0, 0, "FF FF FF", 16777215, 0},
        {"uint32", 0, 0, "FF FF FF FF", -1, 0},
        {"int32s", 0, 0, "03 04 01 02", 0x01020304, 0},
        {"int64", 0, 0, "00 00 00 01 80 00 00 05", INT32_MIN + 5, 0},
        {"uint64", 0, 0, "FF FF FF FF FF FF FF FF", -1, 0},
        {"int32", INT_MAX, INT_MIN, "01 02 03 04", 0, -2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReadCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " address " + std::to_string(c.address) +
                     " base " + std::to_string(c.baseAddress) + " frame [" + c.frame + "]");
        const auto frame = Bytes(c.frame);
        // Starts at 0 in each row, so an error code from an earlier row cannot carry over.
        int error = 0;
        EXPECT_EQ(MakeVariable(c.type, c.address)->ReadValue(frame.data(), frame.size(), c.baseAddress, &error),
                  c.value);
        EXPECT_EQ(error, c.error);
        // the error pointer is optional
        MakeVariable(c.type, c.address)->ReadValue(frame.data(), frame.size(), c.baseAddress, nullptr);
    }
}

// ReadRaw keeps the signedness of the type, which the int32_t result of ReadValue cannot do for
// uint32: FF FF FF FE is -2 for the signed type and 4294967294 for the unsigned one.
TEST(VariableIntegerTest, ReadRawOfThe32BitTypes)
{
    const auto frame = Bytes("FF FF FF FE");
    int error = 0;
    EXPECT_EQ(VariableInt32("v", "", 0, "", 0).ReadRaw(frame.data(), frame.size(), 0, &error), -2);
    EXPECT_EQ(VariableUInt32("v", "", 0, "", 0).ReadRaw(frame.data(), frame.size(), 0, &error), 4294967294u);
    EXPECT_EQ(error, 0);
    // The last constructor argument is the address. Address 1 with base 0 leaves fewer than four
    // of the frame's bytes, so the read returns 0 and sets -2.
    EXPECT_EQ(VariableUInt32("v", "", 0, "", 1).ReadRaw(frame.data(), frame.size(), 0, &error), 0u);
    EXPECT_EQ(error, -2);
}

// IsEqualValue ("eq") and IsBitSet ("bit") on one field.
struct CompareCase
{
    std::string type;
    std::string frame;
    // The loop treats a text other than "eq" as a bit test, so a misspelt operation would not be
    // noticed as such.
    std::string operation;
    std::string text;
    bool expected;
};

// For the 16-bit types the text is cut to the field's width, so 65535 and -1 both match FF FF.
// int32 refuses 4294967295 as out of range, but takes an empty text as 0 and "012" as octal 10.
// char parses differently: it accepts the leading 12 of "12ab", which int32 refuses, and does not
// match FF with -1.
TEST(VariableIntegerTest, ComparesAndTestsBits)
{
    // Bit numbers run from 1 to the type's width. FF 38 has the low byte 0011 1000, so bit 4 is
    // set and bit 1 is not; bit 17 is clear although the int16 is negative. The int64 00 00 00 80
    // 00 00 00 00 is 2^39 and has bit 40 set. uint24 answers false to both calls, even when 0 is
    // compared with "0".
    const std::vector<CompareCase> cases = {
        {"int16", "FF FF", "eq", "65535", true},
        {"int16", "FF FF", "eq", "-1", true},
        {"uint16", "FF FF", "eq", "-1", true},
        {"uint16", "FF FF", "eq", "65535", true},
        {"uint16", "FF FE", "eq", "65535", false},
        {"char", "00 FF", "eq", "255", true},
        {"char", "00 FF", "eq", "-1", false},
        {"char", "00 0C", "eq", "12ab", true},
        {"char", "00 00", "eq", "99999999999", false},
        {"int32", "12 34 56 78", "eq", "0x12345678", true},
        {"int32", "00 00 00 0A", "eq", "012", true},
        {"int32", "00 00 00 0C", "eq", "12ab", false},
        {"int32", "00 00 00 00", "eq", "", true},
        {"int32", "FF FF FF FF", "eq", "4294967295", false},
        // uint32 refused its own top value 4294967295 as a compare text
        {"uint32", "FF FF FF FF", "eq", "4294967295", true},
        {"uint32", "FF FF FF FF", "eq", "-1", true},
        {"uint32", "FF FF FF FF", "eq", "4294967296", false},
        {"int32s", "03 04 01 02", "eq", "0x01020304", true},
        {"int64", "FF FF FF FF FF FF FF FF", "eq", "-1", true},
        {"uint64", "FF FF FF FF FF FF FF FF", "eq", "18446744073709551615", true},
        {"uint64", "FF FF FF FF FF FF FF FF", "eq", "-1", true},
        {"uint24", "00 00 00", "eq", "0", false},
        {"int16", "FF 38", "bit", "16", true},
        {"int16", "FF 38", "bit", "17", false},
        {"int16", "FF 38", "bit", "4", true},
        {"int16", "FF 38", "bit", "1", false},
        {"int16", "FF 38", "bit", "0", false},
        {"int16", "FF 38", "bit", "x", false},
        {"char", "00 80", "bit", "8", true},
        {"char", "00 80", "bit", "8x", true},
        {"char", "00 80", "bit", "9", false},
        {"uint32", "80 00 00 00", "bit", "32", true},
        {"uint32s", "00 00 80 00", "bit", "32", true},
        {"int64", "00 00 00 80 00 00 00 00", "bit", "40", true},
        {"int64", "00 00 00 80 00 00 00 00", "bit", "39", false},
        {"int64", "FF FF FF FF FF FF FF FF", "bit", "65", false},
        {"int64", "FF FF FF FF FF FF FF FF", "bit", "0", false},
        {"uint64", "80 00 00 00 00 00 00 00", "bit", "64", true},
        {"uint24", "FF FF FF", "bit", "1", false},
        // a field outside the data is never equal and has no bits
        {"int32", "00 00 00", "eq", "0", false},
        {"int32", "FF FF FF", "bit", "1", false},
        {"char", "00", "eq", "0", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const CompareCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " [" + c.frame + "] " + c.operation + " \"" +
                     c.text + "\"");
        const auto variable = MakeVariable(c.type, 0);
        const auto frame = Bytes(c.frame);
        const bool result = c.operation == "eq" ? variable->IsEqualValue(frame.data(), frame.size(), 0, c.text)
                                                : variable->IsBitSet(frame.data(), frame.size(), 0, c.text);
        EXPECT_EQ(result, c.expected);
    }
}

// A value written into a request frame buffer prefilled with AA.
struct WriteCase
{
    std::string type;
    std::string method;  // "text", "int" or "long"
    std::string text;
    // Used by the "int" and "long" methods; for "int" it is cast down to int before the call.
    long number;
    size_t bufferLength;
    size_t byteOffset;
    // The type's full width on success and 0 on refusal; a partial write does not occur in the
    // rows.
    int written;
    std::string buffer;  // whole buffer afterwards, hex
};

// A write needs text the type can parse and room for the full width; otherwise the filler stays.
// int16 cuts 70000, hex 01 11 70, to 11 70, whereas int32 refuses 4294967295 instead of cutting
// it. An empty text is written as zero by int32. Offset 2 in a 5-byte buffer leaves three bytes,
// one too few for int32.
TEST(VariableIntegerTest, WritesValuesIntoRequestFrames)
{
    // The room check has to compare with the bytes left and not add to the offset: SIZE_MAX - 1
    // plus the two bytes of an int16 wraps to 0 and would look like a fit. char stores the low
    // byte of a number, so 300, hex 12C, becomes 2C. The word-swapped types exchange the registers
    // on the way out as well: 0x01020304 is written as 03 04 01 02.
    const std::vector<WriteCase> cases = {
        {"int16", "text", "70000", 0, 2, 0, 2, "11 70"},
        {"int16", "text", "12ab", 0, 2, 0, 0, "AA AA"},
        {"char", "text", "12ab", 0, 1, 0, 1, "0C"},
        {"uint16", "text", "12ab", 0, 2, 0, 0, "AA AA"},
        {"uint16", "text", "-1", 0, 2, 0, 2, "FF FF"},
        {"uint24", "text", "12ab", 0, 3, 0, 0, "AA AA AA"},
        {"uint24", "text", "70000", 0, 3, 0, 3, "01 11 70"},
        {"int32", "text", "7", 0, 5, 2, 0, "AA AA AA AA AA"},
        {"int32", "text", "7", 0, 6, 2, 4, "AA AA 00 00 00 07"},
        {"int32", "text", "", 0, 4, 0, 4, "00 00 00 00"},
        {"int32", "text", "4294967295", 0, 4, 0, 0, "AA AA AA AA"},
        // uint32 refused its own top value 4294967295 as a write text
        {"uint32", "text", "4294967295", 0, 4, 0, 4, "FF FF FF FF"},
        {"uint32", "text", "-1", 0, 4, 0, 4, "FF FF FF FF"},
        {"uint32s", "text", "0x01020304", 0, 4, 0, 4, "03 04 01 02"},
        {"int32s", "text", "-2147483647", 0, 4, 0, 4, "00 01 80 00"},
        {"int64", "text", "-2", 0, 8, 0, 8, "FF FF FF FF FF FF FF FE"},
        {"uint64", "text", "-1", 0, 8, 0, 8, "FF FF FF FF FF FF FF FF"},
        {"uint64", "text", "18446744073709551616", 0, 8, 0, 0, "AA AA AA AA AA AA AA AA"},
        {"int64", "text", "0x0102030405060708", 0, 8, 0, 8, "01 02 03 04 05 06 07 08"},
        // integers: raw low bytes for char and the 16-bit types, decimal text for the others
        {"int32", "int", "", -5, 4, 0, 4, "FF FF FF FB"},
        {"uint24", "int", "", 70000, 3, 0, 3, "01 11 70"},
        {"char", "int", "", 300, 1, 0, 1, "2C"},
        {"int16", "int", "", 70000, 2, 0, 2, "11 70"},
        {"uint16", "long", "", -1, 2, 0, 2, "FF FF"},
        {"int32s", "long", "", 0x01020304, 4, 0, 4, "03 04 01 02"},
        {"uint64", "long", "", -1, 8, 0, 8, "FF FF FF FF FF FF FF FF"},
        {"char", "int", "", 1, 1, 1, 0, "AA"},
        {"uint24", "text", "1", 0, 0, 0, 0, ""},
        // an offset near the end of the address space never wraps
        {"int16", "text", "1", 0, 4, SIZE_MAX, 0, "AA AA AA AA"},
        {"int16", "int", "", 1, 4, SIZE_MAX - 1, 0, "AA AA AA AA"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const WriteCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " " + c.method + " \"" + c.text + "\" " +
                     std::to_string(c.number) + " length " + std::to_string(c.bufferLength) + " offset " +
                     std::to_string(c.byteOffset));
        const auto variable = MakeVariable(c.type, 0);
        // The extra filler byte lies behind the length told to the setter, so a write running one
        // byte too far changes it. It also gives the row with length 0 a real pointer, which
        // leaves the length as the reason for the refusal.
        std::vector<unsigned char> buffer(c.bufferLength + 1, 0xAA);
        int written = 0;
        if (c.method == "text") {
            written = variable->SetValueText(c.text, buffer.data(), c.bufferLength, c.byteOffset);
        } else if (c.method == "int") {
            written = variable->SetValueInt(static_cast<int>(c.number), buffer.data(), c.bufferLength, c.byteOffset);
        } else {
            written = variable->SetValueLong(c.number, buffer.data(), c.bufferLength, c.byteOffset);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(Hex(buffer.data(), c.bufferLength), c.buffer);
        EXPECT_EQ(buffer[c.bufferLength], 0xAA) << "wrote past the buffer";
    }
    // no buffer at all
    EXPECT_EQ(MakeVariable("int32", 0)->SetValueText("1", nullptr, 4, 0), 0);
    // The stated length of 4 would be enough, so the null pointer itself has to be the reason for
    // returning 0, on the number path as on the text path above.
    EXPECT_EQ(MakeVariable("char", 0)->SetValueInt(1, nullptr, 4, 0), 0);
}

// Tells which list receives the variable from EvaluateErrorCode. kNeither is a result of its own:
// the flag was not evaluated, which is different from an error known to be absent.
enum class ErrorList
{
    kNeither,
    kOccurring,
    kNotOccurring,
};

// The Index attribute is the field value that signals the error, and the frame holds the field
// compared with it.
struct ErrorCase
{
    std::string type;
    VariableAttributes attributes;
    std::string frame;
    ErrorList expected;
};

// The variable goes to the occurring list when the field equals Index and to the other when it
// differs. A missing or unreadable Index or a short field gives no record: int32 cannot hold
// 4294967295, so even FF FF FF FF lands in neither list, while uint32 reports it as occurring. The
// char, uint24 and int64 rows hold the very value that Index names and still give no record, as
// these types evaluate no flag.
TEST(VariableIntegerTest, EvaluatesItsErrorFlag)
{
    const std::vector<ErrorCase> cases = {
        {"uint16", {{"Index", "65535"}}, "FF FF", ErrorList::kOccurring},
        {"uint16", {{"Index", "65535"}}, "FF FE", ErrorList::kNotOccurring},
        {"uint16", {{"Index", "-1"}}, "FF FF", ErrorList::kOccurring},
        {"uint16", {}, "FF FF", ErrorList::kNeither},
        {"uint16", {{"Index", ""}}, "FF FF", ErrorList::kNeither},
        {"uint16", {{"Index", "abc"}}, "FF FF", ErrorList::kNeither},
        {"int16", {{"Index", "65535"}}, "FF FF", ErrorList::kOccurring},
        {"int16", {{"Index", "0x10"}}, "00 10", ErrorList::kOccurring},
        {"int32", {{"Index", "4294967295"}}, "FF FF FF FF", ErrorList::kNeither},
        {"int32", {{"Index", "-1"}}, "FF FF FF FF", ErrorList::kOccurring},
        {"uint32", {{"Index", "4294967295"}}, "FF FF FF FF", ErrorList::kOccurring},
        {"uint32s", {{"Index", "0x01020304"}}, "03 04 01 02", ErrorList::kOccurring},
        {"int32s", {{"Index", "0x01020304"}}, "01 02 03 04", ErrorList::kNotOccurring},
        {"int32", {{"Index", "1"}}, "00 00 01", ErrorList::kNeither},
        {"char", {{"Index", "1"}}, "00 01", ErrorList::kNeither},
        {"uint24", {{"Index", "1"}}, "00 00 01", ErrorList::kNeither},
        {"int64", {{"Index", "1"}}, "00 00 00 00 00 00 00 01", ErrorList::kNeither},
        // a code list takes over; without loaded entries it yields no record
        {"uint16", {{"Index", "1"}, {"ErrCodeList", "7"}}, "00 01", ErrorList::kNeither},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ErrorCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " [" + c.frame + "]" + Describe(c.attributes));
        auto variable = MakeVariable(c.type, 0, c.attributes);
        const auto frame = Bytes(c.frame);
        VariableList occurring;
        VariableList notOccurring;
        // The variable is also passed as an argument because it is the object put into the list,
        // as the pointer comparisons below confirm.
        variable->EvaluateErrorCode(frame.data(), frame.size(), 0, occurring, notOccurring, variable);
        EXPECT_EQ(occurring.size(), c.expected == ErrorList::kOccurring ? 1u : 0u);
        EXPECT_EQ(notOccurring.size(), c.expected == ErrorList::kNotOccurring ? 1u : 0u);
        for (const auto& record : occurring) EXPECT_EQ(record, variable);
        for (const auto& record : notOccurring) EXPECT_EQ(record, variable);
    }
}

// With a code list, each entry that has an index is compared with the field and gives a record in
// one of the two lists, so a single field can report several errors at once.
TEST(VariableIntegerTest, ErrorCodeListGivesOneRecordPerEntry)
{
    // Index "1" equals the field's value too. Were it still evaluated, the variable itself would
    // turn up as occurring, so the checks below also show that the list takes its place.
    auto variable = MakeVariable("uint16", 4, {{"ErrCodeList", "7"}, {"Index", "1"}, {"DeviceNumber", "2"}}, 0,
                                 "Alarm");
    auto codes = std::make_shared<ErrorCodes>();
    // The arguments are index, description, code and level, as the getters below show. The field
    // holds 1, so this entry occurs; the next has an empty index and gives no record, and 0x0002
    // is read as 2 and counts as not occurring.
    codes->push_back(std::make_shared<ErrorCode>("1", "Overvoltage", "E01", "2"));
    codes->push_back(std::make_shared<ErrorCode>("", "skipped", "E00", "1"));
    codes->push_back(std::make_shared<ErrorCode>("0x0002", "Overcurrent", "E02", "3"));
    variable->SetErrorCodes(codes);
    // Address 4 with base 3 is the second register, so the field is 00 01 and the leading 00 00 is
    // skipped.
    const auto frame = Bytes("00 00 00 01");
    VariableList occurring;
    VariableList notOccurring;
    variable->EvaluateErrorCode(frame.data(), frame.size(), 3, occurring, notOccurring, variable);

    ASSERT_EQ(occurring.size(), 1u);
    ASSERT_EQ(notOccurring.size(), 1u);
    // A record is an object of its own, because code, level and description come from the list
    // entry. Name, address and device number are taken over from the variable, so the record can
    // still be traced to its field.
    EXPECT_NE(occurring[0], variable);
    EXPECT_EQ(occurring[0]->GetErrCode(), "E01");
    EXPECT_EQ(occurring[0]->GetErrLevel(), "2");
    EXPECT_EQ(occurring[0]->GetDesc(), "Overvoltage");
    EXPECT_EQ(occurring[0]->GetDeviceNumber(), "2");
    EXPECT_EQ(occurring[0]->GetName(), "Alarm");
    EXPECT_EQ(occurring[0]->GetAddress(), 4);
    EXPECT_EQ(notOccurring[0]->GetErrCode(), "E02");
    EXPECT_EQ(notOccurring[0]->GetDesc(), "Overcurrent");
    // the variable's own attributes stay as loaded
    EXPECT_EQ(variable->GetErrCode(), "");

    // a field outside the data gives no records at all
    occurring.clear();
    // The lists are used a second time and emptied first, so that records of the first call cannot
    // be taken for new ones.
    notOccurring.clear();
    // Length 3 cuts off the second byte of the register at bytes 2 and 3. The value is then
    // unknown, so the entries may not be listed as not occurring either.
    variable->EvaluateErrorCode(frame.data(), 3, 3, occurring, notOccurring, variable);
    EXPECT_TRUE(occurring.empty());
    EXPECT_TRUE(notOccurring.empty());
}

// A clone keeps name, unit, scale factor, measurement id and address. The attributes, the bit and
// offset read from them, and the branch number set afterwards fall back to their defaults, so a
// caller who needs these has to set them again on the copy.
TEST(VariableIntegerTest, CloneKeepsTheTypeAndDropsTheAttributes)
{
    for (const char* type : {"char", "int16", "uint16", "uint24", "int32", "uint32", "int32s", "uint32s", "int64",
                             "uint64", "float", "csv"}) {
        SCOPED_TRACE(type);
        auto variable = MakeVariable(type, 12, {{"bitmask", "0x0F"}, {"Bit", "3"}, {"VariableOffset", "1"}}, 2);
        variable->SetBranchNumber(2);
        const auto copy = variable->Clone();
        ASSERT_NE(copy, nullptr);
        // Through a reference to a polymorphic object typeid gives the dynamic class, whereas on
        // the shared pointers it would name the pointer type. This tells a clone of the concrete
        // class from one of a common base.
        const Variableinformation& original = *variable;
        const Variableinformation& clone = *copy;
        EXPECT_EQ(typeid(clone), typeid(original));
        EXPECT_EQ(copy->GetName(), kTestName);
        EXPECT_EQ(copy->GetUnit(), kTestUnit);
        EXPECT_EQ(copy->GetScaleFactor(), 2);
        EXPECT_EQ(copy->GetMeasurementId(), kTestMeasurementId);
        EXPECT_EQ(copy->GetAddress(), 12);
        EXPECT_TRUE(copy->GetAttributes().empty());
        EXPECT_EQ(copy->GetBit(), 0);
        EXPECT_EQ(copy->GetVariableOffset(), 0.0);
        EXPECT_EQ(copy->GetBranchNumber(), "");
        EXPECT_EQ(copy->GetByteSize(), variable->GetByteSize());
        // The two sizes agree for the types in this list, csv included with 0 for both. This is no
        // general rule, as hexBinary4 has a byte size of 4 and a size of 6.
        EXPECT_EQ(copy->GetSize(), copy->GetByteSize());
    }
}

} // namespace
} // namespace test
} // namespace tarn
