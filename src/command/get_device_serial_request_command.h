#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "GetDeviceSerialForLogger": parameters 1 to 6 as for the connection
// information (none required); reads the serial number of the device and
// answers "SUCCESS" and the serial, or "FAILURE" and the status, as records
// of a SUCCESS reply.
class GetDeviceSerialRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetDeviceSerialRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
