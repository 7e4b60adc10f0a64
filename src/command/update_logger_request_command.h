#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "UpdateLogger": does nothing and gives no reply document (the executor
// answers FAILURE).
class UpdateLoggerRequestCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
