#pragma once

// The demo plant under the logger with its wall clock from an offset file
// (libfaketime, the offset read at every reading; the monotonic clock
// untouched), one-minute summaries written at once.

#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "config/logger_setting_xml_manager.h"
#include "fake_cloud/fake_cloud.h"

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

namespace tarn {
namespace test {

// libfaketime as Debian installs it for the machine's architecture.
inline std::string FakeTimeLibrary()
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
inline std::string EndedSummary(const std::string& log, size_t from)
{
    const std::string start = "SummaryManager Start Summary [";
    const size_t at = log.find(start, from);
    if (at == std::string::npos || log.find("SummaryManager End Summary", at) == std::string::npos)
        return std::string();
    return log.substr(at + start.size(), 19);
}

// An offset from the machine's clock at which a minute begins some 15
// seconds from now: the summaries come soon.
inline std::int64_t MinuteSoon()
{
    return (105 - Poco::DateTime().second()) % 60;
}

struct FakeClockPlant
{
    struct Options
    {
        // One step to full output: the PCS and their counters are read from
        // the first purchase reading on, so the first period has them, not
        // the third after a climb of twenty steps.
        bool fullOutputAtOnce = false;
        // The logger logs every reading.
        bool debug = false;
    };

    FakeClockPlant() : cloud(FakeCloud::Options{}) {}
    ~FakeClockPlant() { EndLogger(); }

    // Settings, definitions and the daemon (serving a copy of the demo plant
    // file, plantFile); false when a step failed.
    bool Prepare(const Options& options)
    {
        if (!cloud.Start())
            return false;
        std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
        settings = Replace(settings, "https://cloud.example.net/logger", cloud.GetUrl());
        settings = Replace(settings, "<summaryPeriod>2</summaryPeriod>", "<summaryPeriod>1</summaryPeriod>");
        if (options.fullOutputAtOnce)
            settings = Replace(settings, "<raiseRate>5</raiseRate>", "<raiseRate>100</raiseRate>");
        if (!WriteTextFile(box.SystemSettingPath(), settings) ||
            !box.WriteLoggerSetting({{kLoggerSettingSummaryCloudSendInterval, "1"},
                                     {kLoggerSettingAfterSummaryCloudSendInterval, "0"},
                                     {"SummaryDBWriteInterval", "1"},
                                     {"EnableLogBufferedIO", "0"},
                                     {"LogLevel", options.debug ? "0" : "1"}}))
            return false;
        InstallDemoDefinitions(box);
        Poco::File(box.Path("/mnt/system/tkwcom")).createDirectories();
        Poco::File(folder).createDirectories();
        if (!WriteTextFile(plantFile, ReadTextFile(FixturePath("demo/plant.xml"))))
            return false;
        daemon = std::make_unique<DaemonProgram>(
            std::vector<std::string>{"--socket", box.Path("/mnt/system/tkwcom/tarnwick.com"), "--plant", plantFile},
            box.Path("/rs485d.log"));
        return daemon->Start();
    }
    bool Prepare() { return Prepare(Options{}); }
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
    const std::string plantFile = box.Path("/plant.xml");
};

} // namespace test
} // namespace tarn
