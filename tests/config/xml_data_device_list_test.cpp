/*
 * Checks how the device list of the settings file is turned into typed records and how RS485
 * devices are indexed by physical id. A test builds a small XML text, sends it through
 * ParseDevices to XmlDataDeviceList::Parse, and then reads the records, the index or the captured
 * log. The range and rounding tests are tables of rows handed to a shared checker, where a row
 * holds the XML, a getter, the expected value and the expected log text. Texts that an XML parser
 * would not accept are tested on a node tree built by hand. Log captures are created before the
 * parse whose lines they check.
 */
#include "config/xml_data_device_list.h"

#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::LogCapture;
using test::ParseXml;

// Wraps the fragment in the root element that Parse expects, so tests write just the lists. A null
// result means either that the text was not well-formed XML or that Parse refused the root, which
// is why callers assert the pointer before using it.
std::unique_ptr<XmlDataDeviceList> ParseDevices(const std::string& inner)
{
    XmlNodePtr node = ParseXml("<deviceList>" + inner + "</deviceList>");
    if (!node)
        return nullptr;
    return XmlDataDeviceList::Parse(*node);
}

// Communication children of one device on interface/address with a time-out
// that tells the devices apart.
std::string Com(int rs485Interface, int address, int timeout)
{
    // Com(2, 3, 150) describes the device with physical id 0203 and time-out 150. Two devices
    // built with the same first two numbers compete for one index entry, and the time-out shows
    // which of them holds it.
    return "<rs485Interface>" + std::to_string(rs485Interface) + "</rs485Interface><communicationAddress>"
        + std::to_string(address) + "</communicationAddress><timeout>" + std::to_string(timeout) + "</timeout>";
}

// The communication children of a pcs sit one level down, in pcsGeneral. A weather sensor and a
// pulse meter carry them directly.
std::string Pcs(const std::string& com) { return "<pcs><pcsGeneral>" + com + "</pcsGeneral></pcs>"; }
std::string Sensor(const std::string& com) { return "<weatherSensor>" + com + "</weatherSensor>"; }
std::string Meter(const std::string& com)
{
    // An electricity meter gets its RS485 parameters from alternatePcsSettings. Placed directly
    // under electricityMeter they would not exercise that record.
    return "<electricityMeter><alternatePcsSettings>" + com + "</alternatePcsSettings></electricityMeter>";
}
std::string Pulse(const std::string& com) { return "<pulseElectricityMeter>" + com + "</pulseElectricityMeter>"; }

