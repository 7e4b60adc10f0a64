/*
 * Sends the current main log to the SFTP server. The source path comes from LoggerLog and not from
 * the request, which supplies only the destination. The flush precedes the transfer, so lines
 * still buffered until then can be part of the sent file.
 */
#include "command/upload_normal_log_request_command.h"

#include "common/constants.h"
#include "common/file_util.h"
#include "config/sftp_util.h"
#include "log/logger_log.h"

namespace tarn {

const std::string UploadNormalLogRequestCommand::kTag = "UploadNormalLogRequestCommand";

SendReplyCommandPtr UploadNormalLogRequestCommand::Execute()
{
    const std::string destination = GetParameters().Get(1);
    // Before any check, so that even a refused request leaves the logs
    // written out.
    LoggerLog::FlushLogs();
    const std::string logPath = LoggerLog::GetLogFilePath();
    // An empty log path is answered like a missing destination; the message quotes both, so the
    // empty brackets show which one it was.
    if (logPath.empty() || destination.empty())
        return WarnedFailureReply(kTag, kResultCode400,
                                  "Request parameter error. [" + logPath + "] [" + destination + "]");
    if (!FileUtil::Exists(logPath))
        return WarnedFailureReply(kTag, kResultCode400, "[" + logPath + "] is not exist.");
    const std::string files = "src:[" + logPath + "] dest:[" + destination + "]";
    if (!SftpUtil::Put(logPath, destination))
        return WarnedFailureReply(kTag, kResultCode500, "uplaod failed. " + files);
    LoggerLog::Debug(kTag, "Uplaod success. " + files);
    return CreateValueReply(FileUtil::GetFileName(logPath));
}

} // namespace tarn
