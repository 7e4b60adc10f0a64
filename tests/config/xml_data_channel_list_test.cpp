/*
 * Runs small XML fragments through the channel, address and contact parsers and checks the
 * resulting objects, the values used for absent or empty input, and the log lines written on
 * refusal. Most tests turn text into a node and hand it to a static Parse, which answers null when
 * the element name or a vital value is unacceptable. Other bad values leave the object in place
 * with a log line, so several tables pair the expected value with the expected message. Trees are
 * built by hand where the content could not come through XML text. The tests share no state: each
 * makes its own nodes and log captures.
 */
#include "config/xml_data_channel_list.h"
#include "config/xml_data_contact_list.h"

#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::LogCapture;
using test::ParseXml;

// Null has two causes here: the text did not become a node, or Parse refused the node. Tests that
// expect a refusal therefore also look at the log, or parse the node themselves and assert on it
// first.
std::unique_ptr<XmlDataChannelAddress> ParseAddress(const std::string& xml)
{
    XmlNodePtr node = ParseXml(xml);
    if (!node)
        return nullptr;
    return XmlDataChannelAddress::Parse(*node);
}

// Same pattern as ParseAddress, but for a whole channel list; malformed text and a refused root
// both come back as null.
std::unique_ptr<XmlDataChannelList> ParseChannels(const std::string& xml)
{
    XmlNodePtr node = ParseXml(xml);
    if (!node)
        return nullptr;
    return XmlDataChannelList::Parse(*node);
}

