/*
 * Asks the application object to start logging; StartLogging returns nothing, so the success reply
 * says only that the call returned.
 */
#include "command/logging_start_request_command.h"

#include "command/logger_control_interface.h"

namespace tarn {

const std::string LoggingStartRequestCommand::kTag = "LoggingStartRequestCommand";

SendReplyCommandPtr LoggingStartRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        control.StartLogging();
        return CreateSuccessReply();
    });
}

} // namespace tarn
