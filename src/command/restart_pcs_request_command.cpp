#include "command/restart_pcs_request_command.h"

#include "acquisition/logging_manager.h"
#include "command/box_tool_runner.h"
#include "command/device_number_parameter.h"
#include "common/constants.h"
#include "log/logger_log.h"

namespace tarn {

const std::string RestartPcsRequestCommand::kTag = "RestartPcsRequestCommand";

SendReplyCommandPtr RestartPcsRequestCommand::Execute()
{
    const std::string parameter = GetParameters().Get(1);
    // Anything but "CCAA" is refused before the box is touched: a wrong
    // value must not reboot the whole box.
    int channel = 0;
    int address = 0;
    if (!DeviceNumberParameter::Parse(parameter, channel, address)) {
        const std::string message = "Parameter error. [" + parameter + "]";
        LoggerLog::Debug(kTag, message);
        return CreateFailureReply(kResultCode400, message);
    }
    // The outcome of the restart is not reported.
    LoggingManager::GetInstance()->RestartPcs(channel, address);
    const int rc = BoxToolRunner::SignalWatchdog();
    LoggerLog::Info(kTag, "Command result [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn
