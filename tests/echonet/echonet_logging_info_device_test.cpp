/*
 * Checks how one address element of a parsed channel becomes an EchonetLoggingInfoDevice record.
 * The tests build a channel from XML text with Channel, then hand it and one of its addresses to
 * CreateFromXmlDataAddress. The channel number goes into the record's physical ID, so a record
 * needs both arguments. The waiting time is configured in seconds but held in milliseconds, which
 * is why its conversion has a table of limit values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>

#include "common/xml_node.h"
#include "config/xml_data_channel.h"
#include "echonet/echonet_logging_info_device.h"
#include "support/test_support.h"

namespace tarn {
namespace test {
namespace {

// Null when the text does not parse, so callers assert the result before they use its address
// list.
std::shared_ptr<XmlDataChannel> Channel(int number, const std::string& addresses)
{
    const XmlNodePtr node = XmlNode::ParseText("<channel no=\"" + std::to_string(number) + "\"><addressList>" +
                                               addresses + "</addressList></channel>");
    return node ? std::shared_ptr<XmlDataChannel>(XmlDataChannel::Parse(*node)) : nullptr;
}

// The ignored measurements stand in descending order, 228 before 211; the record gives them back
// as a set.
const std::string kBattery = "<address no=\"3\"><deviceId>7</deviceId><deviceName>BT-1</deviceName>"
                             "<enable_error_time>1</enable_error_time><errorWaitingTime>300</errorWaitingTime>"
                             "<unitId>2</unitId><type>StorageBattery</type><manufacturer>0x0000FE</manufacturer>"
                             "<model>TB-100</model><deviceSettingFile>tarn_battery_tb100</deviceSettingFile>"
                             "<ignoreMeasurementList><value>228</value><value>211</value></ignoreMeasurementList>"
                             "<identificationNumber>0xFE01</identificationNumber></address>";

TEST(EchonetLoggingInfoDeviceTest, RecordTakesTheAddressAndNamesItByChannelAndAddress)
{
    const auto channel = Channel(4, kBattery + "<address no=\"12\"><deviceId></deviceId></address>");
    ASSERT_TRUE(channel);
    ASSERT_EQ(2U, channel->GetAddressList().size());

    const auto record = EchonetLoggingInfoDevice::CreateFromXmlDataAddress(channel, channel->GetAddressList()[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(3, record->GetNo());
    // Channel 4 and address 3 give "04" and "03". The second record's address 12 stays "12", so
    // the address part is decimal, padded to two digits.
    EXPECT_EQ("0403", record->GetPhysicalId());
    EXPECT_EQ(7, record->GetDeviceId());
    EXPECT_EQ("BT-1", record->GetDeviceName());
    EXPECT_TRUE(record->IsEnableErrorTime());
    EXPECT_EQ(300000, record->GetErrorWaitingTime());
    EXPECT_EQ(2, record->GetUnitId());
    EXPECT_EQ("StorageBattery", record->GetType());
    EXPECT_EQ("0x0000FE", record->GetManufacturer());
    EXPECT_EQ("TB-100", record->GetModel());
    EXPECT_EQ("tarn_battery_tb100", record->GetDeviceSettingFile());
    EXPECT_EQ((std::set<int>{211, 228}), record->GetIgnoreMeasurementList());
    EXPECT_EQ("0xFE01", record->GetIdentificationNumber());

    const auto second = EchonetLoggingInfoDevice::CreateFromXmlDataAddress(channel, channel->GetAddressList()[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ("0412", second->GetPhysicalId());
    // An empty deviceId reads as 0, the same as a setting that is absent, like the waiting time
    // below.
    EXPECT_EQ(0, second->GetDeviceId());
    EXPECT_FALSE(second->IsEnableErrorTime());
    EXPECT_EQ(0, second->GetErrorWaitingTime());
    EXPECT_TRUE(second->GetDeviceSettingFile().empty());
}

TEST(EchonetLoggingInfoDeviceTest, NoRecordWithoutChannelOrAddress)
{
    const auto channel = Channel(4, kBattery);
    ASSERT_TRUE(channel);
    LogCapture log;
    EXPECT_FALSE(EchonetLoggingInfoDevice::CreateFromXmlDataAddress(nullptr, channel->GetAddressList()[0]));
    EXPECT_FALSE(EchonetLoggingInfoDevice::CreateFromXmlDataAddress(channel, nullptr));
    EXPECT_TRUE(log.Contains("EchonetLoggingInfoDevice CreateFromXmlDataAddress : There is no argument content"))
        << log.Text();
}

// A waiting time of more than 24 days in seconds overflowed the milliseconds.
TEST(EchonetLoggingInfoDeviceTest, WaitingTimeInMillisecondsDoesNotOverflow)
{
    // 2147483 s make 2147483000 ms, just under INT_MAX (2147483647). One second more would make
    // 2147484000, so the result stops at INT_MAX. Negative seconds are scaled too, and stop at
    // INT_MIN.
    const struct
    {
        int seconds;
        int ms;
    } rows[] = {{0, 0}, {1, 1000}, {300, 300000}, {2147483, 2147483000}, {2147484, INT_MAX}, {INT_MAX, INT_MAX},
                {-5, -5000}, {INT_MIN, INT_MIN}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].ms, EchonetLoggingInfoDevice::ToWaitingTimeMs(rows[i].seconds))
            << "row " << i << " seconds " << rows[i].seconds;
    }
    // 3000000 s would be 3000000000 ms, so the limit must also hold for a value that comes from
    // the XML.
    const auto channel = Channel(4, "<address no=\"1\"><errorWaitingTime>3000000</errorWaitingTime></address>");
    ASSERT_TRUE(channel);
    const auto record = EchonetLoggingInfoDevice::CreateFromXmlDataAddress(channel, channel->GetAddressList()[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(INT_MAX, record->GetErrorWaitingTime());
}

} // namespace
} // namespace test
} // namespace tarn
