#include "acquisition/error_manager.h"

#include "acquisition/vaild_time_manager.h"
#include "app/runtime/singleton.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"
#include "rs485/contact/input_contact_result.h"

namespace tarn {

const std::string ErrorManager::kTag = "ErrorManager";
const std::string ErrorManager::kContactTag = "DI/DO";

ErrorManager* ErrorManager::GetInstance()
{
    return SingletonHolder<ErrorManager>::Get();
}

ErrorManager::ErrorManager() = default;

ErrorManager::~ErrorManager() = default;

namespace {

// Until the status log and the cloud link exist an event goes no further
// than the log: its Info line, and its record's fields at Debug level.
void LogEvent(const std::string& tag, const std::string& physicalId, const std::string& what,
              const std::string& level, const std::string& errorCode, const TimeStamp& time,
              const std::string& detail, const std::string& deviceName, const std::string& deviceNumber)
{
    LoggerLog::Info(tag, "[" + physicalId + "] " + what + " error level[" + level + "] error code[" + errorCode + "]");
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(tag, "Error record time[" + time.ToDateTimeString() + "] detail[" + detail +
                                  "] device name[" + deviceName + "] device number[" + deviceNumber + "]");
    }
}

} // namespace

void ErrorManager::ErrorDetect(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                               const std::string& errorCode, const std::string& detail,
                               const std::string& /*description*/, int /*kind*/, const std::string& deviceName,
                               const std::string& deviceNumber)
{
    LogEvent(kTag, physicalId, "Error detect.", level, errorCode, time, detail, deviceName, deviceNumber);
}

void ErrorManager::ErrorRecover(const TimeStamp& time, const std::string& level, const std::string& physicalId,
                                const std::string& errorCode, const std::string& detail,
                                const std::string& /*description*/, int /*kind*/, const std::string& deviceName,
                                const std::string& deviceNumber)
{
    LogEvent(kTag, physicalId, "Error recover.", level, errorCode, time, detail, deviceName, deviceNumber);
}

// A communication error carries no device name nor number.
void ErrorManager::CommunicationErrorDetect(const TimeStamp& time, const std::string& level,
                                            const std::string& physicalId, const std::string& errorCode,
                                            const std::string& detail, const std::string& /*unused*/,
                                            int /*unusedNumber*/)
{
    LogEvent(kTag, physicalId, "Communication error detect.", level, errorCode, time, detail, "", "");
}

void ErrorManager::CommunicationErrorRecover(const TimeStamp& time, const std::string& level,
                                             const std::string& physicalId, const std::string& errorCode,
                                             const std::string& detail, const std::string& /*unused*/,
                                             int /*unusedNumber*/)
{
    LogEvent(kTag, physicalId, "Communication error recover detect.", level, errorCode, time, detail, "", "");
}

void ErrorManager::InputContactChange(const std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>>& list)
{
    const std::size_t size = list ? list->size() : 0;
    LoggerLog::Info(kTag, "InputContactChange list size:" + std::to_string(size));
    for (std::size_t i = 0; i < size; ++i) {
        const std::shared_ptr<InputContactResult>& result = (*list)[i];
        if (!result)
            continue;
        const std::string change = "output contact changed [" + std::to_string(result->GetContactNumber()) + "-" +
                                   result->GetStateText() + "].";
        // Until the status log and the cloud link exist a change inside the
        // error window goes no further than the log.
        if (VaildTimeManager::GetInstance()->IsErrorValidTime(result->GetTime()))
            LoggerLog::Warn(kContactTag, change);
        else
            LoggerLog::Debug(kContactTag, "Command was not sent : " + change);
    }
    LoggerLog::Info(kTag, "InputContactChange end list size:" + std::to_string(size));
}

} // namespace tarn
