#include "command/network_reset_request_command.h"

#include "command/box_tool_runner.h"
#include "common/constants.h"
#include "log/logger_log.h"

namespace tarn {

const std::string NetworkResetRequestCommand::kTag = "NetworkResetRequestCommand";

SendReplyCommandPtr NetworkResetRequestCommand::Execute()
{
    const int rc = BoxToolRunner::RunScript(kBoxNetworkResetScript, {});
    LoggerLog::Info(kTag, "initial_reset.sh result [" + std::to_string(rc) + "]");
    if (rc != 0)
        return CreateFailureReply(kResultCode500, "execute command error. [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn
