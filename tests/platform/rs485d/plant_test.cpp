/*
 * Loads plant descriptions from XML fixtures and checks what comes out of them: devices found by
 * channel and address, refusals with a readable reason, and faults. Faults come from the plant
 * itself or from a separate control text that is checked against the plant, and end up in a
 * FaultTable from which they are taken one by one. The last test covers the escapes used in the
 * frame texts of such files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rs485d/rs485d_test_support.h"
#include "rs485d/plant.h"
#include "support/test_support.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using rs485d::FaultTable;
using rs485d::Plant;

std::unique_ptr<Plant> LoadPlant(const std::string& name, std::string& error)
{
    return Plant::Load(FixturePath("rs485d/" + name), error);
}

// Folds the three possible outcomes into one text, so that a table row can expect "no device",
// "silent" or the reply in hex.
std::string Answer(const Plant& plant, int channel, int address, const Bytes& request)
{
    rs485d::SimulatedDevice* device = plant.Find(channel, address);
    if (device == nullptr) {
        return "no device";
    }
    Bytes reply;
    return device->Answer(request, nullptr, reply) ? HexText(reply) : "silent";
}

// The fixture plant answers the requests that the fixture definitions build.
TEST(Rs485dPlantTest, FixturePlantAnswersTheFixtureDefinitions)
{
    std::string error;
    const auto plant = LoadPlant("plant.xml", error);
    ASSERT_TRUE(plant) << error;
    // The four devices are those at channel 1 address 1, channel 2 address 1, channel 3 address 5
    // and channel 3 address 6, which the rows below ask. The last two rows use addresses that hold
    // none.
    EXPECT_EQ(plant->DeviceCount(), 4u);
    EXPECT_TRUE(plant->InitialFaults().Empty());
    struct Case
    {
        int channel;
        int address;
        Bytes request;
        std::string reply;
    };
    // RTU frames get their CRC here, TCP frames stand complete with their header, and the text
    // frames carry check code and trailer. The devices keep their state between rows, but the
    // registers written here are not read by another row.
    const std::vector<Case> cases = {
        {1, 1, WithCrc(HexBytes("01 03 00 64 00 0a")),
         HexText(WithCrc(HexBytes("01 03 14 0d ac 04 d2 09 c4 09 60 00 00 13 88 00 01 e2 40 00 00 00 01")))},
        {1, 1, WithCrc(HexBytes("01 04 00 c8 00 02")), HexText(WithCrc(HexBytes("01 04 04 42 48 00 00")))},
        {1, 1, WithCrc(HexBytes("01 03 01 2c 00 04")), HexText(WithCrc(HexBytes("01 03 08 54 50 35 4b 30 30 30 31")))},
        {1, 1, WithCrc(HexBytes("01 06 02 00 00 00")), HexText(WithCrc(HexBytes("01 06 02 00 00 00")))},
        {1, 1, WithCrc(HexBytes("01 10 01 00 00 01 02 01 f4")), HexText(WithCrc(HexBytes("01 10 01 00 00 01")))},
        {2, 1, HexBytes("00 01 00 00 00 06 01 03 00 10 00 04"),
         "00 01 00 00 00 0b 01 03 08 44 bb 80 00 00 01 81 cd"},
        {2, 1, HexBytes("00 01 00 00 00 0b 01 10 00 50 00 02 04 00 00 01 90"), "00 01 00 00 00 06 01 10 00 50 00 02"},
        {3, 5, HexBytes("02 30 31 52 44 46 37 03"), HexText(TextBytes("\x02" "01812,23.5,04C\x03"))},
        {3, 6, TextBytes("@01RDF7*"), HexText(TextBytes("@01F0A0FFF600000000230V00010000000FFF9E*"))},
        {1, 2, WithCrc(HexBytes("02 03 00 64 00 0a")), "no device"},
        {4, 1, WithCrc(HexBytes("01 03 00 64 00 0a")), "no device"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Answer(*plant, cases[i].channel, cases[i].address, cases[i].request), cases[i].reply) << i;
    }

    const auto benchmark = LoadPlant("pcs31.xml", error);
    ASSERT_TRUE(benchmark) << error;
    // Addresses run up to 31; the last one is asked below, and a bad fixture shows that 32 is
    // refused.
    EXPECT_EQ(benchmark->DeviceCount(), 31u);
    EXPECT_EQ(Answer(*benchmark, 1, 31, WithCrc(HexBytes("1f 03 00 64 00 01"))),
              HexText(WithCrc(HexBytes("1f 03 02 0d 67"))));
}

TEST(Rs485dPlantTest, BadPlantFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        std::string file;
        std::string reason;
    };
    // Each file holds one mistake, and the reason names the offending value or address. For
    // example, 70000 does not fit a 16-bit register.
    const std::vector<Case> cases = {
        {"bad/malformed.xml", "not well-formed"},
        {"bad/wrong_root.xml", "root element is not Plant"},
        {"bad/duplicate_address.xml", "address 4: the address is given twice"},
        {"bad/address_out_of_range.xml", "attribute address [32]"},
        {"bad/bad_register.xml", "register value [70000]"},
        {"bad/overlapping_registers.xml", "register 102 is given twice"},
        {"bad/unknown_fault.xml", "unknown device fault kind [smoke]"},
        {"bad/tcp_bad_check.xml", "a ModbusTCP device has no fault bad-check"},
        {"bad/unknown_check_form.xml", "not [CRC-32]"},
        {"bad/bad_escape.xml", "Exchange needs request and reply texts"},
        {"missing.xml", "cannot read plant file"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string error;
        EXPECT_FALSE(LoadPlant(cases[i].file, error)) << i << " " << cases[i].file;
        // Only part of the message is compared, so its wording around the reason may change.
        EXPECT_NE(error.find(cases[i].reason), std::string::npos) << i << " " << cases[i].file << ": " << error;
    }
}

TEST(Rs485dPlantTest, FaultsOfThePlantAndOfAControlFile)
{
    std::string error;
    const auto plant = LoadPlant("faults.xml", error);
    ASSERT_TRUE(plant) << error;
    // Taking a fault uses it up, so the test works on a table of its own and leaves the plant's
    // initial faults as they were.
    FaultTable faults = plant->InitialFaults();
    DeviceFault fault;
    ASSERT_TRUE(faults.TakeDeviceFault(1, 1, fault));
    EXPECT_EQ(fault.kind, DeviceFault::Kind::Exception);
    EXPECT_EQ(fault.value, 2);
    // It lasted one reply.
    EXPECT_FALSE(faults.TakeDeviceFault(1, 1, fault));
    EXPECT_FALSE(faults.TakeDeviceFault(1, 2, fault));
    EXPECT_TRUE(faults.TakeExchangeFaults(2).empty());
    // The lookup for channel 2 above did not consume this fault. It is handed out once to channel
    // 1 and is gone at the next call.
    const auto due = faults.TakeExchangeFaults(1);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].value, 7);
    EXPECT_TRUE(faults.TakeExchangeFaults(1).empty());

    struct Case
    {
        std::string text;
        bool ok;
        std::string reason;
    };
    // The control text is checked against the loaded plant: address 3 on channel 1 is refused
    // because no device is there. A long-length of 438 is refused too; the value has to lie above
    // it. The row at index 1 is parsed again after the loop, so it must keep its place.
    const std::vector<Case> cases = {
        {"", true, ""},
        {"<Faults><DeviceFault channel='1' address='2' kind='truncate' drop='3'/>"
         "<ExchangeFault kind='close-after' bytes='40'/><ExchangeFault kind='close-at-once' times='1'/></Faults>",
         true, ""},
        {"<Faults><DeviceFault channel='1' address='3' kind='silence'/></Faults>", false, "names no device"},
        {"<Faults><DeviceFault channel='1' address='2' kind='long-length' value='438'/></Faults>", false,
         "attribute value [438]"},
        {"<Faults><ExchangeFault kind='delay' ms='-1'/></Faults>", false, "attribute ms [-1]"},
        {"<Faults><ExchangeFault kind='nap'/></Faults>", false, "unknown exchange fault kind [nap]"},
        {"<Faults><Fault kind='silence'/></Faults>", false, "unknown element [Fault]"},
        {"<Plant/>", false, "root element is not Faults"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        FaultTable table;
        // The string is shared by the whole test; without clearing it a reason from an earlier row
        // could satisfy the search.
        error.clear();
        EXPECT_EQ(plant->ParseFaults(cases[i].text, table, error), cases[i].ok) << i << " " << error;
        EXPECT_NE(error.find(cases[i].reason), std::string::npos) << i << ": " << error;
    }
    FaultTable table;
    ASSERT_TRUE(plant->ParseFaults(cases[1].text, table, error));
    ASSERT_TRUE(table.TakeDeviceFault(1, 2, fault));
    EXPECT_EQ(fault.kind, DeviceFault::Kind::Truncate);
    // The attribute drop='3' arrives in the same value field that other kinds fill from value,
    // bytes or ms.
    EXPECT_EQ(fault.value, 3);
    // Close-at-once is taken through a call of its own, without a channel, and times='1' lets it
    // succeed once.
    EXPECT_TRUE(table.TakeCloseAtOnce());
    EXPECT_FALSE(table.TakeCloseAtOnce());
    // The remaining close-after fault names no channel, so it is due for any, here 9.
    ASSERT_EQ(table.TakeExchangeFaults(9).size(), 1u);
}

TEST(Rs485dPlantTest, FrameTexts)
{
    // The doubled backslashes are C++ escapes: the decoder sees \x02 as four characters. It takes
    // exactly two hex digits in either case, so the "01" that follows stays text and becomes 30
    // 31.
    const std::vector<std::pair<std::string, std::string>> good = {
        {"AB", "41 42"}, {"\\x02" "01\\x03", "02 30 31 03"}, {"\\\\", "5c"}, {"\\xfF", "ff"}, {"", ""}};
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bytes;
        EXPECT_TRUE(Plant::DecodeText(good[i].first, bytes)) << i;
        EXPECT_EQ(HexText(bytes), good[i].second) << i;
    }
    // Refused are a backslash at the end, fewer than two hex digits, an unknown letter and a sign,
    // which a plain number parser would accept.
    for (const std::string bad : {"\\", "\\x", "\\x0", "\\xg0", "\\n", "\\x-1"}) {
        Bytes bytes;
        EXPECT_FALSE(Plant::DecodeText(bad, bytes)) << bad;
    }
}

} // namespace
} // namespace test
} // namespace tarn
