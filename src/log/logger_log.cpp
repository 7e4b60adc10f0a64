#include "log/logger_log.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <cstdio>
#include <mutex>

// Console-only logging until the log files are set up.

namespace tarn {
namespace {

std::atomic<int> g_level{1};
std::mutex g_mutex;

int ToLevel(int level)
{
    return (level >= 0 && level <= 4) ? level : 0;
}

void Write(int level, const char* name, const std::string& tag, const std::string& message)
{
    if (level < g_level.load(std::memory_order_relaxed))
        return;
    std::string stamp = Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%d %H:%M:%S");
    std::lock_guard<std::mutex> lock(g_mutex);
    std::fprintf(stdout, "[%s UTC] [%s] %s %s\n", stamp.c_str(), name, tag.c_str(), message.c_str());
}

} // namespace

void LoggerLog::Init() {}

void LoggerLog::Debug(const std::string& tag, const std::string& message) { Write(0, "DEBUG", tag, message); }
void LoggerLog::Info(const std::string& tag, const std::string& message) { Write(1, "INFO", tag, message); }
void LoggerLog::Warn(const std::string& tag, const std::string& message) { Write(2, "WARN", tag, message); }
void LoggerLog::Error(const std::string& tag, const std::string& message) { Write(3, "ERROR", tag, message); }
void LoggerLog::Fatal(const std::string& tag, const std::string& message) { Write(4, "FATAL", tag, message); }

bool LoggerLog::IsDebugEnabled() { return g_level.load(std::memory_order_relaxed) <= 0; }

void LoggerLog::SetLogLevel(int level) { g_level.store(ToLevel(level)); }

void LoggerLog::FlushLogs() { std::fflush(stdout); }

std::string LoggerLog::GetLogFilePath() { return std::string(); }

} // namespace tarn
