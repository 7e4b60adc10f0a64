/*
 * Pins how float fields are decoded, compared and written, and how variables of the unknown kind
 * stay silent. A row's hex text goes through Bytes into a frame, MakeVariable builds the variable
 * from a type keyword, and a FakeDevice collects what SetMeasurementData hands on, or stays empty
 * when the value is held back. Compare and write rows need no device: they look at return values
 * and, for writes, at the buffer through Hex. The table loops build a new variable for each row,
 * so rows do not affect one another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_device.h"
#include "variable_maker.h"

namespace tarn {
namespace test {
namespace {

// One row for SetMeasurementData. baseAddress is the register address of the frame's first byte,
// and a register takes two bytes, so address 5 with base 4 skips the first 2 bytes of the frame.
struct FloatDecodeCase
{
    VariableAttributes attributes;
    int address;
    int baseAddress;
    std::string frame;
    int scaleFactor;
    // When false, the device must receive nothing and value is not looked at.
    bool reported;
    double value;
};

// Expected values follow (raw - VariableOffset) * 10^-scaleFactor * 1000. 42 48 00 00 is 50.0, so
// scale 1 gives 5.0 and 5000 thousandths, and offset 0.5 gives 49.5 and 49500. With maxvalue 50
// and scale 2 the raw 50 meets the bound, passes, and leaves as 500.
TEST(VariableFloatTest, HandsTheDeviceThousandths)
{
    const std::vector<FloatDecodeCase> cases = {
        {{}, 0, 0, "42 48 00 00", 0, true, 50000.0},
        {{}, 0, 0, "42 48 00 00", 1, true, 5000.0},
        {{}, 0, 0, "42 48 00 00", -1, true, 500000.0},
        {{}, 5, 4, "00 00 42 48 00 00", 0, true, 50000.0},
        {{}, 0, 0, "C2 48 00 00", 0, true, -50000.0},
        // the range check sees the value before the scaling
        {{{"maxvalue", "40"}}, 0, 0, "42 48 00 00", 0, false, 0.0},
        {{{"maxvalue", "50"}}, 0, 0, "42 48 00 00", 2, true, 500.0},
        {{{"VariableOffset", "0.5"}}, 0, 0, "42 48 00 00", 0, true, 49500.0},
        // a mask is ANDed into the bit pattern; one beyond the signed 32-bit range is ignored
        {{{"bitmask", "0x7FFFFFFF"}}, 0, 0, "C2 48 00 00", 0, true, 50000.0},
        {{{"bitmask", "0x80000000"}}, 0, 0, "C2 48 00 00", 0, true, -50000.0},
        {{{"bitmask", "abc"}}, 0, 0, "42 48 00 00", 0, true, 50000.0},
        // outside the data
        {{}, 0, 0, "42 48 00", 0, false, 0.0},
        {{}, 3, 4, "42 48 00 00", 0, false, 0.0},
        {{}, 0, 0, "", 0, false, 0.0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const FloatDecodeCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": frame [" + c.frame + "] scale " + std::to_string(c.scaleFactor) +
                     Describe(c.attributes));
        const auto variable = MakeVariable("float", c.address, c.attributes, c.scaleFactor);
        const auto frame = Bytes(c.frame);
        FakeDevice device;
        variable->SetMeasurementData(device, frame.data(), frame.size(), c.baseAddress);
        if (!c.reported) {
            EXPECT_TRUE(device.values.empty());
            continue;
        }
        // An ASSERT and not an EXPECT, because the lines below index the first element.
        ASSERT_EQ(device.values.size(), 1u);
        EXPECT_DOUBLE_EQ(device.values[0].value, c.value);
        // The scale handed on is 3 whatever the row's scaleFactor was, as that one has already
        // been worked into the value.
        EXPECT_EQ(device.values[0].scaleFactor, 3);
    }
}

// A NaN or infinite field pattern (or a scaling that overflows) reached the device as a value.
TEST(VariableFloatTest, NeverHandsOnNonFiniteValues)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"7F C0 00 00", 0},   // NaN
        {"7F 80 00 00", 0},   // +infinity
        {"FF 80 00 00", 0},   // -infinity
        {"7F 7F FF FF", -400}, // finite, but 10^400 times larger overflows
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": frame [" + cases[i].first + "]");
        const auto frame = Bytes(cases[i].first);
        FakeDevice device;
        // The pair's number is the scale factor. With -400 a finite field is multiplied by 10^400,
        // beyond the largest double of about 1.8 * 10^308, so the check has to look at the scaled
        // result and not just at the field.
        MakeVariable("float", 0, {}, cases[i].second)->SetMeasurementData(device, frame.data(), frame.size(), 0);
        EXPECT_TRUE(device.values.empty());
    }
    // an infinite offset from a definition file is caught as well
    const auto frame = Bytes("42 48 00 00");
    // Both calls share this device, so the one check at the end covers the float and the int16
    // path. Subtracting -inf from a finite int16 gives +inf, so integer fields can turn non-finite
    // through the offset too.
    FakeDevice device;
    MakeVariable("float", 0, {{"VariableOffset", "inf"}})->SetMeasurementData(device, frame.data(), frame.size(), 0);
    MakeVariable("int16", 0, {{"VariableOffset", "-inf"}})->SetMeasurementData(device, frame.data(), frame.size(), 0);
    EXPECT_TRUE(device.values.empty());
}

// The text must be rounded to float before comparing: 3D CC CC CD is 0.1f, which as a double is
// about 0.1000000015 and differs from the double 0.1. A leading number is enough, so "1.5V"
// matches 1.5, but nan, inf, text without a number and a field of three bytes match nothing.
TEST(VariableFloatTest, ComparesWithSinglePrecision)
{
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"3D CC CC CD", "0.1", true},
        {"3D CC CC CD", "0.10001", false},
        {"3F C0 00 00", "1.5V", true},
        {"3F C0 00 00", "abc", false},
        {"3F C0 00 00", "", false},
        {"7F C0 00 00", "nan", false},
        {"7F 80 00 00", "inf", false},
        {"3F C0 00", "1.5", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": [" + std::get<0>(cases[i]) + "] \"" + std::get<1>(cases[i]) +
                     "\"");
        const auto frame = Bytes(std::get<0>(cases[i]));
        EXPECT_EQ(MakeVariable("float", 0)->IsEqualValue(frame.data(), frame.size(), 0, std::get<1>(cases[i])),
                  std::get<2>(cases[i]));
    }
    // All bits are set here, yet bit 1 reads as clear and ReadValue gives 0 without an error: a
    // float field has neither bit tests nor an integer reading.
    const auto frame = Bytes("FF FF FF FF");
    int error = 0;
    const auto variable = MakeVariable("float", 0);
    EXPECT_FALSE(variable->IsBitSet(frame.data(), frame.size(), 0, "1"));
    EXPECT_EQ(variable->ReadValue(frame.data(), frame.size(), 0, &error), 0);
    EXPECT_EQ(error, 0);
}

// A write is all or nothing: 4 with the big-endian bytes placed at the offset, or 0 with the
// buffer as it was. 1e39 exceeds the largest float of about 3.4 * 10^38 and is refused; offset 2
// in a 5-byte buffer leaves 3 bytes and is refused as well.
TEST(VariableFloatTest, WritesTheBitPattern)
{
    // {method, text, number, buffer length, byte offset, result, buffer afterwards}
    const std::vector<std::tuple<std::string, std::string, int, size_t, size_t, int, std::string>> cases = {
        {"text", "1.5", 0, 4, 0, 4, "3F C0 00 00"},
        {"text", "1.5V", 0, 4, 0, 4, "3F C0 00 00"},
        {"text", "-2", 0, 6, 2, 4, "AA AA C0 00 00 00"},
        {"text", "abc", 0, 4, 0, 0, "AA AA AA AA"},
        {"text", "", 0, 4, 0, 0, "AA AA AA AA"},
        {"text", "1e39", 0, 4, 0, 0, "AA AA AA AA"},
        // an infinite or NaN text was written into the request as its bit pattern
        {"text", "inf", 0, 4, 0, 0, "AA AA AA AA"},
        {"text", "nan", 0, 4, 0, 0, "AA AA AA AA"},
        {"text", "1.5", 0, 5, 2, 0, "AA AA AA AA AA"},
        {"int", "", 2, 4, 0, 4, "40 00 00 00"},
        {"long", "", -2, 4, 0, 4, "C0 00 00 00"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The names bind by position, so their order must match the tuple's columns; swapping
        // length and offset would still compile.
        const auto& [method, text, number, length, offset, result, expected] = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + method + " \"" + text + "\" " + std::to_string(number));
        const auto variable = MakeVariable("float", 0);
        // No expected encoding in the table contains AA, so bytes left untouched can be told from
        // written ones.
        std::vector<unsigned char> buffer(length, 0xAA);
        int written = 0;
        if (method == "text") {
            written = variable->SetValueText(text, buffer.data(), length, offset);
        } else if (method == "int") {
            written = variable->SetValueInt(number, buffer.data(), length, offset);
        } else {
            written = variable->SetValueLong(number, buffer.data(), length, offset);
        }
        EXPECT_EQ(written, result);
        EXPECT_EQ(Hex(buffer), expected);
    }
}

// The frame has four bytes and the attributes name a default and a lower bound, but a type of size
// 0 must use neither: nothing is reported, reads give 0 without an error, and writes return 0 and
// leave the buffer alone.
TEST(VariableUnknownTest, IsAPlaceholderWithoutWireForm)
{
    for (const char* type : {"csv", "unknown", "unknownbinary"}) {
        SCOPED_TRACE(type);
        const auto variable = MakeVariable(type, 0, {{"DefaultValue", "1"}, {"minvalue", "0"}});
        const auto frame = Bytes("01 02 03 04");
        std::vector<unsigned char> buffer(4, 0xAA);
        FakeDevice device;
        int error = 0;
        EXPECT_EQ(variable->GetByteSize(), 0);
        EXPECT_EQ(variable->GetSize(), 0);
        variable->SetMeasurementData(device, frame.data(), frame.size(), 0);
        EXPECT_TRUE(device.values.empty());
        EXPECT_FALSE(variable->IsEqualValue(frame.data(), frame.size(), 0, "1"));
        EXPECT_FALSE(variable->IsBitSet(frame.data(), frame.size(), 0, "1"));
        EXPECT_EQ(variable->SetValueText("1", buffer.data(), buffer.size(), 0), 0);
        EXPECT_EQ(variable->SetValueInt(1, buffer.data(), buffer.size(), 0), 0);
        EXPECT_EQ(variable->ReadValue(frame.data(), frame.size(), 0, &error), 0);
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(variable->HasData(frame.data(), frame.size(), 0));
        EXPECT_EQ(variable->GetRawBytes(frame.data(), frame.size(), 0), nullptr);
        EXPECT_EQ(Hex(buffer), "AA AA AA AA");
    }
    // Only the exact "CSV" keyword marks CSV data for the ASCII walker.
    EXPECT_TRUE(MakeVariable("CSV", 0)->IsCsv());
    EXPECT_FALSE(MakeVariable("csv", 0)->IsCsv());
    EXPECT_TRUE(MakeVariable("unknownbinary", 0)->IsUnknownBinary());
}

} // namespace
} // namespace test
} // namespace tarn
