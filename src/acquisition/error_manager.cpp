#include "acquisition/error_manager.h"

#include "app/runtime/singleton.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

namespace tarn {

const std::string ErrorManager::kTag = "ErrorManager";

ErrorManager* ErrorManager::GetInstance()
{
    return SingletonHolder<ErrorManager>::Get();
}

ErrorManager::ErrorManager() = default;

ErrorManager::~ErrorManager() = default;

void ErrorManager::ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                               const std::string& errorCode, const std::string& detail,
                               const std::string& /*description*/, int /*kind*/, const std::string& deviceName,
                               const std::string& deviceNumber)
{
    LoggerLog::Info(kTag, "[" + physicalId + "] Error detect. error level[" + level + "] error code[" + errorCode + "]");
    // Until the status log and the cloud link exist the record goes no further
    // than the log.
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "Error record time[" + time.ToDateTimeString() + "] detail[" + detail + "] device name[" +
                                   deviceName + "] device number[" + deviceNumber + "]");
    }
}

} // namespace tarn
