#include "app/process/demo_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "cloud/record_layout_guard.h"
#include "common/constants.h"
#include "config/logger_setting_xml_manager.h"
#include "common/string_util.h"
#include "common/time_stamp.h"
#include "database/database_test_support.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/File.h>

#include <semaphore.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The logger under a wall clock stepped while it runs (libfaketime, its
// offset in a file read at every reading; the monotonic clock untouched),
// one-minute summaries: every period it ran through has its own row.

namespace tarn {
namespace test {
namespace {

const bool kGuarded = InstallRecordLayoutGuard();

// libfaketime as Debian installs it for the machine's architecture.
std::string FakeTimeLibrary()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/arm-linux-gnueabihf/faketime/libfaketime.so.1"}) {
        if (FileExists(path))
            return path;
    }
    return std::string();
}

// The label of the first "Start Summary [" at or after from whose summary has
// ended, or empty.
std::string EndedSummary(const std::string& log, size_t from)
{
    const std::string start = "SummaryManager Start Summary [";
    const size_t at = log.find(start, from);
    if (at == std::string::npos || log.find("SummaryManager End Summary", at) == std::string::npos)
        return std::string();
    return log.substr(at + start.size(), 19);
}

// The time of every counter row (fs 3) of the day file.
std::vector<std::string> CounterTimes(const std::string& dayFile)
{
    std::vector<std::string> times;
    if (!FileExists(dayFile))
        return times;
    const std::string text = Sqlite(dayFile, "SELECT DISTINCT time FROM measurement_log WHERE fs = 3 AND "
                                             "substr(valueId, 3, 1) = '4' ORDER BY time;");
    for (const std::string& line : StringUtil::Split(text, '\n')) {
        if (!line.empty())
            times.push_back(line);
    }
    return times;
}

bool Holds(const std::vector<std::string>& times, const std::string& time)
{
    for (const std::string& each : times) {
        if (each == time)
            return true;
    }
    return false;
}

struct StepPlant
{
    StepPlant() : cloud(FakeCloud::Options{}) {}
    ~StepPlant() { EndLogger(); }

    // Settings, definitions and the daemon; false when a step failed.
    bool Prepare()
    {
        if (!cloud.Start())
            return false;
        std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
        settings = Replace(settings, "https://cloud.example.net/logger", cloud.GetUrl());
        settings = Replace(settings, "<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>1</summaryPeriod>");
        if (!WriteTextFile(box.SystemSettingPath(), settings) ||
            !box.WriteLoggerSetting({{kLoggerSettingSummaryCloudSendInterval, "1"},
                                     {kLoggerSettingAfterSummaryCloudSendInterval, "0"},
                                     {"SummaryDBWriteInterval", "1"},
                                     {"EnableLogBufferedIO", "0"}}))
            return false;
        InstallDemoDefinitions(box);
        Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
        Poco::File(folder).createDirectories();
        daemon = std::make_unique<DaemonProgram>(
            std::vector<std::string>{"--socket", box.Path("/mnt/system/tkwcom/tarnwick.com"), "--plant",
                                     FixturePath("demo/plant.xml")},
            box.Path("/rs485d.log"));
        return daemon->Start();
    }
    bool SetOffset(std::int64_t seconds)
    {
        return WriteTextFile(clockFile, (seconds >= 0 ? "+" : "") + std::to_string(seconds) + "\n");
    }
    // Starts the logger at the offset.
    bool Start(const std::string& library, std::int64_t offsetSeconds)
    {
        if (!SetOffset(offsetSeconds))
            return false;
        EndLogger();
        logger = std::make_unique<LoggerProcess>(box);
        logger->SetEnvironment("LD_PRELOAD", library);
        logger->SetEnvironment("FAKETIME_TIMESTAMP_FILE", clockFile);
        logger->SetEnvironment("FAKETIME_NO_CACHE", "1");
        logger->SetEnvironment("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        // Waits on the monotonic clock stay as they are: the library's fix for
        // them would end a timer's wait early after a step.
        logger->SetEnvironment("FAKETIME_FORCE_MONOTONIC_FIX", "0");
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The preloaded library comes before the sanitizer's runtime.
        logger->SetEnvironment("ASAN_OPTIONS",
                               std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") +
                                   "verify_asan_link_order=0");
        port = FreePort();
        logger->SetEnvironment("TARN_HTTP_PORT", port);
        logger->SetEnvironment("TARN_SUMMARY_SEND_INTERVAL_MS", "5000");
        if (!logger->Start())
            return false;
        loggerPid = logger->Pid();
        return logger->WaitForLog("StartLogging. Summary interval [1]");
    }
    // libfaketime makes a semaphore and shared memory named after the
    // process when it loads and removes them at the exit; the logger's start
    // again in place leaves the first image's behind, and a later process
    // that gets the same number fails to start under faketime.
    void EndLogger()
    {
        logger.reset();
        if (loggerPid > 0) {
            ::shm_unlink(("/faketime_shm_" + std::to_string(loggerPid)).c_str());
            ::sem_unlink(("/faketime_sem_" + std::to_string(loggerPid)).c_str());
        }
        loggerPid = -1;
    }
    // Stops the logger and the daemon: true when both ended well.
    bool Stop()
    {
        int exitCode = -1;
        const bool stopped = logger->Signal(SIGTERM) && logger->WaitForExit(&exitCode) && exitCode == 0;
        const bool daemonStopped = daemon->Stop() == 0;
        cloud.Stop();
        return stopped && daemonStopped;
    }
    std::string DayFileOf(const std::string& time) const
    {
        return folder + "/measurement_log_" + time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2) + ".db";
    }

