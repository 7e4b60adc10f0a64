#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "DeleteDeviceConfigForLogger": deletes the device-definition file that
// parameter 1 names when the plant settings do not use it. Logging is not
// restarted: running controllers keep what they loaded.
class DeleteDeviceConfigCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "DeleteDeviceConfigCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
