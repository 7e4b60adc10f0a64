#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "SaveFile": fetches a file of the SFTP server (parameter 1) to a path of
// the box (parameter 2), which must lie in one of the folders of
// TransferPathCheck and must not be the logger settings file. The script
// runs under SftpUtil's time limit.
class SaveFileRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "SaveFileRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
