#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "SendConfig" and "SendConfigReadForLogger": answers the `logger` element of
// the current "SystemSetting.xml".
class SendConfigRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SendConfigRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
