#include "config/sftp_util.h"

#include "common/process_runner.h"
#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"

#include <utility>
#include <vector>

namespace tarn {
namespace {

const std::string kTag = "SftpUtil";
const std::string kPut = "put";
const std::string kGet = "get";
const std::string kGetAll = "getall";

// A leading "-" would read as an option of the transfer tool; control
// characters could break its command lines.
bool IsSafeArgument(const std::string& value)
{
    if (!value.empty() && value[0] == '-')
        return false;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool SftpUtil::Put(const std::string& source, const std::string& destination)
{
    return Run(kPut, source, destination);
}

bool SftpUtil::Get(const std::string& source, const std::string& destination)
{
    return Run(kGet, source, destination);
}

bool SftpUtil::GetAll(const std::string& source, const std::string& destination)
{
    return Run(kGetAll, source, destination);
}

bool SftpUtil::Run(const std::string& operation, const std::string& source, const std::string& destination)
{
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::vector<std::pair<const char*, std::string>> named = {
        {"server", settings->GetSFTPServerURL()},
        {"user", settings->GetSFTPUserName()},
        {"password", settings->GetSFTPPass()},
        {"operation", operation},
        {"source", source},
        {"destination", destination},
    };
    std::vector<std::string> args;
    for (const auto& [name, value] : named) {
        // The name only: the value may be the password.
        if (!IsSafeArgument(value)) {
            LoggerLog::Error(kTag, "Argument refused [" + std::string(name) + "] [" + operation + "]");
            return false;
        }
        args.push_back(value);
    }
    return ProcessRunner::Run(settings->GetSFTPOperationScriptPath(), args) == 0;
}

} // namespace tarn
