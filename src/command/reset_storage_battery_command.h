#pragma once

#include "command/receive_request_command.h"

namespace tarn {

// "ResetStorageBattery": writes EPC 0xF1 value 0xFF to every household solar
// power generation device of the plant settings (the storage-battery reset
// of the virtual devices). Every device is written even after one fails;
// any failure, or no device to write, answers "500".
class ResetStorageBatteryCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