TEST(XmlDataChannelAddressTest, AddressNumberOutsideOneToThirtyOneDropsTheAddress)
{
    // Both ends of the range are tried from inside and outside: 1 and 31 stay, 0 and 32 go.
    // Hexadecimal is accepted, so 0x1f is read as 31. A missing or empty attribute is refused with
    // the same message as a number out of range.
    const struct
    {
        const char* attribute;
        bool kept;
    } cases[] = {{" no=\"1\"", true},   {" no=\"31\"", true},  {" no=\"0x1f\"", true}, {" no=\"0\"", false},
                 {" no=\"32\"", false}, {" no=\"-1\"", false}, {"", false},            {" no=\"\"", false}};
    for (const auto& c : cases) {
        // The capture has to exist before the parse to see its output, and a new one per case
        // keeps a message from an earlier row from satisfying a later one.
        LogCapture log;
        auto address = ParseAddress(std::string("<address") + c.attribute + "><deviceName>D</deviceName></address>");
        EXPECT_EQ(c.kept, static_cast<bool>(address)) << c.attribute;
        EXPECT_EQ(!c.kept, log.Contains("XmlDataChannelAddress no_ value is out of range.")) << c.attribute << log.Text();
    }
    // The number is valid, so only the capital A can cause the refusal: element names are matched
    // with case. Asserting on the node first rules out a null that merely came from unparsed text.
    XmlNodePtr other = ParseXml("<Address no=\"1\"/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(XmlDataChannelAddress::Parse(*other));
}

// The two fields react differently to a bad value. A device id out of range is logged but its text
// is kept, so 300 still reads back as "300"; a bad interval is logged and becomes 0. Neither costs
// the address itself.
TEST(XmlDataChannelAddressTest, RangesOfDeviceIdAndComInterval)
{
    const std::string idMsg = "XmlDataChannelAddress device_id value is out of range.";
    const std::string intervalMsg = "XmlDataChannelAddress com_interval_ value is out of range.";
    struct Case
    {
        std::string child;
        std::string deviceId;
        uint32_t comInterval;
        std::string message; // empty: no out-of-range line
    };
    // Device ids are judged by their whole part against 1 to 255: 255.9 counts as 255 and passes,
    // while 0.5 counts as 0 and is logged. Text that is no number is logged too. An empty element
    // is treated as not given, so it produces no message for either field.
    const std::vector<Case> cases = {
        {"<deviceId>300</deviceId>", "300", 0, idMsg},
        {"<deviceId>12.7</deviceId>", "12.7", 0, ""},
        {"<deviceId>255</deviceId>", "255", 0, ""},
        {"<deviceId>255.9</deviceId>", "255.9", 0, ""},
        {"<deviceId>0.5</deviceId>", "0.5", 0, idMsg},
        {"<deviceId>abc</deviceId>", "abc", 0, idMsg},
        {"<deviceId>1e300</deviceId>", "1e300", 0, idMsg},
        {"<deviceId></deviceId>", "", 0, ""},
        {"<comInterval>31</comInterval>", "", 31, ""},
        {"<comInterval>32</comInterval>", "", 0, intervalMsg},
        {"<comInterval>-1</comInterval>", "", 0, intervalMsg},
        {"<comInterval></comInterval>", "", 0, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.child);
        LogCapture log;
        auto address = ParseAddress("<address no=\"3\">" + c.child + "</address>");
        // A fatal assertion leaves the whole test, so later rows do not run after a null here;
        // without it the getters below would dereference null.
        ASSERT_TRUE(address);
        EXPECT_EQ(c.deviceId, address->GetDeviceId());
        EXPECT_EQ(c.comInterval, address->GetComInterval());
        test::ExpectLogLine(log, c.message, "out of range");
    }
}

TEST(XmlDataChannelAddressTest, ReadsEveryField)
{
    // Besides one value per field, the fragment holds some irregular input: a hexadecimal
    // modbusAddress (0x10 is 16), a second but empty deviceSettingFile, an empty entry in the
    // ignore list and an unknown element at the end, which must not make the parse fail.
    auto address = ParseAddress(
        "<address no=\"7\"><deviceId>12</deviceId><deviceName>PCS-1</deviceName>"
        "<enable_measurement_time>1</enable_measurement_time><enable_error_time>2</enable_error_time>"
        "<modbusAddress>0x10</modbusAddress><errorWaitingTime>60</errorWaitingTime>"
        "<ipAddressHostAddress>20</ipAddressHostAddress><unitId>3</unitId><type>PCS</type><subtype>S</subtype>"
        "<manufacturer>Maker</manufacturer><model>M1</model><modelVersion>1.0</modelVersion>"
        "<deviceSettingFile>PcsA</deviceSettingFile><deviceSettingFile></deviceSettingFile>"
        "<databit>3</databit><stopbit>1</stopbit><parity>255</parity><comInterval>5</comInterval>"
        "<comIntervalUnit>1</comIntervalUnit>"
        "<ignoreMeasurementList><m>3</m><m>1</m><other>3</other><m></m></ignoreMeasurementList>"
        "<comEnabled>1</comEnabled><identificationNumber>ID-9</identificationNumber><extra>x</extra></address>");
    ASSERT_TRUE(address);
    EXPECT_EQ(7, address->GetNo());
    EXPECT_EQ("12", address->GetDeviceId());
    EXPECT_EQ("PCS-1", address->GetDeviceName());
    EXPECT_EQ(1, address->GetEnableMeasurementTime());
    EXPECT_EQ(2, address->GetEnableErrorTime());
    EXPECT_EQ(16, address->GetModbusAddress());
    EXPECT_EQ(60, address->GetErrorWaitingTime());
    EXPECT_EQ(20, address->GetIpAddressHostAddress());
    EXPECT_EQ(3, address->GetUnitId());
    EXPECT_EQ("PCS", address->GetType());
    EXPECT_EQ("S", address->GetSubtype());
    EXPECT_EQ("Maker", address->GetManufacturer());
    EXPECT_EQ("M1", address->GetModel());
    EXPECT_EQ("1.0", address->GetModelVersion());
    // A later empty deviceSettingFile leaves the file name read before.
    EXPECT_EQ("PcsA", address->GetDeviceSettingFile());
    EXPECT_EQ(3, address->GetDatabit());
    EXPECT_EQ(1, address->GetStopbit());
    EXPECT_EQ(255, address->GetParity());
    EXPECT_EQ(5u, address->GetComInterval());
    EXPECT_EQ(1, address->GetComIntervalUnit());
    // The entries arrive as 3, 1 and an empty one. The result is a set, so document order is lost,
    // and the empty entry must not turn into a 0.
    EXPECT_EQ((std::set<int>{1, 3}), address->GetIgnoreMeasurementList());
    EXPECT_EQ(1, address->GetComEnabled());
    EXPECT_EQ("ID-9", address->GetIdentificationNumber());

    // With no children at all the address is still valid, and the getters return zero, empty text
    // and an empty set.
    auto bare = ParseAddress("<address no=\"1\"/>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(0, bare->GetComEnabled());
    EXPECT_EQ("", bare->GetDeviceSettingFile());
    EXPECT_TRUE(bare->GetIgnoreMeasurementList().empty());
}

// The definition file name becomes a path in the device-definition folder;
// a name that leaves that folder must not get that far.
TEST(XmlDataChannelAddressTest, DeviceSettingFileMustBeAPlainName)
{
    // Single dots, dashes and underscores are fine inside a name. Either kind of slash is refused,
    // and so are two dots in a row, even in the middle as in "Pcs..A". A bad name drops the whole
    // address, not just this field.
    const struct
    {
        std::string name;
        bool kept;
    } cases[] = {
        {"PcsA", true},
        {"Pcs_A-2.v1", true},
        {"../../etc/passwd", false},
        {"..", false},
        {"sub/PcsA", false},
        {"/usr/local/etc/PcsA", false},
        {"Pcs\\A", false},
        {"Pcs..A", false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto address = ParseAddress("<address no=\"2\"><deviceSettingFile>" + c.name + "</deviceSettingFile></address>");
        EXPECT_EQ(c.kept, static_cast<bool>(address)) << c.name;
        EXPECT_EQ(!c.kept, log.Contains("XmlDataChannelAddress deviceSettingFile is not a plain file name. [" + c.name + "]"))
            << c.name << log.Text();
    }
    // A NUL cannot come through an XML file, only through a tree built in code.
    XmlNode node("address");
    node.SetAttribute("no", "2");
    // The explicit length of 7 covers P, c, s, A, the NUL, the slash and x. Without it the string
    // would end at the NUL and become "PcsA", which is an accepted name, and the test would check
    // nothing.
    node.AddChild(std::make_unique<XmlNode>("deviceSettingFile"))->SetValue(std::string("PcsA\0/x", 7));
    EXPECT_FALSE(XmlDataChannelAddress::Parse(node));
}

// Addresses of household devices are built from what the devices report and
// then written into the settings file; bytes the file cannot hold would make
// it unreadable at the next start.
TEST(XmlDataChannelAddressTest, UnwritableTextsRefuseTheAddress)
{
    const std::vector<std::string> fields = {"deviceName", "type", "manufacturer", "model", "modelVersion", "identificationNumber", "deviceId"};
    // In order: a control character, an escape sequence, a lone Latin-1 byte that is not valid
    // UTF-8, and the UTF-8 form of U+FFFE, which is well encoded but not a character XML 1.0
    // allows.
    const std::vector<std::string> values = {std::string("A\x01"), std::string("\x1b[0m"), std::string("caf\xE9"),
                                             std::string("\xEF\xBF\xBE")};
    for (const auto& field : fields) {
        for (const auto& value : values) {
            // The node is assembled directly because an XML parser may reject such bytes before
            // the address code sees them.
            XmlNode node("address");
            node.SetAttribute("no", "4");
            node.AddChild(std::make_unique<XmlNode>(field))->SetValue(value);
            LogCapture log;
            // This is stricter than the range check on deviceId: a readable but non-numeric id is
            // kept with a log line, whereas an unwritable one refuses the address.
            EXPECT_FALSE(XmlDataChannelAddress::Parse(node)) << field;
            EXPECT_TRUE(log.Contains("XmlDataChannelAddress Text cannot be written to the settings file. [" + field + "]"))
                << field << log.Text();
        }
        // The counterpart for each field: tab, newline and a three-byte UTF-8 character are all
        // writable, so the check must not reject every control character or every non-ASCII byte.
        XmlNode fine("address");
        fine.SetAttribute("no", "4");
        fine.AddChild(std::make_unique<XmlNode>(field))->SetValue("Tab\tand\nline \xE5\x8C\x97");
        EXPECT_TRUE(XmlDataChannelAddress::Parse(fine)) << field;
    }
}

TEST(XmlDataChannelTest, ChannelFieldsAndAddressList)
{
    // Address 40 is out of range and must vanish without harming its neighbours or leaving its
    // file name behind. The note and other elements are skipped. The last channel has no number at
    // all, yet it still counts, which makes four.
    auto channels = ParseChannels(
        "<channelList maxDeviceId=\"12\"><channel no=\"1\"><baudRate>3</baudRate><receptionInterval>10</receptionInterval>"
        "<ipAddressSubnetAddress>192.0.2.</ipAddressSubnetAddress><addressList>"
        "<address no=\"1\"><deviceSettingFile>PcsA</deviceSettingFile></address>"
        "<address no=\"40\"><deviceSettingFile>Dropped</deviceSettingFile></address>"
        "<address no=\"2\"><deviceSettingFile>PcsA</deviceSettingFile></address>"
        "<note/>"
        "<address no=\"3\"><deviceSettingFile></deviceSettingFile></address>"
        "</addressList></channel>"
        "<channel no=\"2\"><addressList><address no=\"5\"><deviceSettingFile>Meter</deviceSettingFile></address></addressList></channel>"
        "<channel no=\"3\"><addressList/></channel><channel/><other no=\"9\"/></channelList>");
    ASSERT_TRUE(channels);
    EXPECT_EQ(12, channels->GetMaxDeviceId());
    const auto& list = channels->GetChannelList();
    // Fatal on purpose, since the lines below index up to list[3].
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(1, list[0]->GetNo());
    EXPECT_EQ(3, list[0]->GetBaudRate());
    EXPECT_EQ(10, list[0]->GetReceptionInterval());
    EXPECT_EQ("192.0.2.", list[0]->GetIpAddressSubnetAddress());
    std::vector<int> numbers;
    for (const auto& address : list[0]->GetAddressList())
        numbers.push_back(address->GetNo());
    // The surviving addresses keep document order.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), numbers);
    // Addresses 1 and 2 name the same file, so it appears once, with .xml appended. Address 3 has
    // an empty name and adds nothing, not even a bare ".xml".
    EXPECT_EQ((std::set<std::string>{"PcsA.xml"}), list[0]->GetDeviceSettingFileNames());
    EXPECT_EQ((std::set<std::string>{"PcsA.xml", "Meter.xml"}), channels->GetDeviceSettingFileNames());
    // An empty addressList and a missing one give the same answer.
    EXPECT_FALSE(list[2]->HasAddresses());
    EXPECT_FALSE(list[3]->HasAddresses());
    // Unlike an address, a channel without a number is not refused; its number is simply 0.
    EXPECT_EQ(0, list[3]->GetNo());
    EXPECT_EQ(0, list[3]->GetReceptionInterval());
    EXPECT_TRUE(channels->HasAnyAddress());
}

TEST(XmlDataChannelListTest, MaxDeviceIdAndHasAnyAddress)
{
    // A missing or empty maxDeviceId reads as 0. In the fourth row the only address has number 0
    // and is dropped during parsing, so the list has no address even though the XML contains one.
    // In the last row one filled channel after an empty one is enough.
    const struct
    {
        const char* xml;
        int maxDeviceId;
        bool anyAddress;
    } cases[] = {
        {"<channelList/>", 0, false},
        {"<channelList maxDeviceId=\"\"/>", 0, false},
        {"<channelList maxDeviceId=\"7\"><channel no=\"1\"><addressList/></channel><channel no=\"2\"/></channelList>", 7, false},
        {"<channelList><channel no=\"1\"><addressList><address no=\"0\"/></addressList></channel></channelList>", 0, false},
        {"<channelList><channel no=\"1\"/><channel no=\"4\"><addressList><address no=\"1\"/></addressList></channel></channelList>", 0, true},
    };
    for (const auto& c : cases) {
        auto channels = ParseChannels(c.xml);
        ASSERT_TRUE(channels) << c.xml;
        EXPECT_EQ(c.maxDeviceId, channels->GetMaxDeviceId()) << c.xml;
        EXPECT_EQ(c.anyAddress, channels->HasAnyAddress()) << c.xml;
    }
    // A channel element is not accepted as the root in place of channelList.
    EXPECT_FALSE(ParseChannels("<channel no=\"1\"/>"));
}

// The lookup takes two steps: the serial number selects an entry in the solar device list, and
// that entry's virtualPcsCommunicationAddress is then matched against the numbers of the given
// addresses.
TEST(XmlDataChannelAddressTest, FindVirtualPcsAddressFollowsTheSolarEntry)
{
    XmlNodePtr root = ParseXml(
        "<logger><deviceList><houseHoldSolarPowerGenerationDeviceList>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S1</serialNumber>"
        "<virtualPcsCommunicationAddress>7</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S2</serialNumber>"
        "<virtualPcsCommunicationAddress>3</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S2</serialNumber>"
        "<virtualPcsCommunicationAddress>5</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "<houseHoldSolarPowerGenerationDevice><serialNumber>S3</serialNumber>"
        "<virtualPcsCommunicationAddress></virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
        "</houseHoldSolarPowerGenerationDeviceList></deviceList></logger>");
    ASSERT_TRUE(root);
    XmlDataChannelAddress::AddressList addresses;
    // Number 7 is present twice, at index 2 and 3, to pin down which one is returned.
    for (int no : {3, 5, 7, 7})
        addresses.push_back(ParseAddress("<address no=\"" + std::to_string(no) + "\"/>"));
    const struct
    {
        const char* serial;
        // S1 leads to 7 and takes the first match, index 2. S2 is listed twice, with 3 and then 5,
        // and the later entry wins, giving index 1. S3 exists but has an empty address, S9 is not
        // listed, and an empty serial matches nothing.
        int expectedIndex; // -1: none
    } cases[] = {{"S1", 2}, {"S2", 1}, {"S3", -1}, {"S9", -1}, {"", -1}};
    for (const auto& c : cases) {
        auto found = XmlDataChannelAddress::FindVirtualPcsAddress(c.serial, &addresses, root.get());
        if (c.expectedIndex < 0)
            EXPECT_FALSE(found) << c.serial;
        else
            EXPECT_EQ(addresses[static_cast<size_t>(c.expectedIndex)], found) << c.serial;
    }
    // A null list, a null root and a document without the solar device list all mean that nothing
    // is found.
    EXPECT_FALSE(XmlDataChannelAddress::FindVirtualPcsAddress("S1", nullptr, root.get()));
    EXPECT_FALSE(XmlDataChannelAddress::FindVirtualPcsAddress("S1", &addresses, nullptr));
    XmlNodePtr noList = ParseXml("<logger><deviceList/></logger>");
    ASSERT_TRUE(noList);
    EXPECT_FALSE(XmlDataChannelAddress::FindVirtualPcsAddress("S1", &addresses, noList.get()));
}

TEST(XmlDataContactListTest, InputContacts)
{
    // The second contact has empty elements and the third lacks a number and a priority, so
    // defaults are checked next to given values. The other element must not be counted as a
    // contact.
    XmlNodePtr node = ParseXml(
        "<contactList>"
        "<inputContact no=\"1\"><groupName>G</groupName><contactType>1</contactType><contactName>OVGR</contactName>"
        "<effective>2</effective><priority>3</priority></inputContact>"
        "<inputContact no=\"2\"><contactType>0</contactType><effective></effective><priority></priority></inputContact>"
        "<inputContact><contactType>0x0</contactType><effective>0</effective></inputContact>"
        "<other no=\"4\"/></contactList>");
    ASSERT_TRUE(node);
    auto contacts = XmlDataContactList::Parse(*node);
    ASSERT_TRUE(contacts);
    const auto& list = contacts->GetInputContacts();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1, list[0]->GetNo());
    EXPECT_EQ("G", list[0]->GetGroupName());
    EXPECT_TRUE(list[0]->GetContactType());
    EXPECT_EQ("OVGR", list[0]->GetContactName());
    // The value is 2, so any nonzero number counts as effective, not just 1.
    EXPECT_TRUE(list[0]->IsEffective());
    EXPECT_EQ(3, list[0]->GetPriority());
    EXPECT_EQ(2, list[1]->GetNo());
    EXPECT_FALSE(list[1]->GetContactType());
    EXPECT_FALSE(list[1]->IsEffective());
    EXPECT_EQ(0, list[1]->GetPriority());
    EXPECT_EQ(0, list[2]->GetNo());
    // The text is "0x0", which is false only because it is read as a number rather than compared
    // with "0".
    EXPECT_FALSE(list[2]->GetContactType());

    // An empty contactList is valid and gives an object without contacts, while a wrong root
    // element gives null; callers can tell the two apart.
    XmlNodePtr empty = ParseXml("<contactList/>");
    ASSERT_TRUE(empty);
    auto none = XmlDataContactList::Parse(*empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetInputContacts().empty());
    XmlNodePtr other = ParseXml("<inputContact no=\"1\"/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(XmlDataContactList::Parse(*other));
}

} // namespace
} // namespace tarn
