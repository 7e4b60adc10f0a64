/*
 * Checks how channel records and their device records are built from two sources: channel elements
 * of the settings, and the text parameters of a command together with a device definition. Each
 * record is flattened into one line of text by DescribeChannel and Describe, so a single
 * comparison covers the fields and a refused record reads "none". The settings tests call
 * LoadPlantSettings first, because it installs the definition files that the addresses name and
 * fills the shared SystemSettingXmlManager. The command tests pass their definition in directly
 * and need neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_list.h"
#include "rs485/logging_info_channel.h"
#include "rs485/rs485_test_support.h"

namespace tarn {
namespace test {
namespace {

// The plant settings fixture in force, with the definitions it names
// installed from the device fixtures (TarnMeterPLS2 stays missing).
void LoadPlantSettings()
{
    // One fixture may be installed under several names: both TP55K and TP100N are served by the
    // RTU fixture, since the tests need the named file to exist rather than to differ.
    InstallDefinition(kRtuPcsFixture, "TarnPowerTP55K.xml");
    InstallDefinition(kAsciiSensorFixture, "TarnSensorPY33.xml");
    InstallDefinition(kTcpMeterFixture, "TarnMeterTM3P.xml");
    InstallDefinition(kRtuPcsFixture, "TarnPowerTP100N.xml");
    // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper returns
    // void. It ends the helper only, not the test that called it.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseText(ReadTextFile(FixturePath("config/SystemSetting.xml")))));
}

// Finds a channel of the loaded settings by its number, not by its position in the list. Gives
// null when the number is absent, so callers check before they dereference.
std::shared_ptr<const XmlDataChannel> PlantChannel(int number)
{
    for (const auto& channel : SystemSettingXmlManager::GetInstance()->GetChannelList()->GetChannelList()) {
        if (channel->GetNo() == number) {
            return channel;
        }
    }
    return nullptr;
}

// Gives null when the text is not readable as XML, or whatever Parse returns for the element, so a
// malformed test text fails at the caller's assertion.
std::unique_ptr<XmlDataChannel> ChannelOf(const std::string& xml)
{
    const auto node = XmlNode::ParseText(xml);
    return node ? XmlDataChannel::Parse(*node) : nullptr;
}

// One address element of a channel text.
std::string Address(int no, const std::string& extra, const std::string& file = "TarnPowerTP55K",
                    const std::string& comEnabled = "1")
{
    return "<address no=\"" + std::to_string(no) + "\"><deviceSettingFile>" + file +
           "</deviceSettingFile><comEnabled>" + comEnabled + "</comEnabled>" + extra + "</address>";
}

// The reception interval is fixed at 7, which the records show as 7000ms. The subnet is only a
// text prefix and has to bring its own trailing dot.
std::string Channel(int no, int baud, const std::string& subnet, const std::string& addresses)
{
    return "<channel no=\"" + std::to_string(no) + "\"><baudRate>" + std::to_string(baud) +
           "</baudRate><receptionInterval>7</receptionInterval><ipAddressSubnetAddress>" + subnet +
           "</ipAddressSubnetAddress><addressList>" + addresses + "</addressList></channel>";
}

// The fields keep a fixed order, since expected records are compared as whole strings. "line" is
// data bits, stop bits and parity as codes; "every" is interval and unit; the two digits after
// "on" are measurement, then error reporting. The last word tells whether a device operation is
// attached.
std::string Describe(const LoggingInfoDevice& d)
{
    std::string ignored;
    for (int id : d.GetIgnoredMeasurements()) {
        // Each id is followed by a comma, the last one too, so a list of two reads
        // "101100,101101,".
        ignored += std::to_string(id) + ",";
    }
    return d.GetPhysicalId() + " a" + std::to_string(d.GetRs485Address()) + " m" +
           std::to_string(d.GetModbusAddress()) + " id" + std::to_string(d.GetDeviceId()) + " wait" +
           std::to_string(d.GetErrorWaitingTime()) + " [" + d.GetDeviceName() + "] line" +
           std::to_string(d.GetDataBitsCode()) + "/" + std::to_string(d.GetStopBitsCode()) + "/" +
           std::to_string(d.GetParityCode()) + " to" + std::to_string(d.GetResponseTimeout()) + " delim" +
           std::to_string(d.GetDelimiterType()) + "/" + std::to_string(d.GetByteAfterDelimiter()) + " ch" +
           std::to_string(d.GetChannelNumber()) + " every" + std::to_string(d.GetComInterval()) + "/" +
           std::to_string(d.GetComIntervalUnit()) + " stop" + std::to_string(d.GetEmergencyStopMode()) + " ip[" +
           d.GetIpAddress() + "]:" + std::to_string(d.GetTcpPort()) + " unit" + std::to_string(d.GetUnitId()) +
           " ignore[" + ignored + "] on" + std::to_string(d.IsMeasurementEnabled()) +
           std::to_string(d.IsErrorReportingEnabled()) + (d.GetDeviceOperation() ? " def" : " nodef");
}

std::string DescribeChannel(const std::unique_ptr<LoggingInfoChannel>& channel)
{
    // A null record is a normal result here: the create functions give one when no usable device
    // is left or an input is refused.
    if (!channel) {
        return "none";
    }
    std::string text = "ch" + std::to_string(channel->GetChannelNumber()) + " baud" +
                       std::to_string(channel->GetBaudRateCode()) + " " + std::to_string(channel->GetInterval()) +
                       "ms kind" + std::to_string(channel->GetAccessKind());
    for (const auto& device : channel->GetDevices()) {
        text += " | " + Describe(*device);
    }
    return text;
}

TEST(LoggingInfoChannelTest, RecordsFromThePlantSettings)
{
    LoadPlantSettings();
    struct Case
    {
        int channel;
        bool pcsOnly;
        std::string record;
    };
    // Both create functions run over the same channels. With pcsOnly, channel 1 loses its
    // pyranometer and keeps the two PCS devices, while channel 2 holds just a meter and so gives
    // no record at all. Physical ids join channel and address as two digits each: channel 1,
    // address 5 is 0105.
    const std::vector<Case> cases = {
        {1, false,
         "ch1 baud3 10000ms kind1"
         " | 0101 a1 m1 id1 wait60000 [PCS-1] line3/0/255 to1000 delim1/2 ch1 every1/1 stop0 ip[]:0 unit0"
         " ignore[101100,101101,] on11 def"
         " | 0102 a2 m2 id2 wait60000 [PCS-2] line3/0/255 to1000 delim1/2 ch1 every1/1 stop0 ip[]:0 unit0 ignore[]"
         " on11 def"
         " | 0105 a5 m5 id3 wait120000 [Pyranometer] line3/0/255 to800 delim0/0 ch1 every1/1 stop0 ip[]:0 unit0"
         " ignore[] on10 def"},
        {1, true,
         "ch1 baud3 10000ms kind1"
         " | 0101 a1 m1 id1 wait60000 [PCS-1] line3/0/255 to1000 delim1/2 ch1 every1/1 stop0 ip[]:0 unit0"
         " ignore[101100,101101,] on11 def"
         " | 0102 a2 m2 id2 wait60000 [PCS-2] line3/0/255 to1000 delim1/2 ch1 every1/1 stop0 ip[]:0 unit0 ignore[]"
         " on11 def"},
        // The load meter's definition file is missing: only the grid meter.
        {2, false,
         "ch2 baud4 5000ms kind1"
         " | 0201 a1 m1 id4 wait30000 [GridMeter] line3/0/0 to500 delim0/0 ch2 every1/0 stop0 ip[]:0 unit0 ignore[]"
         " on11 def"},
        {2, true, "none"},
        {3, false,
         "ch3 baud255 10000ms kind2"
         " | 0301 a1 m1 id6 wait60000 [PCS-TCP] line0/0/0 to3000 delim0/0 ch3 every1/1 stop0 ip[192.168.10.50]:502"
         " unit1 ignore[] on11 def"},
        // The ECHONET Lite channel never gives a record.
        {4, false, "none"},
        {4, true, "none"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto channel = PlantChannel(cases[i].channel);
        // Separates a channel that is absent from the fixture from one that exists but gives no
        // record.
        ASSERT_TRUE(channel) << i;
        const auto record = cases[i].pcsOnly ? LoggingInfoChannel::CreatePcsFromXmlDataChannel(*channel)
                                             : LoggingInfoChannel::CreateFromXmlDataChannel(*channel);
        EXPECT_EQ(DescribeChannel(record), cases[i].record) << i;
    }
    // Channel 1 was found in the loop above, so the result can be dereferenced directly.
    const auto first = LoggingInfoChannel::CreateFromXmlDataChannel(*PlantChannel(1));
    ASSERT_TRUE(first);
    // The first id is in the device's ignore list shown in the record, the second is not.
    EXPECT_TRUE(first->GetDevices()[0]->IsIgnoredMeasurement(101101));
    EXPECT_FALSE(first->GetDevices()[0]->IsIgnoredMeasurement(111202));
    // The operation's key equals the physical id of its device.
    EXPECT_EQ(first->GetDevices()[0]->GetDeviceOperation()->GetKey(), "0101");
}

TEST(LoggingInfoChannelTest, RecordsFromChannelTexts)
{
    LoadPlantSettings();
    struct Case
    {
        const char* what;
        std::string channel;
        std::string record;
    };
    // The baud rate code selects the kind. Codes 3 and 5 give serial records of kind 1; 254, 255
    // and the unknown 6 give kind 2. The port follows the code too: 502 for 255, 16001 for 254 and
    // 0 for 6. Absent elements read as 0 or empty: the line is 0/0/0 although the attached
    // definition has defaults of its own, so a settings record does not fall back on them.
    const std::vector<Case> cases = {
        {"Modbus TCP channel", Channel(6, 0xFF, "192.0.2.", Address(1, "<ipAddressHostAddress>20</ipAddressHostAddress>")),
         "ch6 baud255 7000ms kind2 | 0601 a1 m0 id0 wait0 [] line0/0/0 to0 delim0/0 ch6 every0/0 stop0"
         " ip[192.0.2.20]:502 unit0 ignore[] on00 def"},
        {"network channel", Channel(6, 0xFE, "10.1.", Address(9, "<ipAddressHostAddress>7</ipAddressHostAddress>")),
         "ch6 baud254 7000ms kind2 | 0609 a9 m0 id0 wait0 [] line0/0/0 to0 delim0/0 ch6 every0/0 stop0"
         " ip[10.1.7]:16001 unit0 ignore[] on00 def"},
        {"serial code 5", Channel(6, 5, "10.1.", Address(2, "<deviceId>x</deviceId>")),
         "ch6 baud5 7000ms kind1 | 0602 a2 m0 id0 wait0 [] line0/0/0 to0 delim0/0 ch6 every0/0 stop0 ip[]:0"
         " unit0 ignore[] on00 def"},
        {"unknown code is a network channel", Channel(6, 6, "", Address(2, "")),
         "ch6 baud6 7000ms kind2 | 0602 a2 m0 id0 wait0 [] line0/0/0 to0 delim0/0 ch6 every0/0 stop0 ip[]:0"
         " unit0 ignore[] on00 def"},
        {"disabled address skipped", Channel(6, 3, "", Address(1, "", "TarnPowerTP55K", "0") + Address(2, "")),
         "ch6 baud3 7000ms kind1 | 0602 a2 m0 id0 wait0 [] line0/0/0 to0 delim0/0 ch6 every0/0 stop0 ip[]:0"
         " unit0 ignore[] on00 def"},
        {"every address disabled", Channel(6, 3, "", Address(1, "", "TarnPowerTP55K", "0")), "none"},
        {"definition missing", Channel(6, 3, "", Address(1, "", "NoSuchFile")), "none"},
        {"no addresses", Channel(6, 3, "", ""), "none"},
        {"channel 4 with addresses", Channel(4, 3, "", Address(1, "")), "none"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto channel = ChannelOf(cases[i].channel);
        ASSERT_TRUE(channel) << i;
        EXPECT_EQ(DescribeChannel(LoggingInfoChannel::CreateFromXmlDataChannel(*channel)), cases[i].record)
            << i << " " << cases[i].what;
    }
}

// A second address with the same number used to give two devices one slot.
TEST(LoggingInfoChannelTest, ASecondAddressOfOneNumberIsSkipped)
{
    LoadPlantSettings();
    // Address 4 follows the repeated pair to show that the skip drops one element and does not end
    // the walk.
    const auto channel = ChannelOf(Channel(6, 3, "",
                                           Address(3, "<deviceName>first</deviceName>") +
                                               Address(3, "<deviceName>second</deviceName>") + Address(4, "")));
    ASSERT_TRUE(channel);
    // Has to exist before the record is built, as the messages checked below are written during
    // that call.
    LogCapture log;
    const auto record = LoggingInfoChannel::CreateFromXmlDataChannel(*channel);
    ASSERT_TRUE(record);
    // Stops the test on a wrong count before the elements are indexed.
    ASSERT_EQ(record->GetDevices().size(), 2u);
    // The first of two equal addresses wins; the later one is dropped with a warning.
    EXPECT_EQ(record->GetDevices()[0]->GetDeviceName(), "first");
    EXPECT_EQ(record->GetDevices()[1]->GetRs485Address(), 4);
    EXPECT_TRUE(log.Contains("[WARN] LoggingInfoChannel Address given twice, skipped [6] [3]")) << log.Text();
    EXPECT_TRUE(log.Contains("LoggingInfoDevice Load [0603] [TarnPowerTP55K] [first]")) << log.Text();
}

TEST(LoggingInfoChannelTest, RecordsFromCommandParameters)
{
    // Declared outside the loop so that the directory outlives the definitions made in it.
    TempDir dir;
    struct Case
    {
        const char* what;
        std::string defaults;  // "lggrdev:DefaultParams" children; "-" none
        std::string channel;
        std::string address;
        std::string modbus;
        std::string record;
    };
    // The shared ending fits only channel 1 with no interval and no stop mode; other cases write
    // theirs out.
    const std::string tail = " ch1 every0/0 stop0 ip[]:0 unit0 ignore[] on00 def";
    // Data bits 8 and 7 give codes 3 and 2, anything else 0. Stop bits 1.5 and 2 give 1 and 2,
    // anything else 0. Parity Odd is 1, Even 0, and None, unknown or absent 255. Interval 1000ms,
    // wait 1000000 and timeout 500 are the same in each record. A bad channel number or an address
    // outside 1 to 31 refuses the record, while a bad Modbus address only becomes 0.
    const std::vector<Case> cases = {
        {"8, 1.5, Odd",
         "<lggrdev:DataBits>8</lggrdev:DataBits><lggrdev:StopBits>1.5</lggrdev:StopBits>"
         "<lggrdev:Parity>Odd</lggrdev:Parity>",
         "1", "5", "7", "ch1 baud3 1000ms kind1 | 0105 a5 m7 id0 wait1000000 [] line3/1/1 to500 delim0/0" + tail},
        {"7, 2, None",
         "<lggrdev:DataBits>7</lggrdev:DataBits><lggrdev:StopBits>2</lggrdev:StopBits>"
         "<lggrdev:Parity>None</lggrdev:Parity>",
         "1", "5", "7", "ch1 baud3 1000ms kind1 | 0105 a5 m7 id0 wait1000000 [] line2/2/255 to500 delim0/0" + tail},
        {"Even, unknown stop bits, no data bits",
         "<lggrdev:DataBits>x</lggrdev:DataBits><lggrdev:StopBits>3</lggrdev:StopBits>"
         "<lggrdev:Parity>Even</lggrdev:Parity>",
         "1", "5", "7", "ch1 baud3 1000ms kind1 | 0105 a5 m7 id0 wait1000000 [] line0/0/0 to500 delim0/0" + tail},
        {"unknown parity", "<lggrdev:Parity>Mark</lggrdev:Parity><lggrdev:DataBits>0</lggrdev:DataBits>", "1", "5",
         "7", "ch1 baud3 1000ms kind1 | 0105 a5 m7 id0 wait1000000 [] line0/0/255 to500 delim0/0" + tail},
        {"delimiter, interval and stop",
         "<lggrdev:BaudRate>19200</lggrdev:BaudRate><lggrdev:DelimiterType>2</lggrdev:DelimiterType>"
         "<lggrdev:ByteAfterDelimiter>0x0A</lggrdev:ByteAfterDelimiter>"
         "<lggrdev:ComInterval Grain=\"1\">3</lggrdev:ComInterval>"
         "<lggrdev:EmergencyStopMode>contact</lggrdev:EmergencyStopMode>",
         "2", "31", "0x10",
         "ch2 baud4 1000ms kind1 | 0231 a31 m16 id0 wait1000000 [] line0/0/255 to500 delim2/10 ch2 every3/1 stop2"
         " ip[]:0 unit0 ignore[] on00 def"},
        {"stop by the processor", "<lggrdev:EmergencyStopMode>cpu</lggrdev:EmergencyStopMode>", "3", "1", "",
         "ch3 baud3 1000ms kind1 | 0301 a1 m0 id0 wait1000000 [] line0/0/255 to500 delim0/0 ch3 every0/0 stop1"
         " ip[]:0 unit0 ignore[] on00 def"},
        {"empty defaults", "", "1", "1", "1",
         "ch1 baud3 1000ms kind1 | 0101 a1 m1 id0 wait1000000 [] line0/0/255 to500 delim0/0" + tail},
        {"no defaults", "-", "1", "1", "1", "none"},
        {"channel no number", "", "one", "1", "1", "none"},
        {"channel empty", "", "", "1", "1", "none"},
        {"address 0", "", "1", "0", "1", "none"},
        {"address 32", "", "1", "32", "1", "none"},
        {"address no number", "", "1", "5x", "1", "none"},
        {"address negative", "", "1", "-1", "1", "none"},
        {"modbus address no number", "", "1", "1", "zz",
         "ch1 baud3 1000ms kind1 | 0101 a1 m0 id0 wait1000000 [] line0/0/255 to500 delim0/0" + tail},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto definition = DefinitionWithDefaults(dir, c.defaults);
        ASSERT_TRUE(definition) << i;
        LoggingInfoChannel::Parameters parameters = {{"ChannelNumber", c.channel}, {"485Address", c.address}};
        // An empty text stands for a parameter that is not given, so the key is left out instead
        // of being passed empty.
        if (!c.modbus.empty()) {
            parameters["ModbusAddress"] = c.modbus;
        }
        LogCapture log;
        EXPECT_EQ(DescribeChannel(LoggingInfoChannel::CreateFromParameters(parameters, definition)), c.record)
            << i << " " << c.what;
        // The refusal message is expected for bad channel or address texts. The case without
        // defaults also gives no record but is left out of this check.
        if (c.record == "none" && c.defaults != "-") {
            EXPECT_TRUE(log.Contains("[DEBUG] LoggingInfoDevice Command device refused [" + c.channel + "] [" +
                                     c.address + "]"))
                << i << " " << log.Text();
        }
    }
    // A missing definition is refused by the channel and by the device function alike.
    EXPECT_FALSE(LoggingInfoChannel::CreateFromParameters({{"ChannelNumber", "1"}, {"485Address", "1"}}, nullptr));
    EXPECT_FALSE(LoggingInfoDevice::CreateFromParameters("1", "1", "1", nullptr));

    // The fixture definitions.
    const auto pcs = LoggingInfoChannel::CreateFromParameters({{"ChannelNumber", "1"}, {"485Address", "3"},
                                                               {"ModbusAddress", "3"}},
                                                              LoadDefinition(kRtuPcsFixture));
    EXPECT_EQ(DescribeChannel(pcs), "ch1 baud3 1000ms kind1 | 0103 a3 m3 id0 wait1000000 [] line3/0/255 to500"
                                    " delim0/0 ch1 every10/0 stop0 ip[]:0 unit0 ignore[] on00 def");
    const auto sensor = LoggingInfoChannel::CreateFromParameters({{"ChannelNumber", "3"}, {"485Address", "5"},
                                                                  {"ModbusAddress", "1"}},
                                                                 LoadDefinition(kAsciiSensorFixture));
    EXPECT_EQ(DescribeChannel(sensor), "ch3 baud2 1000ms kind1 | 0305 a5 m1 id0 wait1000000 [] line2/0/255 to500"
                                       " delim1/0 ch3 every30/0 stop0 ip[]:0 unit0 ignore[] on00 def");
}

TEST(LoggingInfoChannelTest, BaudRateCodes)
{
    // Only six rates have a code; any other text falls back to 3, the code of 9600. The text must
    // be a number as a whole, so "4800 " with its trailing space falls back, while 0x12C0 is 4800
    // in hexadecimal and gives 2.
    const std::vector<std::pair<std::string, int>> cases = {
        {"1200", 0}, {"2400", 1}, {"4800", 2}, {"9600", 3}, {"19200", 4}, {"38400", 5},
        {"115200", 3}, {"300", 3}, {"", 3}, {"fast", 3}, {"4800 ", 3}, {"0x12C0", 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(LoggingInfoChannel::ToBaudRateCode(&cases[i].first), cases[i].second) << i << " " << cases[i].first;
    }
    // The argument is a pointer so that an absent setting can be passed; it gets the same
    // fallback.
    EXPECT_EQ(LoggingInfoChannel::ToBaudRateCode(nullptr), 3);
}

} // namespace
} // namespace test
} // namespace tarn
