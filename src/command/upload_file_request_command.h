#pragma once

#include "command/receive_request_command.h"

#include <string>

namespace tarn {

// "UploadFile": sends a file of the box (parameter 1), which must lie in one
// of the folders of TransferPathCheck, to a path of the SFTP server
// (parameter 2); answers the file name.
class UploadFileRequestCommand : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "UploadFileRequestCommand"

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
