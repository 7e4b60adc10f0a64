/*
 * Checks how ECHONET Lite frames become devices and property values, and how discovery, reads and
 * writes behave on the wire. The decoding tests build a frame as hex text, turn it into an
 * ElHostFrame with FrameOf and compare the result in the one-line form of Describe, with no
 * network in between. The EchonetLiteTest fixture runs the host's calls against a peer on loopback
 * that answers from rules, so a rule has to be set before the call that needs it. Reads and writes
 * there turn on identity: maker code, production number and identification number of the reply are
 * held against those of the device asked for.
 */
#include <gtest/gtest.h>

#include <Poco/String.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "echonet/echonet_frames.h"
#include "echonet/echonet_lite.h"
#include "echonet/echonet_lite_text.h"
#include "echonet/echonet_peer.h"
#include "echonet/loopback_network.h"
#include "echonet/middleware/middleware_test_support.h"
#include "support/test_support.h"

namespace tarn {
namespace test {
namespace {

using DeviceInfo = EchonetLite::EchonetDeviceInfo;
using PropertyInfo = EchonetLite::EchonetPropertyInfo;

// The one node of these tests: the peer answers for it, FrameOf takes it as the sender, and it
// stands in the expected Describe lines and log texts.
const std::string kNode = "127.0.0.2";

// A text property of `size` bytes, zero-filled behind the text.
std::string TextProperty(uint8_t epc, const std::string& text, size_t size)
{
    std::vector<unsigned char> bytes(text.begin(), text.end());
    // The resize pads a short text and would cut a long one: "TB-7D1" with size 12 becomes 6
    // letters and 6 zero bytes. A caller with a long text has to pass at least its own size.
    bytes.resize(size, 0);
    return Property(epc, Hex(bytes));
}

std::string Zeros(size_t count)
{
    return Hex(std::vector<unsigned char>(count, 0));
}

// Builds a received frame without a socket, so that the decoders can be tested alone. The address
// is the sender's, which DecodeDevice puts into the device.
ElHostFrame FrameOf(const std::string& hex, const std::string& address = kNode)
{
    ElHostFrame frame;
    const std::vector<unsigned char> bytes = Bytes(hex);
    // The length is set by hand because the bytes are copied into data in place, without resizing
    // it. Data must therefore already have room for the frame, and length tells how much of it
    // counts.
    frame.length = bytes.size();
    memcpy(frame.data.data(), bytes.data(), bytes.size());
    frame.address = address;
    return frame;
}

// A 17-byte value, FE and 16 zero bytes. The constants below are built from this one at start-up,
// in the order they are defined, so it has to stay above them.
const std::string kIdentification = Property(0x83, "FE " + Zeros(16));
// Properties of a frame, those of b after those of a.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list is the function's own copy, so appending to it leaves a shared constant such
    // as kBatteryIdentity as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The third byte of 0x82 is the release letter: 4A is "J", which is what the device's version
// shows. Both texts are padded to 12 bytes, so the decoder has to drop the zeros behind them.
const std::vector<std::string> kBatteryIdentity = {Property(0x82, "00 00 4A 01"), kIdentification,
                                                   Property(0x8A, "00 00 FE"), TextProperty(0x8C, "TB-7D1", 12),
                                                   TextProperty(0x8D, "SB0000000001", 12)};
// The value of kIdentification as the decoder writes it: 0x and two digits for each of the 17
// bytes, without spaces. It also serves as the serial of a device without a production number.
const std::string kIdentificationText = "0xFE" + std::string(32, '0');

// Each row decodes one frame by itself. The last field of the Describe line is the serial the
// device is known by: the production number if there is one, otherwise the identification number,
// otherwise nothing. Identification numbers of 9 and 17 bytes are taken, while one of 5 bytes
// leaves the field empty but still gives a device.
TEST(EchonetLiteDecodeDevice, TakesTheDevicesOfTheThreeClassesFromTheirSearchReplies)
{
    const struct
    {
        const char* what;
        std::string frame;
        // Describe() of the device, empty when the frame is passed over.
        std::string device;
    } rows[] = {
        // The version is the release letter alone, without the revision byte after it.
        {"battery", Frame("02 7D 01", "72", Join({Property(0x80, "30")}, kBatteryIdentity)),
         "StorageBattery|TB-7D1|J|02|7D|SB0000000001|027D01|0x0000FE|" + kIdentificationText + "|FFFF|" + kNode +
             "|SB0000000001"},
        {"no 0x83", Frame("02 7D 01", "72", {Property(0x8A, "00 00 FE")}),
         "StorageBattery|||02|7D||027D01|0x0000FE||FFFF|" + kNode + "|"},
        {"0x83 of 9 bytes", Frame("02 7D 01", "72", {Property(0x83, "01 02 03 04 05 06 07 08 AB")}),
         "StorageBattery|||02|7D||027D01||0x0102030405060708AB|FFFF|" + kNode + "|0x0102030405060708AB"},
        {"0x83 of 5 bytes", Frame("02 7D 01", "72", {Property(0x83, "FE 00 00 00 01")}),
         "StorageBattery|||02|7D||027D01|||FFFF|" + kNode + "|"},
        // A value too short for its field leaves the field empty.
        {"0x8A and 0x82 of 2 bytes", Frame("02 7D 01", "72", {Property(0x8A, "00 00"), Property(0x82, "00 00")}),
         "StorageBattery|||02|7D||027D01|||FFFF|" + kNode + "|"},
        // A text that fills its field is cut by the value's size.
        {"full product code", Frame("02 79 01", "72", {TextProperty(0x8C, "TSOLAR-79-12", 12),
                                                      TextProperty(0x8D, "PV42", 12)}),
         "HouseHoldSolarPowerGeneration|TSOLAR-79-12||02|79|PV42|027901|||FFFF|" + kNode + "|PV42"},
        {"zero inside a text", Frame("02 79 01", "72", {Property(0x8C, "41 42 00 43 44")}),
         "HouseHoldSolarPowerGeneration|AB||02|79||027901|||FFFF|" + kNode + "|"},
        // 0xF9 stands in no table: never taken, even from an own-maker solar unit.
        {"solar of the own maker", Frame("02 79 01", "72", {Property(0x8A, "00 00 FE"), Property(0xF9, "01 00")}),
         "HouseHoldSolarPowerGeneration|||02|79||027901|0x0000FE||FFFF|" + kNode + "|"},
        {"meter", Frame("02 88 01", "72", {Property(0x82, "00 00 46 00"), TextProperty(0x8D, "SM7", 12)}),
         "SmartMeter||F|02|88|SM7|028801|||FFFF|" + kNode + "|SM7"},
        {"refused properties", Frame("02 7D 02", "52", {Property(0x8A, ""), Property(0x8C, "")}),
         "StorageBattery|||02|7D||027D02|||FFFF|" + kNode + "|"},
        {"node profile", Frame("0E F0 01", "72", {Property(0xD6, InstanceList(1, {0x027D01}))}), ""},
        {"controller", Frame("05 FF 01", "72", kBatteryIdentity), ""},
        {"under 12 bytes", "10 81 00 00 02 7D 01 0E F0 01 72", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto device = EchonetLite::DecodeDevice(FrameOf(rows[i].frame));
        // A frame that is passed over gives a null device, which is turned into the empty text
        // here so that both outcomes fit one comparison.
        EXPECT_EQ(rows[i].device, device ? Describe(*device) : "") << "row " << i << " " << rows[i].what;
    }
}

TEST(EchonetLiteDecodeDevice, LogsEachDeviceTaken)
{
    // The capture has to exist before the decoding, as the line is logged during the call.
    LogCapture log;
    ASSERT_TRUE(EchonetLite::DecodeDevice(FrameOf(Frame("02 7D 01", "72", kBatteryIdentity))));
    EXPECT_TRUE(log.Contains("EchonetLite DiscoverEchonetDevice : Success. DeviceType = [StorageBattery] Model = "
                             "[TB-7D1] SerialNumber_ = [SB0000000001] IdentificationNumber = [" +
                             kIdentificationText + "]"))
        << log.Text();
}

// After the prefix each digit is its own position modulo 10, so a lost or shifted byte shows up in
// a comparison. LongSerial(12) is "SN2345678901": the digits begin with 2 because two letters
// stand before them.
std::string LongSerial(size_t size)
{
    return LongText("SN", size);
}

// Fault: a production number longer than the 12 bytes the standard names
// was not taken, and its device was registered nameless and its polls refused.
TEST(EchonetLiteDecodeDevice, TheProductionNumberIsTheTextTheNodeSentWhateverItsLength)
{
    const struct
    {
        const char* what;
        // The 0x8D value and the serial taken from it.
        std::string value;
        // Only the zeros at the end are dropped. "PV42" and 8 zeros give "PV42", but "AB", control
        // bytes, a zero and "CD" stay whole at 12 bytes. The rows with zeros inside give the size
        // to the string constructor, since without it the text would end at the first zero.
        std::string serial;
    } rows[] = {
        {"12 bytes", LongSerial(12), LongSerial(12)},
        {"13 bytes", LongSerial(13), LongSerial(13)},
        {"16 bytes", LongSerial(16), LongSerial(16)},
        {"64 bytes", LongSerial(64), LongSerial(64)},
        {"255 bytes", LongSerial(255), LongSerial(255)},
        {"zero-filled behind the text", std::string("PV42\0\0\0\0\0\0\0\0", 12), "PV42"},
        {"64 bytes, zero-filled", LongSerial(20) + std::string(44, '\0'), LongSerial(20)},
        // The bytes after a zero byte inside are the node's too.
        {"zero inside", std::string("AB\x1b[31m\r\n\0CD", 12), std::string("AB\x1b[31m\r\n\0CD", 12)},
        {"zero first", std::string("\0\0AB", 4), std::string("\0\0AB", 4)},
        {"zeros only", std::string(12, '\0'), ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> bytes(rows[i].value.begin(), rows[i].value.end());
        // The size of a property value travels in one byte, so the row of 255 bytes is the longest
        // a frame can carry.
        const std::string serial = Property(0x8D, Hex(bytes));
        const auto device = EchonetLite::DecodeDevice(
            FrameOf(Frame("02 7D 01", "72", {kIdentification, Property(0x8A, "00 00 FE"), serial})));
        // An assertion, not an expectation, because the lines below dereference the device.
        ASSERT_TRUE(device) << "row " << i << " " << rows[i].what;
        // The whole strings are compared, so bytes after a zero count as well.
        EXPECT_EQ(rows[i].serial, device->productionNumber) << "row " << i << " " << rows[i].what;
        // Without one the device is known by its identification number.
        EXPECT_EQ(rows[i].serial.empty() ? kIdentificationText : rows[i].serial, device->serialNumber)
            << "row " << i << " " << rows[i].what;
        // The identification number stays the same in each row: it stands in for a missing
        // production number in serialNumber but is never replaced by one.
        EXPECT_EQ(kIdentificationText, device->identificationNumber) << "row " << i << " " << rows[i].what;
    }
}

// Values are big-endian on the wire and the signed ones are in two's complement: A8 is 123456, D4
// is -20 and D3 is -500. The last three properties match battery_, so that a read through the
// fixture accepts this reply as the device's own.
const std::string kBatteryReply =
    Frame("02 7D 01", "72", {Property(0xE4, "32"), Property(0xA8, "00 01 E2 40"), Property(0xD4, "FF EC"),
                             Property(0xD3, "FF FF FE 0C"), Property(0x8A, "00 00 FE"),
                             TextProperty(0x8D, "SB0000000001", 12), kIdentification});
// E0 is 12345 and E7 is 1000. E8 holds two 16-bit values, 10 and 20. The scale of E0 comes from
// E1, which is why the frame carries both.
const std::string kMeterReply = Frame("02 88 01", "72",
                                      {Property(0xE0, "00 00 30 39"), Property(0xE1, "01"), Property(0xE7, "00 00 03 E8"),
                                       Property(0xE8, "00 0A 00 14")});
// The same reply without E1, so a difference in the result comes from the missing energy unit
// alone.
const std::string kMeterReplyWithoutUnit =
    Frame("02 88 01", "72", {Property(0xE0, "00 00 30 39"), Property(0xE7, "00 00 03 E8"), Property(0xE8, "00 0A 00 14")});

// The form of a decoded property: EPC, name, type, size in bytes, unit, scale, then the value
// twice, as plain hex and as spaced bytes.
const std::string kE4 = "E4|remaining_amount_of_storage_three|char|1|%|0|32|32";
// The value is held in little-endian order: 00 00 30 39 on the wire becomes 39 30 00 00. The scale
// of 1 follows from the energy unit 01 in the same reply.
const std::string kMeterE0 = "E0|integral_power_consumption_forward|uint32|4|kWh|1|39300000|39 30 00 00";
const std::string kMeterE7 = "E7|instantaneous_power|int32|4|W|0|e8030000|E8 03 00 00";
// The two 16-bit values are swapped one by one, so 00 0A 00 14 becomes 0A 00 14 00. Swapping all
// four bytes as one number would give 14 00 0A 00 and exchange the two currents. The type is
// therefore int16 although the size is 4.
const std::string kMeterE8 = "E8|instantaneous_current|int16|4|A|1|0a001400|0A 00 14 00";

TEST(EchonetLiteDecodeProperties, GivesEachValueWithNameTypeUnitAndScale)
{
    const struct
    {
        const char* what;
        std::string frame;
        // The codes asked for. They set the order of the result: D3 before E4 here gives D3 first,
        // although the reply carries E4 first.
        std::vector<uint8_t> epcs;
        // A code that the class's table knows but the reply lacks, or sends without a value, still
        // gives an entry, with size 0 and "-" for the bytes. A code outside the table gives no
        // entry, and the codes after it are still decoded.
        std::vector<std::string> properties;
        std::string line;
    } rows[] = {
        {"battery 0xE4", kBatteryReply, {0xE4}, {kE4}, ""},
        {"battery 0xA8", kBatteryReply, {0xA8},
         {"A8|ac_cumulative_charging_power_amount|uint32|4|kWh|3|40e20100|40 E2 01 00"}, ""},
        {"battery 0xD4", kBatteryReply, {0xD4},
         {"D4|instantaneous_charge_discharge_current|int16|2|A|1|ecff|EC FF"}, ""},
        {"battery 0xD3", kBatteryReply, {0xD3}, {"D3|instantaneous_charge_discharge_power|int32|4|W|0|0cfeffff|0C FE FF FF"},
         ""},
        {"list order", kBatteryReply, {0xD3, 0xE4}, {"D3|instantaneous_charge_discharge_power|int32|4|W|0|0cfeffff|0C FE FF FF", kE4},
         ""},
        {"0xF9 in no table", kBatteryReply, {0xF9, 0xE4}, {kE4},
         "EchonetLite <el_host_read_result>:epc valid chk error  eoj[0x27d01]rEpc = [0xf9]"},
        {"absent from the reply", kBatteryReply, {0x80}, {"80|operating_status||0||0||-"}, ""},
        {"refused", Frame("02 7D 01", "52", {Property(0xE4, "")}), {0xE4}, {"E4|remaining_amount_of_storage_three||0|%|0||-"},
         ""},
        {"solar", Frame("02 79 01", "72", {Property(0xE0, "0B B8"), Property(0xE1, "00 12 D6 87")}), {0xE0, 0xE1},
         {"E0|measured_instantaneous_amount_of_electricity_generated|uint16|2|W|0|b80b|B8 0B",
          "E1|measured_cumulative_amount_of_electricity_generated |uint32|4|kWh|3|87d61200|87 D6 12 00"},
         ""},
        {"meter with its energy unit", kMeterReply, {0xE0, 0xE1, 0xE7, 0xE8},
         {kMeterE0, "E1|integral_power_consumption_unit|char|1|kWh|1|01|01", kMeterE7, kMeterE8}, ""},
        // The meter's power takes its scale from its own unit, not from the energy unit.
        {"meter power", kMeterReply, {0xE7, 0xE1}, {kMeterE7, "E1|integral_power_consumption_unit|char|1|kWh|1|01|01"}, ""},
        // Without the energy unit only the kWh values are left out; the EPCs after them are kept.
        {"meter without its energy unit", kMeterReplyWithoutUnit, {0xE0, 0xE7, 0xE8}, {kMeterE7, kMeterE8},
         "EchonetLite <el_host_read_result>:energy unit missing error  eoj[0x28801]rEpc = [0xe0]"},
        {"meter 0xE0 alone without its energy unit", kMeterReplyWithoutUnit, {0xE0}, {}, ""},
        {"meter energy unit 0x0A", Frame("02 88 01", "72", {Property(0xE0, "00 00 00 05"), Property(0xE1, "0A")}),
         {0xE0}, {"E0|integral_power_consumption_forward|uint32|4|kWh|-1|05000000|05 00 00 00"}, ""},
        {"meter 0xE2 alone", Frame("02 88 01", "72", {Property(0xE2, "00 01 " + Zeros(192)), Property(0xE1, "01")}),
         {0xE2}, {}, ""},
        {"class of the shared table", Frame("01 31 01", "72", {Property(0x80, "30"), Property(0xE0, "01")}),
         {0xE0, 0x80}, {"80|operating_status|char|1||0|30|30"},
         "EchonetLite <el_host_read_result>:epc valid chk error  eoj[0x13101]rEpc = [0xe0]"},
        {"unknown class", Frame("09 99 01", "72", {Property(0x80, "30")}), {0x80}, {},
         "EchonetLite <el_host_read_result>:find anlz table error  eoj[0x99901]rEpc = [0x80]"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // A fresh device for each row, because decoding writes the class code into the device it
        // is given.
        DeviceInfo device;
        // One capture per row, so that a line logged for an earlier row cannot satisfy this one.
        LogCapture log;
        const auto list = EchonetLite::DecodeProperties(FrameOf(rows[i].frame), device, rows[i].epcs);
        EXPECT_EQ(rows[i].properties, Describe(list)) << "row " << i << " " << rows[i].what;
        // When nothing could be decoded the result is a null pointer and not an empty list, so
        // callers have one test for "no values".
        EXPECT_EQ(rows[i].properties.empty(), list == nullptr) << "row " << i << " " << rows[i].what;
        EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << " " << rows[i].what << ": " << log.Text();
    }
}

// The values take their serial from the device passed in, but their EOJ, maker code and class code
// from the frame: the device here has no maker code, EOJ or class code of its own beforehand.
TEST(EchonetLiteDecodeProperties, EveryValueCarriesTheReplyingObject)
{
    DeviceInfo device;
    // The serial it is known by, not the reply's: the reply was judged its
    // own before it is decoded.
    device.serialNumber = kIdentificationText;
    const auto list = EchonetLite::DecodeProperties(FrameOf(kBatteryReply), device, {0xE4, 0xA8});
    ASSERT_TRUE(list);
    ASSERT_EQ(2U, list->size());
    for (const auto& info : *list) {
        EXPECT_EQ("027D01", info->eoj);
        // In a property the maker code has no 0x in front, unlike the device's makerCode, which
        // reads 0x0000FE for the same three bytes.
        EXPECT_EQ("0000FE", info->makerCode);
        EXPECT_EQ(kIdentificationText, info->serialNumber);
        EXPECT_EQ(0x7D, info->classCode);
    }
    // The class code is also written back into the caller's device.
    EXPECT_EQ(0x7D, device.classCode);

    // A maker code too short for its field leaves it empty.
    const auto shortMaker = EchonetLite::DecodeProperties(
        FrameOf(Frame("02 7D 01", "72", {Property(0xE4, "32"), Property(0x8A, "00 FE")})), device, {0xE4});
    ASSERT_TRUE(shortMaker);
    // The value itself is still decoded: a bad maker code empties its own field and does not
    // reject the reply.
    EXPECT_EQ("", shortMaker->at(0)->makerCode);
}

// The host's exchanges against a table peer on loopback.
class EchonetLiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The network comes first because the peer needs its remote port.
        network_ = std::make_unique<LoopbackNetwork>(200);
        peer_ = std::make_unique<EchonetPeer>(network_->RemotePort(), std::vector<std::string>{kNode});
        // The identity here has to agree with kBatteryReply and kBatteryIdentity. With a different
        // maker code, production number or identification number, the reads that should succeed
        // would be refused as another device's.
        battery_ = std::make_shared<DeviceInfo>();
        battery_->deviceType = "StorageBattery";
        battery_->eoj = 0x027D01;
        battery_->makerCode = "0x0000FE";
        battery_->serialNumber = "SB0000000001";
        battery_->productionNumber = "SB0000000001";
        battery_->identificationNumber = kIdentificationText;
        battery_->address = kNode;
    }

    void TearDown() override
    {
        // The peer is built on the network's port, so it goes before the network, the reverse of
        // SetUp.
        peer_.reset();
        network_.reset();
    }

    // An object of the node: its version and Get map, and a Get of the
    // codes `get` answered with `values`.
    void AnswerObject(const std::string& object, const std::string& map, const std::string& get,
                      const std::vector<std::string>& values)
    {
        // Discovery reads an object in two steps, first the version and Get map and then the codes
        // it wants from that map. The map and `get` therefore have to name the same codes: map "01
        // 8A" goes with "01 8A 00", where the last 00 is the empty value of a Get.
        peer_->Answer(kNode, object + " 62 02 82 00 9F 00",
                      {{kNode, Frame(object, "72", {Property(0x82, "00 00 4A 00"), Property(0x9F, map)})}});
        // The request is matched as exact text from the DEOJ on, so another order of codes or
        // another count finds no rule and the node stays silent.
        peer_->Answer(kNode, object + " 62 " + get, {{kNode, Frame(object, "72", values)}});
    }

    std::unique_ptr<LoopbackNetwork> network_;
    std::unique_ptr<EchonetPeer> peer_;
    std::shared_ptr<DeviceInfo> battery_;
};

// Runs the whole path of a discovery: the group is asked for the instance list, then each object
// listed for its map, then for its identity. The controller answers as fully as the battery, so it
// is left out for its class and not for want of a reply.
TEST_F(EchonetLiteTest, DiscoveryTakesTheBatteryAndPassesTheNodeProfileAndTheControllerOver)
{
    // The list reads 02 02 7D 01 05 FF 01: the count, then two objects of three bytes.
    peer_->Answer("group", "0E F0 01 62 01 D6 00",
                  {{kNode, Frame("0E F0 01", "72", {Property(0xD6, InstanceList(2, {0x027D01, 0x05FF01}))})}});
    // The map leaves out 8D, so the production number is neither asked for nor known.
    AnswerObject("02 7D 01", "04 82 83 8A 8C", "04 82 00 83 00 8A 00 8C 00",
                 {Property(0x82, "00 00 4A 01"), kIdentification, Property(0x8A, "00 00 FE"),
                  TextProperty(0x8C, "TB-7D1", 12)});
    AnswerObject("05 FF 01", "02 8A 8C", "02 8A 00 8C 00", {Property(0x8A, "00 00 FE"), TextProperty(0x8C, "TC", 12)});

    const auto devices = EchonetLite::DiscoverEchonetDevice();
    ASSERT_TRUE(devices);
    ASSERT_EQ(1U, devices->size());
    // Without a production number it is known by its identification number.
    EXPECT_EQ("StorageBattery|TB-7D1|J|02|7D||027D01|0x0000FE|" + kIdentificationText + "|FFFF|" + kNode + "|" +
                  kIdentificationText,
              Describe(*devices->at(0)));
}

// Finding nothing gives a null pointer, both when the node is silent and when it answers with
// objects that are no devices for the host.
TEST_F(EchonetLiteTest, DiscoveryThatFindsNothingGivesNone)
{
    LogCapture log;
    EXPECT_FALSE(EchonetLite::DiscoverEchonetDevice());
    EXPECT_TRUE(log.Contains("EchonetLite DiscoverEchonetDevice : start")) << log.Text();

    // A node with objects of other classes only.
    peer_->Answer("group", "0E F0 01 62 01 D6 00",
                  {{kNode, Frame("0E F0 01", "72", {Property(0xD6, InstanceList(1, {0x05FF01}))})}});
    // The controller answers properly, so the second search is empty because of its class and not
    // because of a timeout.
    AnswerObject("05 FF 01", "01 8A", "01 8A 00", {Property(0x8A, "00 00 FE")});
    EXPECT_FALSE(EchonetLite::DiscoverEchonetDevice());
}

// A poll's reply that gives the production number discovery took, whatever
// its length, is the device's own; its values carry the device's serial.
TEST_F(EchonetLiteTest, APollOfTheProductionNumberDiscoveryTookIsTheDevicesOwn)
{
    // The serial passes through two paths, discovery and the check of a poll's reply, and both
    // have to cut it the same way. "AB", a zero and "CD" stay 5 bytes in both. The row of zeros
    // has no production number in either, and the identification number decides.
    const std::string rows[] = {LongSerial(12), LongSerial(13), LongSerial(255), std::string("PV42\0\0\0\0", 8),
                                std::string("AB\0CD", 5), std::string(12, '\0')};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::string serial = Property(0x8D, Hex(std::vector<unsigned char>(rows[i].begin(), rows[i].end())));
        const auto device = EchonetLite::DecodeDevice(
            FrameOf(Frame("02 7D 01", "72", {kIdentification, Property(0x8A, "00 00 FE"), serial})));
        ASSERT_TRUE(device) << "row " << i;
        const std::string poll =
            Frame("02 7D 01", "72", {Property(0xE4, "32"), Property(0x8A, "00 00 FE"), serial, kIdentification});
        device->address = kNode;
        // The request is the same text in each row, so the answer set last has to replace the one
        // before it.
        peer_->Answer(kNode, "02 7D 01 62 04 E4 00 8A 00 8D 00 83 00", {{kNode, poll}});
        const auto list = el_host_read_result(device, {0xE4});
        ASSERT_TRUE(list) << "row " << i;
        // For the row of zeros this serial is the identification number, as the device has no
        // other.
        EXPECT_EQ(device->serialNumber, list->at(0)->serialNumber) << "row " << i;
    }
}

// One code is asked for, but the request carries four: 8A, 8D and 83 are added so that the reply
// can be judged. They are not part of the result, which holds E4 alone.
TEST_F(EchonetLiteTest, AReadAsksTheDevicesNodeAndDecodesTheReply)
{
    peer_->Answer(kNode, "02 7D 01 62 04 E4 00 8A 00 8D 00 83 00", {{kNode, kBatteryReply}});
    const auto list = el_host_read_result(battery_, {0xE4});
    EXPECT_EQ(std::vector<std::string>{kE4}, Describe(list));
    EXPECT_EQ(0x7D, battery_->classCode);
}

// Fault: a reply from another device that had taken the device's address
// was decoded as the device's own values; and when neither device had a
// production number, the other device's reply was taken as the device's.
TEST_F(EchonetLiteTest, AReplyOfAnotherDeviceAtTheAddressIsRefused)
{
    const std::string own = "FE " + Zeros(16);
    // Also 17 bytes, and different from `own` in the last byte only, so a comparison that stops
    // early would take one for the other.
    const std::string other = "FE " + Zeros(15) + " 02";
    const struct
    {
        const char* what;
        // The reply's maker code (0x8A), production number (0x8D) and
        // identification number (0x83); "-" sends the property with PDC 0.
        std::string maker;
        std::string serial;
        std::string identification;
        // The device asked for, its maker code and production number.
        std::string deviceMaker;
        // Empty means a device without a production number, which then accepts only a reply that
        // has none either and gives the same identification number.
        std::string deviceSerial;
        // A reply is accepted only when maker code, production number and identification number
        // all agree. One difference is enough to refuse it, even where the other two match.
        bool accepted;
        // Refused because the reply lacks the maker code or the
        // identification number.
        bool withoutIdentification;
    } rows[] = {
        {"the device itself", "00 00 FE", "SB0000000001", own, "0x0000FE", "SB0000000001", true, false},
        {"another serial", "00 00 FE", "SB0000000002", own, "0x0000FE", "SB0000000001", false, false},
        {"another maker", "00 00 77", "SB0000000001", own, "0x0000FE", "SB0000000001", false, false},
        {"no serial in the reply", "00 00 FE", "-", own, "0x0000FE", "SB0000000001", false, false},
        {"no maker code in the reply", "-", "SB0000000001", own, "0x0000FE", "SB0000000001", false, true},
        {"no identification number in the reply", "00 00 FE", "SB0000000001", "-", "0x0000FE", "SB0000000001",
         false, true},
        {"an identification number of 5 bytes", "00 00 FE", "SB0000000001", "FE 00 00 FE 01", "0x0000FE",
         "SB0000000001", false, true},
        {"another identification number, the same serial", "00 00 FE", "SB0000000001", other, "0x0000FE",
         "SB0000000001", false, false},
        {"a serial where the device has none", "00 00 FE", "SB0000000002", own, "0x0000FE", "", false, false},
        {"neither has a serial", "00 00 FE", "-", own, "0x0000FE", "", true, false},
        {"neither has a serial, zero bytes in the reply", "00 00 FE", std::string(12, '\0'), own, "0x0000FE", "",
         true, false},
        {"neither has a serial, another identification number", "00 00 FE", "-", other, "0x0000FE", "", false,
         false},
        // A serial longer than 12 bytes used to be refused as no serial.
        {"a serial of 13 bytes", "00 00 FE", LongSerial(13), own, "0x0000FE", LongSerial(13), true, false},
        {"a serial of 255 bytes", "00 00 FE", LongSerial(255), own, "0x0000FE", LongSerial(255), true, false},
        {"another serial of 255 bytes", "00 00 FE", LongSerial(254) + "X", own, "0x0000FE", LongSerial(255), false,
         false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        std::vector<std::string> values = {Property(0xE4, "32")};
        values.push_back(Property(0x8A, rows[i].maker == "-" ? "" : rows[i].maker));
        // A short serial is padded to the usual 12 bytes. The maximum keeps the resize in
        // TextProperty from cutting the ones of 13 and 255 bytes.
        values.push_back(rows[i].serial == "-"
                             ? Property(0x8D, "")
                             : TextProperty(0x8D, rows[i].serial, std::max<size_t>(12, rows[i].serial.size())));
        values.push_back(Property(0x83, rows[i].identification == "-" ? "" : rows[i].identification));
        peer_->Answer(kNode, "02 7D 01 62 04 E4 00 8A 00 8D 00 83 00", {{kNode, Frame("02 7D 01", "72", values)}});
        // A copy, so that the identity set for one row does not reach battery_ or the next row.
        auto device = std::make_shared<DeviceInfo>(*battery_);
        device->makerCode = rows[i].deviceMaker;
        device->productionNumber = rows[i].deviceSerial;
        // The same rule as in DecodeDevice: without a production number the identification number
        // becomes the serial.
        device->serialNumber = rows[i].deviceSerial.empty() ? kIdentificationText : rows[i].deviceSerial;
        EchonetLite::OtherDeviceReply otherDevice;
        otherDevice.refused = !rows[i].accepted;
        const auto list = el_host_read_result(device, {0xE4}, &otherDevice);
        EXPECT_EQ(rows[i].accepted ? std::vector<std::string>{kE4} : std::vector<std::string>{}, Describe(list))
            << "row " << i << " " << rows[i].what;
        EXPECT_EQ(!rows[i].accepted, otherDevice.refused) << "row " << i << " " << rows[i].what;
        if (!rows[i].accepted) {
            EXPECT_EQ(kNode, otherDevice.address) << "row " << i << " " << rows[i].what;
            // The maker code is reported as bare hex, "00 00 77" as "000077", and is empty when
            // the reply did not give it.
            EXPECT_EQ(rows[i].maker == "-" ? "" : Poco::replace(rows[i].maker, " ", ""), otherDevice.makerCode)
                << "row " << i << " " << rows[i].what;
            EXPECT_EQ(rows[i].serial == "-" ? "" : rows[i].serial, otherDevice.serialNumber)
                << "row " << i << " " << rows[i].what;
            // The identification number is reported with 0x in front. One of 5 bytes is no valid
            // number and is reported as empty, the same as a missing one.
            const std::string identification =
                rows[i].identification == own || rows[i].identification == other
                    ? "0x" + Poco::replace(rows[i].identification, " ", "")
                    : "";
            EXPECT_EQ(identification, otherDevice.identificationNumber) << "row " << i << " " << rows[i].what;
        }
        // Tells a reply that cannot be judged from one that is another device's. A missing
        // production number does not count here: it is a plain mismatch when the device has one.
        EXPECT_EQ(rows[i].withoutIdentification, otherDevice.withoutIdentification)
            << "row " << i << " " << rows[i].what;
        // The callers that do not ask are refused the same.
        EXPECT_EQ(rows[i].accepted, el_host_read_result(device, {0xE4}) != nullptr)
            << "row " << i << " " << rows[i].what;
    }
    // No reply is no other device.
    EchonetLite::OtherDeviceReply silent;
    // Set to true beforehand so that the check below holds only if the call itself clears it.
    silent.refused = true;
    // There is no rule for a read of E5, so the node stays silent although it answers reads of E4.
    EXPECT_FALSE(el_host_read_result(battery_, {0xE5}, &silent));
    EXPECT_FALSE(silent.refused);
}

TEST_F(EchonetLiteTest, AReadWithoutDeviceListOrReplyGivesNone)
{
    EXPECT_FALSE(el_host_read_result(nullptr, {0xE4}));
    EXPECT_FALSE(el_host_read_result(battery_, {}));
    // Both calls above return before anything is sent.
    EXPECT_TRUE(peer_->Received().empty());
    // No rule: the node does not answer.
    EXPECT_FALSE(el_host_read_result(battery_, {0xE4}));
    // Exactly one request: a read that gets no answer is not sent again.
    EXPECT_EQ(1U, peer_->Received().size());
}

// A write first asks the address for its maker code, production number and
// identification number, and sends the SetC only when they are the
// device's own: after a DHCP renewal another device may answer at the
// address.
TEST_F(EchonetLiteTest, AWriteIsTrueOnlyWhenTheDeviceItselfAcceptedIt)
{
    // A Get of three codes without values. It has to match the host's request exactly, or the
    // accepted rows would fail for want of an answer.
    const std::string confirm = "02 7D 01 62 03 8A 00 8D 00 83 00";
    auto answerConfirm = [this, &confirm](const std::string& serial) {
        peer_->Answer(kNode, confirm,
                      {{kNode, Frame("02 7D 01", "72",
                                     {Property(0x8A, "00 00 FE"), TextProperty(0x8D, serial, 12), kIdentification})}});
    };
    // ESV 61 is a write that wants a response. 71 accepts it and returns the property without a
    // value.
    peer_->Answer(kNode, "02 7D 01 61 01 A6 01 50", {{kNode, Frame("02 7D 01", "71", {Property(0xA6, "")})}});
    // ESV 51 refuses the write and returns the value sent, so the host has to go by the ESV and
    // not by the arrival of a reply.
    peer_->Answer(kNode, "02 7D 01 61 01 A7 01 05",
                  {{kNode, Frame("02 7D 01", "51", {Property(0xA7, "05")})}});
    const struct
    {
        const char* what;
        // The serial that answers at the address; empty: no answer.
        std::string serial;
        uint8_t epc;
        // The value as text, in hex or decimal: "0x50" and "80" both go out as the single byte 50.
        std::string value;
        bool written;
        // The requests the node gets, from the DEOJ on.
        std::vector<std::string> requests;
        bool warned;
        // The confirmation gives no identification number (Get_SNA, 0x83
        // with PDC 0).
        bool unidentified;
    } rows[] = {
        {"accepted", "SB0000000001", 0xA6, "0x50", true, {confirm, "02 7D 01 61 01 A6 01 50"}, false, false},
        {"accepted, decimal", "SB0000000001", 0xA6, "80", true, {confirm, "02 7D 01 61 01 A6 01 50"}, false, false},
        {"refused by the device", "SB0000000001", 0xA7, "5", false, {confirm, "02 7D 01 61 01 A7 01 05"}, false,
         false},
        {"another device at the address", "SB0000000002", 0xA6, "0x50", false, {confirm}, true, false},
        {"no answer to the confirmation", "", 0xA6, "0x50", false, {confirm}, false, false},
        {"no identification number in the confirmation", "-", 0xA6, "0x50", false, {confirm}, false, true},
    };
    for (const auto& row : rows) {
        if (row.serial.empty()) {
            // An empty answer replaces the rule an earlier row set. Without it the node would
            // still confirm as that row's device.
            peer_->Answer(kNode, confirm, {});
        } else if (row.serial == "-") {
            // Maker code and production number are the device's own here, so it is the missing
            // identification number alone that stops the write.
            peer_->Answer(kNode, confirm,
                          {{kNode, Frame("02 7D 01", "52",
                                         {Property(0x8A, "00 00 FE"), TextProperty(0x8D, "SB0000000001", 12),
                                          Property(0x83, "")})}});
        } else {
            answerConfirm(row.serial);
        }
        // The peer keeps the requests of all rows, so the count taken here marks where this row's
        // begin.
        const size_t before = peer_->ReceivedAt(kNode).size();
        LogCapture log;
        EXPECT_EQ(row.written, EchonetLite::WriteEchonetProperty(battery_, row.epc, row.value)) << row.what;
        const auto received = peer_->ReceivedAt(kNode);
        // The lists have to be equal, so a row that holds only the confirmation also proves that
        // no write went out after it.
        EXPECT_EQ(row.requests, std::vector<std::string>(received.begin() + static_cast<long>(before), received.end()))
            << row.what;
        EXPECT_EQ(row.warned, log.Contains("WriteEchonetProperty : another device answers at the address, not "
                                           "written. Address[" + kNode +
                                           "] ManufactureCode[0x0000FE] SerialNumber[SB0000000002] "
                                           "IdentificationNumber[" + kIdentificationText +
                                           "] expected SerialNumber[SB0000000001] IdentificationNumber[" +
                                           kIdentificationText + "]"))
            << row.what << "\n" << log.Text();
        // This has a message of its own, because a device that does not identify itself is not
        // known to be a different one.
        EXPECT_EQ(row.unidentified, log.Contains("WriteEchonetProperty : the device did not give its "
                                                 "identification, not written. Address[" + kNode +
                                                 "] expected ManufactureCode[0x0000FE] IdentificationNumber[" +
                                                 kIdentificationText + "]"))
            << row.what << "\n" << log.Text();
        // Looks for the short text as well, so that the rows without a warning do not mention
        // another device in any wording.
        EXPECT_EQ(row.warned, log.Contains("another device")) << row.what << "\n" << log.Text();
    }
    const size_t before = peer_->Received().size();
    // Without a device there is no address to ask, so the call fails without sending even the
    // confirmation.
    EXPECT_FALSE(EchonetLite::WriteEchonetProperty(nullptr, 0xA6, "0x50"));
    EXPECT_EQ(before, peer_->Received().size());
}

TEST(EchonetLiteReleaseFrames, EmptiesTheList)
{
    auto frames = std::make_shared<std::vector<std::shared_ptr<ElHostFrame>>>();
    frames->push_back(std::make_shared<ElHostFrame>());
    // A weak pointer does not keep the frame alive, which leaves the list as its only owner. It
    // can expire only if the call really lets the frame go.
    std::weak_ptr<ElHostFrame> frame = frames->front();
    EchonetLite::ReleaseFrames(frames);
    // The list itself outlives the call, as the test still holds it; only its contents are
    // released.
    EXPECT_TRUE(frames->empty());
    EXPECT_TRUE(frame.expired());
    // A null list is accepted, so a caller may release the result of a search that found nothing.
    // The check is that the call returns.
    EchonetLite::ReleaseFrames(nullptr);
}

} // namespace
} // namespace test
} // namespace tarn
