#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "SetDateForLogger": parameter 1 is a UTC time of exactly 14 digits
// ("%Y%m%d%H%M%S"); the date-setting script gets it as the box's local time
// ("%Y-%m-%d %H:%M:%S"), as one argument.
class SetDateRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SetDateRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
