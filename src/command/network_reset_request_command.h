#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "NetworkReset": runs the box's network reset script.
class NetworkResetRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "NetworkResetRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