// Both numbers are padded with zeros to at least two digits and then joined, so 1 and 5 give 0105.
// Two is a minimum width and not a limit: 12 and 247 give 12247, and 100 and 1 give 10001.
TEST(XmlDataDeviceListTest, MakePhysicalIdPadsBothNumbers)
{
    const struct
    {
        int rs485Interface;
        int address;
        const char* expected;
    } cases[] = {{1, 5, "0105"}, {12, 247, "12247"}, {0, 0, "0000"}, {4, 31, "0431"}, {100, 1, "10001"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, XmlDataDeviceList::MakePhysicalId(c.rs485Interface, c.address))
            << c.rs485Interface << "," << c.address;
}

// A device enters the index when its record has communication parameters on an RS485 interface. Of
// the four devices in this input, just the first pcs qualifies.
TEST(XmlDataDeviceListTest, IndexHoldsTheSerialParametersOfRs485Devices)
{
    // The second pcs lacks pcsGeneral and the meter lacks alternatePcsSettings, so neither has
    // parameters to index. The battery does have an address, but it is a household device.
    auto devices = ParseDevices(
        "<pcsList><pcs><pcsGeneral><rs485Interface>1</rs485Interface><communicationAddress>5</communicationAddress>"
        "<timeout>1000</timeout><delimiterType>1</delimiterType><delimiterBytes>2</delimiterBytes></pcsGeneral></pcs>"
        "<pcs pcsName=\"NoGeneral\"/></pcsList>"
        "<electricityMeterList><electricityMeter meterName=\"NoSettings\"/></electricityMeterList>"
        "<storageBatteryDeviceList><storageBatteryDevice><communicationAddress>3</communicationAddress>"
        "</storageBatteryDevice></storageBatteryDeviceList>");
    ASSERT_TRUE(devices);
    // Interface 1 and address 5 from the input make the key 0105.
    auto info = devices->FindDeviceInfo("0105");
    ASSERT_TRUE(info);
    EXPECT_EQ(1000u, info->GetTimeout());
    EXPECT_EQ(1u, info->GetDelimiterType());
    EXPECT_EQ(2u, info->GetDelimiterBytes());
    // The input has no emergency stop mode, and a missing number reads as 0.
    EXPECT_EQ(0u, info->GetEmergencyStopMode());
    // Devices without communication parameters and household devices are
    // not indexed.
    EXPECT_EQ(1u, devices->GetDeviceIndex().size());
    // 0000 is the key that would appear if devices without parameters were indexed with zeros.
    // 0403 ends in the battery's address 3. 105 is the first pcs without its padding and shows
    // that the lookup needs the exact key.
    EXPECT_FALSE(devices->FindDeviceInfo("0000"));
    EXPECT_FALSE(devices->FindDeviceInfo("0403"));
    EXPECT_FALSE(devices->FindDeviceInfo("105"));
}

// When devices share a physical id, the index holds one of them. The kinds take precedence in the
// order pcs, weather sensor, electricity meter, pulse meter, with the later kind winning. Within
// one kind the later device wins.
TEST(XmlDataDeviceListTest, LaterKindOwnsASharedPhysicalId)
{
    struct Case
    {
        std::string inner;
        // Time-out of the device that must own the index entry in the end. The devices in a row
        // have different time-outs, so the number identifies the winner.
        uint32_t timeout;
    };
    // The first three rows compare neighbouring kinds, which together fix the whole order. The
    // last three stay within one kind and use interface 2 and address 3.
    const std::vector<Case> cases = {
        {"<pcsList>" + Pcs(Com(1, 1, 100)) + "</pcsList><weatherSensorList>" + Sensor(Com(1, 1, 200))
             + "</weatherSensorList>",
         200},
        {"<weatherSensorList>" + Sensor(Com(1, 1, 200)) + "</weatherSensorList><electricityMeterList>"
             + Meter(Com(1, 1, 300)) + "</electricityMeterList>",
         300},
        {"<electricityMeterList>" + Meter(Com(1, 1, 300)) + "</electricityMeterList><pulseElectricityMeterList>"
             + Pulse(Com(1, 1, 400)) + "</pulseElectricityMeterList>",
         400},
        // The order of the kinds counts, not the order of the lists in the file.
        {"<pulseElectricityMeterList>" + Pulse(Com(1, 1, 400)) + "</pulseElectricityMeterList><pcsList>"
             + Pcs(Com(1, 1, 100)) + "</pcsList>",
         400},
        {"<pcsList>" + Pcs(Com(2, 3, 100)) + Pcs(Com(2, 3, 150)) + "</pcsList>", 150},
        {"<weatherSensorList>" + Sensor(Com(2, 3, 210)) + Sensor(Com(2, 3, 220)) + "</weatherSensorList>", 220},
        // A second list of one kind replaces the first one.
        {"<pcsList>" + Pcs(Com(2, 3, 100)) + "</pcsList><pcsList>" + Pcs(Com(2, 3, 170)) + "</pcsList>", 170},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].inner);
        auto devices = ParseDevices(cases[i].inner);
        ASSERT_TRUE(devices);
        // One entry shows that the loser was overwritten and not stored beside the winner. It also
        // makes begin() on the next line valid to dereference, hence the assertion instead of an
        // expectation.
        ASSERT_EQ(1u, devices->GetDeviceIndex().size());
        auto info = devices->GetDeviceIndex().begin()->second;
        EXPECT_EQ(cases[i].timeout, info->GetTimeout());
    }
}

