#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "UpdateApkForLogger": runs the box's package update script.
class UpdateApkRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "UpdateApkRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
