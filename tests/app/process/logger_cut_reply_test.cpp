#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "database/database_test_support.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The values of the "p" records below node, by commonid.
void CollectValues(const XmlNode& node, std::map<std::string, std::set<std::string>>& values)
{
    if (node.name == "p")
        values[node.GetAttribute("commonid")].insert(node.value);
    for (const auto& child : node.children)
        CollectValues(*child, values);
}

// The values the cloud took in "ReceiveLog" records, by commonid.
std::map<std::string, std::set<std::string>> SentValues(FakeCloud& cloud)
{
    std::map<std::string, std::set<std::string>> values;
    for (const FakeCloud::Recorded& request : cloud.GetRequests()) {
        if (request.command != "ReceiveLog")
            continue;
        if (const XmlNodePtr tree = XmlNode::ParseText(request.body))
            CollectValues(*tree, values);
    }
    return values;
}

// A reply cut short made values from what the device never sent: the
// fixed-width sensor answering four characters short with its check code
// right, and the daemon closing channel 3's block inside the meter's frame,
// were decoded and their values stored and sent. End to end, with both from
// the start until each device's communication error is reported, then whole
// replies until each recovers: no row is made from the cut replies, in the
// measurement store or at the cloud stand-in, and each device has one error
// row and one recovery row.
TEST(LoggerCutReply, ACutTextReplyAndACutBlockMakeNoRowButOneErrorAndOneRecovery)
{
    LoggerBox box;
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    settings = Replace(settings, "https://cloud.example.net/logger", cloud.GetUrl());
    settings = Replace(settings, "<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>1</summaryPeriod>");
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"},
                                        {"EnableLogBufferedIO", "0"},
                                        {"SummaryDBWriteInterval", "1"},
                                        {kLoggerSettingSummaryCloudSendInterval, "1"},
                                        {kLoggerSettingAfterSummaryCloudSendInterval, "0"}}));
    InstallDemoDefinitions(box);
    // The sensor of the demo plant answers in fixed-width text here.
    Poco::File(FixturePath("devices/tarn_sensor_fw6_ascii.xml")).copyTo(box.DeviceXmlDirectory() + "/TarnSensorIR2.xml");

    const std::string socket = box.Path("/mnt/system/tkwcom/tarnwick.com");
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    const std::string faults = box.Path("/rs485d_faults");
    // The last four characters of the irradiance field cut off; channel 3's
    // block ends 10 bytes into the meter's frame.
    ASSERT_TRUE(WriteTextFile(faults, "<Faults><DeviceFault channel=\"1\" address=\"5\" kind=\"cut-data\" drop=\"4\"/>"
                                      "<ExchangeFault channel=\"3\" kind=\"close-after\" bytes=\"81\"/></Faults>"));
    DaemonProgram daemon({"--socket", socket, "--plant", FixturePath("rs485d/fixed_width_plant.xml"), "--control",
                          faults},
                         box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));

    LoggerProcess logger(box);
    // Each summary goes up at once.
    logger.SetEnvironment("TARN_SUMMARY_SEND_INTERVAL_MS", "1000");
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval [1]")) << logger.ConsoleOutput();
    for (const std::string device : {"0105", "0301"})
        ASSERT_TRUE(logger.WaitForLog("[" + device + "] Communication error detect.", kWaitMs)) << box.ReadLog();
    std::string log = box.ReadLog();
    EXPECT_TRUE(Contains(log, "[0105] could not get expected data length. Receive:[5 fields, one cut] Expected[6 fields]"))
        << log;
    EXPECT_TRUE(Contains(log, "[0301] Reply slot cut short by the daemon.")) << log;
    // The PCS beside the sensor goes on.
    EXPECT_TRUE(Contains(log, "RS485DeviceController [0101] [01][111202][5000.000000][0][W]")) << log;
    EXPECT_FALSE(Contains(log, "RS485DeviceController [0105] [01][")) << log;
    EXPECT_FALSE(Contains(log, "RS485DeviceController [0301] [01][")) << log;

    ASSERT_TRUE(WriteTextFile(faults, "<Faults/>"));
    for (const std::string device : {"0105", "0301"})
        ASSERT_TRUE(logger.WaitForLog("[" + device + "] Communication error recover detect.", kWaitMs))
            << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("RS485DeviceController [0105] [01][401006][4095.000000][0][W/m2]", kWaitMs));
    // The first upload after a summary that holds the whole replies' values.
    // The store writes its first summary a whole write interval after the
    // start, at the end of a period: up to two periods after the recovery,
    // whatever second of the minute the test started at.
    const std::string sensorItem = "010501401006";
    const std::string meterItem = "030101601202";
    ASSERT_TRUE(WaitForWithin(
        [&] {
            const auto sent = SentValues(cloud);
            return sent.count(sensorItem) > 0 && sent.count(meterItem) > 0;
        },
        3 * 60000))
        << box.ReadLog();

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_EQ(0, daemon.Stop());
    log = box.ReadLog();
    EXPECT_TRUE(OneErrorThenOneRecovery(log, "0105")) << log;
    EXPECT_TRUE(OneErrorThenOneRecovery(log, "0301")) << log;

    // Every stored and every sent row of the two items holds the whole
    // replies' value alone.
    std::set<std::string> stored;
    std::vector<std::string> names;
    Poco::File(box.HomeDirectory() + "/Database/Summary").list(names);
    for (const std::string& name : names) {
        if (name.rfind("measurement_log_", 0) != 0 || name.size() < 3 || name.substr(name.size() - 3) != ".db")
            continue;
        const std::string file = box.HomeDirectory() + "/Database/Summary/" + name;
        for (const std::string& row : StringUtil::Split(
                 Sqlite(file, "SELECT commonId, value FROM measurement_log WHERE commonId IN ('" + sensorItem + "', '" +
                                  meterItem + "');"),
                 '\n')) {
            if (!row.empty())
                stored.insert(row);
        }
    }
    // 4095 W/m2 and 1500 W with three decimals.
    EXPECT_EQ((std::set<std::string>{sensorItem + "|4095000.0", meterItem + "|1500.0"}), stored);
    const auto sent = SentValues(cloud);
    ASSERT_EQ(1u, sent.count(sensorItem));
    EXPECT_EQ((std::set<std::string>{"4095000"}), sent.at(sensorItem));
    ASSERT_EQ(1u, sent.count(meterItem));
    EXPECT_EQ((std::set<std::string>{"1500"}), sent.at(meterItem));
    cloud.Stop();
}

} // namespace
} // namespace test
} // namespace tarn