// Every range rule of the RS485 device records: the value read and whether
// the record's tag logs the given message.
TEST(XmlDataDeviceListTest, RangesAndReplacementValues)
{
    using Case = test::ReadCase<XmlDataDeviceList, long long>; // empty message: no out-of-range line at all
    using Getter = Case::Getter;
    // The getters walk from the list to one value of its first device. at(0) throws if the device
    // was dropped, so the test fails there instead of reading past the end of the list. The
    // sub-record has to be present in the row's XML, because the chain dereferences it.
    const Getter pcsTimeout = [](const XmlDataDeviceList& d) {
        return d.GetPcsList()->GetList().at(0)->GetPcsGeneral()->GetTimeout();
    };
    const Getter pcsBytes = [](const XmlDataDeviceList& d) {
        return d.GetPcsList()->GetList().at(0)->GetPcsGeneral()->GetDelimiterBytes();
    };
    // The number of MPPT ICs is checked for the pcs record alone; the time-out and the delimiter
    // bytes are checked for all four kinds.
    const Getter pcsMppt = [](const XmlDataDeviceList& d) {
        return d.GetPcsList()->GetList().at(0)->GetPcsGeneral()->GetNumberOfMpptIC();
    };
    const Getter sensorTimeout = [](const XmlDataDeviceList& d) { return d.GetWeatherSensorList()->GetList().at(0)->GetTimeout(); };
    const Getter sensorBytes = [](const XmlDataDeviceList& d) {
        return d.GetWeatherSensorList()->GetList().at(0)->GetDelimiterBytes();
    };
    // Reads through the alternate settings, so the meter rows need that element around their
    // value. The wrapper named meter below supplies it.
    const Getter meterTimeout = [](const XmlDataDeviceList& d) {
        return d.GetElectricityMeterList()->GetList().at(0)->GetAlternatePcsSettings()->GetTimeout();
    };
    const Getter meterBytes = [](const XmlDataDeviceList& d) {
        return d.GetElectricityMeterList()->GetList().at(0)->GetAlternatePcsSettings()->GetDelimiterBytes();
    };
    const Getter pulseTimeout = [](const XmlDataDeviceList& d) {
        return d.GetPulseElectricityMeterList()->GetList().at(0)->GetTimeout();
    };
    const Getter pulseBytes = [](const XmlDataDeviceList& d) {
        return d.GetPulseElectricityMeterList()->GetList().at(0)->GetDelimiterBytes();
    };
    // These wrappers put one value into the smallest document that holds a single device of the
    // kind, which keeps every other field at its missing state.
    const auto pcs = [](const std::string& inner) { return "<pcsList><pcs><pcsGeneral>" + inner + "</pcsGeneral></pcs></pcsList>"; };
    const auto sensor = [](const std::string& inner) {
        return "<weatherSensorList><weatherSensor>" + inner + "</weatherSensor></weatherSensorList>";
    };
    const auto meter = [](const std::string& inner) {
        return "<electricityMeterList><electricityMeter><alternatePcsSettings>" + inner
            + "</alternatePcsSettings></electricityMeter></electricityMeterList>";
    };
    const auto pulse = [](const std::string& inner) {
        return "<pulseElectricityMeterList><pulseElectricityMeter>" + inner + "</pulseElectricityMeter></pulseElectricityMeterList>";
    };
    // The shared messages begin with a space because a row puts the record's tag in front. Each of
    // the four kinds logs under its own tag, so a row also proves which record did the check.
    const std::string timeoutMsg = " timeout_ value is out of range.";
    const std::string bytesMsg = " delimiter_bytes_ value is out of range.";
    const std::string mpptMsg = "XmlDataPcsAttributeList number_of_mppt_ic_ value is out of range.";
    const std::string pcsTag = "XmlDataPcsAttributeList";
    const std::string sensorTag = "XmlDataWeatherSensorAttributeList";
    const std::string meterTag = "XmlDataElectricityMeterAttributeList";
    const std::string pulseTag = "XmlDataPulseElectricityMeterAttributeList";
    // Rows sit on both sides of a limit. A time-out of 99999 is kept while 100000 and -1 become 0
    // with a message; 16 delimiter bytes are kept while 17 becomes 0. The number of MPPT ICs is
    // kept from 1 to 255, and 0 or 256 is replaced by 1. An empty element is not a range error: it
    // reads as 0 without a message, even for the MPPT number, whose replacement would be 1.
    const std::vector<Case> cases = {
        {pcs("<timeout>99999</timeout>"), pcsTimeout, 99999, ""},
        {pcs("<timeout>100000</timeout>"), pcsTimeout, 0, pcsTag + timeoutMsg},
        {pcs("<timeout>-1</timeout>"), pcsTimeout, 0, pcsTag + timeoutMsg},
        {pcs("<timeout></timeout>"), pcsTimeout, 0, ""},
        {pcs("<delimiterBytes>16</delimiterBytes>"), pcsBytes, 16, ""},
        {pcs("<delimiterBytes>17</delimiterBytes>"), pcsBytes, 0, pcsTag + bytesMsg},
        {pcs("<delimiterBytes>-2</delimiterBytes>"), pcsBytes, 0, pcsTag + bytesMsg},
        {pcs("<numberOfMpptIC>0</numberOfMpptIC>"), pcsMppt, 1, mpptMsg},
        {pcs("<numberOfMpptIC>256</numberOfMpptIC>"), pcsMppt, 1, mpptMsg},
        {pcs("<numberOfMpptIC>255</numberOfMpptIC>"), pcsMppt, 255, ""},
        {pcs("<numberOfMpptIC>1</numberOfMpptIC>"), pcsMppt, 1, ""},
        {pcs("<numberOfMpptIC></numberOfMpptIC>"), pcsMppt, 0, ""},
        {sensor("<timeout>99999</timeout>"), sensorTimeout, 99999, ""},
        {sensor("<timeout>100000</timeout>"), sensorTimeout, 0, sensorTag + timeoutMsg},
        {sensor("<delimiterBytes>17</delimiterBytes>"), sensorBytes, 0, sensorTag + bytesMsg},
        {meter("<timeout>-5</timeout>"), meterTimeout, 0, meterTag + timeoutMsg},
        {meter("<timeout>500</timeout>"), meterTimeout, 500, ""},
        {meter("<delimiterBytes>17</delimiterBytes>"), meterBytes, 0, meterTag + bytesMsg},
        {pulse("<timeout>100000</timeout>"), pulseTimeout, 0, pulseTag + timeoutMsg},
        {pulse("<delimiterBytes>16</delimiterBytes>"), pulseBytes, 16, ""},
        {pulse("<delimiterBytes>17</delimiterBytes>"), pulseBytes, 0, pulseTag + bytesMsg},
    };
    // The checker receives ParseDevices to turn a row's XML into records. The last argument is the
    // log text that must be absent for rows with an empty message.
    test::CheckReadCases(cases, ParseDevices, "out of range");
}

