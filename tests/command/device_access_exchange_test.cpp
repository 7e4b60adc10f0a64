#include "command/device_access_support.h"
#include "common/string_util.h"
#include "rs485/rs485_access_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Parameter 3 is left out, not sent empty, when check is empty.
std::string SendRequest(const std::string& device, const std::string& data, const std::string& check)
{
    std::string parameters = Param("1", device) + Param("2", data);
    if (!check.empty())
        parameters += Param("3", check);
    return RequestText("51", kCommandSendDeviceCommand, parameters);
}

// Parameters 1 to 6 of a device search; "-" leaves one out.
std::string SearchRequest(const std::string& command, const std::vector<std::string>& values)
{
    std::string parameters;
    // Numbers follow the position, so the values after a left-out one keep their parameter
    // numbers.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] != "-")
            parameters += Param(std::to_string(i + 1), values[i]);
    }
    return RequestText("52", command, parameters);
}

std::string Repeat(const std::string& pair, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += pair;
    return text;
}

// The frame area of a recorded slot as the block that filled it: length,
// low byte first, then the frame.
std::string FrameAreaHex(const rs485d::ExchangeRecord::Slot& slot)
{
    std::vector<unsigned char> bytes = {static_cast<unsigned char>(slot.frameLength & 0xFF),
                                        static_cast<unsigned char>(slot.frameLength >> 8)};
    // The recorded length is what the block claimed and may exceed the bytes kept in frame, so the
    // copy stops at the smaller of the two. A length of 8 gives "0800" in front of the frame.
    bytes.insert(bytes.end(), slot.frame.begin(), slot.frame.begin() + std::min<size_t>(slot.frameLength,
                                                                                         slot.frame.size()));
    return StringUtil::BytesToHex(bytes.data(), bytes.size());
}

using DeviceAccessExchangeTest = DeviceAccessTest;

