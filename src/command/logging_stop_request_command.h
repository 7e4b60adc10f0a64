#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "LoggingStopForLogger": stops logging, whatever the present state.
class LoggingStopRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "LoggingStopRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
