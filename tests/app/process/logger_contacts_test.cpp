#include "app/process/logger_process.h"
#include "database/database_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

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

// Polls until the log holds text at least count times.
bool WaitForLogCount(const LoggerBox& box, const std::string& text, std::size_t count)
{
    for (int waited = 0; waited <= 60000; waited += 50) {
        if (Count(box.ReadLog(), text) >= count)
            return true;
        Poco::Thread::sleep(50);
    }
    return false;
}

// On a full disk the status rows whose insert failed were held in memory
// and written only at the next insert or read: once space came back, a
// SIGTERM before either lost them.
TEST(LoggerContacts, ContactChangesHeldWhileTheStatusLogTookNoWritesAreWrittenAtTheStop)
{
    constexpr int kChanges = 6;
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSettingValidAllDay("config/SystemSetting.xml"));
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
    const std::string inputs = box.Path("/ctif_inputs");
    ASSERT_TRUE(WriteTextFile(inputs, "0x2\n"));
    ScopedContactFiles files(inputs, box.Path("/ctif_record"));

    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    const std::string changed = "DI/DO output contact changed [2-";
    ASSERT_TRUE(WaitForLogCount(box, changed, 1)) << box.ReadLog();
    const std::string folder = box.HomeDirectory() + "/Database/StatusLog";
    const std::vector<std::string> days = ListFiles(folder);
    ASSERT_EQ(1u, days.size());
    const std::string file = folder + "/" + days.front();
    const std::string contactRows = "SELECT COUNT(*) FROM status_log WHERE errorLevel = '3'";
    ASSERT_EQ("1", Sqlite(file, contactRows));

    {
        // The file takes no rows, as on a full disk, while the input changes.
        RefusedInserts refused(file, "status_log");
        for (int i = 1; i <= kChanges; ++i) {
            ASSERT_TRUE(WriteTextFile(inputs, i % 2 == 1 ? "0x0\n" : "0x2\n"));
            ASSERT_TRUE(WaitForLogCount(box, changed, 1 + static_cast<std::size_t>(i))) << box.ReadLog();
        }
        ASSERT_EQ("1", Sqlite(file, contactRows));
        ASSERT_TRUE(Contains(box.ReadLog(), "InsertStatusLogData error. [")) << box.ReadLog();
    }
    // Space is back; the logger is stopped before any other row comes.
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode));
    EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

    EXPECT_EQ(std::to_string(1 + kChanges), Sqlite(file, contactRows)) << box.ReadLog();
    EXPECT_EQ("ON\nOFF\nON\nOFF\nON\nOFF\nON",
              Sqlite(file, "SELECT errorDetail FROM status_log WHERE errorLevel = '3' ORDER BY rowid"));
    EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
}

} // namespace
} // namespace test
} // namespace tarn
