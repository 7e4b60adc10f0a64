// The logger binary against the independent ECHONET Lite node: it finds the
// node's devices, registers them, reads them into the summaries and the
// device log, sets the plant's start-up date and device information, and
// reports the time-out of a listed device once the node falls silent.
// Runs inside the namespaces of scripts/echonet-peer; skipped alone.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <Poco/File.h>

#include "app/process/logger_process.h"
#include "common/process_runner.h"
#include "common/time_stamp.h"

namespace tarn {
namespace test {
namespace {

constexpr int kWaitMs = 60000;
const std::string kBoardCode = "BC-E2E-42";

std::string Identification(const std::string& last)
{
    return "0xFE0000FE5441524E" + std::string(16, '0') + last;
}

// Sends a word to the node's control port and waits for its answer.
bool Control(const std::string& word)
{
    const char* address = std::getenv("TARN_ECHONET_PEER");
    const char* port = std::getenv("TARN_ECHONET_PEER_CONTROL");
    if (address == nullptr || port == nullptr) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    inet_pton(AF_INET, address, &to.sin_addr);
    sendto(fd, word.data(), word.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd readable{fd, POLLIN, 0};
    const bool answered = poll(&readable, 1, 5000) > 0;
    close(fd);
    return answered;
}

// Unmutes the node however the test ends: the other tests share it.
struct Unmute
{
    ~Unmute() { Control("unmute"); }
};

std::string Tool(const std::string& program, const std::vector<std::string>& args)
{
    std::string output;
    ProcessRunner::Run(program, args, output);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

class EchonetLoggerPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("TARN_ECHONET_PEER") == nullptr) {
            GTEST_SKIP() << "no ECHONET Lite node: run through scripts/echonet-peer";
        }
    }

    std::string Setting(const std::string& expression) const
    {
        const std::string text = Tool("/usr/bin/xmllint", {"--xpath", expression, box_.SystemSettingPath()});
        return text.find("XPath set is empty") != std::string::npos ? std::string() : text;
    }

    std::string DeviceLog(const std::string& sql) const
    {
        const std::string path = box_.HomeDirectory() + "/Database/EchonetDeviceLog/read_echonet_device_log.db";
        return Poco::File(path).exists() ? Tool("/usr/bin/sqlite3", {"-batch", path, sql}) : std::string();
    }

    bool WaitFor(const std::function<bool()>& condition) const
    {
        for (int waited = 0; waited <= kWaitMs; waited += 100) {
            if (condition()) {
                return true;
            }
            Poco::Thread::sleep(100);
        }
        return condition();
    }

