#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "DeviceChangeForLogger": passes requestData on to the cloud as a
// "RelocateDevice" request and answers the cloud's responseData. Outside
// cloud state 4 it answers SUCCESS without an exchange.
class DeviceChangeRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "DeviceChangeRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
