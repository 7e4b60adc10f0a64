#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// The RS485-only variant of the store command; no command name creates it.
// Writes the "lggrdev:Devices" element of requestData and restarts logging.
class ModDeviceRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "ModDeviceRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
