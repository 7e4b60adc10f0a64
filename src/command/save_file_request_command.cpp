/*
 * Checks both parameters, settles the real target path, then has the SFTP helper fetch the file
 * with a load check passed in as a callback. The text that callback leaves behind decides which of
 * the two download failures is reported.
 */
#include "command/save_file_request_command.h"

#include "command/loadable_file_check.h"
#include "command/transfer_path_check.h"
#include "common/constants.h"
#include "config/sftp_util.h"
#include "log/log_text.h"

namespace tarn {

const std::string SaveFileRequestCommand::kTag = "SaveFileRequestCommand";

SendReplyCommandPtr SaveFileRequestCommand::Execute()
{
    const CommandParameters parameters = GetParameters();
    const std::string source = parameters.Get(1);
    const std::string destination = parameters.Get(2);
    // The empty tests come first, so the path check is never asked about an empty destination.
    if (source.empty() || destination.empty() || !TransferPathCheck::IsAllowedDestination(destination))
        return WarnedFailureReply(kTag, kResultCode400,
                                  "Request parameter error. [" + source + "] [" + destination + "]");
    // Onto the file the check judged: a link in the path would otherwise be
    // replaced itself, wherever it stands.
    const std::string resolved = TransferPathCheck::Resolve(destination);
    std::string failure;
    // Borrows the two local strings by reference, so it must not be called once Execute has
    // returned.
    const auto loads = [&resolved, &failure](const std::string& fetched) {
        return LoadableFileCheck::Loads(resolved, fetched, &failure);
    };
    if (!SftpUtil::GetChecked(source, resolved, loads)) {
        // Text here means the load check rejected the fetched file; with none, the failure is
        // reported as a plain download error. Both messages name the destination as requested, not
        // the resolved path.
        if (!failure.empty())
            return WarnedFailureReply(kTag, kResultCode500,
                                      "The fetched file does not load; the old one is kept. src:[" + source +
                                          "] dest:[" + destination + "] [" + LogText::Cut(failure) + "]");
        return WarnedFailureReply(kTag, kResultCode500,
                                  "download failed src:[" + source + "] dest:[" + destination + "]");
    }
    return CreateSuccessReply();
}

} // namespace tarn
