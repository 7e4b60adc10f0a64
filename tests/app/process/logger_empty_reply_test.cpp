#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <csignal>
#include <string>

namespace tarn {
namespace test {
namespace {

// End to end: the TCP meter of the demo plant keeps answering with an empty
// reply slot (length 0, status 0) through the daemon stand-in. Each empty
// reply is a failed exchange, so the meter gets one communication-error row
// once its waiting time has passed, and a recovery row once it answers
// again; the RTU PCS beside it goes on as before.
TEST(LoggerEmptyReply, NetworkDeviceWithEmptyRepliesGetsItsErrorAndItsRecovery)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSetting("demo/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    InstallDemoDefinitions(box);

    const std::string socket = box.Path("/mnt/system/tkwcom/tarnwick.com");
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    const std::string faults = box.Path("/rs485d_faults");
    // Every frame cut to nothing: the slot's length and status both 0.
    ASSERT_TRUE(WriteTextFile(
        faults, "<Faults><DeviceFault channel=\"3\" address=\"1\" kind=\"truncate\" drop=\"438\"/></Faults>"));
    DaemonProgram daemon({"--socket", socket, "--plant", FixturePath("demo/plant.xml"), "--control", faults},
                         box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();

    const std::string detect = "[0301] Communication error detect.";
    const std::string recover = "[0301] Communication error recover detect.";
    ASSERT_TRUE(logger.WaitForLog(detect, kWaitMs)) << box.ReadLog();
    std::string log = box.ReadLog();
    // The Debug lines of the unreadable reply stay, and come first.
    const size_t firstEmpty = log.find("[0301] could not get expected data length. Receive:[0] Expected[8]");
    ASSERT_NE(firstEmpty, std::string::npos) << log;
    EXPECT_LT(firstEmpty, log.find(detect));
    EXPECT_TRUE(Contains(log, "AnalyzeResponse return nullptr. [0301] OperationId [1]")) << log;
    EXPECT_TRUE(Contains(log, "RS485DeviceController [0101] [01][111202][5000.000000][0][W]")) << log;

    ASSERT_TRUE(WriteTextFile(faults, "<Faults/>"));
    ASSERT_TRUE(logger.WaitForLog(recover, kWaitMs)) << box.ReadLog();
    EXPECT_TRUE(logger.WaitForLog("RS485DeviceController [0301] [01][601202][1500000.000000][3][W]", kWaitMs))
        << box.ReadLog();

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_EQ(0, daemon.Stop());
    log = box.ReadLog();
    EXPECT_TRUE(OneErrorThenOneRecovery(log, "0301")) << log;
}

} // namespace
} // namespace test
} // namespace tarn