    LoggerBox box_;
};

TEST_F(EchonetLoggerPeerTest, TheLoggerRegistersReadsAndReportsTheNodesDevices)
{
    for (const char* name : {"tarn_peer_battery.xml", "tarn_peer_solar.xml", "tarn_peer_meter.xml"}) {
        ASSERT_TRUE(WriteTextFile(box_.DeviceXmlDirectory() + "/" + name,
                                  ReadTextFile(FixturePath(std::string("echonet_channel/peer/") + name))));
    }
    ASSERT_TRUE(box_.UseSystemSetting("echonet_channel/peer/SystemSetting.xml"));
    ASSERT_TRUE(box_.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    ASSERT_TRUE(WriteTextFile(box_.BoardCodePath(), kBoardCode + "\n"));
    Unmute unmute;
    LoggerProcess logger(box_);
    const std::string today = TimeStamp::FormatLocal(*TimeStamp::Now(), "%Y-%m-%d");
    ASSERT_TRUE(logger.Start());

    // Registered after the listed meter: the battery at 2, the solar unit at 3.
    const std::string channel4 = "//channelList/channel[@no='4']/addressList/address";
    EXPECT_TRUE(WaitFor([&] { return Setting("string(//channelList/@maxDeviceId)") == "3"; }))
        << box_.ReadLog();
    EXPECT_EQ(Identification("7D"), Setting("string(" + channel4 + "[@no='2']/identificationNumber)"));
    EXPECT_EQ("tarn_peer_battery", Setting("string(" + channel4 + "[@no='2']/deviceSettingFile)"));
    EXPECT_EQ(Identification("79"), Setting("string(" + channel4 + "[@no='3']/identificationNumber)"));
    EXPECT_EQ("SB0000000001", Setting("string(//storageBatteryDeviceList/storageBatteryDevice/serialNumber)"));

    // The values and scales of the node's objects reach the summaries.
    const std::vector<std::string> lines = {
        "SetSummaryData : physicalId[0401] branch_number[01] epc[0xe7] mesuarement_id[501201][1000.000000][0][W]",
        "SetSummaryData : physicalId[0401] branch_number[01] epc[0xe0] mesuarement_id[501101][12345.000000][1][kWh]",
        "SetSummaryData : physicalId[0402] branch_number[01] epc[0xe4] mesuarement_id[401101][50.000000][0][%]",
        "SetSummaryData : physicalId[0402] branch_number[01] epc[0xd3] mesuarement_id[401201][-500.000000][0][W]",
        "SetSummaryData : physicalId[0402] branch_number[01] epc[0xa8] mesuarement_id[401301][123456.000000][3][kWh]",
        "SetSummaryData : physicalId[0403] branch_number[01] epc[0xe0] mesuarement_id[301201][3000.000000][0][W]",
        "SetSummaryData : physicalId[0403] branch_number[01] epc[0xe1] mesuarement_id[301301][1234567.000000][3][kWh]",
    };
    for (const std::string& line : lines) {
        EXPECT_TRUE(logger.WaitForLog(line, kWaitMs)) << line;
    }

    // The battery answers 0x02 to 0xDB (the solar unit 1 to 0xD0); its
    // production number holds both serials.
    EXPECT_TRUE(WaitFor([&] { return !Setting("string(//general/echonetDeviceInfo/pcsSerial)").empty(); }));
    const std::string date = Setting("string(//general/pvStartupDate)");
    EXPECT_TRUE(date == today || date == TimeStamp::FormatLocal(*TimeStamp::Now(), "%Y-%m-%d")) << date;
    EXPECT_EQ("SB0000", Setting("string(//general/echonetDeviceInfo/pcsSerial)"));
    EXPECT_EQ("000001", Setting("string(//general/echonetDeviceInfo/storageBatterySerial)"));
    EXPECT_EQ(kBoardCode, Setting("string(//general/echonetDeviceInfo/bMConnectSerial)"));
    EXPECT_EQ("", Setting("string(//general/echonetDeviceInfo/storageBatteryRevision)"));

    // The rows of the properties the definitions time: the battery's
    // remaining capacity and cumulative charge, the solar unit's power.
    EXPECT_TRUE(WaitFor([&] {
        return DeviceLog("SELECT DISTINCT serialNumber || '|' || epc FROM read_echonet_device_log ORDER BY 1") ==
               "PV42|0xe0\nSB0000000001|0xa8\nSB0000000001|0xe4";
    })) << DeviceLog("SELECT * FROM read_echonet_device_log");
    EXPECT_EQ("1", DeviceLog("SELECT count(*) FROM read_echonet_device_log WHERE epc = '0xa8'"));

    // The node falls silent: the reads fail, and the listed meter, which
    // waits 0 s, reports its time-out.
    ASSERT_TRUE(Control("mute"));
    EXPECT_TRUE(logger.WaitForLog("[0401] Communication error detect. error level[7] error code[TimeOut]", kWaitMs))
        << box_.ReadLog();
    EXPECT_TRUE(logger.WaitForLog("EchonetDeviceController [0402]GetProperty Error", kWaitMs));

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode)) << box_.ReadLog();
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_TRUE(Contains(box_.ReadLog(), "LoggingManager StopLogging"));
}

} // namespace
} // namespace test
} // namespace tarn
