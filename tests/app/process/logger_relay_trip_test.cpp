#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Timestamp.h>

#include <csignal>
#include <string>

namespace tarn {
namespace test {
namespace {

// Fault: while a relay trip lasted, every RS485 value logged "Contact Input
// Occurring" at Info, hundreds of lines for one trip.
TEST(LoggerRelayTrip, AThirtySecondTripIsSaidWhenItSuspendsOutputControlAndWhenControlResumes)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSetting("demo/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    InstallDemoDefinitions(box);
    Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
    const std::string faults = box.Path("/rs485d_faults");
    ASSERT_TRUE(WriteTextFile(faults, "<Faults/>"));
    DaemonProgram daemon({"--socket", box.Path("/mnt/system/tkwcom/tarnwick.com"), "--plant",
                          FixturePath("demo/plant.xml"), "--control", faults},
                         box.Path("/rs485d.log"));
    ASSERT_TRUE(daemon.Start()) << ReadTextFile(box.Path("/rs485d.log"));
    // Input 2, the OVGR relay, is closed at start; opening it trips.
    const std::string inputs = box.Path("/ctif_inputs");
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    LoggerProcess logger(box);
    logger.SetEnvironment("TARN_CTIF_INPUT_FILE", inputs);
    logger.SetEnvironment("TARN_CTIF_RECORD_FILE", box.Path("/ctif_record"));
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();
    const std::string meterValue = "RS485DeviceController [0301] [01][601202][";
    ASSERT_TRUE(logger.WaitForLog(meterValue, kWaitMs)) << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("INPUT CHENGED ############## [0x00000002]", kWaitMs)) << box.ReadLog();

    // Both PCS stay silent, so that no answer of theirs ends the trip before
    // the 30 s are over; the meter and the sensor go on being read.
    ASSERT_TRUE(WriteTextFile(faults, "<Faults><DeviceFault channel=\"1\" address=\"1\" kind=\"silence\"/>"
                                      "<DeviceFault channel=\"2\" address=\"2\" kind=\"silence\"/></Faults>"));
    ASSERT_TRUE(WriteTextFile(inputs, "0x0\n"));
    ASSERT_TRUE(logger.WaitForLog("TarnwickLoggerStateManager DetectBackwardFlow [1] was detected.", kWaitMs))
        << box.ReadLog();
    const Poco::Timestamp tripped;
    const size_t tripAt = box.ReadLog().find("DetectBackwardFlow [1] was detected.");
    // 30 s of trip, with the values read meanwhile.
    ASSERT_TRUE(WaitForWithin(
        [&] {
            return tripped.elapsed() >= 30 * Poco::Timestamp::resolution() &&
                   CountOf(box.ReadLog().substr(tripAt), meterValue) >= 10;
        },
        30000 + kWaitMs))
        << box.ReadLog().substr(tripAt);
    EXPECT_EQ(0, CountOf(box.ReadLog(), "Backward Flow State changed [1] -> [0]")) << box.ReadLog().substr(tripAt);

    // The PCS answer again, and the first one's answer ends the trip.
    ASSERT_TRUE(WriteTextFile(faults, "<Faults/>"));
    ASSERT_TRUE(logger.WaitForLog("Backward Flow State changed [1] -> [0]", kWaitMs)) << box.ReadLog().substr(tripAt);
    ASSERT_TRUE(logger.WaitForLog("SelfConsumptionControl  Contact Input Released state:0", kWaitMs))
        << box.ReadLog().substr(tripAt);
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();
    EXPECT_EQ(0, daemon.Stop());

    const std::string log = box.ReadLog();
    const std::string during = log.substr(tripAt);
    EXPECT_GE(CountOf(during, meterValue), 10) << during;
    EXPECT_LE(CountOf(log, "Contact Input Occurring"), 2) << during;
    EXPECT_EQ(1, CountOf(log, "[INFO] SelfConsumptionControl  Contact Input Occurring state:1")) << during;
    EXPECT_EQ(1, CountOf(log, "[INFO] SelfConsumptionControl  Contact Input Released state:0")) << during;
    std::string missing;
    EXPECT_TRUE(InOrder(during, {"Contact Input Occurring state:1", "Backward Flow State changed [1] -> [0]",
                                 "Contact Input Released state:0"},
                        &missing))
        << missing << "\n" << during;
}

} // namespace
} // namespace test
} // namespace tarn