TEST_F(DeviceAccessExchangeTest, SendDeviceCommandSendsTheBlockAndAnswersTheReplySlot)
{
    ASSERT_NO_FATAL_FAILURE(StartLogging());
    // A block is the length, low byte first, then data and check code. CRC adds two bytes, 6 + 2 =
    // 8 or "0800"; FCC adds one, "0700", here 09. The name of the code is matched by case: "crc"
    // adds nothing and the length stays 6. Of an odd number of digits the last is dropped, so
    // "0103a" sends 01 03. An empty block means that only its size is checked.
    const struct
    {
        const char* what;
        std::string device;
        std::string data;
        std::string check;
        std::string block;
        int channel;
        int address;
    } rows[] = {
        {"CRC", "0105", "0103000a0001", "CRC", "08000103000a0001a408", 1, 5},
        {"FCC", "0105", "0103000a0001", "FCC", "07000103000a000109", 1, 5},
        {"FCS", "0105", "0103000a0001", "FCS", "08000103000a00019b8c", 1, 5},
        {"crc in lower case", "0105", "0103000a0001", "crc", "06000103000a0001", 1, 5},
        {"no check code", "0105", "0103000a0001", "", "06000103000a0001", 1, 5},
        {"odd number of digits", "0105", "0103a", "", "02000103", 1, 5},
        {"channel 8, address 9", "0809", "0103000a0001", "CRC", "08000103000a0001a408", 8, 9},
        {"a block of 128 bytes", "0105", Repeat("a5", 124), "CRC", "", 1, 5},
        // A silent device is answered with its reply slot all the same.
        {"a silent device", "0102", "0103000a0001", "CRC", "08000103000a0001a408", 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Leaves only this row's exchange in the records, which the count of one below relies on.
        daemon_->ClearRecords();
        const std::string request = SendRequest(row.device, row.data, row.check);
        const std::string reply = ExecuteText(request);
        ExpectReply(request, reply, "SUCCESS", "", "");
        const ReplyFields fields = ParseReply(reply);
        // Record 1 is the block as sent, record 2 the reply slot.
        ASSERT_EQ(2U, fields.records.size()) << Describe(fields);
        if (!row.block.empty()) {
            EXPECT_EQ(row.block, fields.records[0].second);
        } else {
            // 2 length bytes + 124 data + 2 CRC = 128 bytes, the most a slot takes, or 256 hex
            // digits.
            EXPECT_EQ(256U, fields.records[0].second.size());
        }
        const auto records = daemon_->Records();
        ASSERT_EQ(1U, records.size());
        EXPECT_EQ(row.channel, records[0].channel);
        // Only the device's slot is enabled.
        std::vector<rs485d::ExchangeRecord::Slot> enabled;
        // A recorded exchange holds the slots of the whole channel; those with address byte 0 are
        // not in use. Finding exactly one enabled shows that the other devices of the channel were
        // not addressed.
        for (const auto& slot : records[0].slots) {
            if (slot.addressByte != 0)
                enabled.push_back(slot);
        }
        ASSERT_EQ(1U, enabled.size());
        const auto& slot = enabled[0];
        EXPECT_EQ(row.address, slot.address);
        // Compares the block the command reported with the one the daemon received, so the reply
        // cannot show something that was never sent.
        EXPECT_EQ(fields.records[0].second, FrameAreaHex(slot));
        EXPECT_EQ("2", fields.records[1].first);
        EXPECT_EQ(SlotHex(slot), fields.records[1].second);
    }
    // The PCS answered register 10 of slave 1 (0x1234) behind the slot's
    // length and line status.
    daemon_->ClearRecords();
    const ReplyFields answered = ParseReply(ExecuteText(SendRequest("0105", "0103000a0001", "CRC")));
    ASSERT_EQ(2U, answered.records.size());
    // Two length bytes and the line status take 3 bytes, or 6 digits. The next 10 digits are 5
    // bytes: slave 01, function 03, byte count 02 and the value 1234.
    EXPECT_EQ("0103021234", answered.records[1].second.substr(6, 10));
}

TEST_F(DeviceAccessExchangeTest, SendDeviceCommandAnswers500WhenNoExchangeGivesAReply)
{
    ASSERT_NO_FATAL_FAILURE(StartLogging());
    const std::string message = "Send data failed. [0105] [0103000a0001] [CRC]";
    // The same request serves both faults. It is valid and its device answers, so the 500 can only
    // come from the exchange.
    const std::string request = SendRequest("0105", "0103000a0001", "CRC");

    // The daemon refuses the block.
    daemon_->AddExchangeFault(MakeExchangeFault(rs485d::ExchangeFault::Kind::Status, 3, 1, 1));
    ExpectReply(request, ExecuteText(request), "FAILURE", "500", message);

    // The daemon closes the connection without a reply.
    daemon_->AddExchangeFault(MakeExchangeFault(rs485d::ExchangeFault::Kind::CloseWithoutReply, 0, 1, 1));
    ExpectReply(request, ExecuteText(request), "FAILURE", "500", message);

    // No running device has the address.
    const std::string other = SendRequest("0107", "0103000a0001", "CRC");
    ExpectReply(other, ExecuteText(other), "FAILURE", "500", "Send data failed. [0107] [0103000a0001] [CRC]");
}

// The command waited for ever when logging stopped during its exchange.
TEST_F(DeviceAccessExchangeTest, SendDeviceCommandEndsWhenLoggingStopsDuringTheExchange)
{
    RS485AccessRequest::SetTimeoutMsForTesting(2000);
    ASSERT_NO_FATAL_FAILURE(StartLogging());
    // Holds the exchange open, so that the command is still waiting for its reply when logging
    // stops.
    daemon_->AddExchangeFault(MakeExchangeFault(rs485d::ExchangeFault::Kind::Delay, 60000, 1, 1));
    std::atomic<bool> answered{false};
    std::string reply;
    const std::string request = SendRequest("0105", "0103000a0001", "CRC");
    // The command blocks, so it runs on its own thread. It sets answered after writing reply, and
    // reply is read only after the join.
    std::thread command([&] {
        reply = ExecuteText(request);
        answered = true;
    });
    // Stopping must begin while the exchange is under way; before that the command would merely
    // find no running device. The result is kept and asserted later, because an ASSERT returns
    // from the test and would destroy threads that are still joinable, which ends the process.
    const bool active = daemon_->WaitForActive(1, 1, kChannelWaitMs);
    // On a thread of its own, so that the test can go on watching the command and release the
    // delay even if the stop itself has to wait.
    std::thread stop([] { LoggingManager::GetInstance()->StopLogging(); });
    // Checked before the delays are released: the command has to end by itself, not through a late
    // reply.
    const bool ended = WaitUntil([&] { return answered.load(); });
    daemon_->ReleaseDelays();
    command.join();
    stop.join();
    // Restored before the assertions below, which may leave the test early and would carry the
    // short timeout into later tests.
    RS485AccessRequest::SetTimeoutMsForTesting(0);
    ASSERT_TRUE(active);
    ASSERT_TRUE(ended);
    ExpectReply(request, reply, "FAILURE", "500", "Send data failed. [0105] [0103000a0001] [CRC]");
}

TEST_F(DeviceAccessExchangeTest, DeviceComConfirmAnswersTheDevicesThatAnswered)
{
    // The three states in which the command is carried out: cooperation off, cooperation on
    // without ids, and cooperation on with server and ids.
    const struct
    {
        const char* what;
        std::string general;
        std::string ids;
        int state;
    } rows[] = {
        {"cloud state 2", "<cloudCooperation>0</cloudCooperation>", " loggerId=\"LG43\" plantId=\"PL43\"", 2},
        {"cloud state 3", "<serverUrl>https://cloud.invalid</serverUrl><cloudCooperation>1</cloudCooperation>", "", 3},
        {"cloud state 4", "<serverUrl>https://cloud.invalid</serverUrl><cloudCooperation>1</cloudCooperation>",
         " loggerId=\"LG43\" plantId=\"PL43\"", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(UseSettings(Rs485Plant(row.general, row.ids)));
        ASSERT_EQ(row.state, SystemSettingXmlManager::GetInstance()->GetCloudState());
        const std::string request = RequestText("53", kCommandDeviceComConfirmForLogger);
        const std::string reply = ExecuteText(request);
        ExpectReply(request, reply, "SUCCESS", "", "");
        // The silent devices at 2 and 3 add nothing; 4 is disabled.
        EXPECT_EQ((Records{{"1", "01_05"}, {"2", "08_09"}}), ParseReply(reply).records);
    }
}

// The PCS definition with a scan of registers the PCS has (its run state
// must be 1), under another sub-type; the plain one has no scan.
void InstallScanDefinition()
{
    std::string text = ReadTextFile(FixturePath("devices/" + kRtuPcsFixture));
    // Replaces the first match only. A failed ASSERT leaves just this lambda, so
    // InstallScanDefinition runs on; the caller's ASSERT_NO_FATAL_FAILURE is what ends the test.
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        text.replace(at, from.size(), to);
    };
    replace("SubType=\"Hybrid\"", "SubType=\"Scanned\"");
    // Puts the scan operation in front of the closing tag by replacing the tag with the operation
    // and the tag again.
    replace("</lggrdev:Operations>",
            "<lggrdev:OperationInfo Mode=\"scan\" OperationId=\"8\"><lggrdev:Query QueryId=\"1\" Function=\"3\" "
            "Address=\"100\" Number=\"10\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>"
            "<lggrdev:Normal><lggrdev:Condition Mode=\"OR\"><lggrdev:CompareValue>"
            "<lggrdev:CompareVariableName>RunState</lggrdev:CompareVariableName>"
            "<lggrdev:CompareVariableValue>1</lggrdev:CompareVariableValue></lggrdev:CompareValue>"
            "</lggrdev:Condition></lggrdev:Normal></lggrdev:Response></lggrdev:OperationInfo></lggrdev:Operations>");
    // Written under a second file name, so the plain definition stays installed beside it.
    ASSERT_TRUE(WriteTextFile(FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/TarnPowerTP55KScan.xml", text));
}

TEST_F(DeviceAccessExchangeTest, ConnectionInfoAndSerialAnswerWhatTheDeviceGave)
{
    ASSERT_NO_FATAL_FAILURE(InstallScanDefinition());
    ASSERT_TRUE(UseSettings(Rs485Plant()));
    // The serial is read after the scan.
    const Records found = {{"1", "SUCCESS"}, {"2", "Tarn Power"}, {"3", "TP-55K"}, {"4", "1.2"},
                           {"5", "TP5K0001"}, {"6", "PCS"},       {"7", "Scanned"}};
    // The command itself succeeds in every row; record 1 tells whether the device was found or
    // read, and on failure record 2 holds a code. A search that fails gives 5, also when ModelName
    // is missing. For the serial, a silent device gives 7, a definition without a serial operation
    // 3 and no matching definition 1.
    const struct
    {
        const char* what;
        std::string command;
        std::vector<std::string> values; // ChannelNumber .. ModelVersion; "-": not given
        Records records;
    } rows[] = {
        {"found", kCommandGetDeviceConnectionInfoForLogger, {"1", "5", "1", "Tarn Power", "TP-55K", "1.2"}, found},
        {"not found", kCommandGetDeviceConnectionInfoForLogger, {"1", "2", "1", "Tarn Power", "TP-55K", "1.2"},
         {{"1", "FAILURE"}, {"2", "5"}}},
        {"ModelName missing", kCommandGetDeviceConnectionInfoForLogger, {"1", "5", "1", "Tarn Power", "-", "1.2"},
         {{"1", "FAILURE"}, {"2", "5"}}},
        {"serial", kCommandGetDeviceSerialForLogger, {"1", "5", "1", "Tarn Power", "TP-55K", "1.2"},
         {{"1", "SUCCESS"}, {"2", "TP5K0001"}}},
        {"serial of a silent device", kCommandGetDeviceSerialForLogger, {"1", "2", "1", "Tarn Power", "TP-55K", "1.2"},
         {{"1", "FAILURE"}, {"2", "7"}}},
        {"no serial operation", kCommandGetDeviceSerialForLogger, {"1", "5", "1", "Tarn Sensor", "TS-IR2", "2.0"},
         {{"1", "FAILURE"}, {"2", "3"}}},
        {"serial of no definition", kCommandGetDeviceSerialForLogger, {"1", "5", "1", "", "", ""},
         {{"1", "FAILURE"}, {"2", "1"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string request = SearchRequest(row.command, row.values);
        const std::string reply = ExecuteText(request);
        ExpectReply(request, reply, "SUCCESS", "", "");
        EXPECT_EQ(row.records, ParseReply(reply).records) << Describe(ParseReply(reply));
    }
}

} // namespace
} // namespace test
} // namespace tarn
