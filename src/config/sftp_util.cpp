/*
 * Runs the configured transfer script as a child process, reading the server, user and password
 * from the logger settings on each run. An upload goes straight to Run. Fetches go through
 * RunReplacing, which points Run at the temporary path of a FileReplacement and commits it only
 * after the script, and a check if one is given, has succeeded. No state is kept here between
 * calls.
 */
#include "config/sftp_util.h"

#include "common/process_runner.h"
#include "common/string_util.h"
#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace tarn {

const std::string SftpUtil::kTimeLimitEnv = "TARN_SFTP_TIME_LIMIT_MS";
namespace {

const std::string kTag = "SftpUtil";
const std::string kPut = "put";
const std::string kGet = "get";
const std::string kGetAll = "getall";

// A leading "-" would read as an option of the transfer tool; control
// characters could break its command lines.
bool IsSafeArgument(const std::string& value)
{
    // An empty value passes and still takes its place in the argument list, so the later arguments
    // do not shift.
    if (!value.empty() && value[0] == '-')
        return false;
    // The bytes are read as unsigned: as negative signed values, the bytes of UTF-8 text from 0x80
    // up would compare below 0x20 and be refused.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::chrono::milliseconds SftpUtil::TimeLimit()
{
    // Read on each call, so a changed environment applies from the next transfer.
    const char* text = std::getenv(kTimeLimitEnv.c_str());
    if (text == nullptr || *text == '\0')
        return std::chrono::milliseconds(kTimeLimitMs);
    int error = 0;
    const int value = StringUtil::ToInt(text, &error);
    // The variable can only shorten the limit: 1500 gives 1.5 seconds, while 0 or 300001 is logged
    // and the full limit is used.
    if (error != 0 || value < 1 || value > kTimeLimitMs) {
        LoggerLog::Warn(kTag, "Invalid " + kTimeLimitEnv + " [" + std::string(text) + "]");
        return std::chrono::milliseconds(kTimeLimitMs);
    }
    return std::chrono::milliseconds(value);
}

bool SftpUtil::Put(const std::string& source, const std::string& destination)
{
    // The destination is on the server side, so no local file needs the replacement step.
    return Run(kPut, source, destination);
}

bool SftpUtil::Get(const std::string& source, const std::string& destination)
{
    return RunReplacing(kGet, source, destination, FileReplacement::Kind::File, nullptr);
}

bool SftpUtil::GetChecked(const std::string& source, const std::string& destination, const Check& check)
{
    return RunReplacing(kGet, source, destination, FileReplacement::Kind::File, check);
}

bool SftpUtil::GetAll(const std::string& source, const std::string& destination)
{
    return RunReplacing(kGetAll, source, destination, FileReplacement::Kind::Folder, nullptr);
}

bool SftpUtil::RunReplacing(const std::string& operation, const std::string& source, const std::string& destination,
                            FileReplacement::Kind kind, const Check& check)
{
    // Checked here because Run only sees the temporary path, and before the replacement is set up,
    // so a refused destination is not touched.
    if (!IsSafeArgument(destination)) {
        LoggerLog::Error(kTag, "Argument refused [destination] [" + operation + "]");
        return false;
    }
    // A transfer that fails or is ended half way must not leave a half
    // written file where the box reads its settings or definitions.
    FileReplacement replacement(destination, kind);
    if (!replacement.IsReady())
        return false;
    if (!Run(operation, source, replacement.WritePath()))
        return false;
    // Get and GetAll pass no check; calling an empty std::function would throw, hence the test
    // first.
    if (check && !check(replacement.WritePath()))
        return false;
    // Once the stop has begun nobody is answered: nothing lands either.
    return ProcessRunner::UnlessEnded([&replacement] { return replacement.Commit(); });
}

bool SftpUtil::Run(const std::string& operation, const std::string& source, const std::string& destination)
{
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    // The order of this list is the order in which the script receives its arguments.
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
    const int rc = ProcessRunner::Run(settings->GetSFTPOperationScriptPath(), args, TimeLimit());
    if (rc == ProcessRunner::kTimedOut)
        LoggerLog::Warn(kTag, "Transfer ended at the time limit [" + operation + "]");
    else if (rc == ProcessRunner::kEnded)
        LoggerLog::Warn(kTag, "Transfer ended by the stop [" + operation + "]");
    // Timeout, stop and a non-zero exit status all count as failure; only the first two are logged
    // here.
    return rc == 0;
}

} // namespace tarn
