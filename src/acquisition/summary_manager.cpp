#include "acquisition/summary_manager.h"

#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string SummaryManager::kTag = "SummaryManager";

SummaryManager* SummaryManager::GetInstance()
{
    return SingletonHolder<SummaryManager>::Get();
}

SummaryManager::SummaryManager() = default;

SummaryManager::~SummaryManager() = default;

void SummaryManager::StartSummary(int periodMinutes)
{
    periodMinutes_.store(periodMinutes);
    LoggerLog::Debug(kTag, "StartSummary [" + std::to_string(periodMinutes) + "]");
}

void SummaryManager::StopSummary()
{
    LoggerLog::Debug(kTag, "StopSummary");
}

int SummaryManager::GetPeriodMinutes() const
{
    return periodMinutes_.load();
}

} // namespace tarn
