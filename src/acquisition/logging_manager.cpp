#include "acquisition/logging_manager.h"

#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string LoggingManager::kTag = "LoggingManager";

LoggingManager* LoggingManager::GetInstance()
{
    return SingletonHolder<LoggingManager>::Get();
}

LoggingManager::LoggingManager() = default;

LoggingManager::~LoggingManager() = default;

void LoggingManager::StartLogging()
{
    if (started_.exchange(true))
        return;
    LoggerLog::Debug(kTag, "StartLogging");
}

void LoggingManager::StopLogging()
{
    if (!started_.exchange(false))
        return;
    LoggerLog::Debug(kTag, "StopLogging");
}

void LoggingManager::RebootDeviceSelfConsumption()
{
    LoggerLog::Debug(kTag, "RebootDeviceSelfConsumption");
}

bool LoggingManager::NotifyBackwardFlowChange()
{
    // No channel controller exists yet to pass the change to.
    return false;
}

bool LoggingManager::IsStarted() const
{
    return started_.load();
}

} // namespace tarn
