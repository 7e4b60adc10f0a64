#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "AddDeviceForLogger" and "UpdateDeviceForLogger": writes the definition
// element of requestData ("lggrdev:Devices", else
// "lggrdev:EchonetLiteDevices", as a direct child) to the device-definition
// folder under its "FileName", then restarts logging so that it takes effect.
class AddDeviceRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "AddDeviceRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
