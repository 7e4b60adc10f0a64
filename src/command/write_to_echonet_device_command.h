#pragma once

#include "command/receive_request_command.h"

namespace tarn {

// "WriteToEchonetDevice": parameters 1 ClassCode, 2 MakerCode, 3 Serial,
// 4 EPC and 5 WriteData; writes the property to the logged ECHONET Lite
// device they name. Answers the outcome as the status alone, without detail.
class WriteToEchonetDeviceCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
