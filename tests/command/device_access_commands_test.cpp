#include "command/device_access_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// An empty check leaves parameter 3 out altogether, which is how rows ask for a block without a
// check code. Device and data are sent even when empty, as the row without data needs.
std::string SendRequest(const std::string& id, const std::string& device, const std::string& data,
                        const std::string& check)
{
    std::string parameters = Param("1", device) + Param("2", data);
    if (!check.empty())
        parameters += Param("3", check);
    return RequestText(id.c_str(), kCommandSendDeviceCommand, parameters);
}

// n bytes of frame data in hex.
std::string Data(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "a5";
    return text;
}

using DeviceAccessCommandsTest = DeviceAccessTest;

TEST_F(DeviceAccessCommandsTest, SendDeviceCommandRefusesWhatNoDeviceSlotCanCarry)
{
    ASSERT_NO_FATAL_FAILURE(StartLogging());
    // The two size rows are one byte over the limit: 2 length bytes + 125 data + 2 CRC = 129, and
    // 2 + 127 = 129 without a code.
    const struct
    {
        const char* what;
        std::string device;
        std::string data;
        std::string check;
        // A parameter error quotes device and data only. A conversion failure also quotes the
        // check code, in brackets that stay empty when none was given.
        std::string message;
    } rows[] = {
        {"three characters", "105", "0103000a0001", "CRC", "Parameter error. [105] [0103000a0001]"},
        {"five characters", "01050", "0103000a0001", "CRC", "Parameter error. [01050] [0103000a0001]"},
        {"no data", "0105", "", "CRC", "Parameter error. [0105] []"},
        // The address must name a slot of the daemon's block, 1 to 31.
        {"address 00", "0100", "0103000a0001", "CRC", "Parameter error. [0100] [0103000a0001]"},
        {"address 32", "0132", "0103000a0001", "CRC", "Parameter error. [0132] [0103000a0001]"},
        {"not digits", "01a5", "0103000a0001", "", "Parameter error. [01a5] [0103000a0001]"},
        {"blanks", " 105", "0103000a0001", "", "Parameter error. [ 105] [0103000a0001]"},
        // Length, data and check code fill at most the 128 bytes of a slot.
        {"129 bytes with the code", "0105", Data(125), "CRC", "Parameter error. [0105] [" + Data(125) + "]"},
        {"129 bytes without a code", "0105", Data(127), "", "Parameter error. [0105] [" + Data(127) + "]"},
        {"not hexadecimal", "0105", "zz", "CRC", "Data conversion failure. [0105] [zz] [CRC]"},
        {"hexadecimal after the first byte", "0105", "01zz", "", "Data conversion failure. [0105] [01zz] []"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so that a message logged for an earlier row cannot satisfy the
        // check below.
        LogCapture log;
        const std::string request = SendRequest("31", row.device, row.data, row.check);
        ExpectReply(request, ExecuteText(request), "FAILURE", "400", row.message);
        EXPECT_TRUE(log.Contains("SendDeviceCommand " + row.message)) << log.Text();
        // The polling cycle is over: any exchange would be the command's.
        EXPECT_TRUE(daemon_->Records().empty());
    }
}

// The request is well formed, so it passes the parameter checks and fails only for want of running
// devices: code 500, not 400.
TEST_F(DeviceAccessCommandsTest, SendDeviceCommandWhileLoggingIsStoppedSendsNothing)
{
    ASSERT_TRUE(UseSettings(Rs485Plant()));
    const std::string request = SendRequest("32", "0105", "0103000a0001", "CRC");
    ExpectReply(request, ExecuteText(request), "FAILURE", "500", "Send data failed. [0105] [0103000a0001] [CRC]");
    EXPECT_EQ(0U, daemon_->ExchangeCount());
}

// The ids and cloud cooperation are set, but the only channel has an empty address list.
TEST_F(DeviceAccessCommandsTest, DeviceComConfirmIsRefusedUntilAChannelHasAnAddress)
{
    ASSERT_TRUE(UseSettings("<logger loggerId=\"LG43\" plantId=\"PL43\"><general><cloudCooperation>1</cloudCooperation>"
                            "</general><channelList><channel no=\"1\"><addressList/></channel></channelList></logger>"));
    // Pins the precondition, so that a 401 below comes from state 1. The exchange tests cover
    // states 2 to 4, where the command is carried out.
    ASSERT_EQ(1, SystemSettingXmlManager::GetInstance()->GetCloudState());
    const std::string request = RequestText("33", kCommandDeviceComConfirmForLogger);
    ExpectReply(request, ExecuteText(request), "FAILURE", "401", "The setting has not been completed.");
    EXPECT_EQ(0U, daemon_->ExchangeCount());
}

TEST_F(DeviceAccessCommandsTest, ConnectionInfoNeedsAWholeDeviceAddress)
{
    ASSERT_TRUE(UseSettings(Rs485Plant()));
    // ChannelNumber, 485Address, ModbusAddress, Manufacture, ModelName, ModelVersion.
    const auto request = [](const std::vector<std::string>& values) {
        std::string parameters;
        // The number comes from the position, so leaving a value out does not renumber the later
        // ones: with "-" in fourth place the parameters are 1, 2, 3, 5 and 6.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] != "-")
                parameters += Param(std::to_string(i + 1), values[i]);
        }
        return RequestText("34", kCommandGetDeviceConnectionInfoForLogger, parameters);
    };
    // Empty and missing values are separate rows with the same result. Addresses 0 and 32 lie just
    // outside 1 to 31, and "5x" and "1 " show that one trailing character spoils a number. A
    // missing ModelName is not refused here: that request succeeds and reports the failure in its
    // records.
    const struct
    {
        const char* what;
        std::vector<std::string> values; // "-": not given
    } rows[] = {
        {"Manufacture empty", {"1", "5", "1", "", "TP-55K", "1.2"}},
        {"Manufacture missing", {"1", "5", "1", "-", "TP-55K", "1.2"}},
        {"ChannelNumber missing", {"-", "5", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"485Address empty", {"1", "", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"ModbusAddress missing", {"1", "5", "-", "Tarn Power", "TP-55K", "1.2"}},
        {"485Address 0", {"1", "0", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"485Address 32", {"1", "32", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"485Address not a number", {"1", "5x", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"ChannelNumber not a number", {"one", "5", "1", "Tarn Power", "TP-55K", "1.2"}},
        {"ModbusAddress not a number", {"1", "5", "1 ", "Tarn Power", "TP-55K", "1.2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string text = request(row.values);
        ExpectReply(text, ExecuteText(text), "FAILURE", "400", "Parameter error.");
    }
    EXPECT_EQ(0U, daemon_->ExchangeCount());
}

TEST_F(DeviceAccessCommandsTest, CommunicationStatesFollowTheRunningDevices)
{
    // Returns the raw reply, for checks on its XML, together with its records joined as
    // "number=state ", so that one string comparison covers count, order and states.
    const auto states = [] {
        const std::string request = RequestText("35", kCommandGetDeviceCommunicationState);
        const std::string reply = ExecuteText(request);
        std::string text;
        for (const auto& record : ParseReply(reply).records)
            text += record.first + "=" + record.second + " ";
        return std::make_pair(reply, text);
    };
    ASSERT_TRUE(UseSettings(Rs485Plant()));
    const auto stopped = states();
    ExpectReply(RequestText("35", kCommandGetDeviceCommunicationState), stopped.first, "SUCCESS", "", "");
    // The records are numbered through the whole plant, not per channel: 5 is the PCS on channel 8
    // and 6 the battery on channel 4. With logging stopped, a device still has its record, with
    // state 0.
    EXPECT_EQ("1=0 2=0 3=0 4=0 5=0 6=0 ", stopped.second);
    // Channel, address and name of every record, in settings order.
    const XmlNodePtr root = XmlNode::ParseText(stopped.first);
    ASSERT_TRUE(root);
    const XmlNode* data = root->GetPath("responseData");
    ASSERT_NE(nullptr, data);
    std::string where;
    for (const auto& record : data->children)
        where += record->GetAttribute("channel") + "/" + record->GetAttribute("address") + "/" +
                 record->GetAttribute("name") + " ";
    EXPECT_EQ("1/5/dev0105 1/2/dev0102 1/3/dev0103 1/4/dev0104 8/9/dev0809 4/1/battery ", where);

    ASSERT_NO_FATAL_FAILURE(StartLogging());
    // Answered; error raised; not answered yet; disabled; answered; the
    // ECHONET Lite device that discovery did not find.
    EXPECT_EQ("1=1 2=0 3=255 4=0 5=1 6=0 ", states().second);

    // Devices 1 and 5 must fall back from 1 to 0, so a state does not outlive the logging run it
    // came from.
    LoggingManager::GetInstance()->StopLogging();
    EXPECT_EQ("1=0 2=0 3=0 4=0 5=0 6=0 ", states().second);
}

TEST_F(DeviceAccessCommandsTest, CommunicationStateWithoutDevicesHasNoResponseData)
{
    ASSERT_TRUE(UseSettings("<logger><general/><channelList><channel no=\"1\"><addressList/></channel></channelList>"
                            "</logger>"));
    const std::string request = RequestText("36", kCommandGetDeviceCommunicationState);
    const std::string reply = ExecuteText(request);
    ExpectReply(request, reply, "SUCCESS", "", "");
    // Having no devices is a success, not an error; the reply then holds its status and no data
    // part.
    EXPECT_EQ("status", ParseReply(reply).layout);
}

} // namespace
} // namespace test
} // namespace tarn
