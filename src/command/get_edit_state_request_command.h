#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetEditStateForLogger": answers "1" while the plant settings are being
// edited, "0" otherwise.
class GetEditStateRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetEditStateRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
