#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "common/string_util.h"
#include "database/database_test_support.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The record lines of one channel.
std::vector<std::string> ChannelLines(const std::string& record, int channel)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < record.size()) {
        size_t end = record.find('\n', from);
        if (end == std::string::npos)
            end = record.size();
        const std::string line = record.substr(from, end - from);
        if (Contains(line, " channel=" + std::to_string(channel) + " "))
            lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// The request frames (hex) sent to one address of a channel, in order.
std::vector<std::string> FramesTo(const std::string& record, int channel, int address)
{
    std::vector<std::string> frames;
    const std::string slot = " | slot=" + std::to_string(address) + " ";
    for (const std::string& line : ChannelLines(record, channel)) {
        const size_t at = line.find(slot);
        if (at == std::string::npos)
            continue;
        const size_t end = line.find(" | ", at + 1);
        const std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (Contains(part, " address=0 "))
            continue;
        const size_t frame = part.find(" frame=");
        if (frame != std::string::npos)
            frames.push_back(part.substr(frame + 7, part.find(' ', frame + 7) - frame - 7));
    }
    return frames;
}

// End to end: the logger polls the demo plant through the daemon stand-in
// program, logs each device's values, notices a silent device and its
// return, survives the daemon's absence, registers both PCS stop frames
// with the contact library, and ends with SIGTERM.
TEST(LoggerRS485, PollsTheDemoPlantThroughTheDaemonStandIn)
{
    LoggerBox box;
    // The PCS of channel 2 is the one made silent below: a 1 s waiting time
    // (the plant's is 6 s) before its error and its recovery count.
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    const std::string waiting = "<errorWaitingTime>6</errorWaitingTime>";
    const size_t pcs2 = settings.find(waiting, settings.find("<channel no=\"2\">"));
    ASSERT_NE(std::string::npos, pcs2);
    settings.replace(pcs2, waiting.size(), "<errorWaitingTime>1</errorWaitingTime>");
    // Steps of 50 % (the plant's are 5 %): the rate still climbs through
    // three limits, in two purchase readings instead of twenty.
    const std::string raise = "<raiseRate>5</raiseRate>";
    const size_t rate = settings.find(raise);
    ASSERT_NE(std::string::npos, rate);
    settings.replace(rate, raise.size(), "<raiseRate>50</raiseRate>");
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}, {"EnableRawDataLog", "3"}}));
    InstallDemoDefinitions(box);

    const std::string socket = box.Path("/mnt/system/tkwcom/tarnwick.com");
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    const std::string record = box.Path("/rs485d_record");
    const std::string faults = box.Path("/rs485d_faults");
    DaemonProgram daemon({"--socket", socket, "--plant", FixturePath("demo/plant.xml"), "--record", record,
                          "--control", faults},
                         box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));

    const std::string ctifRecord = box.Path("/ctif_record");
    ASSERT_TRUE(WriteTextFile(box.Path("/ctif_inputs"), "0x1\n"));
    LoggerProcess logger(box);
    logger.SetEnvironment("TARN_CTIF_INPUT_FILE", box.Path("/ctif_inputs"));
    logger.SetEnvironment("TARN_CTIF_RECORD_FILE", ctifRecord);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();
    // Read at once, while the library's call log still holds the set-up:
    // one reset for the whole start, then each channel's frames.
    ASSERT_TRUE(WaitFor([&] { return Contains(ReadTextFile(ctifRecord), "started 1"); }));
    const std::string setup = ReadTextFile(ctifRecord);
    EXPECT_EQ(1, CountOf(setup, "call ctif_485_all_reset_stop_cmd 0 0 0")) << setup;
    std::string missing;
    EXPECT_TRUE(InOrder(setup, {"call ctif_485_all_reset_stop_cmd", "call ctif_485_set_mulitcast 1 8 0",
                                "call ctif_485_set_trigger", "call ctif_485_set_mulitcast 2 8 0",
                                "call ctif_485_set_trigger", "call ctif_start"},
                        &missing))
        << missing << "\n" << setup;

    // Each device's values as the demo plant's registers imply.
    for (const std::string value :
         {"RS485DeviceController [0101] [01][111202][5000.000000][0][W]",
          "RS485DeviceController [0101] [01][114202][123456.000000][1][kWh]",
          "RS485DeviceController [0202] [01][111202][2600.000000][0][W]",
          "RS485DeviceController [0105] [01][401006][812.000000][0][W/m2]",
          "RS485DeviceController [0301] [01][601202][1500000.000000][3][W]"})
        EXPECT_TRUE(logger.WaitForLog(value, kWaitMs)) << value << "\n" << box.ReadLog();
    const std::string raw = ReadTextFile(box.LogDirectory() + "/RawData.log");
    // Requests with their two length bytes, replies as the device sent them.
    EXPECT_TRUE(Contains(raw, "[0101] [OUT] [08000103006400")) << raw.substr(0, 2000);
    EXPECT_TRUE(Contains(raw, "[0101] [IN] [010314")) << raw.substr(0, 2000);

    // One exchange per channel and cycle, with the channel's line parameters.
    std::string exchanges = ReadTextFile(record);
    for (int channel : {1, 2, 3}) {
        const auto lines = ChannelLines(exchanges, channel);
        ASSERT_FALSE(lines.empty()) << channel << "\n" << exchanges;
        EXPECT_FALSE(Contains(lines.front(), "overlap=1")) << lines.front();
        EXPECT_TRUE(Contains(lines.front(), channel == 3 ? " kind=2 " : " kind=1 header=" + std::to_string(channel) +
                                                                        "/3 "))
            << lines.front();
    }
    EXPECT_TRUE(Contains(ChannelLines(exchanges, 1).front(), "| slot=1 line=")) << exchanges;
    EXPECT_TRUE(Contains(ChannelLines(exchanges, 1).front(), "| slot=5 line=")) << exchanges;

    // Self-consumption control is on and the permitted rate climbs from 0 as
    // the purchase meter reads: each PCS is first sent its "O-control"
    // sequence (the limit write, function 16 at register 0x0100), started
    // again with each new rate, the limits in the order of the climb; the
    // first pass that is not cut short goes on with operation 1.
    for (const int pcs : {1, 2}) {
        SCOPED_TRACE(pcs);
        const std::string write = (pcs == 1 ? "01" : "02") + std::string("100100000102");
        const std::string read1 = (pcs == 1 ? "01" : "02") + std::string("030064000a");
        const auto frames = FramesTo(exchanges, pcs, pcs);
        size_t writes = 0;
        int last = -1;
        for (; writes < frames.size() && frames[writes].compare(0, write.size(), write) == 0; ++writes) {
            const int limit = std::stoi(frames[writes].substr(write.size(), 4), nullptr, 16);
            EXPECT_LE(last, limit) << writes << " " << frames[writes];
            last = limit;
        }
        ASSERT_GE(writes, 1u) << exchanges;
        ASSERT_GT(frames.size(), writes) << exchanges;
        EXPECT_EQ(0u, frames[writes].find(read1)) << frames[writes];
    }

    // The PCS of channel 2 falls silent past its waiting time, then answers.
    ASSERT_TRUE(WriteTextFile(faults, "<Faults><DeviceFault channel=\"2\" address=\"2\" kind=\"silence\"/></Faults>"));
    EXPECT_TRUE(logger.WaitForLog("[0202] Communication error detect.", kWaitMs)) << box.ReadLog();
    ASSERT_TRUE(WriteTextFile(faults, "<Faults/>"));
    EXPECT_TRUE(logger.WaitForLog("[0202] Communication error recover detect.", kWaitMs)) << box.ReadLog();

    // Without the daemon every exchange fails to connect; polling resumes
    // once it is back.
    ASSERT_EQ(0, daemon.Stop());
    EXPECT_TRUE(logger.WaitForLog("tarncd communication failed. error_code:[-2] status:[0]", kWaitMs));
    const size_t before = ReadTextFile(record).size();
    ASSERT_TRUE(daemon.Start());
    EXPECT_TRUE(WaitFor([&] {
        const std::string now = ReadTextFile(record);
        return now.size() > before && Contains(now.substr(before), " channel=1 ") &&
               Contains(now.substr(before), " channel=3 ");
    })) << ReadTextFile(record).substr(before);

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_EQ(0, daemon.Stop());

    // The stop frame of each channel's PCS (a broadcast write of 0 to
    // register 512) stays registered.
    const std::string contacts = ReadTextFile(ctifRecord);
    EXPECT_TRUE(Contains(contacts, "frames 2\n")) << contacts;
    EXPECT_TRUE(Contains(contacts, "frame 1 8 000602000000")) << contacts;
    EXPECT_TRUE(Contains(contacts, "frame 2 8 000602000000")) << contacts;
    EXPECT_TRUE(Contains(contacts, "trigger 0x")) << contacts;
    EXPECT_FALSE(Contains(contacts, "trigger 0x0\n")) << contacts;
}

