#include "log/log_file_setup.h"

#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"

namespace tarn {

std::string LogFileSetup::LogDirectory()
{
    std::string directory = FileUtil::GetInstance()->GetLogDirectory();
    if (!FileUtil::Exists(directory))
        FileUtil::CreateDirectory(directory, true);
    return directory;
}

LogOutput::FileOptions LogFileSetup::FileIn(const std::string& directory, const std::string& fileName, int threshold,
                                            const std::string& maxFileSize, int maxBackupIndex)
{
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    LogOutput::FileOptions file;
    file.path = directory + "/" + fileName;
    file.threshold = threshold;
    file.maxFileSize = maxFileSize;
    file.maxBackupIndex = maxBackupIndex;
    file.buffered = settings->GetEnableLogBufferedIO();
    file.bufferSize = settings->GetLoggerLogMaxBufferedSize();
    return file;
}

} // namespace tarn
