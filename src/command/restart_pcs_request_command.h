#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "RestartPcs": parameter 1 is the channel and the RS485 address, two
// decimal digits each; restarts that PCS, then signals the watchdog daemon.
class RestartPcsRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "RestartPcsRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
