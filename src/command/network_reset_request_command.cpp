/*
 * Runs the network reset script and answers by its result: SUCCESS for 0, FAILURE "500" for
 * others.
 */
#include "command/network_reset_request_command.h"

#include "common/constants.h"

namespace tarn {

const std::string NetworkResetRequestCommand::kTag = "NetworkResetRequestCommand";

SendReplyCommandPtr NetworkResetRequestCommand::Execute()
{
    return RunScriptReply(kTag, kBoxNetworkResetScript, "initial_reset.sh");
}

} // namespace tarn
