#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetDeviceConfigForLogger": answers the definition element (RS485 or
// ECHONET Lite) of the file that parameter 1 names.
class GetDeviceConfigCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetDeviceConfigCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
