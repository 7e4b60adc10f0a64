#pragma once

#include <string>

namespace tarn {

// The general log: console, Logger.log and (when enabled) InfoLogger.log.
// Every line is "<tag> <message>"; values inside messages go in square
// brackets. All operations may be called from any thread.
//
// Until Init runs, lines at INFO and above go to the console only. A line
// below every threshold returns before anything is formatted; callers that
// build an expensive Debug message check IsDebugEnabled first.
class LoggerLog
{
public:
    static const std::string kLoggerName;   // "com.brightmoor.tarnwicklogger"
    static const std::string kFileName;     // "Logger.log"
    static const std::string kInfoFileName; // "InfoLogger.log"

    virtual ~LoggerLog() = default;

    // Sets up the appenders from the logger settings; called once at start.
    // A later call replaces them with appenders built from the settings of
    // that moment.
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
    // Sets the console and Logger.log thresholds; InfoLogger.log stays INFO.
    static void SetLogLevel(int level);
    // The level number the threshold uses for a setting value.
    static int ToLevel(int level);
    // Writes out the buffered lines of Logger.log and InfoLogger.log; nothing
    // when buffered writing is off.
    static void FlushLogs();
    // Log folder + "/Logger.log".
    static std::string GetLogFilePath();
};

} // namespace tarn