TEST(XmlDataDeviceListTest, RatingsKeepThreeDecimals)
{
    using Case = test::ReadCase<XmlDataDeviceList, std::string>; // empty message: no line
    using Getter = Case::Getter;
    // The getters return the stored text and not a number, so the rows compare the exact spelling,
    // trailing zeros included.
    const Getter pcsRated = [](const XmlDataDeviceList& d) {
        return d.GetPcsList()->GetList().at(0)->GetPcsGeneral()->GetRatedOutput();
    };
    const Getter pcsSolar = [](const XmlDataDeviceList& d) {
        return d.GetPcsList()->GetList().at(0)->GetPcsGeneral()->GetSolarBatteryPower();
    };
    const Getter meterRated = [](const XmlDataDeviceList& d) {
        return d.GetElectricityMeterList()->GetList().at(0)->GetAlternatePcsSettings()->GetRatedOutput();
    };
    const Getter meterSolar = [](const XmlDataDeviceList& d) {
        return d.GetElectricityMeterList()->GetList().at(0)->GetAlternatePcsSettings()->GetSolarBatteryPower();
    };
    const auto pcs = [](const std::string& inner) { return "<pcsList><pcs><pcsGeneral>" + inner + "</pcsGeneral></pcs></pcsList>"; };
    const auto meter = [](const std::string& inner) {
        return "<electricityMeterList><electricityMeter><alternatePcsSettings>" + inner
            + "</alternatePcsSettings></electricityMeter></electricityMeterList>";
    };
    // The messages carry no tag here. The rows add the pcs or the meter tag, since both records
    // apply the same rule under their own names.
    const std::string ratedMsg = "The number of significant digits in rated_output is 3";
    const std::string solarMsg = "The number of significant digits in solar_battery_power is 3";
    // A rewritten text has six decimals, while a kept one stays as typed: 5.5 remains 5.5 and an
    // empty text remains empty. A rewrite also drops a unit, as 12.0001kW becomes 12.000000. The
    // fourth decimal decides between the two meter rows: 3.14159 is kept, 3.14149 becomes
    // 3.141000. A small value can vanish, as 0.0004 becomes 0.000000.
    const std::vector<Case> cases = {
        {pcs("<ratedOutput>1.2344</ratedOutput>"), pcsRated, "1.234000", "XmlDataPcsAttributeList " + ratedMsg},
        {pcs("<ratedOutput>1.2346</ratedOutput>"), pcsRated, "1.2346", ""},
        {pcs("<ratedOutput>5.5</ratedOutput>"), pcsRated, "5.5", ""},
        {pcs("<ratedOutput>49.125</ratedOutput>"), pcsRated, "49.125", ""},
        {pcs("<ratedOutput>100</ratedOutput>"), pcsRated, "100", ""},
        {pcs("<ratedOutput></ratedOutput>"), pcsRated, "", ""},
        {pcs("<ratedOutput>12.0001kW</ratedOutput>"), pcsRated, "12.000000", "XmlDataPcsAttributeList " + ratedMsg},
        {pcs("<solarBatteryPower>2.71828</solarBatteryPower>"), pcsSolar, "2.718000", "XmlDataPcsAttributeList " + solarMsg},
        {pcs("<solarBatteryPower>2.7186</solarBatteryPower>"), pcsSolar, "2.7186", ""},
        {meter("<ratedOutput>3.14159</ratedOutput>"), meterRated, "3.14159", ""},
        {meter("<ratedOutput>3.14149</ratedOutput>"), meterRated, "3.141000", "XmlDataElectricityMeterAttributeList " + ratedMsg},
        {meter("<solarBatteryPower>0.0004</solarBatteryPower>"), meterSolar, "0.000000",
         "XmlDataElectricityMeterAttributeList " + solarMsg},
        {meter("<solarBatteryPower>0</solarBatteryPower>"), meterSolar, "0", ""},
    };
    test::CheckReadCases(cases, ParseDevices, "significant digits");
}

