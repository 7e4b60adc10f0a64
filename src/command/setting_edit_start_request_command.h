#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "SettingEditStartForLogger": answers the current plant settings as
// "SendConfig" does and marks them as being edited; a file that cannot be
// read gives FAILURE without detail and leaves the edit flag alone.
class SettingEditStartRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SettingEditStartRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
