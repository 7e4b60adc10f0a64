#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace tarn {
namespace test {
namespace {

// The environment of one run; the variables go back to unset afterwards.
class ScopedContactFiles
{
public:
    ScopedContactFiles(const std::string& inputs, const std::string& record)
    {
        ::setenv("TARN_CTIF_INPUT_FILE", inputs.c_str(), 1);
        ::setenv("TARN_CTIF_RECORD_FILE", record.c_str(), 1);
    }
    ~ScopedContactFiles()
    {
        ::unsetenv("TARN_CTIF_INPUT_FILE");
        ::unsetenv("TARN_CTIF_RECORD_FILE");
    }
    ScopedContactFiles(const ScopedContactFiles&) = delete;
    ScopedContactFiles& operator=(const ScopedContactFiles&) = delete;
};

// End to end: the running logger reads the contact inputs that the
// stand-in's input file switches, reports the changes, detects the OVGR trip
// and releases the library when it stops.
TEST(LoggerContacts, InputsSwitchedThroughTheStandInReachTheLogger)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSettingValidAllDay("config/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    const std::string inputs = box.Path("/ctif_inputs");
    const std::string record = box.Path("/ctif_record");
    // Input 2, the OVGR relay by default, is on at start.
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    ScopedContactFiles files(inputs, record);

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    ASSERT_TRUE(logger.WaitForLog("StartLogging. Summary interval")) << logger.ConsoleOutput();
    ASSERT_TRUE(logger.WaitForLog("INPUT CHENGED ############## [0x00000002] [1] [0]")) << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("DI/DO output contact changed [2-ON].")) << box.ReadLog();
    EXPECT_TRUE(Contains(box.ReadLog(), "CheckOvgrSwitchStateInput OVGR. Num:2")) << box.ReadLog();

    ASSERT_TRUE(WriteTextFile(inputs, "0x0\n"));
    ASSERT_TRUE(logger.WaitForLog("TarnwickLoggerStateManager DetectBackwardFlow [1] was detected.")) << box.ReadLog();
    ASSERT_TRUE(logger.WaitForLog("DI/DO output contact changed [2-OFF].")) << box.ReadLog();
    EXPECT_TRUE(Contains(box.ReadLog(), "Backward Flow State changed [0] -> [1]")) << box.ReadLog();

    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    const std::string text = ReadTextFile(record);
    for (const std::string line : {"started 0\n", "callback 0\n", "start_argument 0x000f000f\n", "inputs 0x0000\n",
                                   "call ctif_set_callback 0 0 0\ncall ctif_start 983055 0 0\n",
                                   "call ctif_remove_callback 0 0 0\ncall ctif_stop 0 0 0\n"})
        EXPECT_TRUE(Contains(text, line)) << line << "in\n" << text;
    std::string missing;
    EXPECT_TRUE(InOrder(box.ReadLog(), {"LoggerManager StopLogging", "LoggerManager Kill"}, &missing)) << missing;
}

} // namespace
} // namespace test
} // namespace tarn
