/*
 * Runs the logger as a separate process and judges it from outside, by its exit code, the files it
 * leaves and the text of its log. Each test fills a LoggerBox, hands it to a LoggerProcess and
 * then either stops the logger with a signal or waits for it to end by itself. Settings have to be
 * in the box before the start. The log is read after the exit, because its last expected lines are
 * written during the stop; only the process name and environment are read while the logger still
 * runs.
 */
#include "app/process/logger_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kSettingsFixture = "config/SystemSetting.xml";

TEST(LoggerLifecycle, StartsInOrderAndStopsCleanlyOnEachStopSignal)
{
    // The default action of both signals ends a process at once. Exit code 0 together with the
    // stop lines in the log therefore shows that the logger caught the signal and went through its
    // own shutdown.
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box for each signal: with a shared one, the log lines and the settings file of the
        // SIGTERM run could satisfy the checks of the SIGUSR1 run.
        LoggerBox box;
        ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
        LoggerProcess logger(box);
        int exitCode = -1;
        ASSERT_TRUE(logger.RunUntilSignal(c.signal, &exitCode)) << logger.ConsoleOutput();
        EXPECT_EQ(0, exitCode) << logger.ConsoleOutput();

        std::string log = box.ReadLog();
        std::string missing;
        EXPECT_TRUE(InOrder(log,
                            {"LoggerManager Start AppVer:20170612", "LoggerManager Load SystemSetting.xml",
                             "LoggerManager Check is normal start.", "LoggerManager Delete DB after specified period.",
                             "LoggerManager StartServer", "LoggerManager StartWatchdog",
                             "LoggerManager StartLogging. Summary interval [5]", "LoggerManager StopLogging",
                             "LoggerManager StopWatchdog", "LoggerManager KillServer", "LoggerManager Kill"},
                            &missing))
            << "missing in order: " << missing << "\n"
            << log;

        // The logger settings did not exist: they are written from the
        // built-in defaults.
        std::string loggerSetting = ReadTextFile(box.LoggerSettingPath());
        EXPECT_TRUE(Contains(loggerSetting, "<LoggerSetting>")) << loggerSetting;
        EXPECT_TRUE(Contains(loggerSetting, "<LogLevel>1</LogLevel>")) << loggerSetting;
        EXPECT_TRUE(Contains(loggerSetting, "<WatchdogFileUpdateInterval>30</WatchdogFileUpdateInterval>"))
            << loggerSetting;
        // The watchdog touched its check file.
        EXPECT_TRUE(FileExists(box.Path("/mnt/system/check/tkwl")));
    }
}

TEST(LoggerLifecycle, StartsAndStopsTheAcquisitionServicesInOrder)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
    // Level 0 replaces the built-in default of 1 that the test above finds in the written file.
    ASSERT_TRUE(box.WriteLoggerSetting({{"LogLevel", "0"}}));
    LoggerProcess logger(box);
    int exitCode = -1;
    ASSERT_TRUE(logger.RunUntilSignal(SIGTERM, &exitCode)) << logger.ConsoleOutput();
    EXPECT_EQ(0, exitCode);

    std::string log = box.ReadLog();
    std::string missing;
    // The stop is not the plain reverse of the start. The two senders started last end first, in
    // reverse order, but SummaryManager comes before LoggingManager both when starting and when
    // stopping.
    EXPECT_TRUE(InOrder(log,
                        {"LoggerManager StartServer", "LoggerManager StartWatchdog",
                         "SelfConsumptionControl isSelfConsumptionControlEnabled [1]",
                         "LoggerManager StartLogging. Summary interval [5]", "SummaryManager StartSummary [5]",
                         "LoggingManager StartLogging", "ServerSendManager Start", "ErrorDataResendingManager Start",
                         "LoggerManager StopLogging", "ErrorDataResendingManager Stop", "ServerSendManager Stop",
                         "SummaryManager StopSummary", "LoggingManager StopLogging", "LoggerManager StopWatchdog",
                         "LoggerManager KillServer", "LoggerManager Kill"},
                        &missing))
        << "missing in order: " << missing << "\n"
        << log;
}