// Covers the attributes of a pcs and of its connected devices. The type flag is false for the text
// 0 and true for the other inputs tried, among them an empty or missing attribute.
TEST(XmlDataDeviceListTest, PcsTypeAndConnectedDevices)
{
    const struct
    {
        // The leading space lets the text be appended straight to the element name; the empty
        // string stands for a pcs without the attribute.
        const char* attribute;
        bool pcsType;
    } types[] = {{" pcsType=\"0\"", false}, {" pcsType=\"1\"", true}, {" pcsType=\"2\"", true}, {"", true}, {" pcsType=\"\"", true}};
    for (const auto& t : types) {
        auto devices = ParseDevices(std::string("<pcsList><pcs") + t.attribute + "/></pcsList>");
        ASSERT_TRUE(devices);
        EXPECT_EQ(t.pcsType, devices->GetPcsList()->GetList().at(0)->GetPcsType()) << t.attribute;
    }

    // 64 characters is the longest name accepted without a message, and 65 is the first length
    // that is logged.
    const std::string name64(64, 'n');
    const std::string name65(65, 'n');
    // Created before the parse so that the message about the long name is captured.
    LogCapture log;
    // The children differ in which attributes they have, and the second one is called other on
    // purpose. The second pcs has no connected devices, and the note after it is not a device at
    // all.
    auto devices = ParseDevices(
        "<pcsList><pcs pcsName=\"PCS-1\" manufacturer=\"M\" model=\"X\" serial=\"S1\"><connectedDeviceList>"
        "<connectedDevice kind=\"string\" enabled=\"1\" name=\"" + name64 + "\" serial=\"A\" deviceNumber=\"3\"/>"
        "<other enabled=\"0\" name=\"" + name65 + "\"/>"
        "<connectedDevice deviceNumber=\"\"/>"
        "</connectedDeviceList></pcs><pcs pcsName=\"PCS-2\"/><note/></pcsList>");
    ASSERT_TRUE(devices);
    const auto& list = devices->GetPcsList()->GetList();
    // The note element is skipped, which leaves the two pcs entries in file order.
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("PCS-1", list[0]->GetPcsName());
    EXPECT_EQ("M", list[0]->GetManufacturer());
    EXPECT_EQ("X", list[0]->GetModel());
    EXPECT_EQ("S1", list[0]->GetSerial());
    EXPECT_FALSE(list[0]->GetPcsGeneral());
    // The list comes back as a pointer that is null when the element is missing, as for PCS-2
    // further down, so it has to be tested before use.
    const auto* connected = list[0]->GetConnectedDeviceList();
    ASSERT_TRUE(connected);
    // Three entries, because the element called other counts too: children are taken here whatever
    // their name, unlike in the device lists.
    ASSERT_EQ(3u, connected->size());
    EXPECT_EQ("string", (*connected)[0]->GetKind());
    // The attribute reads inverted: enabled="1" gives false, enabled="0" gives true, and a missing
    // attribute gives true as well.
    EXPECT_FALSE((*connected)[0]->IsEnabled());
    EXPECT_EQ(name64, (*connected)[0]->GetName());
    EXPECT_EQ("A", (*connected)[0]->GetSerial());
    EXPECT_EQ(3, (*connected)[0]->GetDeviceNumber());
    EXPECT_TRUE((*connected)[1]->IsEnabled());
    // The length check on this name just logs. The 65 characters are stored in full, not cut or
    // cleared.
    EXPECT_EQ(name65, (*connected)[1]->GetName());
    EXPECT_TRUE((*connected)[2]->IsEnabled());
    EXPECT_EQ(0, (*connected)[2]->GetDeviceNumber());
    EXPECT_FALSE(list[1]->GetConnectedDeviceList());
    const std::string text = log.Text();
    const std::string message = "XmlDataPcsAttributeList name_ length is out of range.";
    // An assertion, since the next line searches on from the position found here.
    ASSERT_NE(std::string::npos, text.find(message)) << text;
    // Searches again from one character after the first match. Finding nothing proves that the
    // message was logged once, so the 64-character name did not cause it.
    EXPECT_EQ(std::string::npos, text.find(message, text.find(message) + 1)) << "only the 65-character name";
}

