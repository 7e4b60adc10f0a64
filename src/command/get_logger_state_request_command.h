#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetLoggerStateForLogger": answers the cloud state code, 1 to 4.
class GetLoggerStateRequestCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
