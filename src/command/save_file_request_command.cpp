#include "command/save_file_request_command.h"

#include "command/transfer_path_check.h"
#include "common/constants.h"
#include "config/sftp_util.h"

namespace tarn {

const std::string SaveFileRequestCommand::kTag = "SaveFileRequestCommand";

SendReplyCommandPtr SaveFileRequestCommand::Execute()
{
    const CommandParameters parameters = GetParameters();
    const std::string source = parameters.Get(1);
    const std::string destination = parameters.Get(2);
    if (source.empty() || destination.empty() || !TransferPathCheck::IsAllowedDestination(destination))
        return WarnedFailureReply(kTag, kResultCode400,
                                  "Request parameter error. [" + source + "] [" + destination + "]");
    // Onto the file the check judged: a link in the path would otherwise be
    // replaced itself, wherever it stands.
    if (!SftpUtil::Get(source, TransferPathCheck::Resolve(destination)))
        return WarnedFailureReply(kTag, kResultCode500,
                                  "download failed src:[" + source + "] dest:[" + destination + "]");
    return CreateSuccessReply();
}

} // namespace tarn
