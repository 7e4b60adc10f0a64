/*
 * Answers the settings-edit flag as "1" or "0", read from the application object that
 * WithLoggerControl hands to the lambda.
 */
#include "command/get_edit_state_request_command.h"

#include "command/logger_control_interface.h"

namespace tarn {

const std::string GetEditStateRequestCommand::kTag = "GetEditStateRequestCommand";

SendReplyCommandPtr GetEditStateRequestCommand::Execute()
{
    return WithLoggerControl(kTag, [this](LoggerControlInterface& control) {
        return CreateValueReply(control.IsEditing() ? "1" : "0");
    });
}

} // namespace tarn
