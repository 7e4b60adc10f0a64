#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "SendDeviceCommand": parameter 1 names the device ("CCAA", channel and
// RS485 address in two decimal digits each), parameter 2 gives the frame in
// hex and parameter 3 the check code to append ("CRC", "FCC", "FCS", or
// none). Sends the frame block (two length bytes, low byte first, then the
// data and the check code) to the running device between two polling
// cycles, and answers the block and the reply, both in hex.
class SendDeviceCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SendDeviceCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
