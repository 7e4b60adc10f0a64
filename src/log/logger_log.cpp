#include "log/logger_log.h"

#include "log/log_file_setup.h"
#include "log/log_output.h"
#include "log/log_settings.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tarn {

const std::string LoggerLog::kLoggerName = "com.brightmoor.tarnwicklogger";
const std::string LoggerLog::kFileName = "Logger.log";
const std::string LoggerLog::kInfoFileName = "InfoLogger.log";

namespace {

constexpr int kDebug = 0;
constexpr int kInfo = 1;
constexpr int kWarn = 2;
constexpr int kError = 3;
constexpr int kFatal = 4;

// The lowest threshold of the main appenders: lines below it are dropped
// before any text is built.
std::atomic<int> g_lowestLevel{kInfo};
// Guards the level bookkeeping of Init and SetLogLevel.
std::mutex g_levelMutex;
int g_mainLevel = kInfo;
bool g_infoLog = false;

// The logs live until the process ends and are never destroyed: other
// threads may still log while the process exits.
LogOutput& Output()
{
    static LogOutput* output = new LogOutput(LoggerLog::kLoggerName);
    return *output;
}

void UpdateLowestLevel()
{
    g_lowestLevel.store(g_infoLog ? std::min(g_mainLevel, kInfo) : g_mainLevel, std::memory_order_relaxed);
}

void Write(int level, const std::string& tag, const std::string& message)
{
    if (level < g_lowestLevel.load(std::memory_order_relaxed))
        return;
    Output().Write(level, tag + " " + message);
}

} // namespace

void LoggerLog::Init()
{
    // Settings and folders first, with no lock of ours held: their first use
    // loads the settings, which may log.
    std::shared_ptr<LogSettingsSource> source = LogSettingsSource::Get();
    if (!source)
        return;
    LogSettings settings = source->GetLogSettings();

    int level = ToLevel(settings.logLevel);
    LogOutput::FileOptions file = LogFileSetup::FileIn(settings, kFileName, level, settings.loggerLog);
    bool infoLog = settings.enableInfoLog;
    LogOutput::FileOptions info = LogFileSetup::FileIn(settings, kInfoFileName, kInfo, settings.infoLog);

    std::lock_guard<std::mutex> lock(g_levelMutex);
    Output().Configure(level, file, infoLog ? &info : nullptr);
    g_mainLevel = level;
    g_infoLog = infoLog;
    UpdateLowestLevel();
}

void LoggerLog::Debug(const std::string& tag, const std::string& message) { Write(kDebug, tag, message); }
void LoggerLog::Info(const std::string& tag, const std::string& message) { Write(kInfo, tag, message); }
void LoggerLog::Warn(const std::string& tag, const std::string& message) { Write(kWarn, tag, message); }
void LoggerLog::Error(const std::string& tag, const std::string& message) { Write(kError, tag, message); }
void LoggerLog::Fatal(const std::string& tag, const std::string& message) { Write(kFatal, tag, message); }

bool LoggerLog::IsDebugEnabled()
{
    return g_lowestLevel.load(std::memory_order_relaxed) <= kDebug;
}

void LoggerLog::SetLogLevel(int level)
{
    int threshold = ToLevel(level);
    std::lock_guard<std::mutex> lock(g_levelMutex);
    Output().SetThreshold(threshold);
    g_mainLevel = threshold;
    UpdateLowestLevel();
}

int LoggerLog::ToLevel(int level)
{
    return LogOutput::ToLevel(level);
}

void LoggerLog::FlushLogs()
{
    Output().Flush();
}

std::string LoggerLog::GetLogFilePath()
{
    std::shared_ptr<LogSettingsSource> source = LogSettingsSource::Get();
    if (!source)
        return std::string();
    return source->GetLogDirectory() + "/" + kFileName;
}

} // namespace tarn
