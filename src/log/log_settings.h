#pragma once

#include <memory>
#include <string>

namespace tarn {

// What the logs take from the logger settings when they are set up. The logs
// sit below the settings, so the settings layer hands these values down
// through a LogSettingsSource it installs at start.
struct LogSettings
{
    struct File
    {
        std::string maxFileSize;
        int maxRollIndex = 0;
    };

    // The log folder, already created by the source.
    std::string directory;
    int logLevel = 1;
    bool enableInfoLog = false;
    bool bufferedIO = false;
    int bufferSize = 0;
    // Bit 1 incoming frames, bit 2 outgoing frames.
    int rawDataSwitches = 0;
    File loggerLog;
    File infoLog;
    File rawDataLog;
    File errorRateLog;
};

// Where the logs read their settings from. Until a source is installed the
// logs write to the console only and know no log folder.
class LogSettingsSource
{
public:
    virtual ~LogSettingsSource() = default;

    // The log folder, not created.
    virtual std::string GetLogDirectory() = 0;
    // The settings of this moment; creates the log folder.
    virtual LogSettings GetLogSettings() = 0;

    // Installed once at start, before the logs are set up; never removed.
    static void Install(std::shared_ptr<LogSettingsSource> source);
    // The installed source, or null.
    static std::shared_ptr<LogSettingsSource> Get();
};

} // namespace tarn
