#include "acquisition/logging_manager.h"

#include "acquisition/summary_manager.h"
#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string LoggingManager::kTag = "LoggingManager";

LoggingManager* LoggingManager::GetInstance()
{
    return SingletonHolder<LoggingManager>::Get();
}

LoggingManager::LoggingManager()
{
    // The summary timer lies below this library and reaches it through the hook.
    SummaryManager::GetInstance()->SetErrorRateWriter(
        [](const TimeStampPtr& time) { LoggingManager::GetInstance()->WriteErrorRate(time); });
}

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

void LoggingManager::WriteErrorRate(const TimeStampPtr& /*time*/)
{
    // No channel controller exists yet to write its devices' rates.
}

bool LoggingManager::IsStarted() const
{
    return started_.load();
}

} // namespace tarn
