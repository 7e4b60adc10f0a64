/*
 * Checks the bytes BuildRequestField writes into a device request, the count it returns and the
 * output rate it reports to the device. The main test runs a table: a row adjusts a fresh
 * RequestSetup through its configure function, a variable is made from the row's type, name and
 * attributes, and the result is compared along with the untouched rest of the buffer. The other
 * two tests cover the defaults of a bare DeviceOperationInterface and the logging of a default
 * value that cannot be written.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_device.h"
#include "variable_maker.h"

namespace tarn {
namespace test {
namespace {

// Everything a request field is built from.
struct RequestSetup
{
    FakeDevice device;
    FakeQuery query;
    FakeDefinition definition;
    // A configure function sets just this flag; the test loop then points the device at the
    // definition member of the same setup object.
    bool hasDefinition = false;
    std::string protocol = "ModbusRTU";
    std::string checkName;
    std::string frame;  // frame bytes written before the field, hex
    // The limit passed to BuildRequestField. The real buffer is one byte longer, so a write past
    // the limit is caught.
    size_t capacity = 8;
};

struct RequestCase
{
    std::string type;
    std::string name;
    VariableAttributes attributes;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // without a null check; rows with no changes pass Nothing.
    void (*configure)(RequestSetup&);
    // Zero means the field is left out and the buffer stays as it was.
    int written;
    // Numeric fields are expected high byte first, so a float 1.5 is 3F C0 00 00. The two-byte
    // check codes are the exception, with the low byte first.
    std::string bytes;      // the bytes written, hex
    // Expected for Limit rows that write a value. LimitSet writes its bytes without telling the
    // device, and a refused Limit must not report a rate either.
    std::string rateChange; // "value/rate" told to the device, or empty
};

void Nothing(RequestSetup&) {}

TEST(VariableRequestFieldTest, BuildsEachFieldOfARequest)
{
    // The first two rows write nothing despite a default value: an empty name and CurrentUnixTime
    // do not fall back to it. ByteCount is twice Number, so 10 gives 20, or 00 14. In the Limit
    // rows, a computed 2.5 is expected as 3, while a ValueMin of 300.7 gives 300. A missing or
    // unreadable bound, or a ValueMin too large for the field such as 1e20, drops the field.
    // LimitSet takes ValueOff at the default rate and ValueOn at 99.
    const std::vector<RequestCase> cases = {
        {"char", "", {{"DefaultValue", "7"}}, Nothing, 0, "", ""},
        {"uint32", "CurrentUnixTime", {{"DefaultValue", "7"}}, Nothing, 0, "", ""},
        {"char", "SlaveAddress", {}, [](RequestSetup& s) { s.device.modbusAddress = 3; }, 1, "03", ""},
        {"char", "UnitID", {}, [](RequestSetup& s) { s.device.unitId = 0x11; }, 1, "11", ""},
        {"int16", "ByteCount", {}, [](RequestSetup& s) { s.query.number = 10; }, 2, "00 14", ""},
        {"int16", "Number", {}, [](RequestSetup& s) { s.query.number = 10; }, 2, "00 0A", ""},
        {"int16", "Address", {},
         [](RequestSetup& s) {
             // 100 - 1 = 99, which is 00 63.
             s.query.address = 100;
             s.query.addressOffset = 1;
         },
         2, "00 63", ""},
        // an address less its offset below the 32-bit range was wrapped, not refused, where long has 32 bits
        {"int32", "Address", {},
         [](RequestSetup& s) {
             s.query.address = INT32_MIN;
             s.query.addressOffset = 1;
         },
         0, "", ""},
        // the function code, read as hexadecimal under the "Hex" expression
        {"char", "Function", {}, [](RequestSetup& s) { s.query.function = "10"; }, 1, "0A", ""},
        {"char", "Function", {},
         [](RequestSetup& s) {
             // Same text as the row above, but now read as 0x10 = 16 instead of decimal ten.
             s.query.function = "10";
             s.hasDefinition = true;
             s.definition.expressionNo = "Hex";
         },
         1, "10", ""},
        {"char", "Function", {},
         [](RequestSetup& s) {
             // No hexadecimal digits, so the field is left out rather than sent as function code
             // 0.
             s.query.function = "zz";
             s.hasDefinition = true;
             s.definition.expressionNo = "Hex";
         },
         0, "", ""},
        {"char", "Function", {},
         [](RequestSetup& s) {
             // An expression of "Dec" reads the text as decimal, just as having no definition
             // does.
             s.query.function = "10";
             s.hasDefinition = true;
             s.definition.expressionNo = "Dec";
         },
         1, "0A", ""},
        {"int16", "WriteData", {}, [](RequestSetup& s) { s.query.writeData = "0x1234"; }, 2, "12 34", ""},
        {"int16", "WriteData", {}, [](RequestSetup& s) { s.query.writeData = "abc"; }, 0, "", ""},
        // output limit: rate / 100 x (Value100 - Value0) + Value0, never below ValueMin
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}}, [](RequestSetup& s) { s.device.outputRate = 50; },
         2, "01 F4", "500/50"},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}}, Nothing, 2, "03 E8", "1000/100"},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}, {"ValueMin", "300.7"}},
         [](RequestSetup& s) { s.device.outputRate = 10; }, 2, "01 2C", "300/10"},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "5"}}, [](RequestSetup& s) { s.device.outputRate = 50; },
         2, "00 03", "3/50"},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "-5"}}, [](RequestSetup& s) { s.device.outputRate = 50; },
         2, "FF FF", "-1/50"},
        {"int16", "Limit", {{"Value0", "100"}, {"Value100", "200"}}, [](RequestSetup& s) { s.device.outputRate = 0; },
         2, "00 64", "100/0"},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}},
         [](RequestSetup& s) {
             // Twice the divisor halves the rate: 50 becomes 25, and 25 / 100 x 1000 = 250, or 00
             // FA. The device is told the scaled rate 25, not 50.
             s.device.outputRate = 50;
             s.device.divisor = 200;
         },
         2, "00 FA", "250/25"},
        {"int16", "Limit", {{"Value0", "abc"}, {"Value100", "1000"}}, [](RequestSetup& s) { s.device.outputRate = 50; },
         0, "", ""},
        {"int16", "Limit", {{"Value100", "1000"}}, Nothing, 0, "", ""},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}, {"ValueMin", "x"}}, Nothing, 0, "", ""},
        {"int16", "Limit", {{"Value0", "0"}, {"Value100", "1000"}, {"ValueMin", "1e20"}}, Nothing, 0, "", ""},
        {"int16", "LimitSet", {{"ValueOff", "1"}, {"ValueOn", "2"}}, Nothing, 2, "00 01", ""},
        {"int16", "LimitSet", {{"ValueOff", "1"}, {"ValueOn", "2"}}, [](RequestSetup& s) { s.device.outputRate = 99; },
         2, "00 02", ""},
        // the check code over the frame written so far, Modbus RTU only
        {"uint16", "ErrorCheck", {}, [](RequestSetup& s) { s.frame = "31 32 33 34 35 36 37 38 39"; }, 2, "37 4B", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // The frame is the ASCII digits 1 to 9, the customary CRC check input. The row above
             // expects the Modbus CRC 0x4B37 for it; with FCS the result is 0x906E.
             s.frame = "31 32 33 34 35 36 37 38 39";
             s.checkName = "FCS";
         },
         2, "6E 90", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // The check name is matched regardless of case, so this equals the FCS row.
             s.frame = "31 32 33 34 35 36 37 38 39";
             s.checkName = "fcs";
         },
         2, "6E 90", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // The XOR of the nine digits is 0x31. One byte is written even though the variable is
             // a uint16.
             s.frame = "31 32 33 34 35 36 37 38 39";
             s.checkName = "Fcc";
         },
         1, "31", ""},
        {"uint16", "ErrorCheck", {}, [](RequestSetup& s) { s.frame = "03 03 00 64 00 02"; }, 2, "84 36", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // A two-byte code does not fit, and half of it must not be written.
             s.frame = "03 03 00 64 00 02";
             s.capacity = 1;
         },
         0, "", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // Modbus TCP frames carry no CRC.
             s.frame = "03 03 00 64 00 02";
             s.protocol = "ModbusTCP";
         },
         0, "", ""},
        {"uint16", "ErrorCheck", {},
         [](RequestSetup& s) {
             // The protocol decides, not the field name. The row below, on ModbusRTU with an empty
             // frame, still writes FF FF, the starting value of the CRC.
             s.frame = "03 03 00 64 00 02";
             s.protocol = "ASCII";
         },
         0, "", ""},
        {"uint16", "ErrorCheck", {}, Nothing, 2, "FF FF", ""},
        // any other field writes its default value
        {"char", "Reserved", {{"DefaultValue", "0x05"}}, Nothing, 1, "05", ""},
        {"int32", "Reserved", {{"DefaultValue", "-2"}}, Nothing, 4, "FF FF FF FE", ""},
        {"int32", "Reserved", {}, Nothing, 0, "", ""},
        {"int32", "Reserved", {{"DefaultValue", "1"}}, [](RequestSetup& s) { s.capacity = 3; }, 0, "", ""},
        {"float", "Reserved", {{"DefaultValue", "1.5"}}, Nothing, 4, "3F C0 00 00", ""},
        {"csv", "Reserved", {{"DefaultValue", "1"}}, Nothing, 0, "", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const RequestCase& c = cases[i];
        RequestSetup setup;
        // Has to run before the trace text is built, which reads the protocol, check name and
        // frame from the setup.
        c.configure(setup);
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.type + " \"" + c.name + "\"" + Describe(c.attributes) +
                     " protocol " + setup.protocol + " check \"" + setup.checkName + "\" frame [" + setup.frame + "]");
        if (setup.hasDefinition) {
            setup.device.definition = &setup.definition;
        }
        const auto variable = MakeVariable(c.type, 0, c.attributes, 0, c.name);
        // ASSERT rather than EXPECT, because the pointer is dereferenced below.
        ASSERT_NE(variable, nullptr);
        const auto frame = Bytes(setup.frame);
        // The 0xAA filler makes stray writes visible, including one into the extra byte after the
        // capacity.
        std::vector<unsigned char> buffer(setup.capacity + 1, 0xAA);
        const int written = variable->BuildRequestField(buffer.data(), setup.capacity, setup.device, setup.query,
                                                        setup.protocol, setup.checkName, frame.data(), frame.size());
        EXPECT_EQ(written, c.written);
        // A negative count is treated as zero here, since casting it to size_t would give a huge
        // length.
        EXPECT_EQ(Hex(buffer.data(), written > 0 ? static_cast<size_t>(written) : 0), c.bytes);
        for (size_t b = written > 0 ? static_cast<size_t>(written) : 0; b < buffer.size(); ++b) {
            EXPECT_EQ(buffer[b], 0xAA) << "byte " << b << " written";
        }
        std::string change;
        if (!setup.device.rateChanges.empty()) {
            // A single field may report the rate once at most; a second report would fail here.
            ASSERT_EQ(setup.device.rateChanges.size(), 1u);
            char text[64];
            std::snprintf(text, sizeof text, "%d/%g", setup.device.rateChanges[0].setValue,
                          static_cast<double>(setup.device.rateChanges[0].rate));
            change = text;
        }
        // Compared for rows that expect no report too, where change stays empty.
        EXPECT_EQ(change, c.rateChange);
    }
}

TEST(VariableRequestFieldTest, ControllerDefaults)
{
    // A controller that overrides nothing.
    class BareDevice : public DeviceOperationInterface
    {
    };
    BareDevice device;
    EXPECT_EQ(device.GetModbusAddress(), -1);
    EXPECT_EQ(device.GetUnitId(), 0);
    EXPECT_EQ(device.GetChannelNumber(), 0);
    EXPECT_EQ(device.GetPhysicalId(), "");
    EXPECT_EQ(device.GetOutputRate(), 100);
    EXPECT_EQ(device.GetOutputRateDivisor(), 100);
    EXPECT_EQ(device.GetOutputRateMultiplier(), 100);
    EXPECT_EQ(device.GetDeviceOperation(), nullptr);
    EXPECT_FALSE(device.IsIgnoreMeasurement(5));
    // These two have no result to check; the defaults just have to accept the calls.
    device.SetMeasurementData("00", "103202", 0, 1.0, "W");
    device.ChangeOutputRateToDevice(1, 1.0f);

    // its -1 goes into a slave address field as all ones
    FakeQuery query;
    unsigned char field[1] = {0};
    const auto slave = MakeVariable("char", 0, {}, 0, "SlaveAddress");
    // The frame length is 0, so the buffer passed as the frame pointer stands for an empty frame.
    EXPECT_EQ(slave->BuildRequestField(field, 1, device, query, "ModbusRTU", "", field, 0), 1);
    EXPECT_EQ(field[0], 0xFF);

    // with the default divisor and multiplier the rate reaches the limit unchanged
    const auto limit = MakeVariable("int16", 0, {{"Value0", "0"}, {"Value100", "100"}}, 0, "Limit");
    unsigned char value[2] = {0, 0};
    EXPECT_EQ(limit->BuildRequestField(value, 2, device, query, "ModbusRTU", "", value, 0), 2);
    EXPECT_EQ(Hex(value, 2), "00 64");
}

// A definition text that cannot be written is left out of the frame and logged once, not per poll.
TEST(VariableRequestFieldTest, UnwritableDefinitionTextIsLoggedOnce)
{
    // The leading digits do not count: "12ab" is refused as a whole, not written as 12.
    const auto variable = MakeVariable("int16", 0, {{"DefaultValue", "12ab"}}, 0, "Mode");
    FakeDevice device;
    FakeQuery query;
    unsigned char field[2] = {0xAA, 0xAA};
    testing::internal::CaptureStdout();
    // The same variable is used for the three polls, so a repeated message would show up in the
    // captured output.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(variable->BuildRequestField(field, 2, device, query, "ModbusRTU", "", field, 0), 0);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line = "Variableinformation value cannot be written into the request [Mode] [12ab]";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // If the first search failed, first + 1 wraps to 0 and this search simply starts over, so the
    // check stays well defined.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(Hex(field, 2), "AA AA");
}

} // namespace
} // namespace test
} // namespace tarn