// The number at the start of the text is used and the rest ignored, so 3.5V gives 3.5. Leading
// blanks and exponents are accepted. Text without a leading number, such as abc or an empty
// element, gives 0.
TEST(XmlDataDeviceListTest, SensitivityCoefficientReadsTheLeadingNumber)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {{"0.85", 0.85}, {"1.5e-1", 0.15}, {" 2.5", 2.5}, {"3.5V", 3.5}, {"", 0.0}, {"abc", 0.0}};
    for (const auto& c : cases) {
        // The other sensor fields are filled as well, to show that an unreadable coefficient
        // neither drops the sensor nor disturbs its neighbours.
        auto devices = ParseDevices(std::string("<weatherSensorList><weatherSensor sensorName=\"P\" type=\"2\" serial=\"S\">"
                                                "<sensitivityCoefficient>")
                                    + c.text + "</sensitivityCoefficient><moduleField>4</moduleField></weatherSensor></weatherSensorList>");
        ASSERT_TRUE(devices) << c.text;
        const auto& sensor = devices->GetWeatherSensorList()->GetList().at(0);
        // Compares with the small tolerance for floating-point rounding, as 1.5e-1 and 0.15 need
        // not come from the same calculation. The brackets in the message make blanks visible.
        EXPECT_DOUBLE_EQ(c.expected, sensor->GetSensitivityCoefficient()) << "[" << c.text << "]";
        EXPECT_EQ("P", sensor->GetSensorName());
        EXPECT_EQ(2, sensor->GetType());
        EXPECT_EQ(4, sensor->GetModuleField());
    }
}

