#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "LoggingStartForLogger": starts logging, whatever the present state.
class LoggingStartRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "LoggingStartRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
