#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetDeviceConnectionInfoForLogger": parameters 1 ChannelNumber,
// 2 485Address, 3 ModbusAddress, 4 Manufacture, 5 ModelName, 6 ModelVersion;
// looks for a device of that model at that address and answers what it
// found. The outcome is the first record ("SUCCESS" and the six texts, or
// "FAILURE" and a code), not the reply status. The answer comes within the
// scan's limit (LoggingManager::GetScanWaitLimit, 600 s), however many
// definitions the model has; a client waits at least that long.
class GetDeviceConnectionInfoRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetDeviceConnectionInfoRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