// The road of one measurement, end to end: every item the devices of the
// demo plant report through the daemon stand-in is summarised over the
// 1-minute period and stored as one row of that period in the day's
// measurement file (written at the latest by the final summary of the stop).
TEST(LoggerRS485, StoresARowPerDeviceItemInTheDaysMeasurementFile)
{
    LoggerBox box;
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    for (const auto& edit : std::vector<std::pair<std::string, std::string>>{
             {"<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>1</summaryPeriod>"},
             {"<cloudCooperation>1</cloudCooperation>", "<cloudCooperation>0</cloudCooperation>"},
             // One step to full output: the PCS values are read from the
             // first purchase reading on, not after a climb of twenty.
             {"<raiseRate>5</raiseRate>", "<raiseRate>100</raiseRate>"}}) {
        const size_t at = settings.find(edit.first);
        ASSERT_NE(std::string::npos, at) << edit.first;
        settings.replace(at, edit.first.size(), edit.second);
    }
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}, {"SummaryDBWriteInterval", "1"}}));
    InstallDemoDefinitions(box);
    const std::string socket = box.Path("/mnt/system/tkwcom/tarnwick.com");
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    DaemonProgram daemon({"--socket", socket, "--plant", FixturePath("demo/plant.xml")}, box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval [1]")) << logger.ConsoleOutput();
    for (const std::string device : {"[0101]", "[0105]", "[0202]", "[0301]"})
        ASSERT_TRUE(logger.WaitForLog("RS485DeviceController " + device + " [01][", kWaitMs)) << device;
    // The first summary that closes after every device has answered: within
    // a period, whatever second of the minute the devices answered at.
    const size_t polled = box.ReadLog().size();
    std::string label;
    ASSERT_TRUE(WaitForWithin(
        [&] {
            const std::string log = box.ReadLog();
            const size_t start = log.find("SummaryManager Start Summary [", polled);
            if (start == std::string::npos || log.find("SummaryManager End Summary", start) == std::string::npos)
                return false;
            const size_t from = log.find('[', start) + 1;
            label = log.substr(from, log.find(']', from) - from);
            return true;
        },
        2 * 60000))
        << box.ReadLog().substr(polled);
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    // Every item logged before that summary started, as device, branch, item.
    const std::string log = box.ReadLog();
    const std::string before = log.substr(0, log.find("SummaryManager Start Summary [" + label + "]"));
    std::set<std::string> items;
    const std::regex value(R"(RS485DeviceController \[(\d{4})\] \[(\d{2})\]\[(\d{6})\]\[)");
    for (auto it = std::sregex_iterator(before.begin(), before.end(), value); it != std::sregex_iterator(); ++it)
        items.insert((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str());
    ASSERT_GE(items.size(), 4u) << before;

    ASSERT_EQ(19u, label.size()) << label;
    const std::string day = label.substr(0, 4) + label.substr(5, 2) + label.substr(8, 2);
    const std::string file = box.HomeDirectory() + "/Database/Summary/measurement_log_" + day + ".db";
    ASSERT_TRUE(FileExists(file)) << file;
    const std::string rows = Sqlite(file, "SELECT physicalId, branchNo, valueId, count(*) FROM measurement_log WHERE "
                                          "time = '" + label + "' GROUP BY physicalId, branchNo, valueId;");
    std::set<std::string> stored;
    for (const std::string& row : StringUtil::Split(rows, '\n')) {
        if (row.empty())
            continue;
        EXPECT_EQ("|1", row.substr(row.rfind('|'))) << "one row per item: " << row;
        stored.insert(row.substr(0, row.rfind('|')));
    }
    for (const std::string& item : items)
        EXPECT_EQ(1u, stored.count(item)) << item << "\n" << rows;
    // The first PCS's 5000 W output, averaged over the period: 5 kW with
    // three decimals.
    EXPECT_EQ("5000.0|3", Sqlite(file, "SELECT value, fs FROM measurement_log WHERE time = '" + label +
                                        "' AND commonId = '010101111202';"));
    EXPECT_EQ("0", Sqlite(file, "SELECT count(*) FROM measurement_log WHERE time = '" + label + "' AND sent <> 0;"));
    EXPECT_EQ(0, daemon.Stop());
}

// Fault: with the daemon away every cycle of every channel logged its failed
// exchange, 48 lines in 30 s on this box of three channels. Each channel says
// when its exchanges begin to fail and, with their count, when they come
// back. The daemon stays away until every channel has failed several cycles.
TEST(LoggerRS485, TheDaemonAwayIsSaidOncePerChannelAndItsReturnWithTheCount)
{
    LoggerBox box;
    std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
    settings = Replace(settings, "<cloudCooperation>1</cloudCooperation>", "<cloudCooperation>0</cloudCooperation>");
    // One step to full output: the PCS values are read from the first
    // purchase reading on.
    settings = Replace(settings, "<raiseRate>5</raiseRate>", "<raiseRate>100</raiseRate>");
    ASSERT_TRUE(WriteTextFile(box.SystemSettingPath(), settings));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    InstallDemoDefinitions(box);
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    DaemonProgram daemon({"--socket", box.Path("/mnt/system/tkwcom/tarnwick.com"), "--plant",
                          FixturePath("demo/plant.xml")},
                         box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));
    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();
    // One device of each channel, as its requests and values are logged.
    const std::vector<std::pair<int, std::string>> channels = {{1, "[0101]"}, {2, "[0202]"}, {3, "[0301]"}};
    for (const auto& channel : channels)
        ASSERT_TRUE(logger.WaitForLog("RS485DeviceController " + channel.second + " [01][", kWaitMs)) << box.ReadLog();

    const std::string failed = "RS485ChannelController tarncd communication failed. error_code:[";
    const std::string recovered = "RS485ChannelController tarncd communication recovered on channel [";
    ASSERT_EQ(0, CountOf(box.ReadLog(), failed)) << box.ReadLog();
    ASSERT_EQ(0, daemon.Stop());
    const size_t stopped = box.ReadLog().size();
    // Every channel has asked the daemon five more times: four or more
    // exchanges failed on each.
    constexpr int kRequests = 5;
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = box.ReadLog().substr(stopped);
        for (const auto& channel : channels) {
            if (CountOf(log, channel.second + " PutOutputStream [") < kRequests)
                return false;
        }
        return true;
    })) << box.ReadLog().substr(stopped);
    ASSERT_TRUE(daemon.Start());
    ASSERT_TRUE(WaitFor([&] { return CountOf(box.ReadLog().substr(stopped), recovered) == 3; }))
        << box.ReadLog().substr(stopped);
    // Polling goes on: a value of each channel after its return.
    const size_t back = box.ReadLog().size();
    for (const auto& channel : channels) {
        ASSERT_TRUE(WaitFor([&] {
            return Contains(box.ReadLog().substr(back), "RS485DeviceController " + channel.second + " [01][");
        })) << channel.second;
    }

    // Two lines per channel: the first failure (the channels' texts are the
    // same), the return with its count.
    const std::string outage = box.ReadLog().substr(stopped, back - stopped);
    EXPECT_EQ(3, CountOf(outage, failed)) << outage;
    EXPECT_EQ(6, CountOf(outage, "RS485ChannelController tarncd communication")) << outage;
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.first);
        const std::string line = recovered + std::to_string(channel.first) + "] after [";
        const size_t at = outage.find(line);
        ASSERT_NE(std::string::npos, at) << outage;
        EXPECT_EQ(1, CountOf(outage, line)) << outage;
        const int count = std::atoi(outage.c_str() + at + line.size());
        EXPECT_GE(count, kRequests - 1) << outage.substr(at, 160);
        EXPECT_TRUE(std::regex_search(outage.substr(at), std::regex(R"(^[^\n]*\] failed exchanges in \[\d+\] s\.\n)")))
            << outage.substr(at, 160);
    }

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_EQ(0, daemon.Stop());
}

} // namespace
} // namespace test
} // namespace tarn