// A list takes the children that carry its own item name and skips the rest. The test also
// separates a list that is present but empty from one that is missing.
TEST(XmlDataDeviceListTest, ListsKeepOnlyTheirItems)
{
    // Four lists contain a foreign item: a battery among the ecoCute devices, a smart meter among
    // the solar devices, a pulse meter among the electricity meters, and a pcs among the weather
    // sensors.
    auto devices = ParseDevices(
        "<ecoCuteDeviceList><storageBatteryDevice deviceName=\"Wrong\"/></ecoCuteDeviceList>"
        "<storageBatteryDeviceList><storageBatteryDevice deviceName=\"B1\" model=\"SB\"><replace></replace>"
        "<enable_summary>1</enable_summary><communicationAddress>2</communicationAddress>"
        "<serialNumber>SN1</serialNumber></storageBatteryDevice>"
        "<storageBatteryDevice deviceName=\"B2\"><replace>1</replace><serialNumber></serialNumber></storageBatteryDevice>"
        "</storageBatteryDeviceList>"
        "<houseHoldSolarPowerGenerationDeviceList><houseHoldSolarPowerGenerationDevice deviceName=\"H1\" model=\"HS\">"
        "<communicationAddress>3</communicationAddress><serialNumber>HS1</serialNumber>"
        "<virtualPcsInterface>4</virtualPcsInterface><virtualPcsCommunicationAddress>7</virtualPcsCommunicationAddress>"
        "</houseHoldSolarPowerGenerationDevice><smartMeterDevice/></houseHoldSolarPowerGenerationDeviceList>"
        "<electricityMeterList><pulseElectricityMeter/><electricityMeter meterName=\"M1\" use=\"2\" model=\"AIPCS\" serial=\"\"/>"
        "</electricityMeterList>"
        "<weatherSensorList><pcs/></weatherSensorList>");
    ASSERT_TRUE(devices);
    // A list element without usable items still gives a list object, which is empty. A missing
    // list element gives null, so code that reads a list has to handle both.
    ASSERT_TRUE(devices->GetEcoCuteDeviceList());
    EXPECT_TRUE(devices->GetEcoCuteDeviceList()->GetList().empty());
    // The misplaced items must not create the list they would belong to, so these three stay null.
    EXPECT_FALSE(devices->GetSmartMeterDeviceList());
    EXPECT_FALSE(devices->GetPcsList());
    EXPECT_FALSE(devices->GetPulseElectricityMeterList());
    EXPECT_TRUE(devices->GetWeatherSensorList()->GetList().empty());

    const auto& batteries = devices->GetStorageBatteryDeviceList()->GetList();
    ASSERT_EQ(2u, batteries.size());
    EXPECT_EQ("B1", batteries[0]->GetDeviceName());
    EXPECT_EQ("SB", batteries[0]->GetModel());
    // An empty replace element reads as 0, the second battery's 1 as 1.
    EXPECT_EQ(0, batteries[0]->GetReplace());
    EXPECT_EQ(1, batteries[0]->GetEnableSummary());
    EXPECT_EQ(2, batteries[0]->GetCommunicationAddress());
    EXPECT_EQ("SN1", batteries[0]->GetSerialNumber());
    EXPECT_EQ(1, batteries[1]->GetReplace());
    EXPECT_EQ("", batteries[1]->GetSerialNumber());

    const auto& solar = devices->GetHouseHoldSolarPowerGenerationDeviceList()->GetList();
    ASSERT_EQ(1u, solar.size());
    EXPECT_EQ("H1", solar[0]->GetDeviceName());
    EXPECT_EQ(3, solar[0]->GetCommunicationAddress());
    EXPECT_EQ("HS1", solar[0]->GetSerialNumber());
    EXPECT_EQ(4, solar[0]->GetVirtualPcsInterface());
    EXPECT_EQ(7, solar[0]->GetVirtualPcsCommunicationAddress());

    const auto& meters = devices->GetElectricityMeterList()->GetList();
    // The pulse meter in front was skipped, so M1 is at index 0.
    ASSERT_EQ(1u, meters.size());
    EXPECT_EQ("M1", meters[0]->GetMeterName());
    EXPECT_EQ(2, meters[0]->GetUse());
    EXPECT_EQ("AIPCS", meters[0]->GetModel());
    // A meter without alternatePcsSettings is kept, with a null pointer for the settings.
    EXPECT_FALSE(meters[0]->GetAlternatePcsSettings());

    // Element names are case-sensitive: with a small l in the root name, Parse returns null.
    XmlNodePtr other = ParseXml("<devicelist/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(XmlDataDeviceList::Parse(*other));
}

// Household devices are registered with the names, models and serials they
// report; one that could not be written back would break the settings file.
TEST(XmlDataDeviceListTest, EntriesWithUnwritableTextsAreRefused)
{
    // Builds the nodes directly, because an XML parser would reject these bytes before any record
    // saw them. AddChild takes ownership and hands back a plain pointer, which stays valid as long
    // as the root lives. The good entry comes first so that a refusal can be seen to affect the
    // bad one alone.
    const auto makeTree = [](const std::string& list, const std::string& item, const std::string& attribute,
                             const std::string& serial) {
        auto root = std::make_unique<XmlNode>("deviceList");
        auto* listNode = root->AddChild(std::make_unique<XmlNode>(list));
        auto* good = listNode->AddChild(std::make_unique<XmlNode>(item));
        // Electricity meters carry their name in meterName, the household devices in deviceName.
        good->SetAttribute(item == "electricityMeter" ? "meterName" : "deviceName", "Good");
        auto* bad = listNode->AddChild(std::make_unique<XmlNode>(item));
        bad->SetAttribute(item == "electricityMeter" ? "meterName" : "deviceName", attribute);
        // An empty serial means that no serialNumber child is added, so such a row has its name as
        // the one bad text.
        if (!serial.empty())
            bad->AddChild(std::make_unique<XmlNode>("serialNumber"))->SetValue(serial);
        return root;
    };
    // Holds the control character 0x02, which XML 1.0 does not allow. The escape ends before the
    // N, as N is not a hexadecimal digit.
    const std::string control("Bad\x02Name");
    // 0xC3 opens a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to 0xBF. The
    // bracket is 0x28, so the sequence is broken.
    const std::string notUtf8("Bad\xC3(");
    const struct
    {
        std::string list;
        std::string item;
        std::string attribute;
        std::string serial;
        // Name of the refused attribute or child as it ends the log message, brackets included.
        std::string field;
    } cases[] = {
        {"storageBatteryDeviceList", "storageBatteryDevice", control, "", "[deviceName]"},
        {"smartMeterDeviceList", "smartMeterDevice", "Fine", notUtf8, "[serialNumber]"},
        {"ecoCuteDeviceList", "ecoCuteDevice", notUtf8, "", "[deviceName]"},
        {"houseHoldSolarPowerGenerationDeviceList", "houseHoldSolarPowerGenerationDevice", "Fine", control, "[serialNumber]"},
        {"electricityMeterList", "electricityMeter", control, "", "[meterName]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.list);
        auto tree = makeTree(c.list, c.item, c.attribute, c.serial);
        LogCapture log;
        auto devices = XmlDataDeviceList::Parse(*tree);
        ASSERT_TRUE(devices);
        size_t kept = 0;
        // Each list has its own accessor, hence the chain. A row for another list needs its own
        // branch, because the final else reads the electricity meters for any other name.
        if (c.list == "storageBatteryDeviceList")
            kept = devices->GetStorageBatteryDeviceList()->GetList().size();
        else if (c.list == "smartMeterDeviceList")
            kept = devices->GetSmartMeterDeviceList()->GetList().size();
        else if (c.list == "ecoCuteDeviceList")
            kept = devices->GetEcoCuteDeviceList()->GetList().size();
        else if (c.list == "houseHoldSolarPowerGenerationDeviceList")
            kept = devices->GetHouseHoldSolarPowerGenerationDeviceList()->GetList().size();
        else
            kept = devices->GetElectricityMeterList()->GetList().size();
        // The entry named Good remains and the other is dropped whole, not kept with an emptied
        // text.
        EXPECT_EQ(1u, kept);
        EXPECT_TRUE(log.Contains("Text cannot be written to the settings file. " + c.field)) << log.Text();
    }
}

} // namespace
} // namespace tarn
