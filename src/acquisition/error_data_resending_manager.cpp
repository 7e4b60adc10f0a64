#include "acquisition/error_data_resending_manager.h"

#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string ErrorDataResendingManager::kTag = "ErrorDataResendingManager";

ErrorDataResendingManager* ErrorDataResendingManager::GetInstance()
{
    return SingletonHolder<ErrorDataResendingManager>::Get();
}

ErrorDataResendingManager::ErrorDataResendingManager() = default;

ErrorDataResendingManager::~ErrorDataResendingManager() = default;

void ErrorDataResendingManager::Start()
{
    if (running_.exchange(true))
        return;
    LoggerLog::Debug(kTag, "Start");
}

void ErrorDataResendingManager::Stop()
{
    if (!running_.exchange(false))
        return;
    LoggerLog::Debug(kTag, "Stop");
}

bool ErrorDataResendingManager::IsRunning() const
{
    return running_.load();
}

} // namespace tarn
