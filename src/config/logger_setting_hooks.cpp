/*
 * Connects the settings singleton to the file and log layers, which ask for values through a
 * callback and a source object. Install registers both; when the logs ask, SettingsLogSource makes
 * sure the log folder exists and gathers the values from LoggerSettingXmlManager.
 */
#include "config/logger_setting_hooks.h"

#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "log/log_settings.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

namespace tarn {

namespace {

bool IsDirectory(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder and no creation is tried.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class SettingsLogSource : public LogSettingsSource
{
public:
    std::string GetLogDirectory() override { return FileUtil::GetInstance()->GetLogDirectory(); }

    LogSettings GetLogSettings() override
    {
        LogSettings result;
        result.directory = GetLogDirectory();
        // A file of that name is a failed creation like any other: logged
        // and reported as the file-operation system error.
        if (!IsDirectory(result.directory))
            FileUtil::CreateDirectory(result.directory, true);

        // Each getter applies its own fall-back, so no value is checked again here.
        LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
        result.logLevel = settings->GetLogLevel();
        result.enableInfoLog = settings->GetEnableInfoLog();
        result.bufferedIO = settings->GetEnableLogBufferedIO();
        result.bufferSize = settings->GetLoggerLogMaxBufferedSize();
        result.rawDataSwitches = settings->GetEnableRawDataLog();
        result.loggerLog = {settings->GetLoggerLogMaxFileSize(), settings->GetLoggerLogMaxRollIndex()};
        result.infoLog = {settings->GetInfoLogMaxFileSize(), settings->GetInfoLogMaxRollIndex()};
        result.rawDataLog = {settings->GetRawDataLogMaxFileSize(), settings->GetRawDataLogMaxRollIndex()};
        result.errorRateLog = {settings->GetErrorRateLogMaxFileSize(), settings->GetErrorRateLogMaxRollIndex()};
        return result;
    }
};

} // namespace

void LoggerSettingHooks::Install()
{
    // Later calls do nothing, and a call made at the same time waits until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        // The manager is looked up when the callback runs, so each request sees the current
        // setting.
        FileUtil::SetSdcardPathSource([] { return LoggerSettingXmlManager::GetInstance()->GetSdcardPath(); });
        LogSettingsSource::Install(std::make_shared<SettingsLogSource>());
    });
}

} // namespace tarn
