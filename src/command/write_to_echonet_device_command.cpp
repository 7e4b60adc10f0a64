/*
 * Collects the request's parameters and passes them to the logging manager, which does the write.
 * Missing parameters and a failed write give the same bare failure.
 */
#include "command/write_to_echonet_device_command.h"

#include "acquisition/logging_manager.h"
#include "command/echonet_access_parameters.h"

namespace tarn {

SendReplyCommandPtr WriteToEchonetDeviceCommand::Execute()
{
    const auto parameters =
        EchonetAccessParameters::FromCommand(GetParameters(), EchonetAccessParameters::kWriteCount);
    // The same count as in the collecting call, so the data to write is required too.
    if (!EchonetAccessParameters::AllGiven(parameters, EchonetAccessParameters::kWriteCount))
        return CreateBareFailureReply();
    if (!LoggingManager::GetInstance()->WriteEchonetDevice(parameters))
        return CreateBareFailureReply();
    return CreateSuccessReply();
}

} // namespace tarn
