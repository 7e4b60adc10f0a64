/*
 * Turns four kinds of system fault into records for the error manager, one per code and run. A
 * report comes in through the installed hook or a direct Detect call, passes the set of codes
 * already raised under the mutex, and goes on to the error manager after the mutex is released.
 * Standard and Poco exceptions on that last step end as a log line and do not reach the code that
 * reported the fault.
 */
#include "app/system_error_manager.h"

#include "acquisition/error_manager.h"
#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/device_utility.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <exception>

namespace tarn {

// Apart from kTag, these texts are both the keys of raised_ and the error code of the record, so
// two equal ones would suppress each other.
const std::string SystemErrorManager::kTag = "SystemErrorManager";
const std::string SystemErrorManager::kAbnormalRestart = "AbnormalRestart";
const std::string SystemErrorManager::kFileOperationError = "FileOperationError";
const std::string SystemErrorManager::kDBError = "DBError";
const std::string SystemErrorManager::kSDCardError = "SDCardError";

SystemErrorManager* SystemErrorManager::GetInstance()
{
    return SingletonHolder<SystemErrorManager>::Get();
}

SystemErrorManager::SystemErrorManager() = default;

SystemErrorManager::~SystemErrorManager() = default;

void SystemErrorManager::InstallHook()
{
    SystemErrorHook::SetReporter([](SystemErrorHook::Kind kind) {
        SystemErrorManager* manager = SystemErrorManager::GetInstance();
        switch (kind) {
        case SystemErrorHook::Kind::AbnormalRestart:
            manager->DetectAbnormalRestart();
            break;
        case SystemErrorHook::Kind::FileOperation:
            manager->DetectFileOperationError();
            break;
        case SystemErrorHook::Kind::Database:
            manager->DetectDBError();
            break;
        case SystemErrorHook::Kind::SdCard:
            manager->DetectSDCardError();
            break;
        }
    });
}

void SystemErrorManager::DetectAbnormalRestart()
{
    Detect(kAbnormalRestart, "Detect abnormal restart.");
}

void SystemErrorManager::DetectFileOperationError()
{
    Detect(kFileOperationError, "Detect file operation error.");
}

void SystemErrorManager::DetectDBError()
{
    Detect(kDBError, "Detect DB error.");
}

void SystemErrorManager::DetectSDCardError()
{
    Detect(kSDCardError, "Detect SDCard error.");
}

void SystemErrorManager::Detect(const std::string& errorCode, const std::string& warning)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The code is marked before it is raised, so a nested detection of the same code ends here
        // instead of recursing. The mark stays even when the raise then fails.
        if (!raised_.insert(errorCode).second)
            return;
    }
    // Raised without the lock: the record's way through the stores may fail
    // and detect a further system error on this same thread.
    LoggerLog::Warn(kTag, warning);
    RaiseSystemError(errorCode);
}

// Does not look at raised_, so each direct call hands over another record; the limit of one per
// run lies in Detect.
void SystemErrorManager::RaiseSystemError(const std::string& errorCode)
{
    // The settings lookup is inside the try as well. Poco::Exception derives from std::exception,
    // so it has to be caught first for its fuller displayText to be logged.
    try {
        TimeStamp now;
        std::string physicalId = SystemSettingXmlManager::GetInstance()->GetLoggerId();
        if (physicalId.empty())
            physicalId = DeviceUtility::GetSubstrateCode();
        ErrorManager::GetInstance()->ErrorDetect(now, kErrorCode8, physicalId, errorCode, "", "", 0, "", "");
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "RaiseSystemError failed. [" + errorCode + "] [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "RaiseSystemError failed. [" + errorCode + "] [" + e.what() + "]");
    }
}

} // namespace tarn