// A start whose plant settings do not load used to end with status 0, so a
// supervisor took the failed start for a clean one.
TEST(LoggerLifecycle, PlantSettingsThatDoNotLoadEndTheStartWithFailure)
{
    const struct {
        const char* fixture; // nullptr: no SystemSetting.xml at all
    } cases[] = {{"config/malformed.xml"}, {"config/wrong_root.xml"}, {nullptr}};

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // The null fixture is named "missing" here, since a null pointer must not be appended to a
        // string.
        SCOPED_TRACE("case " + std::to_string(i) + " " + (cases[i].fixture ? cases[i].fixture : "missing"));
        LoggerBox box;
        if (cases[i].fixture != nullptr) {
            ASSERT_TRUE(box.UseSystemSetting(cases[i].fixture));
        }
        LoggerProcess logger(box);
        ASSERT_TRUE(logger.Start());
        int exitCode = -1;
        // No signal is sent: the process has to end by itself within the time allowed for a start.
        // Any status but 0 will do, as a supervisor only needs to tell failure from success.
        ASSERT_TRUE(logger.WaitForExit(&exitCode, LoggerProcess::kStartDeadlineMs)) << logger.ConsoleOutput();
        EXPECT_NE(0, exitCode);

        std::string log = box.ReadLog();
        EXPECT_TRUE(Contains(log, "LoggerManager Start: Load SystemSetting.xml failed.")) << log;
        // Nothing is started after the failed load.
        EXPECT_FALSE(Contains(log, "StartServer")) << log;
        EXPECT_FALSE(Contains(log, "StartLogging")) << log;
    }
}

// The logger starts itself again in place to turn the allocator's per-thread
// caches off: the process a supervisor started, and signals, must still be
// the logger's, under its own name.
TEST(LoggerLifecycle, TheStartedProcessIsTheLoggerUnderItsOwnNameWithTheThreadCachesOff)
{
    LoggerBox box;
    ASSERT_TRUE(box.UseSystemSetting(kSettingsFixture));
    LoggerProcess logger(box);
    ASSERT_TRUE(logger.Start());
    // This line is logged after the logger has started itself again, so the /proc files read below
    // describe the final program image and not the first one.
    ASSERT_TRUE(logger.WaitForLog("LoggerManager StartLogging")) << logger.ConsoleOutput();
    // Replacing a program in place keeps its process id, so the id known from the start must still
    // lead to the logger.
    const std::string proc = "/proc/" + std::to_string(logger.Pid());
    std::string name = ReadTextFile(proc + "/comm");
    EXPECT_EQ("tarn_logger\n", name);
    // This file shows the environment the program image was started with, so a variable the
    // process merely set for itself later would not appear in it.
    const std::string environment = ReadTextFile(proc + "/environ");
    // Entries in environ end with a zero byte. Matching that byte too makes sure the value is
    // exactly 0 with nothing after it. The std::string is needed because adding '\0' to a bare
    // literal would only offset the pointer by 0.
    EXPECT_TRUE(Contains(environment, std::string("GLIBC_TUNABLES=glibc.malloc.tcache_count=0") + '\0'))
        << environment;
    ASSERT_TRUE(logger.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger.WaitForExit(&exitCode)) << logger.ConsoleOutput();
    EXPECT_EQ(0, exitCode);
    EXPECT_TRUE(Contains(box.ReadLog(), "LoggerManager Kill")) << box.ReadLog();
    // One start in the log: the second start comes before anything is written.
    const std::string log = box.ReadLog();
    // The first and the last match at the same position mean that the line occurs once.
    EXPECT_EQ(log.find("LoggerManager Start AppVer"), log.rfind("LoggerManager Start AppVer")) << log;
}

} // namespace
} // namespace test
} // namespace tarn
