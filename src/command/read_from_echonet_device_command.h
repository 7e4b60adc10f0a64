#pragma once

#include "command/receive_request_command.h"

namespace tarn {

// "ReadFromEchonetDevice": parameters 1 ClassCode, 2 MakerCode, 3 Serial and
// 4 EPC; reads the property of the logged ECHONET Lite device they name and
// answers its value ("0x" and hex digits) as record 1, empty on FAILURE.
class ReadFromEchonetDeviceCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