    LoggerBox box;
    FakeCloud cloud;
    std::unique_ptr<DaemonProgram> daemon;
    std::unique_ptr<LoggerProcess> logger;
    pid_t loggerPid = -1;
    std::string port;
    const std::string folder = box.HomeDirectory() + "/Database/Summary";
    const std::string clockFile = box.Path("/faketime");
};

// An offset from the machine's clock at which a minute begins some 15
// seconds from now: the summaries come soon.
std::int64_t MinuteSoon()
{
    return (105 - Poco::DateTime().second()) % 60;
}

// A step of +3600 s just after a tick: the first tick after it returned
// early, that period had no row and the next held two periods' rise.
TEST(LoggerClockStep, AStepAheadJustAfterATickLeavesTheNextPeriodItsOwnRow)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    const std::int64_t shift = MinuteSoon();
    ASSERT_TRUE(plant.Start(library, shift)) << box.ReadLog();
    // The first summary; the counter had a sample before its boundary.
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, 120000))
        << box.ReadLog();
    // Just after that tick, an hour ahead.
    const size_t stepped = box.ReadLog().size();
    ASSERT_TRUE(plant.SetOffset(shift + 3600));
    const std::string next = TimeStamp::AddMinutes(*TimeStamp::ParseDateTimeString(first), 61)->ToDateTimeString();
    const std::string ahead = "[WARN] SummaryManager Clock set ahead [";
    ASSERT_TRUE(WaitForWithin([&] {
        const std::string log = box.ReadLog();
        const size_t at = log.find(ahead, stepped);
        return at != std::string::npos && EndedSummary(log, at) == next;
    }, 180000)) << box.ReadLog().substr(stepped);
    // The period after the step has its own counter row.
    ASSERT_TRUE(WaitForWithin([&] { return Holds(CounterTimes(plant.DayFileOf(next)), next); }, 180000))
        << box.ReadLog().substr(stepped);
    const std::string log = box.ReadLog().substr(stepped);
    EXPECT_EQ(1, CountOf(log, ahead)) << log;
    EXPECT_EQ(0, CountOf(log, "missed")) << log;
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

// A command to the logger's command server; its reply, or empty.
std::string Command(StepPlant& plant, const std::string& name, const std::string& command)
{
    const std::string in = plant.box.Path("/" + name + ".request.xml");
    const std::string out = plant.box.Path("/" + name + ".reply.xml");
    if (CurlPost("http://127.0.0.1:" + plant.port, Request("1", command), in, out) != 0)
        return std::string();
    return ReadTextFile(out);
}

// LoggingStopForLogger then LoggingStartForLogger in one period: the new
// run's tick on the stop's label was held ("not later than the last
// summary"), the period stayed a placeholder and the next row held two
// periods.
TEST(LoggerClockStep, LoggingStoppedAndStartedInAPeriodLeavesItNoPlaceholder)
{
    ASSERT_TRUE(kGuarded);
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";

    StepPlant plant;
    ASSERT_TRUE(plant.Prepare()) << ReadTextFile(plant.box.Path("/rs485d.log"));
    LoggerBox& box = plant.box;
    ASSERT_TRUE(plant.Start(library, MinuteSoon())) << box.ReadLog();
    std::string first;
    ASSERT_TRUE(WaitForWithin([&] { return !(first = EndedSummary(box.ReadLog(), 0)).empty(); }, 120000))
        << box.ReadLog();
    // Stopped and started again just after it: the stop's summary takes the
    // next boundary's label, and the new run's tick comes on it.
    const size_t stopped = box.ReadLog().size();
    ASSERT_NE(std::string::npos, Command(plant, "stop", "LoggingStopForLogger").find("SUCCESS")) << box.ReadLog();
    const std::string label = TimeStamp::AddMinutes(*TimeStamp::ParseDateTimeString(first), 1)->ToDateTimeString();
    ASSERT_TRUE(WaitForWithin([&] { return EndedSummary(box.ReadLog(), stopped) == label; }, 60000))
        << box.ReadLog().substr(stopped);
    const size_t started = box.ReadLog().size();
    ASSERT_NE(std::string::npos, Command(plant, "start", "LoggingStartForLogger").find("SUCCESS"))
        << box.ReadLog().substr(stopped);
    ASSERT_TRUE(WaitForWithin([&] { return EndedSummary(box.ReadLog(), started) == label; }, 120000))
        << box.ReadLog().substr(started);
    // Its counter row is the new run's, not the stop's placeholder.
    ASSERT_TRUE(WaitForWithin([&] { return Holds(CounterTimes(plant.DayFileOf(label)), label); }, 180000))
        << box.ReadLog().substr(started);
    const std::string log = box.ReadLog().substr(started);
    EXPECT_EQ(0, CountOf(log, "not later than the last summary")) << log;
    EXPECT_TRUE(plant.Stop()) << plant.logger->ConsoleOutput();
}

} // namespace
} // namespace test
} // namespace tarn
