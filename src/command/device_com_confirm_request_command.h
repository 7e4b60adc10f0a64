#pragma once

#include "command/receive_request_command.h"

namespace tarn {

// "DeviceComConfirmForLogger": runs a connection check of every configured
// RS485 device and answers one record "CC_AA" per device that answered.
// Refused ("401") while no channel of the plant settings has an address.
class DeviceComConfirmRequestCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
