#pragma once

#include <string>

namespace tarn {

// The general log: console, Logger.log and (when enabled) InfoLogger.log.
// Every line is "<tag> <message>"; values inside messages go in square
// brackets. All operations may be called from any thread.
class LoggerLog
{
public:
    virtual ~LoggerLog() = default;

    // Sets up the appenders from the logger settings; called once at start.
    static void Init();

    static void Debug(const std::string& tag, const std::string& message);
    static void Info(const std::string& tag, const std::string& message);
    static void Warn(const std::string& tag, const std::string& message);
    static void Error(const std::string& tag, const std::string& message);
    static void Fatal(const std::string& tag, const std::string& message);

    // True when a Debug line would be written; check it before building an
    // expensive message.
    static bool IsDebugEnabled();

    // 0 DEBUG, 1 INFO, 2 WARN, 3 ERROR, 4 FATAL; any other number is DEBUG.
    static void SetLogLevel(int level);
    static void FlushLogs();
    static std::string GetLogFilePath();
};

} // namespace tarn
