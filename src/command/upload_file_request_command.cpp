/*
 * Sends one local file to the SFTP server, checking the parameters, then the file's presence,
 * before the transfer starts. Each failing step ends the command with its own code.
 */
#include "command/upload_file_request_command.h"

#include "command/transfer_path_check.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/sftp_util.h"

namespace tarn {

const std::string UploadFileRequestCommand::kTag = "UploadFileRequestCommand";

SendReplyCommandPtr UploadFileRequestCommand::Execute()
{
    const CommandParameters parameters = GetParameters();
    const std::string source = parameters.Get(1);
    const std::string destination = parameters.Get(2);
    // Only the source goes through the path check, as the destination lies on the server. Checking
    // it before existence means a path outside the folders answers 400 whether or not a file is
    // there.
    if (source.empty() || destination.empty() || !TransferPathCheck::IsAllowed(source))
        return WarnedFailureReply(kTag, kResultCode400,
                                  "Request parameter error. [" + source + "] [" + destination + "]");
    if (!FileUtil::Exists(source))
        return WarnedFailureReply(kTag, kResultCode701, "[" + source + "] is not exist.");
    if (!SftpUtil::Put(source, destination))
        return WarnedFailureReply(kTag, kResultCode500,
                                  "uplaod failed. src:[" + source + "] dest:[" + destination + "]");
    return CreateValueReply(FileUtil::GetFileName(source));
}

} // namespace tarn
