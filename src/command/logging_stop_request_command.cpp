/*
 * Stops logging through the thread's logger control and answers SUCCESS, or FAILURE "500" when
 * there is no control to call.
 */
#include "command/logging_stop_request_command.h"

#include "command/logger_control_interface.h"

namespace tarn {

const std::string LoggingStopRequestCommand::kTag = "LoggingStopRequestCommand";

SendReplyCommandPtr LoggingStopRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        control.StopLogging();
        return CreateSuccessReply();
    });
}

} // namespace tarn
