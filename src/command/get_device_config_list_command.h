#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetDeviceConfigListForLogger": one record per ".xml" file of the
// device-definition folder, in listing order, with "use" "1" when the plant
// settings name it.
class GetDeviceConfigListCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetDeviceConfigListCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
